#pragma once
// The grid's whole use of a display cell, in one place: building a cell for a device or as an empty filler,
// rebuilding it from a configuration and forwarding the per-device commands. The grid itself never calls a
// cell member directly, so a change of the cell's interface is mended here alone.
#include "CameraConfig.h"

#include <QString>
#include <memory>

class DisplayContainer;
class QWidget;

namespace PreviewsCell {

// A new cell, child of `parent`. Fillers pass an empty group and name and never get a configuration.
std::shared_ptr<DisplayContainer> create(QWidget* parent, const QString& group, const QString& name);

// Builds the cell's windows and channels from the configuration (ending any old ones).
void setConfig(DisplayContainer& cell, const std::weak_ptr<_CameraConfig>& config);

// Thermal first, then visible; true when either succeeds. Failures are logged by the cell's rules.
bool login(DisplayContainer& cell);
bool loginIr(DisplayContainer& cell);
bool play(DisplayContainer& cell);
void stop(DisplayContainer& cell);
void logout(DisplayContainer& cell);
void refresh(DisplayContainer& cell);
bool snapshot(DisplayContainer& cell);
bool startRecord(DisplayContainer& cell);
bool stopRecord(DisplayContainer& cell);
bool isIrPlaying(const DisplayContainer& cell);
bool isVisPlaying(const DisplayContainer& cell);
bool isIrRecording(const DisplayContainer& cell);
bool isVisRecording(const DisplayContainer& cell);

} // namespace PreviewsCell
