// The thermal channel's answers to the requests other pages broadcast through the signal hub: the camera's
// parameter records, reset, palette, focus, a changed camera address and the contrast stretch. GUI thread; the
// record reads and writes wait for the camera on the link threads (CameraTasks) and are answered queued.
#include "brxircontrol.h"

#include "DeviceRegistry.h"
#include "MySignal.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"

#include <cstring>
#include <vector>

namespace {

enum StructType { RegBlock = 0, RegBlock2 = 1, FixRecord = 2, CamInfoRecord = 3, CamInfoExRecord = 4 };

// Answers of the request: the record was copied, the camera did not deliver it (or the request cannot be
// served), the caller's buffer is missing or too small.
constexpr int kDone = 0, kFailed = -1, kBufferTooSmall = -2;

// A record read on a link thread, handed to the caller's buffer on the GUI thread.
struct FetchedRecord {
    bool fetched = false;
    std::vector<uint8_t> bytes;

    template <class Record>
    void keep(const Record& r, bool ok = true)
    {
        fetched = ok;
        bytes.assign(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + sizeof r);
    }
};

void fetchRecord(const CBrxDevice& device, int structType, FetchedRecord& out)
{
    switch (structType) {
    case RegBlock: out.keep(device.regContent()); break;
    case RegBlock2: {
        RegContent2 reg2{};
        const bool ok = device.readCameraRegContent2(&reg2, 2000) != 0;
        out.keep(reg2, ok);
        break;
    }
    case FixRecord: {
        FixPara fix{};
        device.getFixPara(&fix);
        out.keep(fix);
        break;
    }
    case CamInfoRecord: out.keep(device.camInfo()); break;
    case CamInfoExRecord: {
        CamInfoEx ex{};
        device.readCamInfoEx(&ex);
        out.keep(ex);
        break;
    }
    default: break;
    }
}

// What a request or a write that never reached the camera tells: why, then (for a request) the failure.
CameraTasks::Fail unreachedAnswer(const QString& group, const QString& name, int structType, void* para,
                                  bool answered)
{
    return [group, name, structType, para, answered](LinkFailure why) {
        emit mySignal->signalRemoteParaLinkFailure(group, name, para, int(why));
        if (answered)
            emit mySignal->signalResponseRemotePara(group, name, structType, nullptr, kFailed);
    };
}

// The same device as `device`, compared without holding it.
bool sameDevice(const std::weak_ptr<CBrxDevice>& ranWith, const std::shared_ptr<CBrxDevice>& device)
{
    return device && !ranWith.owner_before(device) && !std::weak_ptr<CBrxDevice>(device).owner_before(ranWith);
}

} // namespace

void BrxIrControl::slotRequestRemotePara(QString group, QString name, int structType, void* para, int size)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || cfg->group != group || cfg->name != name)
        return;
    auto record = std::make_shared<FetchedRecord>();
    const uint64_t job = m_cameraTasks.add(
        para, [structType, record](CBrxDevice& device) { fetchRecord(device, structType, *record); },
        [group, name, structType, para, size, record](const std::weak_ptr<CBrxDevice>&) {
            int error = kDone;
            if (!record->fetched)
                error = kFailed;
            else if (!para || size < int(record->bytes.size()))
                error = kBufferTooSmall;
            else
                std::memcpy(para, record->bytes.data(), record->bytes.size());
            emit mySignal->signalResponseRemotePara(group, name, structType, para, error);
        },
        unreachedAnswer(group, name, structType, para, true));
    runCameraJobs();
    if (m_cameraTasks.holds(job))
        emit mySignal->signalRemoteParaAccepted(para);
}

void BrxIrControl::slotSetRemotePara(QString group, QString name, int structType, void* para, int size)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || cfg->group != group || cfg->name != name || !para)
        return;
    // The caller's record is copied now; its buffer only names the answer.
    struct Write {
        RegContent reg{};
        RegContent2 reg2{};
        FixPara fix{};
        bool ok = false;
        bool readBack = false;  // the register block as the camera holds it after the write
        RegContent back{};
    };
    auto w = std::make_shared<Write>();
    CameraTasks::Work work;
    switch (structType) {
    case RegBlock:
        if (size >= int(sizeof(RegContent))) {
            std::memcpy(&w->reg, para, sizeof w->reg);
            work = [w](CBrxDevice& d) {
                w->ok = d.sendRegContent(w->reg) != 0;
                w->readBack = w->ok && d.readRegContent(&w->back, 1500) != 0;
            };
        }
        break;
    case RegBlock2:
        if (size >= int(sizeof(RegContent2))) {
            std::memcpy(&w->reg2, para, sizeof w->reg2);
            work = [w](CBrxDevice& d) { w->ok = d.setCameraRegContent2(&w->reg2) != 0; };
        }
        break;
    case FixRecord:
        if (size >= int(sizeof(FixPara))) {
            std::memcpy(&w->fix, para, sizeof w->fix);
            work = [w](CBrxDevice& d) { w->ok = d.setFixPara(&w->fix, 2) != 0.0f; };
        }
        break;
    default:
        break;  // the information records are read-only
    }
    if (!work) {
        emit mySignal->signalResponseRemotePara(group, name, structType, para, kFailed);
        return;
    }
    const uint64_t job = m_cameraTasks.add(
        para, std::move(work),
        [this, group, name, structType, para, w](const std::weak_ptr<CBrxDevice>& ranWith) {
            const CameraConfigPtr c = m_view ? m_view->cameraConfig() : nullptr;
            if (w->ok && c && structType == RegBlock) {
                if (w->readBack && sameDevice(ranWith, m_device))
                    m_device->keepRegContent(w->back);
                if (!c->isThroughServerCindra) {
                    c->irIpAddr = Util::ipToString(w->reg.ipAddr);
                    c->visIpAddr = Util::ipToString(w->reg.visIpAddr);
                }
            }
            if (w->ok && c && structType == FixRecord)
                storeFixPara(w->fix, c->fixPara);
            emit mySignal->signalResponseRemotePara(group, name, structType, para, w->ok ? kDone : kFailed);
        },
        unreachedAnswer(group, name, structType, para, false));
    runCameraJobs();
    if (m_cameraTasks.holds(job))
        emit mySignal->signalRemoteParaAccepted(para);
}

void BrxIrControl::slotWithdrawRemotePara(const void* para)
{
    m_cameraTasks.withdraw(para);
}

void BrxIrControl::runCameraJobs()
{
    if (m_cameraTasks.running() || !m_cameraTasks.waiting())
        return;
    if (isLogin()) {
        m_cameraTasks.runNext(m_device);
        return;
    }
    if (m_attempt)
        return;  // started when that link ends
    // A camera the channel is already trying again is not linked for the jobs, nor one without configuration.
    if (linkKnownToFail() || !beginLogin())
        failCameraJobs();
}

void BrxIrControl::failCameraJobs()
{
    m_cameraTasks.failWaiting(knownLinkFailure(), false);
}

void BrxIrControl::slotResetCamera()
{
    // The reset frees the SDK channel: never under a camera job or a start of processing still using it (the
    // settings page offers its reset only once its reads and writes are answered).
    if (!isSelectedDevice() || !isLogin() || !m_cameraTasks.idle() || (m_start && !m_start->settled()))
        return;
    stop();
    emit mySignal->signalClearROITable();
    if (m_device->reset())
        emit mySignal->signalResponseRemotePara(QString(), QString(), 0, nullptr, -1);
    logout();
}

void BrxIrControl::slotChangePalette(int paletteIndex, bool applyAll)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!m_device || !cfg || (!applyAll && !isSelectedDevice()))
        return;
    cfg->paletteIndex = paletteIndex;
    m_device->setColorPalette(paletteIndex);
}

void BrxIrControl::slotQueryPalette(int& paletteIndex)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (cfg && isSelectedDevice())
        paletteIndex = cfg->paletteIndex;
}

void BrxIrControl::slotAutoFocus(int isSendToAll)
{
    if ((isSendToAll || isSelectedDevice()) && isPlaying())
        m_device->autoFocus();
}

void BrxIrControl::slotInfraredIpChanged(QString oldIp, QString newIp)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || cfg->irIpAddr != oldIp)
        return;
    if (isPlaying())
        stop();
    // A link still under way goes to the old address: given up with the rest.
    if (isLogin() || isWaitingToPlay() || m_attempt)
        logout();
    cfg->irIpAddr = newIp;
    if (cfg->visIpAddr == oldIp)
        cfg->visIpAddr = newIp;
    const int at = cfg->visRtspUrl.indexOf(oldIp);
    if (at >= 0)
        cfg->visRtspUrl.replace(at, oldIp.size(), newIp);
}

void BrxIrControl::slotSetSubsectionEnlargePara(int lowTemperature, int highTemperature)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device)
        return;
    cfg->irStretchPara.highTemp = highTemperature * 1000;
    cfg->irStretchPara.lowTemp = lowTemperature * 1000;
    m_device->setSubsectionEnlargePara(Util::fromDisplayTemperature(lowTemperature * 1000),
                                       Util::fromDisplayTemperature(highTemperature * 1000), 0, 255);
}
