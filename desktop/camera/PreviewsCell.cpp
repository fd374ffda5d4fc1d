/*
 * Forwards the grid's commands to a display cell and turns thermal failures into log lines.
 * `setConfig` stores the device's name, serial number and address as dynamic properties on the
 * cell, and `logThermalFailure` reads them back, so it should run before the commands if the log
 * is to name the device.
 */
#include "PreviewsCell.h"

#include "DisplayContainer.h"
#include "zidevu/Logger.h"

#include <QPointer>
#include <QVariant>

// The cell does not own channels yet: it reports nothing as done, and its thermal failures are logged here
// with the cell's texts.
namespace {
// A cell that never got a configuration has none of these properties, so its name, serial number
// and address are logged as empty text.
void logThermalFailure(const char* what, const DisplayContainer& cell)
{
    const QString name = cell.property("pyroDeviceName").toString();
    const QString sn = cell.property("pyroDeviceSn").toString();
    const QString ip = cell.property("pyroDeviceIp").toString();
    zidevu::logError("%s for %s (sn=%s, ip=%s).", what, name.toUtf8().constData(), sn.toUtf8().constData(),
                     ip.toUtf8().constData());
}
} // namespace

namespace PreviewsCell {

std::shared_ptr<DisplayContainer> create(QWidget* parent, const QString& group, const QString& name)
{
    // The cell is also a Qt child: whichever goes first, its parent or its last holder, the other must not
    // delete it again.
    auto* cell = new DisplayContainer(group, name, parent);
    QPointer<DisplayContainer> guard(cell);
    // The deleter ignores the raw pointer it is given and asks the guard, which Qt sets to null
    // once the parent has deleted the cell; deleting null does nothing.
    return std::shared_ptr<DisplayContainer>(cell, [guard](DisplayContainer*) { delete guard.data(); });
}

void setConfig(DisplayContainer& cell, const std::weak_ptr<_CameraConfig>& config)
{
    const CameraConfigPtr c = config.lock();
    // An expired configuration leaves the cell's properties and label unchanged.
    if (!c)
        return;
    cell.setProperty("pyroDeviceName", c->name);
    cell.setProperty("pyroDeviceSn", c->irSerialNum);
    cell.setProperty("pyroDeviceIp", c->irIpAddr);
    cell.rebuild();
}

bool login(DisplayContainer& cell)
{
    const bool ir = cell.loginIr();
    if (!ir)
        logThermalFailure("Fail to login ir", cell);
    // Called on its own line rather than inside the `||`, so the visible login is tried even after
    // the thermal one succeeded.
    const bool vis = cell.loginVis();
    return ir || vis;
}

bool loginIr(DisplayContainer& cell)
{
    const bool ir = cell.loginIr();
    if (!ir)
        logThermalFailure("Fail to login ir", cell);
    return ir;
}

bool play(DisplayContainer& cell)
{
    const bool ir = cell.playIr();
    if (!ir)
        logThermalFailure("Fail to play ir", cell);
    return ir;
}

void stop(DisplayContainer& cell) { cell.stop(); }
void logout(DisplayContainer& cell) { cell.logout(); }
void refresh(DisplayContainer&) {}

bool snapshot(DisplayContainer& cell)
{
    // The cell's `snapshot` returns no result to test, so the failure is logged and reported
    // unconditionally.
    cell.snapshot();
    logThermalFailure("Fail to capture snapshot for IR camera.", cell);
    return false;
}

bool startRecord(DisplayContainer& cell)
{
    logThermalFailure("Fail to begin recording ir", cell);
    return false;
}

bool stopRecord(DisplayContainer& cell)
{
    logThermalFailure("Fail to stop recording ir.", cell);
    return false;
}

bool isIrPlaying(const DisplayContainer& cell) { return cell.isIrPlaying(); }
bool isVisPlaying(const DisplayContainer& cell) { return cell.isVisPlaying(); }
bool isIrRecording(const DisplayContainer&) { return false; }
bool isVisRecording(const DisplayContainer&) { return false; }

} // namespace PreviewsCell
