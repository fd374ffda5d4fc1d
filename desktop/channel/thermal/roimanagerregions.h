/*
 * Lets a channel that knows only the ThermalRegions interface work on a RoiManager. The adapter
 * has no state of its own, so whatever is done to the manager directly shows through it at once.
 */
#pragma once
// The thermal channel's regions over a view's RoiManager.
#include "channel/irchannelview.h"

// A forward declaration is enough for a reference member; code that calls the manager includes
// RoiManager.h itself.
class RoiManager;

class RoiManagerRegions : public ThermalRegions {
public:
    explicit RoiManagerRegions(RoiManager& manager) : m_manager(manager) {}

    void setDevice(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId) override;
    void ensureTargetRegion(int alarm1, int alarm2, bool store) override;
    void bindRegisteredRows(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId) override;
    void loadMasks(const std::function<void(const QString&, float, int, int)>& each) override;
    size_t maskPixelIndexes(std::vector<uint32_t>& indexes) override;
    void syncTargetRegions(int kind, int low, int high, float emissivity, const ObjectInfo& thermal,
                           const QString& group, const QString& name) override;
    Alarm measureAll(bool sampled, int mutes, const Measured& measured) override;
    void pictureLost(const QString& group, const QString& name, const Measured& ended) override;
    void setAlarmColor(const QColor& color) override;
    bool hitTest(const QPoint& displayPoint, const QRect& display) override;

private:
    // Not owned: the manager must outlive this object, so an owner of both declares the manager
    // first.
    RoiManager& m_manager;
};
