#pragma once
// What the cloud-fed thermal channel needs of its window: the device's configuration, the region manager the
// downloaded pictures are measured through, a repaint, and the parent of the messages the channel shows.
// GUI thread, but for the region manager, which guards itself.
#include "CameraConfig.h"

class QWidget;
class RoiManager;

class TowerChannelView {
public:
    virtual ~TowerChannelView() = default;
    virtual CameraConfigPtr cameraConfig() const = 0;
    virtual RoiManager& regionManager() = 0;
    virtual void repaintView() = 0;
    virtual QWidget* messageParent() = 0;
};
