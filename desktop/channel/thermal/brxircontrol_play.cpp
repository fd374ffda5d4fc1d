// The thermal channel's play and stop: the pictures, the stream, the regions loaded at play, the detector and
// its worker; stop undoes them in turn and records the faces still held.
#include "brxircontrol.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "MySignal.h"
#include "ObjectDetect.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"
#include "filearrival.h"

#include "zidevu/Logger.h"

#include <QDir>
#include <QTimer>
#include <QTimerEvent>
#include <cstring>

namespace {

int g_playingThermalChannels = 0;

constexpr const char* kModelFile = "M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model";

constexpr int kColorBarWidth = 24;
constexpr int kColorBarHeight = 256;

} // namespace

int BrxIrControl::playingThermalChannels()
{
    return g_playingThermalChannels;
}

bool BrxIrControl::play()
{
    if (!isLogin())
        return false;
    if (isPlaying() || m_starting)
        return true;
    // Its stream ended under the play (or the device was linked anew): the play starts again whole.
    if (m_playing)
        stop();
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device)
        return false;

    const CamInfo& info = m_device->camInfo();
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_picture = std::make_shared<QImage>(int(info.videoWidth), int(info.videoHeight), QImage::Format_RGB32);
        m_picture->fill(Qt::black);
        if (cfg->streamType != 4) {
            m_colorBar = std::make_shared<QImage>(kColorBarWidth, kColorBarHeight, QImage::Format_RGB32);
            m_colorBar->fill(Qt::black);
        } else {
            m_colorBar.reset();
        }
    }
    const OutputPara para{m_sensorWidth, m_sensorHeight, int32_t(info.videoWidth), int32_t(info.videoHeight),
                          kColorBarWidth, kColorBarHeight};
    m_device->setColorPalette(cfg->paletteIndex);

    m_frameCount = 0;
    m_lastSampledFrame = 0;
    const int f = int(info.frameRate);
    m_sampleSkip = f - f * cfg->sampleRate / 100;
    publishConfig();

    // Before the start: its first frames may come before it has answered.
    m_lastPictureMs = 0;
    m_pictureLost = false;

    ProcessingStart::Request request;
    request.device = m_device;
    request.para = para;
    request.dataType = cfg->streamType;
    request.pulse = cfg->isPulseTransfer;
    request.frames = [this](int32_t dataType) { frame(dataType); };
    const int pulseMs = cfg->isPulseTransfer ? Util::intervalToMs(cfg->pulseInterval, cfg->pulseIntervalUnit) : 0;
    // The first start after the link takes the calibration the link asked for and waits for nothing; a later one
    // asks the camera again, off this thread.
    if (!m_startedSinceLink) {
        m_startedSinceLink = true;
        m_start = ProcessingStart::runHere(std::move(request));
        if (!m_start->started())
            return false;
        playStarted(pulseMs);
        return true;
    }
    m_starting = true;
    m_start = ProcessingStart::begin(std::move(request), std::move(m_start), this,
                                     [this, pulseMs](bool started) { startAnswered(started, pulseMs); });
    return true;
}

void BrxIrControl::startAnswered(bool started, int pulseMs)
{
    m_starting = false;
    if (started)
        playStarted(pulseMs);
    else
        emit signalPlayFailed();
}

void BrxIrControl::playStarted(int pulseMs)
{
    m_playing = true;
    if (pulseMs > 0 && m_pulseTimerId == 0)
        m_pulseTimerId = startTimer(pulseMs, Qt::CoarseTimer);

    if (ThermalRegions* regions = m_view->regions()) {
        // Loaded regions are measured at once: the frame lock comes before the region manager's mutex.
        BrxFrameLock frameLock(*m_device);
        const bool selected = isSelectedDevice();
        // The table shows this device's regions only, also when it has none.
        if (selected)
            emit mySignal->signalClearROITable();
        regions->loadMasks([&](const QString& name, float em, int a1, int a2) {
            if (selected)
                emit mySignal->signalAddROIToTable(name, em, a1, a2);
        });
    }
    m_view->playNotify(true, true);

    const AppSettings& settings = AppSettings::instance();
    if (g_playingThermalChannels == 0 && settings.isSaveImgIntervalEnabled)
        emit mySignal->signalSaveImgTimer(true,
                                          Util::intervalToMs(settings.saveImgInterval, settings.saveImgIntervalUnit));
    ++g_playingThermalChannels;
    m_counted = true;
    connect(mySignal, &MySignal::signalTimeout, this, &BrxIrControl::slotTimeout, Qt::DirectConnection);
    m_timeoutConnected = true;

    if (m_detector)
        startDetector(settings.objectDetectLevel);

    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_running = true;
        m_frameReadyFlag = false;
    }
    m_worker = std::thread([this, w = m_sensorWidth, h = m_sensorHeight, start = m_detectorStart] {
        worker(w, h, start);
    });
    if (m_lastPictureMs == 0)
        m_lastPictureSteadyMs = FrameRoad::steadyMs();  // the first picture is awaited as long as any other
    m_pictureTimer->start();
}

void BrxIrControl::startDetector(int detectLevel)
{
    DetectorParam p;
    p.detectLevel = detectLevel;
    p.maxFaceCount = 22;
    p.maxFaceSize = m_sensorHeight * 4 / 5;
    p.minFaceSize = 0;
    p.modelFlag = 1;
    const QString modelPath =
        Util::joinPath({Util::absolutePath(QStringLiteral("Storage/Model")), QString::fromLatin1(kModelFile)});
    const QByteArray path = modelPath.toLocal8Bit().left(int(sizeof p.modelPath) - 1);
    std::memcpy(p.modelPath, path.constData(), size_t(path.size()));
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    DetectorStart::Request request;
    request.detector = m_detector;
    if (cfg) {
        request.group = cfg->group;
        request.name = cfg->name;
    }
    request.param = p;
    request.results = [this](int status, const ObjectInfo& result) { onDetection(status, result); };
    const QString name = request.name;
    m_detectorLoadingTimer->start();
    m_detectorStart = DetectorStart::begin(std::move(request), m_detectorStart, this,
                                           [this, modelPath, name](const DetectorStart::Outcome& outcome) {
                                               detectorAnswered(outcome, modelPath, name);
                                           });
}

void BrxIrControl::detectorAnswered(const DetectorStart::Outcome& outcome, const QString& modelPath,
                                    const QString& name)
{
    setDetectorLoading(false);
    const int code = outcome.code;
    if (code == 0) {
        setDetectorFailure(DetectorFailure());
        emit mySignal->signalDetectorStarted(name);
        return;
    }
    // The picture plays on, but nobody is screened: that is told wherever the operator looks, at every try.
    DetectorFailure failure;
    failure.code = code;
    failure.modelPath = QDir::toNativeSeparators(modelPath);
    failure.missing = outcome.modelMissing;
    zidevu::logWarn("Faces are not screened on %s: the detector model %s %s (%d).", name.toLocal8Bit().constData(),
                    modelPath.toLocal8Bit().constData(), failure.missing ? "is missing" : "cannot be used", code);
    setDetectorFailure(failure);
    emit mySignal->signalDetectorFailed(name, detectorFailureText(failure));
}

void BrxIrControl::setDetectorLoading(bool loading)
{
    if (!loading)
        m_detectorLoadingTimer->stop();
    if (loading == m_detectorLoading)
        return;
    m_detectorLoading = loading;
    emit signalDetectorChanged();
}

void BrxIrControl::setDetectorFailure(const DetectorFailure& failure)
{
    const bool changed = failure.code != m_detectorFailure.code || failure.modelPath != m_detectorFailure.modelPath ||
                         failure.missing != m_detectorFailure.missing;
    m_detectorFailure = failure;
    // A cell not played again would go on saying "missing" for a file the user has put in since.
    if (failure.missing) {
        if (!m_modelArrival)
            m_modelArrival = new FileArrival(this);
        m_modelArrival->watch(QDir::fromNativeSeparators(failure.modelPath), [this] {
            DetectorFailure came = m_detectorFailure;
            came.missing = false;
            came.arrived = true;
            setDetectorFailure(came);
        });
    } else if (m_modelArrival) {
        m_modelArrival->stop();
    }
    if (changed)
        emit signalDetectorChanged();
}

QString BrxIrControl::detectorFailureText(const DetectorFailure& failure)
{
    if (!failure.failed())
        return QString();
    if (failure.arrived)
        return tr("Faces are not screened: the detector model %1 came after this camera started; play it again "
                  "to screen faces.")
            .arg(failure.modelPath);
    return failure.missing
               ? tr("Faces are not screened: the detector model %1 is missing.").arg(failure.modelPath)
               : tr("Faces are not screened: the detector model %1 cannot be used (error %2).")
                     .arg(failure.modelPath, QString::number(failure.code));
}

void BrxIrControl::stop()
{
    giveUpLink();
    stopRecord();
    if (m_pulseTimerId) {
        killTimer(m_pulseTimerId);
        m_pulseTimerId = 0;
    }
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_frameMutex);
            m_running = false;
            m_frameReadyFlag = true;
        }
        m_frameReady.notify_all();
        m_worker.join();
    }
    // Released off this thread once init has returned (a start still under way answers nothing).
    if (m_detectorStart)
        m_detectorStart->end();
    setDetectorLoading(false);
    setDetectorFailure(DetectorFailure());
    // The stream first: a frame measured after the clearing would post the light and sound again. A start
    // still under way stops what it made itself, off this thread; its frames may have raised the outputs too.
    const bool streamed = isPlaying() || m_starting;
    m_playing = false;
    m_starting = false;
    if (m_start)
        m_start->end();
    if (streamed)
        clearAlarmOutputs();
    // No frame arrives any more: the faces still held are recorded now, none is lost (stored by the record
    // writer, which the program waits for at exit).
    if (!m_recordHold.empty()) {
        publishConfig();
        saveRecords(m_recordHold.takeAll());
        publishConfig();  // the automatic threshold they moved
    }
    m_heldFaces = 0;
    if (m_timeoutConnected) {
        disconnect(mySignal, &MySignal::signalTimeout, this, &BrxIrControl::slotTimeout);
        m_timeoutConnected = false;
    }
    if (m_counted) {
        m_counted = false;
        if (--g_playingThermalChannels == 0)
            emit mySignal->signalSaveImgTimer(false, -1);
    }
    m_hasImage = false;
    m_alarming = false;
    if (m_pictureTimer)
        m_pictureTimer->stop();
    m_pictureLost = false;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_picture.reset();
        m_colorBar.reset();
    }
    if (m_view)
        m_view->playNotify(false, true);
}

void BrxIrControl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_pulseTimerId && m_device)
        m_device->transferPulseImage();
}

void BrxIrControl::slotTimeout(int type)
{
    if (type == 0)
        m_saveTick = true;
}
