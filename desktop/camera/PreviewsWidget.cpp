/*
 * Keeps a square-ish grid of display containers, one per (group, name), and passes camera
 * operations on to them. Login, logout, play, stop and snapshot look the container up, log a miss,
 * and otherwise hand the call to it, returning its answer where there is one. Adding and removing
 * change the map and the order list together and then lay the grid out again, so the two must keep
 * holding the same keys.
 */
#include "PreviewsWidget.h"

#include "DisplayContainer.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "zidevu/Logger.h"

#include <QGridLayout>
#include <cmath>

namespace {
void logNoContainer(const QString& group, const QString& name)
{
    zidevu::logError("No display container found for %s - %s.", group.toUtf8().constData(),
                     name.toUtf8().constData());
}

void logCameraAction(const char* what, const QString& group, const QString& name)
{
    // The registry may not know the device, so c is tested and the serial number and address are
    // logged as empty texts. The toUtf8() temporaries last until the logging call returns, which
    // keeps the constData() pointers valid.
    const CameraConfigPtr c = DeviceRegistry::instance().find(group, name);
    zidevu::logError("%s for %s (sn=%s, ip=%s).", what, name.toUtf8().constData(),
                     c ? c->irSerialNum.toUtf8().constData() : "", c ? c->irIpAddr.toUtf8().constData() : "");
}
} // namespace

PreviewsWidget::PreviewsWidget(QWidget* parent) : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setSpacing(2);
    connect(mySignal, &MySignal::signalSaveImgTimer, this, &PreviewsWidget::slotSaveImgTimer);
}

PreviewsWidget::~PreviewsWidget() = default;

DisplayContainer* PreviewsWidget::container(const QString& group, const QString& name) const
{
    // value() returns nullptr on a miss and adds no entry, so a lookup cannot grow the map.
    return m_containers.value(qMakePair(group, name), nullptr);
}

bool PreviewsWidget::hasContainer(const QString& group, const QString& name) const
{
    return container(group, name) != nullptr;
}

// Rebuilds the grid from m_order, filling rows from the left. The column count is the square root
// of n rounded up: 5 containers give 3 columns, so index 4 lands in row 1, column 1.
void PreviewsWidget::relayout()
{
    // removeWidget() only takes a container out of the layout; it stays alive as a child of this
    // widget.
    for (auto* c : m_containers)
        m_grid->removeWidget(c);
    const int n = m_order.size();
    const int cols = n <= 1 ? 1 : int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i)
        m_grid->addWidget(m_containers.value(m_order[i]), i / cols, i % cols);
}

void PreviewsWidget::addDisplayContainer(const QString& group, const QString& name)
{
    // Adding a known device again is a silent no-op that keeps the existing container and its
    // place.
    if (container(group, name))
        return;
    auto* c = new DisplayContainer(group, name, this);
    m_containers.insert(qMakePair(group, name), c);
    m_order.append(qMakePair(group, name));
    relayout();
}

void PreviewsWidget::removeDisplayContainer(const QString& group, const QString& name)
{
    DisplayContainer* c = container(group, name);
    if (!c) {
        logNoContainer(group, name);
        return;
    }
    // Both collections drop the key before the delete, because relayout() walks them and would
    // otherwise touch a destroyed widget.
    m_containers.remove(qMakePair(group, name));
    m_order.removeAll(qMakePair(group, name));
    m_grid->removeWidget(c);
    delete c;
    relayout();
}

void PreviewsWidget::reloadDisplayContainer(const QString& group, const QString& name)
{
    DisplayContainer* c = container(group, name);
    if (!c) {
        logNoContainer(group, name);
        return;
    }
    // The playing state is read before rebuild(), as it decides whether to log in and play again
    // afterwards. One playing channel of the two is enough.
    const bool wasPlaying = c->isIrPlaying() || c->isVisPlaying();
    c->rebuild();
    if (wasPlaying && login(group, name))
        play(group, name);
}

// The thermal login alone decides the result. When it fails the visible channel is not tried, and
// when it succeeds the outcome of loginVis() is ignored, so true does not mean that both channels
// are linked.
bool PreviewsWidget::login(const QString& group, const QString& name)
{
    DisplayContainer* c = container(group, name);
    if (!c) {
        logNoContainer(group, name);
        return false;
    }
    if (!c->loginIr()) {
        logCameraAction("Fail to login ir", group, name);
        return false;
    }
    c->loginVis();
    return true;
}

bool PreviewsWidget::loginIr(const QString& group, const QString& name)
{
    DisplayContainer* c = container(group, name);
    if (!c) {
        logNoContainer(group, name);
        return false;
    }
    return c->loginIr();
}

void PreviewsWidget::logout(const QString& group, const QString& name)
{
    if (DisplayContainer* c = container(group, name))
        c->logout();
    else
        logNoContainer(group, name);
}

// Starts playing through playIr() and reports only its result; it does not log in first, so
// callers such as reloadDisplayContainer() do that beforehand.
bool PreviewsWidget::play(const QString& group, const QString& name)
{
    DisplayContainer* c = container(group, name);
    if (!c) {
        logNoContainer(group, name);
        return false;
    }
    if (!c->playIr()) {
        logCameraAction("Fail to play ir", group, name);
        return false;
    }
    return true;
}

void PreviewsWidget::stop(const QString& group, const QString& name)
{
    if (DisplayContainer* c = container(group, name))
        c->stop();
    else
        logNoContainer(group, name);
}

void PreviewsWidget::refresh(const QString& group, const QString& name)
{
    if (!container(group, name))
        logNoContainer(group, name);
}

void PreviewsWidget::snapshot(const QString& group, const QString& name)
{
    if (DisplayContainer* c = container(group, name))
        c->snapshot();
    else
        logNoContainer(group, name);
}

void PreviewsWidget::startRecord(const QString& group, const QString& name)
{
    if (!container(group, name)) {
        logNoContainer(group, name);
        return;
    }
    zidevu::logError("Fail to begin recording ir");
    zidevu::logError("Fail to begin recording vis");
}

void PreviewsWidget::stopRecord(const QString& group, const QString& name)
{
    if (!container(group, name)) {
        logNoContainer(group, name);
        return;
    }
    zidevu::logError("Fail to stop recording ir.");
    zidevu::logError("Fail to stop recording vis.");
}

// A query for an unknown device is simply false and, unlike the operations, logs nothing.
bool PreviewsWidget::isIrPlaying(const QString& group, const QString& name) const
{
    DisplayContainer* c = container(group, name);
    return c && c->isIrPlaying();
}

bool PreviewsWidget::isVisPlaying(const QString& group, const QString& name) const
{
    DisplayContainer* c = container(group, name);
    return c && c->isVisPlaying();
}

bool PreviewsWidget::isIrRecording(const QString&, const QString&) const { return false; }
bool PreviewsWidget::isVisRecording(const QString&, const QString&) const { return false; }

void PreviewsWidget::slotSaveImgTimer(bool, int)
{
    // The image-saving timer comes with the thermal channels.
}
