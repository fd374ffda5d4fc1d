// The thermal channel's link and login: the link request, the link attempt off the GUI thread and the steps
// after it, the retries of a channel waiting to play, logout, and the SDK's reconnect notices.
#include "brxircontrol.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "database_manager.h"
#include "channel/irchannelview.h"
#include "zidevu/Logger.h"

#include <QTimer>

#include <chrono>

namespace {

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
    linked ? runCameraJobs() : failCameraJobs();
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
    // Before the play: the camera jobs that waited for this link start with its device.
    linked ? runCameraJobs() : failCameraJobs();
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
    // Another host's answers stood against the camera's this time: the next try may find the camera's own, so it
    // comes soon, not after the waits of a camera that stays away.
    if (m_linkFailure == LinkFailure::Contested)
        m_backoff.reset();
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
        // What waited for that link does not get it: told after this call, not inside it.
        m_cameraTasks.failWaiting(knownLinkFailure(), true);
    }
}

bool BrxIrControl::linkKnownToFail()
{
    return !isLogin() && !m_attempt && m_playWanted && m_linkFailure != LinkFailure::None;
}

LinkFailure BrxIrControl::knownLinkFailure() const
{
    return m_linkFailure != LinkFailure::None ? m_linkFailure : LinkFailure::Unreachable;
}

bool BrxIrControl::finishLogin(LinkAttempt& attempt)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    m_device = attempt.take();
    m_linkFailure = m_device ? LinkFailure::None : linkFailureOf(attempt.linkError());
    if (m_linkFailure == LinkFailure::Contested)
        noteForgedAnswers(1);
    m_deviceForgedSeen = m_device ? m_device->forgedAnswerCount() : 0;
    if (m_device && !cfg) {
        m_device.reset();
        m_linkFailure = LinkFailure::Unreachable;
    }
    if (!m_device)
        return false;
    m_startedSinceLink = false;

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
        m_reconnectSteadyMs = FrameRoad::steadyMs();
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

void BrxIrControl::lookForForgedAnswers()
{
    if (!m_device)
        return;
    const uint32_t seen = m_device->forgedAnswerCount();
    if (seen > m_deviceForgedSeen)
        noteForgedAnswers(seen - m_deviceForgedSeen);
    m_deviceForgedSeen = seen;
}

void BrxIrControl::noteForgedAnswers(uint32_t more)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (more == 0 || !cfg)
        return;
    m_forgedAnswers += int(more);
    // Logged once a minute at most: a forger may keep the count growing for hours.
    const int64_t now = FrameRoad::steadyMs();
    if (m_forgedLoggedMs < 0 || now - m_forgedLoggedMs >= 60000) {
        m_forgedLoggedMs = now;
        zidevu::logWarn("Another host answers in the name of %s (%s): %d time(s) so far.", cfg->name.toUtf8().constData(),
                        cfg->irIpAddr.toLatin1().constData(), m_forgedAnswers);
    }
    emit mySignal->signalForgedAnswers(cfg->name, cfg->irIpAddr, m_forgedAnswers);
}
