// The cloud-fed channel's relays for the settings pages: the device's transfer and alarm intervals through the
// platform's REST service, and its registers and fix parameters through a camera link to the platform, which
// relays the camera protocol for the device's serial number. That link is made for each request on a link
// thread (the platform's name looked up there too), one request at a time, and answered queued: the window
// never waits for the platform.
#include "towerircontrol.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "HttpUser.h"
#include "LinkFailure.h"
#include "MySignal.h"
#include "Util.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/thermal/linkattempt.h"
#include "WaitCursor.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kCommandPort = 33596;
constexpr int kImagePort = 33597;
constexpr uint32_t kLinkTimeoutMs = 1000;

// The platform's host as the settings name it, without its scheme.
QString platformHost()
{
    QString host = AppSettings::instance().httpAddr;
    host.remove(QStringLiteral("https://"));
    host.remove(QStringLiteral("http://"));
    return host;
}

// Why a relay link could not be had, in the words of the camera's cell; `unnamed`: the platform's name was
// not found.
QString relayFailureText(LinkFailure why, bool unnamed, const QString& host)
{
    const QString head =
        QCoreApplication::translate("DisplayContainer", "Fail to login ir device!") + QLatin1Char('\n');
    if (unnamed)
        return head + TowerIrControl::tr("The platform's name %1 could not be looked up.").arg(host);
    switch (why) {
    case LinkFailure::Refused:
        return head + TowerIrControl::tr("The platform at %1 refused the login of \"%2\".")
                          .arg(host, AppSettings::instance().httpUser);
    case LinkFailure::PasswordNeeded:
        return head + TowerIrControl::tr("The platform at %1 asks for a password.").arg(host);
    case LinkFailure::Contested:
        return contestedLinkText(host);
    case LinkFailure::None:
    case LinkFailure::Unreachable:
        break;
    }
    return head + TowerIrControl::tr("No answer from the platform at %1.").arg(host);
}

// The link of one job, made on its link thread: the platform's name looked up (it blocks), then the camera
// linked through the platform by its serial number.
struct RelayLink {
    QString host;
    QByteArray user, password;
    int32_t serial = 0;
    std::shared_ptr<std::atomic<bool>> unnamed = std::make_shared<std::atomic<bool>>(false);

    explicit RelayLink(const _CameraConfig& cfg)
        : host(platformHost()),
          user(AppSettings::instance().httpUser.toLocal8Bit()),
          password(AppSettings::instance().httpPassword.toLocal8Bit()),
          serial(int32_t(cfg.irSerialNum.toUInt()))
    {
    }

    std::shared_ptr<CBrxDevice> operator()(LinkFailure& why) const
    {
        const QByteArray ip = Util::resolveHost(host).toLatin1();
        if (ip.isEmpty()) {
            unnamed->store(true);
            why = LinkFailure::Unreachable;
            return nullptr;
        }
        LinkRequest r;
        r.ip = ip;
        r.commandPort = kCommandPort;
        r.imagePort = kImagePort;
        r.user = r.user2 = user;
        r.password = r.password2 = password;
        r.serialNumber = serial;
        r.timeoutMs = kLinkTimeoutMs;
        const std::shared_ptr<LinkAttempt> attempt = LinkAttempt::runHere(std::move(r));
        std::shared_ptr<CBrxDevice> device = attempt->take();
        if (!device)
            why = linkFailureOf(attempt->linkError());
        return device;
    }
};

// The camera's records as read through the relay, kept for the answer's receivers.
struct RelayRecords {
    RegContent reg{};
    CamInfo info{};
    CamInfoEx infoEx{};
    FixPara fix{};

    void read(CBrxDevice& device)
    {
        reg = device.regContent();
        info = device.camInfo();
        infoEx = *device.getCamInfoEx();
    }
    void answer(const QString& group, const QString& name)
    {
        emit mySignal->signalRemoteParametersResponse(group, name, &reg, &info, &infoEx, &fix);
    }
};

void emitNoResponse(const QString& group, const QString& name)
{
    emit mySignal->signalRemoteParametersResponse(group, name, nullptr, nullptr, nullptr, nullptr);
}

// What a job that could not reach the camera tells (it may run after its channel is gone).
CameraTasks::Fail relayFailure(const QString& group, const QString& name, const RelayLink& link, bool answered)
{
    return [group, name, host = link.host, unnamed = link.unnamed, answered](LinkFailure why) {
        emit mySignal->signalRemoteParametersUnavailable(group, name, relayFailureText(why, unnamed->load(), host));
        if (answered)
            emitNoResponse(group, name);
    };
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
    const RelayLink link(*cfg);
    auto got = std::make_shared<RelayRecords>();
    m_relay.add(
        nullptr,
        [got](CBrxDevice& device) {
            got->read(device);
            device.getFixPara(&got->fix);
        },
        [got, group, name](const std::weak_ptr<CBrxDevice>&) { got->answer(group, name); },
        relayFailure(group, name, link, true), link);
    emit mySignal->signalRemoteParametersPending(group, name);
    m_relay.runNextOwn();
}

void TowerIrControl::slotRefreshRemoteParameters(const void* registers, const void* fixPara, bool adjustment)
{
    const CameraConfigPtr cfg = config();
    if (!cfg || !isSelectedDevice() || (!registers && !fixPara))
        return;
    // The caller's records are copied now: its buffers are only lent for the call.
    struct Write {
        std::unique_ptr<RegContent> reg;
        std::unique_ptr<FixPara> fix;
        int mode = 0;
        bool regRefused = false;
        bool fixTaken = false;
        RelayRecords back;
    };
    auto w = std::make_shared<Write>();
    if (registers)
        w->reg = std::make_unique<RegContent>(*static_cast<const RegContent*>(registers));
    if (fixPara)
        w->fix = std::make_unique<FixPara>(*static_cast<const FixPara*>(fixPara));
    w->mode = adjustment ? 1 : 0;
    const RelayLink link(*cfg);
    const QString group = cfg->group, name = cfg->name;
    m_relay.add(
        nullptr,
        [w](CBrxDevice& device) {
            w->regRefused = w->reg && !device.setRegContent(*w->reg);
            if (w->fix && device.setFixPara(w->fix.get(), w->mode) > 0.0f) {
                w->fixTaken = true;
                device.getFixPara(&w->back.fix);
                w->back.read(device);
            }
        },
        [w, group, name](const std::weak_ptr<CBrxDevice>&) {
            if (w->regRefused)
                emitNoResponse(group, name);
            if (w->fixTaken)
                w->back.answer(group, name);
            else if (w->fix)
                emit mySignal->signalRemoteParametersUnavailable(
                    group, name, tr("The camera of %1 did not take the compensation.").arg(name));
        },
        relayFailure(group, name, link, false), link);
    emit mySignal->signalRemoteParametersPending(group, name);
    m_relay.runNextOwn();
}
