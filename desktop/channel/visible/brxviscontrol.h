#pragma once
// BrxVisControl: the visible-light channel of a device with the maker's own visible camera. Receives the
// camera's H.264 over RTSP, decodes it on the client's thread, converts each picture to RGB32 for its view and
// cuts face crops for the paired thermal channel out of the picture that arrived nearest the thermal frame.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "channel/cameraaction.h"
#include "channel/vischannelview.h"
#include "recentpictures.h"
#include "zidevu/RtspClient.h"
#include "zidevu/VideoDecoder.h"

// One decoded I420 picture into an RGB32 picture of its size: full-range samples where the stream states full
// range, video range (16..235) where it states limited range or nothing. False for another format or size.
bool convertVisiblePicture(const zidevu::DecodedInfo& picture, QImage* out);

class BrxVisControl : public QObject, public CameraAction {
    Q_OBJECT
public:
    explicit BrxVisControl(VisChannelView* view);
    ~BrxVisControl() override;

    bool login() override;
    void logout() override;
    bool isLogin() override;
    bool play() override;
    void refresh() override {}
    void stop() override;
    bool isPlaying() override { return m_playing; }
    bool hasImage() override { return m_imageReady.load(); }
    bool snapshot(QString path) override;
    bool startRecord(QString) override { return false; }
    bool stopRecord() override { return false; }
    bool isRecording() override { return false; }
    int64_t recordDuration() override { return 0; }
    bool isAlarming() override { return false; }
    void setAlarmColor(const QColor&) override {}
    bool imageSize(int& width, int& height) override;
    bool isVisibleChannel() override { return true; }

    // Answers a thermal channel's visible-coordinate detections with face crops, cut from the picture that
    // arrived nearest the thermal frame (request.frameMs; now when 0): no targets before the first picture;
    // without a picture near that time, or once the stream was reported lost, the targets come back without
    // crops, so that no record carries the face of someone who stood there before.
    void cropTargets(const ObjectInfo& request);
    // Playing, and its stream was reported lost or no picture came for kPictureLostMs: the view says so over
    // the picture, which stands still. The wall-clock time of the last picture, 0 before the first.
    static constexpr int kPictureLostMs = 3000;
    bool isStreamLost() const;
    int64_t lastPictureMs() const { return m_lastPictureMs.load(); }

    // The latest picture and its lock, for the view's painting.
    std::mutex& frameMutex() { return m_frameMutex; }
    std::shared_ptr<QImage> picture() const { return m_picture; }  // under frameMutex
    const int32_t* statistics() const { return m_statistics; }

signals:
    void signalNewFrameReady();

public slots:
    void slotNewFrameReady();
    void slotResetCamera();
    void slotInfraredIpChanged(QString oldIp, QString newIp);

private:
    void onAccessUnit(int type, const zidevu::EncodedInfo& unit);
    void onDecoded(int type, const zidevu::DecodedInfo& picture);
    void onLinkStatus(int status);
    void closeStream();
    // GUI thread, while playing: repaints when the stream is found lost or back.
    void watchStream();

    VisChannelView* m_view;
    std::shared_ptr<zidevu::RtspClient> m_rtsp;
    std::shared_ptr<zidevu::VideoDecoder> m_decoder;
    std::shared_ptr<QImage> m_picture;
    std::mutex m_frameMutex;
    std::atomic<bool> m_imageReady{false};
    std::atomic<int64_t> m_lastPictureMs{0};        // wall clock, for the view
    std::atomic<int64_t> m_lastPictureSteadyMs{0};  // monotonic; the login's time before the first picture
    std::atomic<int64_t> m_lostReportedSteadyMs{0}; // when the client last said the stream was gone
    int m_framePeriodMs = 0;                        // from the stream's description, 0 when it states none
    RecentPictures m_recent;                        // under m_frameMutex; m_picture is the newest
    QTimer* m_streamWatch = nullptr;
    bool m_lostShown = false;
    QString m_storageDir;
    int32_t m_statistics[2] = {0, 0};
    bool m_playing = false;
};
