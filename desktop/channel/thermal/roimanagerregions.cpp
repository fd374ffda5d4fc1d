/*
 * Passes the channel's region calls on to one RoiManager and translates between their types:
 * shapes become a name, an emissivity and a range pair, a borrowed index array becomes the
 * caller's vector, and a sounding becomes an Alarm. Nothing is kept here between calls. Binding
 * registered rows and syncing target regions take the manager's mutex first; the other calls go
 * through without locking here.
 */
#include "roimanagerregions.h"

#include "RoiManager.h"
#include "cbrxdevice.h"

void RoiManagerRegions::setDevice(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId)
{
    m_manager.setDevice(device, deviceId, presetId);
}

void RoiManagerRegions::ensureTargetRegion(int alarm1, int alarm2, bool store)
{
    m_manager.ensureTargetRegion(alarm1, alarm2, store);
}

void RoiManagerRegions::bindRegisteredRows(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId)
{
    // std::mutex is not recursive, so a caller already holding the manager's mutex must not come
    // in here; setDevice makes the same call without locking.
    std::lock_guard<std::mutex> lock(m_manager.mutex());
    m_manager.setDevice(device, deviceId, presetId);
}

void RoiManagerRegions::loadMasks(const std::function<void(const QString&, float, int, int)>& each)
{
    m_manager.loadMasks([&](const RoiManager::RegionList& list) {
        for (const Roi::ShapePtr& s : list) {
            // Only the first two of the four range values are handed on. An empty list means no
            // call of each.
            const std::array<int, 4> range = RoiManager::tableRanges(*s);
            each(QString::fromStdString(s->name()), s->alarmSettings().emissivity, range[0], range[1]);
        }
    });
}

size_t RoiManagerRegions::maskPixelIndexes(std::vector<uint32_t>& indexes)
{
    const int* p = nullptr;
    const int n = m_manager.maskPixelIndexes(&p);
    // On 0 the vector keeps its old content, so callers must go by the returned count.
    if (n <= 0 || !p)
        return 0;
    indexes.assign(p, p + n);
    return indexes.size();
}

void RoiManagerRegions::syncTargetRegions(int kind, int low, int high, float emissivity, const ObjectInfo& thermal,
                                          const QString& group, const QString& name)
{
    std::lock_guard<std::mutex> lock(m_manager.mutex());
    m_manager.syncTargetRegions(kind, low, high, emissivity, thermal, group, name);
}

ThermalRegions::Alarm RoiManagerRegions::measureAll(bool sampled, int mutes, const Measured& measured)
{
    Alarm a;
    const RoiManager::Sounding sounding = m_manager.measureAll(
        sampled,
        [&](bool alarm, bool due, int, const RoiManager::RegionList& regions, const RoiManager::RegionList& records) {
            a.alarm = alarm;
            a.due = due;
            // The callback is optional; calling an empty std::function would throw.
            if (measured)
                measured(regions, records);
        },
        mutes);
    a.level = sounding.level;
    // Computed after measureAll because its callback sets a.alarm. An alarm with sounds false is
    // silenced; without an alarm, silenced stays false whatever sounds says.
    a.silenced = a.alarm && !sounding.sounds;
    return a;
}

void RoiManagerRegions::pictureLost(const QString& group, const QString& name, const Measured& ended)
{
    m_manager.pictureLost(group, name, [&](bool, bool, int, const RoiManager::RegionList& regions,
                                           const RoiManager::RegionList& records) {
        if (ended)
            ended(regions, records);
    });
}

void RoiManagerRegions::setAlarmColor(const QColor& color)
{
    m_manager.setAlarmColor(color);
}

bool RoiManagerRegions::hitTest(const QPoint& displayPoint, const QRect& display)
{
    return m_manager.hitTest(displayPoint, display, nullptr);
}
