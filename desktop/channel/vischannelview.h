#pragma once
// What the visible channel needs of its window: the device's configuration, the play notice, the detections
// to draw, the picture rectangle's recomputation and its painting of the picture with overlays.
#include <QPainter>
#include <QRect>

#include "CameraConfig.h"
#include "ObjectInfo.h"

class VisChannelView {
public:
    virtual ~VisChannelView() = default;
    virtual CameraConfigPtr cameraConfig() const = 0;
    // The view's play signal (the window's own play hook is another matter).
    virtual void notifyPlay(bool playing, bool succ) = 0;
    // Face crops for the paired thermal channel; called while the channel holds its frame lock.
    virtual void updateIrRegions(const ObjectInfo& crops) = 0;
    virtual void keepImageRatio(int keep, bool fromResize) = 0;
    virtual void repaintView() = 0;
    // Draws the cropped picture and the overlays into `target`; `lock`: take the channel's frame lock.
    virtual bool renderTo(QPainter& painter, const QRect& target, bool lock) = 0;
};
