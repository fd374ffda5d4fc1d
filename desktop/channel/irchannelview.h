#pragma once
// What a thermal channel needs of the thermal view that owns it: the device's configuration, the view's
// regions, and the view's signals and painting. The view implements it; the channel keeps a plain pointer.
#include "CameraConfig.h"
#include "ObjectInfo.h"
#include "RoiShape.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CBrxDevice;

// The operations of the view's region manager that the channel drives, each under the manager's own mutex.
class ThermalRegions {
public:
    virtual ~ThermalRegions() = default;
    virtual void setDevice(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId) = 0;
    virtual void ensureTargetRegion(int alarm1, int alarm2, bool store) = 0;
    // The device's rows, registered after login (by the record writer, with the target region's row) because
    // they could not be then: the regions are bound to them as setDevice does at login. GUI thread, while
    // frames are measured: takes the manager's mutex, calls no database.
    virtual void bindRegisteredRows(const std::shared_ptr<CBrxDevice>& device, int deviceId, int presetId) = 0;
    // Loads the stored regions of the bound device (masks, drawn regions, the maximum point); `each` is called
    // per loaded region.
    virtual void loadMasks(const std::function<void(const QString& name, float emissivity, int alarm1,
                                                    int alarm2)>& each) = 0;
    // Pixel indexes (y x width + x) covered by mask polygons, into a reused buffer; their count.
    virtual size_t maskPixelIndexes(std::vector<uint32_t>& indexes) = 0;
    // Mirrors the tracked faces into rectangle regions named by track id.
    virtual void syncTargetRegions(int kind, int low, int high, float emissivity, const ObjectInfo& thermal,
                                   const QString& group, const QString& name) = 0;
    // Measures every completed region (re-measured when sampled) and evaluates the alarms: some region alarms,
    // an alarm that sounds rose and is due (at most once per 1500 ms), the highest level that sounds, and
    // whether every alarm was silenced: `mutes` is the dispatcher's mute count, and an alarm under way at a
    // mute is silent until it ends. `measured` runs under the manager's mutex with every region and the ended
    // face regions to record.
    struct Alarm {
        bool alarm = false;
        bool due = false;
        int level = 0;
        bool silenced = false;  // alarming, but none of its alarms sounds
        bool sounds() const { return alarm && !silenced; }
    };
    using RegionList = std::list<Roi::ShapePtr>;
    using Measured = std::function<void(const RegionList& regions, const RegionList& records)>;
    virtual Alarm measureAll(bool sampled, int mutes, const Measured& measured) = 0;
    // The camera's picture is gone (no frame for a while, or its link lost): the face regions end as faces
    // that left, and no region alarms until it is measured again. `ended` runs under the manager's mutex with
    // the regions left and the ended face regions to record.
    virtual void pictureLost(const QString& group, const QString& name, const Measured& ended) = 0;
    virtual void setAlarmColor(const QColor& color) = 0;
    virtual bool hitTest(const QPoint& displayPoint, const QRect& display) = 0;
};

class IrChannelView {
public:
    virtual ~IrChannelView() = default;
    virtual CameraConfigPtr cameraConfig() const = 0;
    virtual ThermalRegions* regions() = 0;  // null: a view without regions
    virtual void playNotify(bool playing, bool fromChannel) = 0;
    // Detection result in visible coordinates, for the paired visible view (called on the worker thread).
    virtual void irDetectCoorToVisible(const ObjectInfo& visible) = 0;
    virtual void updateVisRegions(const ObjectInfo& overlay) = 0;
    virtual void keepImageRatio(int keep, bool fromResize) = 0;
    virtual void repaintView() = 0;
    // The view's painting of the current picture at the given size (GUI thread, under the frame lock).
    virtual bool renderPicture(int width, int height, bool withColorBar, int flag, QImage& out) = 0;
};
