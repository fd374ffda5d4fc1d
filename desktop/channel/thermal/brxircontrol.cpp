#include "brxircontrol.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "AutoThreshold.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "ObjectDetect.h"
#include "ScreeningValues.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "database_manager.h"
#include "irchannelview.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>
#include <cstring>

namespace {

int g_playingThermalChannels = 0;

constexpr const char* kModelFile = "M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model";
constexpr int kColorBarWidth = 24;
constexpr int kColorBarHeight = 256;
constexpr int32_t kThermalSpace = 0, kVisibleSpace = 1;

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

QString& CloudLinkAccount::user()
{
    return AppSettings::instance().cloudLinkUser;
}

QString& CloudLinkAccount::password()
{
    return AppSettings::instance().cloudLinkPassword;
}

void BrxIrControl::storeFixPara(const FixPara& f, CameraFixPara& c)
{
    c.objDistance = f.distance;
    c.emissivity = f.emissivity;
    c.airTemp = f.ambientTemp;
    c.humidity = f.humidity;
    c.visibility = f.visibility;
    c.rain = f.rainfall;
    c.snow = f.snowfall;
    c.gainCorrection = f.gainCorrection;
    c.offsetCorrection = f.offsetCorrection;
    c.taoAtm = f.atmosphericTransmittance;
    c.taoFilter = f.windowTransmittance;
}

int BrxIrControl::playingThermalChannels()
{
    return g_playingThermalChannels;
}

BrxIrControl::BrxIrControl(IrChannelView* view, std::shared_ptr<ObjectDetect> detector, QObject* parent)
    : QObject(parent), m_view(view), m_detector(std::move(detector))
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    m_autoThreshold = std::make_shared<CAutoThreshold>(20, 18000, cfg ? cfg->autoAlarmTemp : 36500);
    publishConfig();
    connect(this, &BrxIrControl::signalNewFrameReady, this, &BrxIrControl::slotNewFrameReady);
    connect(this, &BrxIrControl::signalLinkStateChanged, this, [this] {
        if (m_view)
            m_view->repaintView();
    }, Qt::QueuedConnection);
    connect(mySignal, &MySignal::signalRequestRemotePara, this, &BrxIrControl::slotRequestRemotePara);
    connect(mySignal, &MySignal::signalSetRemotePara, this, &BrxIrControl::slotSetRemotePara);
    connect(mySignal, &MySignal::signalResetCamera, this, &BrxIrControl::slotResetCamera);
    connect(mySignal, &MySignal::signalChangePalette, this, &BrxIrControl::slotChangePalette);
    connect(mySignal, &MySignal::signalQueryPalette, this, &BrxIrControl::slotQueryPalette);
    connect(mySignal, &MySignal::signalAutoFocus, this, &BrxIrControl::slotAutoFocus);
    connect(mySignal, &MySignal::signalInfraredIpChanged, this, &BrxIrControl::slotInfraredIpChanged);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_playWanted && !beginLogin())
            m_playWanted = false;  // the device's configuration is gone
    });
    zidevu::logDebug("Thermal channel created.");
}

BrxIrControl::~BrxIrControl()
{
    // Before anything goes: a link still under way must neither reach this channel nor stay linked.
    giveUpLink();
    if (isPlaying() || m_worker.joinable())
        stop();
    if (m_device && m_device->isLinked())
        logout();
    m_device.reset();
    m_view = nullptr;
    zidevu::logDebug("Thermal channel destroyed.");
}

bool BrxIrControl::isLogin()
{
    return m_device && m_device->isLinked();
}

bool BrxIrControl::isPlaying()
{
    return m_device && m_device->isProcessingImage();
}

bool BrxIrControl::isSelectedDevice() const
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    return cfg && DeviceRegistry::instance().isCurrent(cfg->group, cfg->name);
}

LinkRequest BrxIrControl::linkRequest(const _CameraConfig& cfg) const
{
    LinkRequest r;
    r.ip = cfg.irIpAddr.toLatin1();
    r.commandPort = cfg.irCmdPort;
    r.imagePort = cfg.irImgPort;
    if (cfg.isThroughServerCindra) {
        r.user = cfg.irUserName.toLocal8Bit();
        r.password = cfg.irUserPwd.toLocal8Bit();
        r.serialNumber = int32_t(cfg.irSerialNum.toUInt());
        r.user2 = CloudLinkAccount::user().toLocal8Bit();
        r.password2 = CloudLinkAccount::password().toLocal8Bit();
        r.timeoutMs = 5000;
    } else {
        // A camera on the LAN that asks for a link password gets the device's own account in the link request.
        r.user2 = cfg.irUserName.toLocal8Bit();
        r.password2 = cfg.irUserPwd.toLocal8Bit();
        r.timeoutMs = 1000;
    }
    // Written into the camera with the link, where it blocks with the link's register reads.
    r.syncName = cfg.isIrSyncName;
    if (r.syncName)
        r.name = Util::toGbkLocal8Bit(cfg.name);
    return r;
}

bool BrxIrControl::login()
{
    if (isLogin())
        return true;
    std::shared_ptr<LinkAttempt> attempt = std::move(m_attempt);
    if (attempt) {
        attempt->wait();
    } else {
        const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
        if (!cfg)
            return false;
        m_displayStyle = cfg->displayStyle;
        attempt = LinkAttempt::runHere(linkRequest(*cfg));
    }
    const bool waiting = m_playWanted;
    const bool linked = finishLogin(*attempt);
    afterLink(linked);
    // A channel waiting to play tells what this try found, as the tries off the GUI thread do.
    if (waiting)
        emit signalLoginFinished(linked);
    return isLogin();
}

bool BrxIrControl::beginLogin()
{
    if (isLogin() || m_attempt)
        return true;
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg)
        return false;
    m_retryTimer->stop();
    m_displayStyle = cfg->displayStyle;
    m_attempt = LinkAttempt::start(linkRequest(*cfg), this,
                                   [this](const std::shared_ptr<LinkAttempt>& a) { onLinkEnded(a); });
    return true;
}

void BrxIrControl::onLinkEnded(const std::shared_ptr<LinkAttempt>& attempt)
{
    // Another attempt's outcome (one taken by login, or given up) is none of this channel's business.
    if (attempt != m_attempt)
        return;
    m_attempt.reset();
    const bool linked = finishLogin(*attempt);
    afterLink(linked);
    emit signalLoginFinished(linked);
}

void BrxIrControl::afterLink(bool linked)
{
    if (linked)
        m_backoff.reset();
    if (!m_playWanted)
        return;
    if (linked && play()) {
        m_playWanted = false;
        return;
    }
    if (linked) {
        // The stream did not start: logged out, as the play queue does after a failed play, and tried again.
        logout();
        m_playWanted = true;
    }
    m_retryTimer->start(m_backoff.nextMs());
}

bool BrxIrControl::playWhenLinked()
{
    if (isPlaying())
        return true;
    if (isLogin())
        return play();
    if (!m_attempt && !m_retryTimer->isActive())
        return false;
    m_playWanted = true;
    return true;
}

void BrxIrControl::giveUpLink()
{
    m_playWanted = false;
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_attempt) {
        m_attempt->giveUp();
        m_attempt.reset();
    }
}

bool BrxIrControl::finishLogin(LinkAttempt& attempt)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    m_device = attempt.take();
    m_linkFailure = m_device ? LinkFailure::None : linkFailureOf(attempt.linkError());
    if (m_device && !cfg) {
        m_device.reset();
        m_linkFailure = LinkFailure::Unreachable;
    }
    if (!m_device)
        return false;

    const CamInfoEx* ex = m_device->getCamInfoEx();
    m_sensorWidth = int(ex->info.fpaWidth);
    m_sensorHeight = int(ex->info.fpaHeight);
    const RegContent& reg = m_device->regContent();
    m_serialText = QString::number(reg.cameraNumber);
    // The device's folders, records and gallery are found by the serial its camera reports: one added
    // without it (or with another) takes the camera's, and so stops sharing "<name>()" with its past runs.
    // Folders made before keep their name, so the records that point into them stay whole. A camera
    // reached through the cloud is linked by its configured serial, which therefore stays.
    const bool linkedBySerial = cfg->isThroughServerCindra && !cfg->irSerialNum.isEmpty();
    if (reg.cameraNumber != 0 && cfg->irSerialNum != m_serialText && !linkedBySerial) {
        zidevu::logInfo("%s reports the serial number %s (configured: \"%s\").", cfg->name.toUtf8().constData(),
                        m_serialText.toUtf8().constData(), cfg->irSerialNum.toUtf8().constData());
        cfg->irSerialNum = m_serialText;
    }
    m_device->setReConnectCallBack(&BrxIrControl::onReconnect, uint64_t(reinterpret_cast<uintptr_t>(this)));

    cfg->visIpAddr = Util::ipToString(reg.visIpAddr);
    if (cfg->visRtspUrl.isEmpty())
        cfg->visRtspUrl = QStringLiteral("rtsp://") + cfg->visIpAddr + QStringLiteral(":554/camera1");

    FixPara fix{20.0f, 1.0f, 20.0f, 0.4f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.99724f, 1.0f};
    m_device->getFixPara(&fix);
    fix.gainCorrection = 0.0f;
    zidevu::logInfo("[sn:%d]: em=%f, ext1=%f, ext2=%f, tao=%f", int(reg.cameraNumber), double(fix.emissivity),
                    double(fix.gainCorrection), double(fix.offsetCorrection), double(fix.windowTransmittance));
    if (!(m_device->setFixPara(&fix, 2) > 0.0f))
        zidevu::logWarn("Fail to set fix parameter for %s(%ul))", cfg->name.toLocal8Bit().constData(),
                        unsigned(reg.cameraNumber));
    storeFixPara(fix, cfg->fixPara);

    m_storageDir = deviceStorageDir(cfg->name, cfg->irSerialNum);
    if (m_storageDir.isEmpty())
        zidevu::logError("Fail to create storage dir.");

    // A registration refused now (records cannot be stored, the database is busy) is made by the record
    // writer at the first record after that.
    m_dbName = cfg->name;
    m_rows = std::make_shared<DeviceRows>();
    int deviceId = -1, presetId = -1;
    if (DatabaseManager::instance()->registerDevice(m_serialText, m_dbName, deviceId, presetId))
        m_rows->set(deviceId, presetId);
    else
        deviceId = presetId = -1;
    ThermalRegions* regions = m_view->regions();
    if (regions)
        regions->setDevice(m_device, deviceId, presetId);

    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_workerBuffer.assign(size_t(m_sensorWidth) * size_t(m_sensorHeight), 0);
    }
    if (regions)
        regions->ensureTargetRegion(0, 0, false);

    QRect vis;
    if (irRectToVis(QRect(0, 0, m_sensorWidth, m_sensorHeight), vis)) {
        cfg->visCropLeft = vis.left();
        cfg->visCropTop = vis.top();
        cfg->visCropRight = int(ex->visibleWidth) - vis.right() - 1;
        cfg->visCropBottom = int(ex->visibleHeight) - vis.bottom() - 1;
    }
    if (m_ddtBuffer.empty())
        m_ddtBuffer.resize(size_t(m_sensorWidth) * size_t(m_sensorHeight) * 2 + 4096);
    publishConfig();
    if (isSelectedDevice())
        emit mySignal->signalNotifyCurrentSelDbId(deviceId, presetId);
    m_view->keepImageRatio(AppSettings::instance().isKeepImageRatio ? 1 : 0, false);
    return true;
}

void BrxIrControl::logout()
{
    stop();
    m_reconnecting = false;
    m_rows = std::make_shared<DeviceRows>();
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        std::vector<uint16_t>().swap(m_workerBuffer);
    }
    if (m_view && m_view->regions())
        m_view->regions()->setDevice(nullptr, -1, -1);
    if (m_device && m_device->isLinked())
        m_device->unlink();
    m_device.reset();
    std::vector<uint8_t>().swap(m_ddtBuffer);
}

bool BrxIrControl::play()
{
    if (!isLogin())
        return false;
    if (isPlaying())
        return true;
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

    const uint64_t user = uint64_t(reinterpret_cast<uintptr_t>(this));
    if (cfg->isPulseTransfer) {
        if (!m_device->startProcessPulseImage(&para, &BrxIrControl::onFrame, cfg->streamType, user))
            return false;
        if (!m_device->transferPulseImage()) {
            // Processing already runs: left so, isPlaying() would say yes with no worker, detector or timer.
            m_device->stopProcessing();
            return false;
        }
        if (m_pulseTimerId == 0)
            m_pulseTimerId = startTimer(Util::intervalToMs(cfg->pulseInterval, cfg->pulseIntervalUnit),
                                        Qt::CoarseTimer);
    } else if (!m_device->startProcessImage(&para, &BrxIrControl::onFrame, cfg->streamType, user)) {
        return false;
    }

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

    if (m_detector) {
        DetectorParam p;
        p.detectLevel = settings.objectDetectLevel;
        p.maxFaceCount = 22;
        p.maxFaceSize = m_sensorHeight * 4 / 5;
        p.minFaceSize = 0;
        p.modelFlag = 1;
        const QByteArray path =
            Util::joinPath({Util::absolutePath(QStringLiteral("Storage/Model")), QString::fromLatin1(kModelFile)})
                .toLocal8Bit()
                .left(int(sizeof p.modelPath) - 1);
        std::memcpy(p.modelPath, path.constData(), size_t(path.size()));
        if (const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr)
            m_detector->setDevice(cfg->group, cfg->name);
        m_detector->init(p, [this](int status, const ObjectInfo& result) { onDetection(status, result); });
    }

    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_running = true;
        m_frameReadyFlag = false;
    }
    m_worker = std::thread([this, w = m_sensorWidth, h = m_sensorHeight] { worker(w, h); });
    return true;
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
    if (m_detector)
        m_detector->release();
    if (isPlaying()) {
        clearAlarmOutputs();
        m_device->stopProcessing();
    }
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
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_picture.reset();
        m_colorBar.reset();
    }
    if (m_view)
        m_view->playNotify(false, true);
}

void BrxIrControl::clearAlarmOutputs()
{
    const auto outputs = AlarmOutEventLoop::instance();
    outputs->remove(AlarmOutputLight, m_serialText);
    for (int level = 0; level <= 2; ++level)
        outputs->remove(AlarmOutputSound, QStringLiteral("%1_%2").arg(m_serialText).arg(level));
    m_device->setIoAlarmState(0);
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

void BrxIrControl::onReconnect(uint32_t, uint32_t, int32_t state, uint64_t user)
{
    reinterpret_cast<BrxIrControl*>(uintptr_t(user))->reconnectNotice(state);
}

void BrxIrControl::reconnectNotice(int32_t state)
{
    const auto cfg = frameConfig();
    const QByteArray name = cfg ? cfg->name.toLocal8Bit() : QByteArray();
    const QByteArray ip = cfg ? cfg->irIpAddr.toLatin1() : QByteArray();
    if (state == 1) {
        const int64_t now = nowSeconds();
        int64_t last = m_lastReconnectLog.load();
        if (now - last > 20 && m_lastReconnectLog.compare_exchange_strong(last, now))
            zidevu::logInfo("Brennix infrared(%s,%s) reconnect begin.", name.constData(), ip.constData());
    } else if (state == 2) {
        zidevu::logInfo("Brennix infrared(%s,%s) reconnect succ.", name.constData(), ip.constData());
    }
    if ((state == 1 || state == 2) && m_reconnecting.exchange(state == 1) != (state == 1))
        emit signalLinkStateChanged();
}

void BrxIrControl::worker(int width, int height)
{
    std::vector<uint16_t> copy;
    try {
        copy.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_frameMutex);
            m_frameReady.wait(lock, [this] { return m_frameReadyFlag; });
            m_frameReadyFlag = false;
            if (!m_running)
                return;
            // One size source: the worker buffer was sized at login for this sensor.
            std::copy_n(m_workerBuffer.begin(), std::min(copy.size(), m_workerBuffer.size()), copy.begin());
        }
        if (m_detector) {
            DetectorFrame f;
            f.plane = copy.data();
            f.stride = width * 2;
            f.width = width;
            f.height = height;
            m_detector->track(f);
        }
        ++m_trackedFrames;
    }
}

void BrxIrControl::onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t dataType, uint64_t user)
{
    reinterpret_cast<BrxIrControl*>(uintptr_t(user))->frame(dataType);
}

void BrxIrControl::frame(int32_t dataType)
{
    CBrxDevice& dev = *m_device;
    int count = m_frameCount.load();
    const bool sampled = FrameRoad::countAndSample(count, m_lastSampledFrame, m_sampleSkip.load());
    m_frameCount.store(count);
    dev.lockFrame();
    dev.refreshReference();

    bool pictured = false;
    const uint8_t* pixels = nullptr;
    const void* header = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        // The decoded video frame when the stream carries one, else the thermal pseudo-colour picture.
        if (m_picture && dev.getOutputVideoData(&pixels, &header))
            pictured = FrameRoad::videoToPicture(pixels, header, *m_picture);
        if (!pictured && m_picture && dev.getOutputBMPdata(&pixels, &header)) {
            pictured = FrameRoad::indexedToPicture(pixels, header, *m_picture);
            if (pictured && dataType != 4 && m_colorBar && dev.getOutputColorBardata(&pixels, &header))
                FrameRoad::indexedToPicture(pixels, header, *m_colorBar);
        }
    }
    if (!pictured) {
        m_hasImage = false;
        dev.unlockFrame();
        return;
    }
    m_hasImage = true;

    // Masked areas reach the detector as the frame's mean; the picture above still shows them.
    uint16_t* raw = const_cast<uint16_t*>(dev.getFilteredRaw());
    ThermalRegions* regions = m_view ? m_view->regions() : nullptr;
    if (raw) {
        const size_t masked = regions ? regions->maskPixelIndexes(m_maskIndexes) : 0;
        if (masked)
            FrameRoad::maskWithMean(raw, size_t(m_sensorWidth) * size_t(m_sensorHeight), m_maskIndexes.data(),
                                    std::min(masked, m_maskIndexes.size()));
    }
    handOverFrame(raw);
    measureRegions(sampled);
    dev.unlockFrame();
    emit signalNewFrameReady();
}

void BrxIrControl::handOverFrame(const uint16_t* raw)
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (raw && m_workerBuffer.size() == size_t(m_sensorWidth) * size_t(m_sensorHeight))
            FrameRoad::copyRowsBottomUp(raw, m_workerBuffer.data(), m_sensorWidth, m_sensorHeight);
        m_frameReadyFlag = true;
    }
    m_frameReady.notify_one();
}

bool BrxIrControl::measureRegions(bool sampled)
{
    ThermalRegions* regions = m_view ? m_view->regions() : nullptr;
    if (!regions)
        return false;
    const ThermalRegions::Alarm a = regions->measureAll(
        sampled, [this](const RegionList& all, const RegionList& records) { onRegionsMeasured(all, records); });
    m_wasAlarming = m_alarming.load();
    m_alarming = a.alarm;
    if (a.due) {
        const auto outputs = AlarmOutEventLoop::instance();
        outputs->post(AlarmOutputLight, m_serialText);
        outputs->post(AlarmOutputSound, QStringLiteral("%1_%2").arg(m_serialText).arg(a.level));
        m_device->setIoAlarmState(1);
        return true;
    }
    if (m_wasAlarming && !m_alarming) {
        clearAlarmOutputs();
        return false;
    }
    return false;
}

void BrxIrControl::onDetection(int, const ObjectInfo& info)
{
    if (m_displayStyle != 0) {
        ObjectInfo visible;
        toVisibleInfo(info, visible);
        if (m_view)
            m_view->irDetectCoorToVisible(visible);
        return;
    }
    applyDetection(info);
}

void BrxIrControl::alarmBand(int& low, int& high) const
{
    const auto cfg = frameConfig();
    const bool innerBody = AppSettings::instance().temperatureMode == 1;
    // The inner-body band in this camera's own surface scale, with the reference it measures now; the
    // automatic threshold is the channel's own, kept from the faces it recorded.
    ScreeningValues::Band band = ScreeningValues::alarmingReadings(
        *cfg, innerBody, [&](int t) { return m_device->foreheadForUnderArmTemp(t); });
    if (cfg->isAutoAlarmEnabled)
        band.low = m_autoThreshold->threshold();
    low = band.low;
    high = band.high;
}

void BrxIrControl::applyDetection(const ObjectInfo& result)
{
    if (!isLogin() || !m_view)
        return;
    const auto cfg = frameConfig();
    if (!cfg)
        return;
    BrxFrameLock frameLock(*m_device);
    if (result.space == kVisibleSpace) {
        ObjectInfo info = result;
        toThermalInfo(info, m_irInfo);
        m_visInfo = info;
    } else {
        m_irInfo = result;
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (m_picture)
            for (DetectedTarget& t : m_irInfo.targets)
                Util::cropAround(*m_picture, t.box, t.picture);
    }
    int low = 0, high = 0;
    alarmBand(low, high);
    if (ThermalRegions* regions = m_view->regions())
        regions->syncTargetRegions(2, low, high, cfg->fixPara.emissivity, m_irInfo, cfg->group, cfg->name);
    // A track the wrapper forgot comes back only after the stable-frame count of new sightings.
    m_recordHold.setHoldResults(RecordHold::kTrackerDropLength + std::max(0, cfg->stableFrameCount));
    m_recordHold.onResult(m_irInfo, Util::nowMs());
    measureRegions(false);
    emit signalNewFrameReady();
}

void BrxIrControl::toVisibleInfo(const ObjectInfo& thermal, ObjectInfo& visible) const
{
    const auto cfg = frameConfig();
    const CamInfoEx& ex = m_device->camInfoEx();
    visible = ObjectInfo();
    visible.space = kVisibleSpace;
    visible.width = int32_t(ex.visibleWidth);
    visible.height = int32_t(ex.visibleHeight);
    const int h = thermal.height;
    const int minArea = cfg ? cfg->minArea : 0;
    for (const DetectedTarget& t : thermal.targets) {
        const QRect& b = t.box;
        const int bh = b.bottom() - b.top() + 1;
        const int bw = b.right() - b.left() + 1;
        if (std::abs(bh) * std::abs(bw) < minArea)
            continue;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // A box whose corners cannot be mapped has no place in the visible picture.
        if (!m_device->convertIrCorr2VisCorr(b.left(), h - b.bottom() - 1, t.distance, &x1, &y1) ||
            !m_device->convertIrCorr2VisCorr(b.right(), h - b.top() - 1, t.distance, &x2, &y2))
            continue;
        DetectedTarget v;
        v.box = QRect(x1, visible.height - y2 - 1, std::abs(x2 - x1 + 1), std::abs(y2 - y1 + 1));
        v.id = t.id;
        v.trackId = t.trackId;
        v.value0 = t.value0;
        v.value1 = t.value1;
        v.value2 = t.value2;
        v.value3 = t.value3;
        v.score = 0.0f;
        v.quality = 0;
        visible.targets.push_back(v);
        ++visible.count;
    }
}

void BrxIrControl::toThermalInfo(ObjectInfo& visible, ObjectInfo& thermal) const
{
    const auto cfg = frameConfig();
    const int minArea = cfg ? cfg->minArea : 0;
    thermal = ObjectInfo();
    thermal.space = kThermalSpace;
    thermal.width = int32_t(m_device->camInfo().fpaWidth);
    thermal.height = int32_t(m_device->camInfo().fpaHeight);
    const int v = visible.height;
    for (auto it = visible.targets.begin(); it != visible.targets.end();) {
        const QRect& b = it->box;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        const bool mapped = m_device->convertVisCorr2IrCorr(b.left(), v - b.bottom() - 1, it->distance, &x1, &y1) &&
                            m_device->convertVisCorr2IrCorr(b.right(), v - b.top() - 1, it->distance, &x2, &y2);
        const int w = std::abs(x2 - x1 + 1);
        const int h = std::abs(y2 - y1 + 1);
        if (!mapped || w < 1 || h < 1) {
            it = visible.targets.erase(it);
            --visible.count;
            continue;
        }
        DetectedTarget t = *it;
        const QRect box(x1, y1, w, h);
        t.excluded = (!inDetectArea(box) || w * h < minArea) ? 1 : 0;
        t.box = QRect(x1, m_sensorHeight - y2 - 1, w, h);
        t.picture = QImage();
        thermal.targets.push_back(t);
        ++thermal.count;
        ++it;
    }
    if (visible.count < 0)
        visible.count = 0;
}

bool BrxIrControl::irRectToVis(const QRect& r, QRect& visible) const
{
    if (!m_device)
        return false;
    int lt[2], lb[2], rt[2], rb[2];
    if (!m_device->convertIrCorr2VisCorr(r.left(), r.top(), 0.0f, &lt[0], &lt[1]) ||
        !m_device->convertIrCorr2VisCorr(r.left(), r.bottom(), 0.0f, &lb[0], &lb[1]) ||
        !m_device->convertIrCorr2VisCorr(r.right(), r.top(), 0.0f, &rt[0], &rt[1]) ||
        !m_device->convertIrCorr2VisCorr(r.right(), r.bottom(), 0.0f, &rb[0], &rb[1]))
        return false;
    const int v = int(m_device->camInfoEx().visibleHeight);
    const int left = std::min(lt[0], lb[0]);
    const int right = std::max(rt[0], rb[0]);
    const int top = v - std::max(lb[1], rb[1]) - 1;
    const int bottom = v - std::min(lt[1], rt[1]) - 1;
    visible = QRect(QPoint(left, top), QPoint(right, bottom));
    return true;
}

bool BrxIrControl::inDetectArea(const QRect& box) const
{
    const auto cfg = frameConfig();
    FrameRoad::DetectArea area;
    if (cfg)
        area = {cfg->rangeLeftPos, cfg->rangeTopPos, cfg->rangeRightPos, cfg->rangeBottomPos};
    return FrameRoad::inDetectArea(box, m_sensorWidth, m_sensorHeight, area);
}

int BrxIrControl::pointTemperature(const QPoint& p, const QRect& r)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device || r.width() <= 0 || r.height() <= 0)
        return 0;
    const int x = (p.x() - r.left()) * m_sensorWidth / r.width();
    const int y = m_sensorHeight - (p.y() - r.top()) * m_sensorHeight / r.height() - 1;
    int value = 0;
    if (cfg->streamType == 4) {
        TemperatureInfo info{};
        m_device->getRectTemperatureInfo(x, y, x, y, &info);
        value = info.maxTemp;
    } else {
        value = m_device->getTemperatureProbe(x, y, 1);
    }
    value = m_device->fixTemperature(value, cfg->fixPara.emissivity, x, y);
    ThermalRegions* regions = m_view->regions();
    if (AppSettings::instance().temperatureMode == 1 && regions && regions->hitTest(p, r))
        value = m_device->estimateUnderArmTemp(value);
    return value;
}

void BrxIrControl::slotNewFrameReady()
{
    publishConfig();
    if (m_view)
        m_view->repaintView();
}

std::shared_ptr<const _CameraConfig> BrxIrControl::frameConfig() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_frameConfig;
}

void BrxIrControl::publishConfig()
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg)
        return;
    // The threshold is the channel's: records move it on the record road, the file keeps where it was.
    cfg->autoAlarmTemp = m_autoThreshold->threshold();
    cfg->autoAlarmSampleCap = m_autoThreshold->capacity();
    auto copy = std::make_shared<const _CameraConfig>(*cfg);
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_frameConfig = std::move(copy);
}

void BrxIrControl::setAlarmColor(const QColor& color)
{
    if (m_view && m_view->regions())
        m_view->regions()->setAlarmColor(color);
}

bool BrxIrControl::imageSize(int& width, int& height)
{
    if (!isLogin())
        return false;
    width = int(m_device->camInfo().fpaWidth);
    height = int(m_device->camInfo().fpaHeight);
    return true;
}

QImage BrxIrControl::picture() const
{
    if (!m_device)
        return QImage();
    BrxFrameLock lock(*m_device);
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    return m_picture ? m_picture->copy() : QImage();
}

QImage BrxIrControl::colorBar() const
{
    if (!m_device)
        return QImage();
    BrxFrameLock lock(*m_device);
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    return m_colorBar ? m_colorBar->copy() : QImage();
}

void BrxIrControl::withImages(const std::function<void(const QImage*, const QImage*)>& use) const
{
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    use(m_picture.get(), m_colorBar.get());
}

bool BrxIrControl::snapshot(QString path)
{
    if (!isPlaying())
        return false;
    if (path.isEmpty())
        path = Util::joinPath({QDir(deviceMonthDir(Util::nowMs(), m_storageDir, true)).absolutePath(),
                               QStringLiteral("cap_") + Util::currentCompactTimeText(false, false) +
                                   QStringLiteral(".jpg")});
    bool ok = false;
    {
        BrxFrameLock lock(*m_device);
        ok = saveSnapshotFile(path, AppSettings::instance().isShowColorbar, 1);
    }
    if (ok)
        Util::messageBox(3000, tr("Save path"), tr("Save path: ") + QStringLiteral("\r\n%1").arg(path),
                         QMessageBox::Information, QMessageBox::Ok, nullptr);
    else
        Util::messageBox(3000, tr("Save fail"), tr("Save infrared fail!"), QMessageBox::Information,
                         QMessageBox::Ok, nullptr);
    return ok;
}

bool BrxIrControl::saveSnapshotFile(const QString& path, bool withColorBar, int flag)
{
    const CamInfo& info = m_device->camInfo();
    QImage rendered;
    if (m_view)
        m_view->renderPicture(int(info.videoWidth), int(info.videoHeight), withColorBar, flag, rendered);
    std::vector<uint8_t> ddt(size_t(m_sensorWidth) * size_t(m_sensorHeight) * 2 + 4096);
    const int32_t n = m_device->saveDDT2Buffer(ddt.data(), int32_t(ddt.size()));
    if (n <= 0) {
        zidevu::logError("Fail to get ddt.");
        return false;
    }
    return saveRecordFile(path, rendered, ddt.data(), std::min(n, int32_t(ddt.size())));
}

void BrxIrControl::setSampleRate(int rate)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device)
        return;
    cfg->sampleRate = rate;
    const int f = int(m_device->camInfo().frameRate);
    m_sampleSkip = f - f * rate / 100;
}

void BrxIrControl::setAutoStretch()
{
    if (m_device)
        m_device->setAutoEnlargePara(m_device->regContent().minContrastRange, 0, 0);
}

void BrxIrControl::notifyCurrentSelDbId()
{
    emit mySignal->signalNotifyCurrentSelDbId(m_rows->deviceId(), m_rows->presetId());
}

void BrxIrControl::DeviceRows::set(int deviceId, int presetId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceId = deviceId;
    m_presetId = presetId;
}

bool BrxIrControl::DeviceRows::get(int& deviceId, int& presetId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    deviceId = m_deviceId;
    presetId = m_presetId;
    return deviceId > 0 && presetId > 0;
}

int BrxIrControl::DeviceRows::deviceId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceId;
}

int BrxIrControl::DeviceRows::presetId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presetId;
}
