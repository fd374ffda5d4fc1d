#pragma once
// The grid's whole use of a display cell, in one place: building a cell for a device or as an empty filler,
// rebuilding it from a configuration and forwarding the per-device commands. The grid itself never calls a
// cell member directly, so a change of the cell's interface is mended here alone.
#include "CameraConfig.h"

#include <functional>
#include <memory>

class DisplayContainer;
class QWidget;

namespace PreviewsCell {

// A new empty cell, child of `parent`; fillers stay so.
std::shared_ptr<DisplayContainer> create(QWidget* parent);

// Builds the cell's windows and channels from the configuration (ending any old ones); nothing changes when
// the configuration is gone.
void setConfig(DisplayContainer& cell, const std::weak_ptr<_CameraConfig>& config);
// The cell's device, empty for a filler or once the device's record is gone.
CameraConfigPtr config(const DisplayContainer& cell);

// Thermal first, then visible, with the cell's results and log lines.
bool login(DisplayContainer& cell);
bool loginIr(DisplayContainer& cell);
bool beginLoginIr(DisplayContainer& cell, std::function<void(bool linked, const QString& reason)> done);
bool play(DisplayContainer& cell);
void stop(DisplayContainer& cell);
void logout(DisplayContainer& cell);
void refresh(DisplayContainer& cell);
bool snapshot(DisplayContainer& cell);
bool startRecord(DisplayContainer& cell);
bool stopRecord(DisplayContainer& cell);
bool isIrPlaying(DisplayContainer& cell);
bool isVisPlaying(DisplayContainer& cell);
bool isIrRecording(DisplayContainer& cell);
bool isVisRecording(DisplayContainer& cell);
// The cell should show a picture: it plays, waits for its camera, or its last login failed (the operator
// asked for the picture).
bool wantsPicture(DisplayContainer& cell);

} // namespace PreviewsCell
