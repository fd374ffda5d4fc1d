// The thermal channel's regions and alarms: every frame's measurement of the view's regions, the alarm band
// they are judged by, the alarm outputs (light, sound, the camera's output) that follow, and their end when
// the camera's picture is lost.
#include "brxircontrol.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "AutoThreshold.h"
#include "ScreeningValues.h"
#include "cbrxdevice.h"
#include "Util.h"
#include "channel/irchannelview.h"
#include "zidevu/Logger.h"

void BrxIrControl::removeAlarmKeys()
{
    const auto outputs = AlarmOutEventLoop::instance();
    outputs->remove(AlarmOutputLight, m_serialText);
    for (int level = 0; level <= 2; ++level)
        outputs->remove(AlarmOutputSound, QStringLiteral("%1_%2").arg(m_serialText).arg(level));
}

void BrxIrControl::clearAlarmOutputs()
{
    removeAlarmKeys();
    m_sounding = false;
    m_device->setIoAlarmState(0);
}

bool BrxIrControl::pictureStillLost() const
{
    return m_pictureLost.load() && m_lastPictureSteadyMs.load() <= m_pictureLostSteadyMs;
}

bool BrxIrControl::measureRegions(bool sampled)
{
    ThermalRegions* regions = m_view ? m_view->regions() : nullptr;
    if (!regions)
        return false;
    // The faces of a picture that no longer comes have ended: only a new picture is measured again.
    if (pictureStillLost())
        return false;
    const auto outputs = AlarmOutEventLoop::instance();
    const int mutes = outputs->mutes();
    const ThermalRegions::Alarm a = regions->measureAll(
        sampled, mutes,
        [this](const RegionList& all, const RegionList& records) { onRegionsMeasured(all, records); });
    m_wasAlarming = m_alarming.load();
    m_alarming = a.alarm;
    const bool wasSounding = m_sounding;
    m_sounding = a.sounds();
    // Posted when an alarm that sounds begins or rises; an alarm the operator muted keeps quiet until it ends.
    if (m_sounding && (a.due || !wasSounding)) {
        // A mute clicked while this frame was measured has silenced it.
        if (outputs->post(AlarmOutputLight, m_serialText, mutes))
            outputs->post(AlarmOutputSound, QStringLiteral("%1_%2").arg(m_serialText).arg(a.level), mutes);
        else
            m_sounding = false;
        m_device->setIoAlarmState(1);
        return true;
    }
    if (m_wasAlarming && !m_alarming)
        clearAlarmOutputs();
    else if (wasSounding && !m_sounding)
        removeAlarmKeys();
    return false;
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

bool BrxIrControl::pictureGone() const
{
    // A picture after the SDK said the link was lost says it is back, before the SDK says so.
    const int64_t last = m_lastPictureSteadyMs.load();
    if (m_reconnecting.load() && last <= m_reconnectSteadyMs.load())
        return true;
    // A pulse-transfer camera sends a picture when asked for one, minutes apart: only a lost link counts.
    const auto cfg = frameConfig();
    if (cfg && cfg->isPulseTransfer)
        return false;
    return FrameRoad::steadyMs() - last > kPictureLostMs;
}

void BrxIrControl::checkPicture()
{
    if (m_pictureLost || !isPlaying() || !pictureGone())
        return;
    {
        BrxFrameLock frameLock(*m_device);
        if (!pictureGone())  // a frame came while the lock was awaited
            return;
        m_pictureLost = true;
        m_pictureLostSteadyMs = FrameRoad::steadyMs();
        // Its faces can no longer be measured: they have left, with the temperatures they were measured at,
        // and their alarm has ended.
        if (ThermalRegions* regions = m_view ? m_view->regions() : nullptr) {
            const auto cfg = frameConfig();
            regions->pictureLost(cfg ? cfg->group : QString(), cfg ? cfg->name : QString(),
                                 [this](const RegionList& left, const RegionList& records) {
                                     m_recordHold.add(records, Util::nowMs());
                                     publishOverlay(left, ObjectInfo());
                                 });
        }
        m_irInfo = ObjectInfo();
        m_visInfo = ObjectInfo();
        m_alarming = false;
        m_wasAlarming = false;
        clearAlarmOutputs();
        saveRecords(m_recordHold.takeAll());
        m_heldFaces = 0;
    }
    publishConfig();  // the automatic threshold the records moved
    const auto cfg = frameConfig();
    zidevu::logWarn("No picture from %s (%s) since %s: its faces are recorded and its alarm has ended.",
                    cfg ? cfg->name.toLocal8Bit().constData() : "", cfg ? cfg->irIpAddr.toLatin1().constData() : "",
                    m_lastPictureMs.load() > 0 ? Util::dateTimeText(m_lastPictureMs.load(), false, false).toLatin1().constData()
                                               : "its play");
    emit signalLinkStateChanged();
}
