#pragma once
// The thermal channel: links one thermal camera through a CBrxDevice, turns every frame the SDK delivers (on
// its decode thread) into the view's picture and colour bar, hands the masked raw frame to the face detector on
// a worker thread of its own, measures the view's regions and drives the alarm outputs.
//
// Threads: construction, login, logout, play, stop, the slots and the pulse timer run on the GUI thread, and
// so do the steps after a link; the link itself runs on a link thread when begun with beginLogin (on the GUI
// thread for login, which answers at once), and so do the camera-parameter reads and writes other pages ask
// for (CameraTasks: one at a time, after the link under way, answered queued on the GUI thread), and so does a
// start of processing after the first since the link, which asks the camera for its calibration
// (ProcessingStart, answered queued). The frame callback runs on the SDK's decode thread; onReconnect on the
// SDK's heart-beat thread; the detector's start and release (init reads the model from disk) on a link thread
// (DetectorStart), answered queued; its tracking and result callback on the worker, which exists exactly from
// play (once its stream runs) to stop and tracks only once init has returned that the detector runs (the
// frames play meanwhile). Lock order: the SDK frame lock, then the worker mutex (only for the copy) or the
// region manager's mutex; the alarm dispatcher after the region manager is released. Nothing off the GUI
// thread calls the database but the record writer.
//
// The device's configuration is shared with the dialogs, which change it in place on the GUI thread: the
// other threads read a copy of their own (frameConfig), taken again on the GUI thread at every repaint.
#include "channel/cameraaction.h"
#include "cameratasks.h"
#include "cbrxdevice.h"
#include "CameraConfig.h"
#include "detectorstart.h"
#include "linkattempt.h"
#include "processingstart.h"
#include "frameroad.h"
#include "records/recordhold.h"
#include "records/recordwriter.h"
#include "ObjectInfo.h"
#include "RoiShape.h"

#include <QObject>
#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CAutoThreshold;
class IrChannelView;
class QTimer;
struct FixPara;
class ObjectDetect;

// The account a camera reached through the cloud platform is linked with in the link request: the settings'
// cloudLinkUser / cloudLinkPassword, never logged.
struct CloudLinkAccount {
    static QString& user();
    static QString& password();
};

class FileArrival;
class BrxIrControl : public QObject, public CameraAction {
    Q_OBJECT
public:
    // The detector may be empty: the channel then plays without face regions.
    BrxIrControl(IrChannelView* view, std::shared_ptr<ObjectDetect> detector, QObject* parent = nullptr);
    ~BrxIrControl() override;

    // Links at once and answers (a link already under way is waited for, not made twice).
    bool login() override;
    // Starts logging in without waiting: the link runs off the GUI thread and the steps after it run here
    // when it ends (signalLoginFinished). True when logged in or a link is under way; false without a
    // configuration.
    bool beginLogin();
    // Plays now when logged in. While a link is under way, plays as soon as it works; a link that fails (or a
    // play that fails after it) is tried again, backing off, until the channel plays, is stopped or logged
    // out. False when neither logged in nor logging in.
    bool playWhenLinked();
    // Asked to play and still waiting for its camera (a link under way, the next try due, or its start of
    // processing under way).
    bool isWaitingToPlay() const { return m_playWanted || m_starting; }
    // Not linked, and what the last try found (linkFailure()) stands until the next try is due: a camera
    // asked for now is not linked again for it.
    bool linkKnownToFail();
    void logout() override;
    bool isLogin() override;
    // Plays at once the first time after the link. A later start asks the camera for its current calibration,
    // which a camera that does not answer holds for a second: it runs off the GUI thread and play answers true
    // at once, the channel waiting to play (isWaitingToPlay) until the start has answered; one that failed is
    // told by signalPlayFailed. A play asked while its start runs starts nothing more.
    bool play() override;
    void refresh() override {}
    // Also ends waiting to play, gives up a link under way and ends a start under way: nothing the stopped
    // channel asked for arrives, and no frame of its play reaches it once stop has returned.
    void stop() override;
    bool isPlaying() override;
    bool hasImage() override { return m_hasImage.load(); }
    bool snapshot(QString path) override;
    bool startRecord(QString) override { return false; }
    bool stopRecord() override { return false; }
    bool isRecording() override { return false; }
    int64_t recordDuration() override { return 0; }
    bool isAlarming() override { return m_alarming.load(); }
    // The SDK reported the camera's link or picture lost and not yet back (the view says so over the
    // picture, which stands still meanwhile).
    bool isReconnecting() const { return m_reconnecting.load(); }
    // Playing, but no picture for kPictureLostMs (outside pulse transfer) or the link is lost: the faces
    // were recorded as faces that left and nothing alarms until frames come again, when it screens as
    // before. The wall-clock time of the last picture, 0 before the first.
    static constexpr int kPictureLostMs = 3000;
    bool isPictureLost() const { return m_pictureLost.load(); }
    int64_t lastPictureMs() const { return m_lastPictureMs.load(); }
    void setAlarmColor(const QColor& color) override;
    bool imageSize(int& width, int& height) override;
    bool isVisibleChannel() override { return false; }

    // Why the face detector did not start at this play (GUI thread), once its start has answered: the model
    // file it looked for and the detector's code. No face alarms or is recorded without it; it is told again
    // at every play, and cleared at stop.
    struct DetectorFailure {
        int code = 0;
        QString modelPath;     // native separators
        bool missing = false;  // no file there
        bool arrived = false;  // it was missing, and a file came since: the next play loads it
        bool failed() const { return code != 0; }
    };
    const DetectorFailure& detectorFailure() const { return m_detectorFailure; }
    // The detector's start has not answered for kDetectorLoadingMs since the play began (its model loads,
    // or waits behind another camera's): nobody is screened yet (GUI thread).
    static constexpr int kDetectorLoadingMs = 500;
    bool isDetectorLoading() const { return m_detectorLoading; }
    // The line the cells and the alarm log strip show for a failure; empty when the detector runs.
    static QString detectorFailureText(const DetectorFailure& failure);

    void setSampleRate(int rate);
    void setAutoStretch();
    void notifyCurrentSelDbId();

    // Frame road (public for the view and the tests).
    void applyDetection(const ObjectInfo& info);
    void toVisibleInfo(const ObjectInfo& thermal, ObjectInfo& visible) const;
    void toThermalInfo(ObjectInfo& visible, ObjectInfo& thermal) const;
    bool irRectToVis(const QRect& thermal, QRect& visible) const;
    bool inDetectArea(const QRect& box) const;
    int pointTemperature(const QPoint& p, const QRect& pictureRect);
    // A crop whose width / height lies strictly between 0.5 and 2 fills 240 x 240, else keeps its aspect.
    static Qt::AspectRatioMode cropAspectMode(const QImage& crop);

    // The number of thermal channels playing in this process (GUI thread).
    static int playingThermalChannels();

    // Told the absolute path of every record file the channels save (from the saving thread), so the storage
    // housekeeping counts it at once. Set once at start-up, before any channel plays.
    using FileSavedHook = std::function<void(const QString& absolutePath)>;
    static void setFileSavedHook(FileSavedHook hook);

    // The camera's fix record into the configuration's fields of the same meaning.
    static void storeFixPara(const FixPara& fix, CameraFixPara& config);

    std::shared_ptr<CBrxDevice> device() const { return m_device; }
    int deviceId() const { return m_rows->deviceId(); }
    int presetId() const { return m_rows->presetId(); }
    QString serialText() const { return m_serialText; }
    // Why the last login failed; None after one that worked or before any.
    LinkFailure linkFailure() const { return m_linkFailure; }
    QString storageDir() const { return m_storageDir; }
    bool workerRunning() const { return m_worker.joinable(); }
    // Frames the SDK delivered since play, and how many reached the worker's detector (tests).
    int frameCount() const { return m_frameCount.load(); }
    int trackedFrames() const { return m_trackedFrames.load(); }
    // Ended faces waiting in the hold for their tracks to be gone for good (tests).
    int heldFaces() const { return m_heldFaces.load(); }
    QImage picture() const;
    QImage colorBar() const;
    // The picture and colour bar in place (null before play), for painting without a copy. The caller holds
    // the frame lock; `use` must not take the region manager's mutex, which comes before the picture mutex.
    void withImages(const std::function<void(const QImage* picture, const QImage* colorBar)>& use) const;

signals:
    void signalNewFrameReady();
    // Queued to the GUI thread whenever isReconnecting() or isPictureLost() changes.
    void signalLinkStateChanged();
    // A link begun with beginLogin, or made for a channel waiting to play, has ended and its steps have run:
    // linked or not (linkFailure() says why); a channel waiting to play has tried to play by then.
    void signalLoginFinished(bool linked);
    // detectorFailure() or isDetectorLoading() changed (GUI thread).
    void signalDetectorChanged();
    // A start of processing made off the GUI thread failed (GUI thread): the channel does not play.
    void signalPlayFailed();

public slots:
    void slotNewFrameReady();
    void slotRequestRemotePara(QString group, QString name, int structType, void* para, int size);
    void slotSetRemotePara(QString group, QString name, int structType, void* para, int size);
    void slotWithdrawRemotePara(const void* para);
    void slotResetCamera();
    void slotChangePalette(int paletteIndex, bool applyAll);
    void slotQueryPalette(int& paletteIndex);
    void slotAutoFocus(int isSendToAll);
    void slotInfraredIpChanged(QString oldIp, QString newIp);
    void slotSetSubsectionEnlargePara(int lowTemperature, int highTemperature);
    void slotTimeout(int type);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    LinkRequest linkRequest(const _CameraConfig& cfg) const;
    // The steps after a link, on the GUI thread; false after a failed link.
    bool finishLogin(LinkAttempt& attempt);
    void onLinkEnded(const std::shared_ptr<LinkAttempt>& attempt);
    // Plays a channel waiting for it, or schedules the next try.
    void afterLink(bool linked);
    void giveUpLink();
    // The steps of play once its stream runs.
    void playStarted(int pulseMs);
    void startAnswered(bool started, int pulseMs);
    // The camera-parameter jobs: the next one starts with the linked device, waits for the link under way,
    // begins one, or fails with what the channel knows.
    void runCameraJobs();
    // The jobs waiting for a link that ended without one.
    void failCameraJobs();
    LinkFailure knownLinkFailure() const;
    static void onReconnect(uint32_t channel, uint32_t tick, int32_t state, uint64_t user);
    // Each frame of this play's stream, on the decode thread (through its ProcessingStart).
    void frame(int32_t dataType);
    void handOverFrame(const uint16_t* raw);
    // Starts the detector for this play off this thread; its answer tells a failure
    // (mySignal->signalDetectorFailed).
    void startDetector(int detectLevel);
    void detectorAnswered(const DetectorStart::Outcome& outcome, const QString& modelPath, const QString& deviceName);
    void setDetectorFailure(const DetectorFailure& failure);
    void setDetectorLoading(bool loading);
    void worker(int width, int height, std::shared_ptr<DetectorStart> start);
    void onDetection(int status, const ObjectInfo& info);
    // Under the frame lock: measures the regions and drives the alarm outputs from what sounds; false when
    // nothing was posted.
    bool measureRegions(bool sampled);
    // Removes this channel's light and sound keys; clearAlarmOutputs also switches the camera's output off.
    void removeAlarmKeys();
    void clearAlarmOutputs();
    // The picture was declared lost and none came since (under the frame lock).
    bool pictureStillLost() const;
    // GUI thread: whether the picture is lost now, and the steps when it is (see isPictureLost).
    bool pictureGone() const;
    void checkPicture();
    bool saveSnapshotFile(const QString& path, bool withColorBar, int flag);

    // Regions, snapshots and records, under the frame lock and the region manager's mutex.
    using RegionList = std::list<Roi::ShapePtr>;
    void onRegionsMeasured(const RegionList& regions, const RegionList& records);
    void chooseSnapshots(const RegionList& regions, const ObjectInfo& result);
    void fillSnapshots(const RegionList& regions, const ObjectInfo& result);
    void publishOverlay(const RegionList& regions, const ObjectInfo& result);
    // A tile on the gallery page, or for an alarm the face's alarm-list entry (leaving the page).
    void emitGalleryPhoto(int64_t id, const QImage& picture, int temperature, bool alarm);
    QString gallerySerial() const;
    // The device's database rows of one login. Rows the login could not register (the database was busy
    // or could not be used) are registered by the record writer at the next record, so that records are
    // stored again as soon as the database works; the writer hands them back to the channel queued.
    class DeviceRows {
    public:
        void set(int deviceId, int presetId);
        bool get(int& deviceId, int& presetId) const;  // true when both are known
        int deviceId() const;
        int presetId() const;
        // The target region's row, which records store their temperatures under, is known to be there:
        // the writer stores it once per login, also where the login's own attempt failed.
        std::atomic<bool> targetStored{false};

    private:
        mutable std::mutex m_mutex;
        int m_deviceId = -1;
        int m_presetId = -1;
    };
    // GUI thread: rows the writer registered for this login reach the regions and the views.
    void adoptRows(const std::shared_ptr<DeviceRows>& rows);
    // Hands the records to the record writer.
    void saveRecords(const RecordHold::DueList& due);
    // On the record writer's thread: the rows when still unknown, the files, the commit, then what is told.
    struct RecordJob;
    static RecordWriter::Outcome storeRecords(RecordJob& job);
    static RecordWriter::Outcome tryStoreRecords(RecordJob& job);
    // The copy of the configuration the threads off the GUI thread read; publishConfig (GUI thread) takes
    // it again from the shared record and gives that the automatic threshold back.
    std::shared_ptr<const _CameraConfig> frameConfig() const;
    void publishConfig();
    static void postGalleryPhoto(const QString& sn, int64_t id, const QImage& picture, int temperature, bool alarm);
    bool saveRecordFile(const QString& path, const QImage& image, const uint8_t* ddt, int ddtLength);
    // The .mdt container of a record or snapshot: the JPEG picture, then the frame's radiometric data.
    static QByteArray recordFileBytes(const QImage& image, const uint8_t* ddt, int ddtLength);
    bool isSelectedDevice() const;
    void alarmBand(int& low, int& high) const;
    void reconnectNotice(int32_t state);
    // Answers in the camera's name that were not its own: a contested link, and what the linked device's SDK
    // channel counted since the last look (close words the camera contradicted). A count that grows is told on
    // the alarm log strip (mySignal->signalForgedAnswers).
    void lookForForgedAnswers();
    void noteForgedAnswers(uint32_t more);

    IrChannelView* m_view = nullptr;
    std::shared_ptr<CBrxDevice> m_device;
    // A new one per login (GUI thread), so that rows registered for an earlier login are not taken.
    std::shared_ptr<DeviceRows> m_rows = std::make_shared<DeviceRows>();
    QPointer<BrxIrControl> m_self{this};  // made here, on the GUI thread; records carry copies
    QString m_dbName;  // the name the device was registered under at login
    mutable std::mutex m_configMutex;
    std::shared_ptr<const _CameraConfig> m_frameConfig;  // under m_configMutex
    mutable std::mutex m_pictureMutex;  // guards the image handles, not their pixels (the frame lock does)
    std::shared_ptr<QImage> m_picture;
    std::shared_ptr<QImage> m_colorBar;
    std::atomic<int> m_frameCount{0};  // counted on the decode thread, read on the GUI thread
    int m_lastSampledFrame = 0;
    std::atomic<int> m_sampleSkip{0};
    std::atomic<bool> m_alarming{false};
    std::atomic<bool> m_wasAlarming{false};
    bool m_sounding = false;  // under the frame lock: some alarm sounds (not silenced by a mute)
    int m_pulseTimerId = 0;
    std::atomic<bool> m_hasImage{false};
    QString m_storageDir;  // chosen at login: the records' files go there, and their rows name it
    std::atomic<int64_t> m_lastReconnectLog{0};
    std::atomic<bool> m_reconnecting{false};
    std::atomic<int64_t> m_lastPictureMs{0};        // wall clock, for the view
    std::atomic<int64_t> m_lastPictureSteadyMs{0};  // monotonic: play's start until the first picture
    std::atomic<bool> m_pictureLost{false};
    std::atomic<int64_t> m_reconnectSteadyMs{0};    // monotonic: when the SDK last said the link was lost
    int64_t m_pictureLostSteadyMs = 0;
    QTimer* m_pictureTimer = nullptr;
    QString m_serialText;
    LinkFailure m_linkFailure = LinkFailure::None;
    std::shared_ptr<LinkAttempt> m_attempt;  // a link under way off the GUI thread
    bool m_playWanted = false;
    QTimer* m_retryTimer = nullptr;          // the next try of a camera that could not be linked
    LinkBackoff m_backoff;
    int m_forgedAnswers = 0;         // since the channel was made
    uint32_t m_deviceForgedSeen = 0; // the linked device's own count, as last looked at
    int64_t m_forgedLoggedMs = -1;
    CameraTasks m_cameraTasks{this, [this] { runCameraJobs(); }};
    // This play's start of processing, or the last play's (which the next one waits for when it still runs).
    std::shared_ptr<ProcessingStart> m_start;
    bool m_starting = false;          // its start off this thread not yet answered
    bool m_playing = false;           // from the start's answer to stop: the stream is this play's
    bool m_startedSinceLink = false;  // the next start asks the camera for its calibration
    int m_sensorWidth = 0;
    int m_sensorHeight = 0;
    ObjectInfo m_visInfo;
    ObjectInfo m_irInfo;
    std::shared_ptr<ObjectDetect> m_detector;
    // This play's start of it, or the last play's (which the next one waits for when it still runs).
    std::shared_ptr<DetectorStart> m_detectorStart;
    DetectorFailure m_detectorFailure;
    bool m_detectorLoading = false;
    QTimer* m_detectorLoadingTimer = nullptr;  // from the detector's start to kDetectorLoadingMs later
    FileArrival* m_modelArrival = nullptr;  // while the model is missing
    int m_displayStyle = 0;
    std::mutex m_frameMutex;
    std::condition_variable m_frameReady;
    bool m_frameReadyFlag = false;
    std::thread m_worker;
    std::vector<uint16_t> m_workerBuffer;
    int64_t m_workerFrameMs = 0;   // under m_frameMutex: when the frame in m_workerBuffer arrived (steady clock)
    int64_t m_trackedFrameMs = 0;  // the worker's: the frame being tracked, for the visible crops
    bool m_running = false;
    std::vector<uint8_t> m_ddtBuffer;
    std::vector<uint32_t> m_maskIndexes;  // reused by every frame
    std::atomic<int> m_trackedFrames{0};
    bool m_counted = false;               // counted in playingThermalChannels
    bool m_timeoutConnected = false;
    std::atomic<bool> m_saveTick{false};  // an image-saving tick came (nothing acts on it)
    std::shared_ptr<CAutoThreshold> m_autoThreshold;
    RecordHold m_recordHold;              // ended faces until their track is gone for good (frame lock)
    std::atomic<int> m_heldFaces{0};
};
