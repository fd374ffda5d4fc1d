#pragma once
// The thermal channel of a device whose camera uploads its pictures to the cloud platform instead of being
// linked over the LAN. While playing it polls the platform for the device's newest file (every 10 s, and once a
// second for 11 ticks after a refresh), downloads each new one and processes it on a thread of its own: a .ddt
// file is one radiometric image, a .mdt or .jpg file a container with the image and the regions defined on the
// camera. The image goes into a camera-SDK channel that is never linked, so the SDK's picture, colour-bar and
// temperature functions work on it; the regions are mirrored into the view's region manager, measured, drive the
// alarm light and become one record per file, stored once the file is kept in the device's storage folder (a
// file the disk refuses leaves a record naming no file, and the user is told). The file, the rows of the
// regions it changed and its record are written by the record writer, in the order the files came: they
// wait there for another program's write lock or a disk that does not answer, and the file thread does not.
// It also relays the device's
// transfer and alarm intervals and, through a camera link to the platform made for each request off the GUI
// thread (its name looked up there too) and answered queued, its registers and fix parameters.
//
// Login runs on a link thread: the SDK channel is made there (its start looks the host's own name up, which
// may wait long for a name server) and the device's rows are registered there (the database may be busy);
// the outcome is taken on the GUI thread. A play asked meanwhile starts once the login has its rows, or the
// window says why it does not; stop ends that wish, and logout or destruction drops the login's outcome, whose
// SDK channel is then freed on a link thread. Files are taken only while playing, so never before the rows.
//
// Its alarm light is its own key in the alarm dispatcher, posted only while it plays: stop (and so removal)
// ends it, and so does a platform that sends no new file measuring the regions for fileSilenceMs (three
// transfer intervals, at least three poll periods): the channel then counts its files as lost, and its window
// says since when, until the next such file comes. A region's alarm is held across the channel's file spacing (a transfer interval, at
// least a poll), so an alarm muted goes on silent while the next files still find the region alarming.
//
// Threads: everything but login and file processing runs on the GUI thread. File threads are owned by the
// channel and joined (finished ones when the next file arrives, all of them at destruction); `mutex` serialises
// them against each other and against stop, logout, the view's reads and the cursor readout, and each file waits
// for its turn, so files are processed one at a time in the order they arrived. Lock order on a file thread:
// `mutex`, the SDK frame lock, the region manager's mutex, the database manager's mutex, the alarm dispatcher's.
#include "channel/cameraaction.h"
#include "channel/thermal/cameratasks.h"
#include "CameraConfig.h"
#include "channel/towerchannelview.h"
#include "database_manager.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CBrxDevice;
class HttpUser;
class MDTHelper;
struct TowerRegion;
namespace Roi { class Shape; }

class TowerIrControl : public QObject, public CameraAction {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10000;
    static constexpr int kBurstMs = 1000;
    static constexpr int kBurstTicks = 11;
    static constexpr int kBlinkMs = 500;
    static constexpr int kSilentPolls = 3;

    // Owned by the view through a shared pointer only (no Qt parent).
    explicit TowerIrControl(TowerChannelView* view);
    ~TowerIrControl() override;

    // Begins the login: true also while one runs and when logged in; false without configuration.
    bool login() override;
    // Also drops the outcome of a login under way.
    void logout() override;
    bool isLogin() override;
    // While the login runs: true, and the play starts when it ends with the device's rows.
    bool play() override;
    void refresh() override;
    void stop() override;
    bool isPlaying() override { return pollTimerId > 0; }
    bool hasImage() override { return imageReady.load(); }
    bool snapshot(QString) override { return false; }
    bool startRecord(QString) override { return false; }
    bool stopRecord() override { return false; }
    bool isRecording() override { return false; }
    int64_t recordDuration() override { return 0; }
    bool isAlarming() override { return alarming.load(); }
    void setAlarmColor(const QColor& color) override;
    bool imageSize(int&, int&) override { return false; }
    bool isVisibleChannel() override { return false; }

    // For the view (GUI thread): copies of the last picture and colour bar, or null.
    std::shared_ptr<QImage> picture() const;
    std::shared_ptr<QImage> colorBar() const;
    // Runs `use` with the picture and colour bar (either may be null) under `mutex`, so a half-converted
    // picture is never drawn. `use` must not call back into the channel.
    void withImages(const std::function<void(const QImage* picture, const QImage* colorBar)>& use) const;
    QString captureTime() const { return m_captureTime; }
    // The image's corrected maximum and minimum; false without configuration or device.
    bool frameExtremes(int& maximum, int& minimum);
    // The corrected temperature under a display point of the picture drawn in `r` (milli-degrees), 0 without
    // configuration or device.
    int temperatureAt(const QPoint& display, const QRect& r);

    // State, for the view and the tests.
    HttpUser* cloudClient() const { return m_cloud; }
    int lastFileId() const { return m_lastFileId; }
    QString fileName() const { return m_fileName; }
    int dbDeviceId() const { return m_dbDeviceId; }
    int dbPresetId() const { return m_dbPresetId; }
    QString storageDir() const { return m_storageDir; }
    bool isBursting() const { return burstTimerId > 0; }
    bool isBlinking() const { return blinkTimerId > 0; }
    // Playing, and no new file measured its regions for fileSilenceMs (a picture without them or a damaged
    // file is no news of them): its alarm has ended, its regions show no alarm (GUI thread).
    bool filesLost() const { return m_filesLost.load(); }
    // When the last file that measured the regions came (ms since the epoch), 0 when none came since play.
    int64_t lastFileMs() const { return m_lastFileMs.load(); }
    // Three of the device's transfer intervals, at least kSilentPolls poll periods; tests set their own
    // (0: computed).
    int fileSilenceMs() const;
    static void setFileSilenceMs(int ms);
    // How far apart its files come at most in regular play: a transfer interval, at least a poll period.
    int64_t fileSpacingMs() const;
    // Waits until every file thread started so far has finished and joins them (GUI thread).
    void joinFileThreads();
    // No request of the remote parameters waits or runs.
    bool relayIdle() const { return m_relay.idle(); }
    bool isLoggingIn() const { return m_login != nullptr; }
    // A play was asked while the login runs.
    bool isWaitingToPlay() const { return m_playWanted; }
    // A play asked during the login did not start: the database did not register the device (the window says
    // so until the next login, stop or logout).
    bool playRefused() const { return m_playRefused; }

signals:
    void signalNewFrame();

public slots:
    void slotNewFrame();
    void slotRequestTransferAndAlarmInterval(QString group, QString name);
    void slotChangeTransferAndAlarmInterval();
    void slotRefreshFileForDeviceFromCloud(QByteArray response, QString fileName);
    void slotRefreshFileUrlForDeviceFromCloud(int fileId, QString name, QString ctime);
    void slotSelectedROIChanged(QString newROIName, QString oldROIName);
    void slotRequestRemoteParameters(QString group, QString name);
    void slotRefreshRemoteParameters(const void* pRemoteParameters, const void* pFixPara, bool bEnableAdjustment);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct FileThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // What a login makes on its link thread.
    struct Login;
    // GUI thread: the login's outcome, taken when it is still this channel's.
    void loginEnded(const std::shared_ptr<Login>& login);
    CameraConfigPtr config() const;
    bool isSelectedDevice() const;
    void pollFileList();
    void startFileThread(QByteArray bytes, const QString& name, bool container);
    // Holds `mutex` from the file's turn (in arrival order) to the end of `work`.
    void runInTurn(uint64_t ticket, const std::function<void()>& work);
    void reapFileThreads(bool all);
    void repaintView();
    void restartSilence();
    void filesStopped();
    // The light key goes: the channel no longer alarms (stop, files lost, destruction).
    void endAlarmOutput();

    // File threads, holding `mutex`.
    void processContainer(const QByteArray& bytes, const QString& name);
    // False when the SDK refuses the image.
    bool loadDdt(const uint8_t* bytes, int32_t size);
    // The file's regions measured, its file kept, then its record stored naming it.
    void applyContainerRegions(const QByteArray& bytes, const QString& name);
    // The record a file's measurement gives, stored once the file is written.
    struct FileRecord {
        std::list<RecordRegion> rows;
        QString envs;
        int level = 0;
    };
    bool applyRegions(const std::vector<TowerRegion>& regions, FileRecord& record);
    void onRegionCommitted(const Roi::Shape& region);
    void onRegionsMeasured(bool alarm, int level, const std::list<std::shared_ptr<Roi::Shape>>& regions,
                           const CameraConfigPtr& cfg, FileRecord& record);

    QWidget* messageParent() const { return view ? view->messageParent() : nullptr; }
    TowerChannelView* view = nullptr;
    std::shared_ptr<Login> m_login;  // the login under way (GUI thread)
    bool m_playWanted = false;
    bool m_playRefused = false;
    mutable std::mutex mutex;
    std::shared_ptr<CBrxDevice> m_device;
    std::shared_ptr<MDTHelper> m_mdt;
    std::shared_ptr<QImage> m_picture;
    std::shared_ptr<QImage> m_colorBar;
    HttpUser* m_cloud = nullptr;
    std::atomic<bool> imageReady{false};
    int pollTimerId = 0;
    int burstTimerId = 0;
    int burstCount = 0;
    int blinkTimerId = 0;
    int silenceTimerId = 0;
    // Cleared and set by a file thread that measured the regions, so the window knows at once; the silence
    // restarts on the GUI thread.
    std::atomic<bool> m_filesLost{false};
    std::atomic<int64_t> m_lastFileMs{0};
    int64_t m_silenceStartMs = 0;  // GUI thread: when the silence timer last began (ms since the epoch)
    bool m_playing = false;            // under `mutex`: file threads post the light only while it holds
    bool m_lightPosted = false;        // under `mutex`
    int m_lastFileId = -1;
    int m_dbDeviceId = -1;
    int m_dbPresetId = -1;
    QString m_fileName;
    QString m_captureTime;
    QString m_storageDir;
    std::atomic<bool> alarming{false};
    std::list<FileThread> m_fileThreads;
    uint64_t m_nextTicket = 0;         // GUI thread
    uint64_t m_turn = 0;               // under `mutex`
    std::condition_variable m_turnChanged;
    // The remote parameters' requests, one at a time, each through a relay link of its own. Last, so that it
    // closes first: what is still running then answers nothing of this channel.
    CameraTasks m_relay{this, [this] { m_relay.runNextOwn(); }};
};
