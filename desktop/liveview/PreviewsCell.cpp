/*
 * Forwards the grid's commands to a display cell, mostly as plain calls, with two pieces of logic
 * of its own: how a cell's shared ownership gets along with Qt's parent ownership, and when a cell
 * counts as wanting a picture.
 */
#include "PreviewsCell.h"

#include "DisplayContainer.h"

#include <QPointer>

namespace PreviewsCell {

std::shared_ptr<DisplayContainer> create(QWidget* parent)
{
    // The cell is also a Qt child: whichever goes first, its parent or its last holder, the other must not
    // delete it again.
    auto* cell = new DisplayContainer(parent);
    QPointer<DisplayContainer> guard(cell);
    // The deleter ignores the raw pointer it is handed and asks the guard, which turns null once
    // the parent has deleted the cell, so the delete then does nothing.
    return std::shared_ptr<DisplayContainer>(cell, [guard](DisplayContainer*) { delete guard.data(); });
}

void setConfig(DisplayContainer& cell, const std::weak_ptr<_CameraConfig>& config) { cell.setConfig(config); }
CameraConfigPtr config(const DisplayContainer& cell) { return cell.config(); }

bool login(DisplayContainer& cell) { return cell.login(); }
bool loginIr(DisplayContainer& cell) { return cell.loginIr(); }
bool beginLoginIr(DisplayContainer& cell, std::function<void(bool linked, const QString& reason)> done)
{
    return cell.beginLoginIr(std::move(done));
}
bool play(DisplayContainer& cell) { return cell.play(); }
void stop(DisplayContainer& cell) { cell.stop(); }
void logout(DisplayContainer& cell) { cell.logout(); }
void refresh(DisplayContainer& cell) { cell.refresh(); }
bool snapshot(DisplayContainer& cell) { return cell.snapshot(); }
bool startRecord(DisplayContainer& cell) { return cell.startRecord(); }
bool stopRecord(DisplayContainer& cell) { return cell.stopRecord(); }
bool isIrPlaying(DisplayContainer& cell) { return cell.isIrPlaying(); }
bool isVisPlaying(DisplayContainer& cell) { return cell.isVisPlaying(); }
bool isIrRecording(DisplayContainer& cell) { return cell.isIrRecording(); }
bool isVisRecording(DisplayContainer& cell) { return cell.isVisRecording(); }
bool wantsPicture(DisplayContainer& cell)
{
    // Ask before setConfig, since a rebuild clears the failure: a cell whose camera refused the
    // password plays nothing, yet counts here through its link failure alone.
    return cell.isIrPlaying() || cell.isVisPlaying() || cell.isIrWaitingToPlay() ||
           cell.linkFailure() != LinkFailure::None;
}

} // namespace PreviewsCell
