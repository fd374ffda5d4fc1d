// The thermal channel's answers to the requests other pages broadcast through the signal hub: the camera's
// parameter records, reset, palette, focus, a changed camera address and the contrast stretch. GUI thread.
#include "brxircontrol.h"

#include "DeviceRegistry.h"
#include "MySignal.h"
#include "WaitCursor.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"

#include <QApplication>
#include <QCursor>

#include <cstring>

namespace {

enum StructType { RegBlock = 0, RegBlock2 = 1, FixRecord = 2, CamInfoRecord = 3, CamInfoExRecord = 4 };

// Answers of the request: the record was copied, the camera did not deliver it (or the request cannot be
// served), the caller's buffer is missing or too small.
constexpr int kDone = 0, kFailed = -1, kBufferTooSmall = -2;

} // namespace

void BrxIrControl::slotRequestRemotePara(QString group, QString name, int structType, void* para, int size)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || cfg->group != group || cfg->name != name)
        return;
    if (!login()) {
        emit mySignal->signalResponseRemotePara(group, name, structType, nullptr, kFailed);
        return;
    }
    RegContent2 reg2{};
    FixPara fix{};
    const void* record = nullptr;
    int recordSize = 0;
    bool fetched = true;
    switch (structType) {
    case RegBlock:
        record = &m_device->regContent();
        recordSize = int(sizeof(RegContent));
        break;
    case RegBlock2:
        fetched = m_device->readCameraRegContent2(&reg2, 2000) != 0;
        record = &reg2;
        recordSize = int(sizeof reg2);
        break;
    case FixRecord:
        m_device->getFixPara(&fix);
        record = &fix;
        recordSize = int(sizeof fix);
        break;
    case CamInfoRecord:
        record = &m_device->camInfo();
        recordSize = int(sizeof(CamInfo));
        break;
    case CamInfoExRecord:
        record = m_device->getCamInfoEx();
        recordSize = int(sizeof(CamInfoEx));
        break;
    default:
        fetched = false;
        break;
    }
    int error = kDone;
    if (!fetched)
        error = kFailed;
    else if (!para || size < recordSize)
        error = kBufferTooSmall;
    else
        std::memcpy(para, record, size_t(recordSize));
    emit mySignal->signalResponseRemotePara(group, name, structType, para, error);
}

void BrxIrControl::slotSetRemotePara(QString group, QString name, int structType, void* para, int size)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || cfg->group != group || cfg->name != name || !para)
        return;
    WaitCursor wait;
    if (!login())
        return;
    bool ok = false;
    switch (structType) {
    case RegBlock:
        if (size >= int(sizeof(RegContent))) {
            RegContent reg;
            std::memcpy(&reg, para, sizeof reg);
            ok = m_device->setRegContent(reg) != 0;
            if (ok && !cfg->isThroughServerCindra) {
                cfg->irIpAddr = Util::ipToString(reg.ipAddr);
                cfg->visIpAddr = Util::ipToString(reg.visIpAddr);
            }
        }
        break;
    case RegBlock2:
        if (size >= int(sizeof(RegContent2))) {
            RegContent2 reg2;
            std::memcpy(&reg2, para, sizeof reg2);
            ok = m_device->setCameraRegContent2(&reg2) != 0;
        }
        break;
    case FixRecord:
        if (size >= int(sizeof(FixPara))) {
            FixPara fix;
            std::memcpy(&fix, para, sizeof fix);
            ok = m_device->setFixPara(&fix, 2) != 0.0f;
            if (ok)
                storeFixPara(fix, cfg->fixPara);
        }
        break;
    default:
        break;  // the information records are read-only
    }
    emit mySignal->signalResponseRemotePara(group, name, structType, para, ok ? kDone : kFailed);
}

void BrxIrControl::slotResetCamera()
{
    if (!isSelectedDevice() || !isLogin())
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
