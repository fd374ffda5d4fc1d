// The cloud-fed channel's relays for the settings pages: the device's transfer and alarm intervals through the
// platform's REST service, and its registers and fix parameters through a temporary camera link to the platform,
// which relays the camera protocol for the device's serial number.
#include "towerircontrol.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "HttpUser.h"
#include "MySignal.h"
#include "Util.h"
#include "channel/thermal/cbrxdevice.h"
#include "WaitCursor.h"

#include <QMessageBox>

#include <cmath>

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kCommandPort = 33596;
constexpr int kImagePort = 33597;
constexpr uint32_t kLinkTimeoutMs = 1000;

// A camera link through the platform for one slot; closed when the scope ends.
class PlatformLink {
public:
    explicit PlatformLink(const _CameraConfig& cfg) : device(nullptr)
    {
        const AppSettings& s = AppSettings::instance();
        const QByteArray host = Util::resolveHost(s.httpAddr).toLatin1();
        const QByteArray user = s.httpUser.toLocal8Bit();
        const QByteArray password = s.httpPassword.toLocal8Bit();
        linked = !host.isEmpty() &&
                 device.link(host.constData(), kCommandPort, kImagePort, user.constData(), password.constData(),
                             int32_t(cfg.irSerialNum.toUInt()), user.constData(), password.constData(),
                             kLinkTimeoutMs) != 0;
    }
    ~PlatformLink() { device.close(); }
    PlatformLink(const PlatformLink&) = delete;
    PlatformLink& operator=(const PlatformLink&) = delete;

    CBrxDevice device;
    bool linked = false;
};

void emitNoResponse()
{
    emit mySignal->signalRemoteParametersResponse(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void TowerIrControl::slotRequestTransferAndAlarmInterval(QString group, QString name)
{
    const CameraConfigPtr cfg = config();
    if (!cfg || cfg->group != group || cfg->name != name)
        return;
    const AppSettings& s = AppSettings::instance();
    WaitCursor cursor;
    QString error;
    if (!m_cloud->getTransferInterval(s.httpAddr, s.httpPort, cfg->deviceId, cfg->httpTransferInterval,
                                      cfg->httpTransferTimeUnit, error))
        Util::messageBox(kNoticeMs, tr("Get transfer interval fail"), error, QMessageBox::Warning, QMessageBox::Ok,
                         messageParent());
    error.clear();
    if (!m_cloud->getAlarmInterval(s.httpAddr, s.httpPort, cfg->deviceId, cfg->httpAlarmInterval,
                                   cfg->httpAlarmTimeUnit, error))
        Util::messageBox(kNoticeMs, tr("Get alarm interval fail"), error, QMessageBox::Warning, QMessageBox::Ok,
                         messageParent());
}

void TowerIrControl::slotChangeTransferAndAlarmInterval()
{
    const CameraConfigPtr cfg = config();
    if (!cfg || !isSelectedDevice())
        return;
    const AppSettings& s = AppSettings::instance();
    auto seconds = [](int value, int unit) { return int(std::pow(60.0, double(unit))) * value; };
    WaitCursor cursor;
    QString error;
    if (!m_cloud->setTransferInterval(s.httpAddr, s.httpPort, cfg->deviceId,
                                      seconds(cfg->httpTransferInterval, cfg->httpTransferTimeUnit), error))
        Util::messageBox(kNoticeMs, tr("Setting transfer interval fail"), error, QMessageBox::Warning,
                         QMessageBox::Ok, messageParent());
    error.clear();
    if (!m_cloud->setAlarmInterval(s.httpAddr, s.httpPort, cfg->deviceId,
                                   seconds(cfg->httpAlarmInterval, cfg->httpAlarmTimeUnit), error))
        Util::messageBox(kNoticeMs, tr("Setting alarm interval fail"), error, QMessageBox::Warning,
                         QMessageBox::Ok, messageParent());
}

void TowerIrControl::slotRequestRemoteParameters(QString group, QString name)
{
    const CameraConfigPtr cfg = config();
    if (!cfg || cfg->group != group || cfg->name != name)
        return;
    PlatformLink link(*cfg);
    if (!link.linked) {
        emitNoResponse();
        return;
    }
    FixPara fix{};
    link.device.getFixPara(&fix);
    emit mySignal->signalRemoteParametersResponse(&link.device.regContent(), &link.device.camInfo(),
                                                  link.device.getCamInfoEx(), &fix);
}

void TowerIrControl::slotRefreshRemoteParameters(const void* registers, const void* fixPara, bool adjustment)
{
    const CameraConfigPtr cfg = config();
    if (!cfg || !isSelectedDevice())
        return;
    WaitCursor cursor;
    PlatformLink link(*cfg);
    if (!link.linked)
        return;
    if (registers && !link.device.setRegContent(*static_cast<const RegContent*>(registers)))
        emitNoResponse();
    if (fixPara && link.device.setFixPara(static_cast<const FixPara*>(fixPara), adjustment ? 1 : 0) > 0.0f) {
        FixPara back{};
        link.device.getFixPara(&back);
        emit mySignal->signalRemoteParametersResponse(&link.device.regContent(), &link.device.camInfo(),
                                                      link.device.getCamInfoEx(), &back);
    }
}
