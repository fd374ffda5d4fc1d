#pragma once
// Thermal channels against camsim whose faces become records: the scene's faces as detector targets, a camera
// whose channel keeps its regions in a real region manager, and what the records database holds of a channel.
#include "camsim_fixture.h"
#include "channel_fixture.h"

#include "DeviceRegistry.h"
#include "RoiManager.h"
#include "database_manager.h"
#include "channel/thermal/roimanagerregions.h"

namespace camtest {

constexpr int kW = 160, kH = 120;

// Temperature rows of the channel's target region, all levels.
inline int temperatureRows(const BrxIrControl& channel)
{
    const auto db = DatabaseManager::instance();
    std::lock_guard<std::mutex> l(db->mutex);
    const int roi = db->targetRoiId(channel.deviceId(), channel.presetId());
    if (roi <= 0)
        return 0;
    int rows = 0;
    for (int level = 0; level <= 2; ++level)
        rows += db->countTemperatures(roi, level, QString(), QString());
    return rows;
}

inline void pointAt(RecordingView& view, const std::string& address)
{
    view.config->group = QStringLiteral("g");
    view.config->name = QStringLiteral("cam");
    view.config->irIpAddr = QString::fromStdString(address);
}

// One of the standard scene's faces (0 at 36.5 °C, 1 at 37.2 °C) as the detector's only target.
inline ObjectInfo sceneFace(size_t index, qlonglong trackId)
{
    const camsim::Scene scene = camsim::Scene::standard(kW, kH);
    const camsim::Ellipse& e = scene.faces[index];
    ObjectInfo info;
    DetectedTarget t;
    t.box = QRect(e.cx - e.rx, kH - 1 - e.cy - e.ry, 2 * e.rx, 2 * e.ry);
    t.id = t.trackId = trackId;
    info.targets.push_back(t);
    info.count = 1;
    return info;
}

// Several of the standard scene's faces, each (scene index, track id), as one detector answer.
inline ObjectInfo sceneFaces(std::initializer_list<std::pair<size_t, qlonglong>> faces)
{
    ObjectInfo info;
    for (const auto& f : faces) {
        info.targets.push_back(sceneFace(f.first, f.second).targets.front());
        ++info.count;
    }
    return info;
}

// A camsim camera whose channel keeps its face regions in a real region manager.
struct ManagedCamera {
    SimCamera sim;
    RecordingView view;
    RoiManager manager;
    RoiManagerRegions regions{manager};

    bool start(const std::string& address, const QString& name = QStringLiteral("cam"))
    {
        if (!sim.start(address, kW, kH))
            return false;
        pointAt(view, address);
        view.config->name = name;
        view.external = &regions;
        return DeviceRegistry::instance().add(view.config->group, view.config->name, view.config);
    }
};

} // namespace camtest
