// The thermal channel's regions and alarms: every frame's measurement of the view's regions, the alarm band
// they are judged by, and the alarm outputs (light, sound, the camera's output) that follow.
#include "brxircontrol.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "AutoThreshold.h"
#include "ScreeningValues.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"

void BrxIrControl::clearAlarmOutputs()
{
    const auto outputs = AlarmOutEventLoop::instance();
    outputs->remove(AlarmOutputLight, m_serialText);
    for (int level = 0; level <= 2; ++level)
        outputs->remove(AlarmOutputSound, QStringLiteral("%1_%2").arg(m_serialText).arg(level));
    m_device->setIoAlarmState(0);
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
