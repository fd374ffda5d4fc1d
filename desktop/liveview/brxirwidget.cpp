/*
 * Shows a thermal camera's picture and lets the operator draw, edit and delete regions on it. The
 * window owns the channel, which reports back through the overrides here, and the region manager,
 * which holds the shapes. Mouse and key events build a shape step by step, commitDrawing hands it
 * over, and paintEvent draws picture, regions and readings under the device's frame lock. Adding
 * or editing a region goes through underFrameLock, whose lock the dialog runner releases while a
 * dialog is open. Signals from mySignal reach all such windows, so the slots filter by selected
 * device, group or drawing state.
 */
#include "brxirwidget.h"

#include "AddEditRoi.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "DisplayContainer.h"
#include "DualSlider.h"
#include "zidevu/Logger.h"
#include "MySignal.h"
#include "ObjectDetect.h"
#include "RoiManager.h"
#include "ScreeningValues.h"
#include "Util.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/thermal/roimanagerregions.h"

#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QHideEvent>
#include <QPainter>

#include <algorithm>

namespace {

// A static inside the function is built on first use, so the maker can be set at any point of
// start-up without depending on initialisation order.
BrxIrWidget::DetectorMaker& detectorMaker()
{
    static BrxIrWidget::DetectorMaker maker;
    return maker;
}

// Polygon kinds take any number of corners and stay open across button releases; the other kinds
// are finished by the release of the button.
bool isPolygonKind(int kind)
{
    return kind == Roi::kPolygon || kind == Roi::kMaskPolygon;
}

// Takes thousandths of a degree: a value that is 36540 after the display conversion gives "36.5".
QString oneDecimal(int milliDegrees)
{
    return QString::number(Util::toDisplayTemperature(milliDegrees) * 0.001, 'f', 1);
}

} // namespace

// Affects windows constructed afterwards; an existing window keeps the detector it was built with.
void BrxIrWidget::setDetectorMaker(DetectorMaker maker)
{
    detectorMaker() = std::move(maker);
}

// The weak reference is locked once and the configuration then held strongly, so it lives as long
// as the window. An expired reference leaves config null, which the methods below check for.
BrxIrWidget::BrxIrWidget(std::weak_ptr<_CameraConfig> reference, QWidget* parent)
    : BaseWidget(parent), roiManager(std::make_unique<RoiManager>()),
      roiRegions(std::make_unique<RoiManagerRegions>(*roiManager)), config(reference.lock())
{
    // Qt no longer erases the window before a paint, so paintEvent has to cover all of it with
    // bars, background or picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const DetectorMaker& make = detectorMaker();
    // Without a maker the channel gets a null detector. The window holds the owning pointer, while
    // the base class keeps a weak one.
    irChannel = std::make_shared<BrxIrControl>(this, make ? make() : nullptr);
    attach(irChannel, parent);

    rangeSlider = new DualSlider(this);
    connect(rangeSlider, &DualSlider::valueChanged, irChannel.get(), &BrxIrControl::slotSetSubsectionEnlargePara);
    rangeSlider->hide();

    menu->addSeparator();
    stretchAction = menu->addAction(tr("Enable stretch"));
    stretchAllAction = menu->addAction(tr("Enable stretch") + tr("(group)"));
    menu->addSeparator();
    deleteRoiAction = menu->addAction(QIcon(QStringLiteral(":/res/delete.png")), tr("Delete Roi"));
    connect(stretchAction, &QAction::triggered, this, &BrxIrWidget::on_actionEnlarge_triggered);
    connect(stretchAllAction, &QAction::triggered, this, &BrxIrWidget::on_actionEnlargeAll_triggered);
    connect(deleteRoiAction, &QAction::triggered, this, &BrxIrWidget::on_actionDelROI_triggered);

    // Registered so that a StretchPara can also travel through queued signal connections.
    qRegisterMetaType<StretchPara>("StretchPara");
    roiManager->setDialogRunner([this](AddEditRoi& dialog) {
        // The local copy keeps the device alive while the dialog runs, whatever the channel does
        // meanwhile. It is null when no region step holds the frame lock, and then nothing is
        // unlocked.
        const std::shared_ptr<CBrxDevice> held = regionStepDevice;
        if (held)
            held->unlockFrame();
        // exec() runs an event loop in which this window goes on painting, and a paint takes the
        // frame lock, so the lock must be free here. It is taken again afterwards because the rest
        // of the step and the guard in underFrameLock count on it.
        const bool accepted = dialog.exec() == QDialog::Accepted;
        if (held)
            held->lockFrame();
        return accepted;
    });

    connect(mySignal, &MySignal::signalEditROI, this, &BrxIrWidget::slotEditROI);
    connect(mySignal, &MySignal::signalDeleteROI, this, &BrxIrWidget::slotDeleteROI);
    connect(mySignal, &MySignal::signalDeleteAllROIs, this, &BrxIrWidget::slotDeleteAllROIs);
    connect(mySignal, &MySignal::signalAddMaxMinROI, this, &BrxIrWidget::slotAddMaxMinROI);
    connect(mySignal, &MySignal::signalUpdateSelectedROIInPainting, this, &BrxIrWidget::slotSelectedROIChanged);
    connect(mySignal, &MySignal::signalKeyPressed, this, &BrxIrWidget::slotKeyPressed);
    connect(mySignal, &MySignal::signalInputRoiTypeChanged, this, &BrxIrWidget::slotInputRoiTypeChanged);
    connect(mySignal, &MySignal::signalIRStretchModeChanged, this, &BrxIrWidget::slotIRStretchModeChanged);
    zidevu::logDebug("Brx ir window created.");
}

BrxIrWidget::~BrxIrWidget()
{
    // The channel stops and closes while the regions and the slider it reports to still exist.
    irChannel.reset();
    zidevu::logDebug("Brx ir window deleted.");
}

// ---- what the channel sees ----

CameraConfigPtr BrxIrWidget::cameraConfig() const
{
    return config;
}

ThermalRegions* BrxIrWidget::regions()
{
    return roiRegions.get();
}

// A stop removes the regions and hides the slider, and a failed start removes the regions too.
void BrxIrWidget::playNotify(bool play, bool succ)
{
    if (!play) {
        roiManager->clear();
        update();
        rangeSlider->hide();
        return;
    }
    if (!succ) {
        roiManager->clear();
        update();
    } else if (isSelectedDevice()) {
        // Listed again with both alarm ranges of every region (the channel's listing carries the first).
        emit mySignal->signalClearROITable();
        roiManager->publishMaskRegions();
    }
    // Puts the kept stretch back into effect: the slider's values when it is enabled, automatic
    // stretching when it is not. The parameters are passed by value, so the slot can write to the
    // configuration they came from.
    if (config)
        slotIRStretchModeChanged(config->group, config->irStretchPara);
}

void BrxIrWidget::irDetectCoorToVisible(const ObjectInfo& visible)
{
    // The signal hands out a writable reference, so receivers get a copy and the caller's object
    // stays unchanged. The copy ends with this call, so receivers must finish with it during the
    // emit.
    ObjectInfo copy = visible;
    emit signalIrDetectCoorToVisible(copy);
}

void BrxIrWidget::updateVisRegions(const ObjectInfo& overlay)
{
    ObjectInfo copy = overlay;
    emit signalUpdateVisRegions(copy);
}

void BrxIrWidget::keepImageRatio(int keep, bool fromResize)
{
    slotKeepImageRatio(keep, fromResize);
}

void BrxIrWidget::repaintView()
{
    update();
}

// Draws the same content as the screen, without the hover temperature, into an image of the wanted
// size. It takes no frame lock itself, whereas paintEvent holds one around the same drawing. A
// size that is not positive returns false and leaves out untouched.
bool BrxIrWidget::renderPicture(int width, int height, bool withColorBar, int flag, QImage& out)
{
    if (width <= 0 || height <= 0)
        return false;
    out = QImage(width, height, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    paintPicture(painter, QRect(0, 0, width, height), withColorBar, flag != 0, false, true);
    return true;
}

void BrxIrWidget::updateRegions(ObjectInfo& objectInfo)
{
    irChannel->applyDetection(objectInfo);
}

// ---- slots ----

bool BrxIrWidget::isSelectedDevice() const
{
    return config && DeviceRegistry::instance().isCurrent(config->group, config->name);
}

// Called after region changes. It does nothing unless the device works in pulse transfer and is
// playing.
void BrxIrWidget::refreshPulse()
{
    if (!config || !config->isPulseTransfer || !irChannel->isPlaying())
        return;
    if (const std::shared_ptr<CBrxDevice> dev = irChannel->device())
        dev->transferPulseImage();
}

bool BrxIrWidget::underFrameLock(const std::function<bool()>& step)
{
    const std::shared_ptr<CBrxDevice> dev = irChannel->device();
    // Without a device there is no frame to protect, so the step runs unlocked.
    if (!dev)
        return step();
    BrxFrameLock frame(*dev);
    // Set only while the step runs: it tells the dialog runner which device's lock to release.
    // Since dev is declared before the guard, the lock is released before this reference to the
    // device goes.
    regionStepDevice = dev;
    const bool result = step();
    regionStepDevice.reset();
    return result;
}

// Losing the selection also drops a half-drawn shape, since the region slots below act for the
// selected device.
void BrxIrWidget::slotCurrentSelected(bool isSelected)
{
    if (isSelected) {
        irChannel->notifyCurrentSelDbId();
        roiManager->publishMaskRegions();
    } else {
        dropDrawing();
        roiManager->clearSelection();
    }
}

// Flips the switch alone; temperatures and grey levels stay as configured, so enabling again
// brings back the earlier range.
StretchPara BrxIrWidget::toggledStretch() const
{
    StretchPara para = config ? config->irStretchPara : StretchPara();
    para.isEnabled = para.isEnabled ? 0 : 1;
    return para;
}

void BrxIrWidget::on_actionEnlarge_triggered()
{
    if (config)
        slotIRStretchModeChanged(config->group, toggledStretch());
}

void BrxIrWidget::on_actionEnlargeAll_triggered()
{
    // This window is connected to the same signal, so it changes together with the rest of the
    // group and needs no direct call.
    if (config)
        emit mySignal->signalIRStretchModeChanged(config->group, toggledStretch());
}

void BrxIrWidget::on_actionDelROI_triggered()
{
    // selectedRoi was set by the right press that opened the menu, if that press hit a region.
    emit mySignal->signalDeleteROIInTable(selectedRoi);
    if (!isSelectedDevice())
        return;
    roiManager->removeRoi(selectedRoi);
    refreshPulse();
    update();
}

void BrxIrWidget::slotEditROI(QString name)
{
    if (isSelectedDevice()) {
        // Goes in as the configured rate and may come back changed by the edit; it reaches the
        // channel only when the edit was accepted.
        int rate = config->sampleRate;
        const bool accepted = underFrameLock([&] {
            return roiManager->editRoi(name, rate, [](const Roi::ShapePtr& r) { RoiManager::updateInTable(*r); });
        });
        if (accepted) {
            irChannel->setSampleRate(rate);
            refreshPulse();
        }
    }
    update();
}

void BrxIrWidget::slotAddMaxMinROI(int type)
{
    if (!config) {
        zidevu::logWarn("Camera config should not be null when add maxmin roi.");
        return;
    }
    if (config->streamType == 4) {
        zidevu::logWarn("Max point trace not allowed when transferring video.");
        return;
    }
    // Any type other than the minimum or maximum point is refused here, before the lock is taken
    // or a dialog can appear.
    if (!isSelectedDevice() || !irChannel->isPlaying() || (type != Roi::kMinPoint && type != Roi::kMaxPoint))
        return;
    int rate = config->sampleRate;
    // Proposed: the device's face band, as the channel gives it to the faces.
    const std::shared_ptr<CBrxDevice> dev = irChannel->device();
    // Without a device the general surface conversion stands in for the device's own. The lambda
    // holds its own reference to the device.
    const ScreeningValues::Band band = ScreeningValues::alarmingReadings(
        *config, AppSettings::instance().temperatureMode == 1,
        [dev](int t) { return dev ? dev->foreheadForUnderArmTemp(t) : ScreeningValues::surfaceFor(t); });
    const RoiManager::AlarmBand proposed{band.low, band.high};
    const bool added = underFrameLock([&] {
        return roiManager->addMaxMinRoi(type, rate, AppSettings::instance().isShowRoiDialog,
                                        [](const Roi::ShapePtr& r) { RoiManager::addToTable(*r); }, &proposed);
    });
    // Nothing was added, for instance because the dialog was cancelled, so the sample rate and the
    // picture stay as they are.
    if (!added)
        return;
    irChannel->setSampleRate(rate);
    refreshPulse();
    update();
}

void BrxIrWidget::slotDeleteROI(QString name)
{
    if (!isSelectedDevice())
        return;
    roiManager->removeRoi(name);
    refreshPulse();
    update();
}

void BrxIrWidget::slotDeleteAllROIs()
{
    if (!isSelectedDevice())
        return;
    roiManager->removeAll();  // with the shape being drawn
    // The shape in progress went with the others; a flag left set would send the next click to a
    // shape that is gone.
    drawing = false;
    refreshPulse();
    update();
}

// An empty name means that there is no such region on that side of the change, so it is skipped.
void BrxIrWidget::slotSelectedROIChanged(QString current, QString previous)
{
    if (!isSelectedDevice())
        return;
    if (!current.isEmpty())
        roiManager->setSelected(current, true);
    if (!previous.isEmpty())
        roiManager->setSelected(previous, false);
}

void BrxIrWidget::slotInputRoiTypeChanged(int)
{
    // Also reached when a finished drawing puts the tool away; the flag is already cleared then,
    // so the committed shape is not dropped.
    dropDrawing();
}

void BrxIrWidget::slotKeyPressed(int keyval)
{
    if (keyval != Qt::Key_Escape)
        return;
    // Esc first ends the shape in progress: a polygon is finished with the corners it has, any
    // other shape is committed as it stands. With nothing being drawn it puts the chosen tool
    // away.
    if (drawing) {
        if (isPolygonKind(DisplayContainer::roiInputKind))
            roiManager->finishCurrent();
        commitDrawing();
    } else if (DisplayContainer::roiInputKind != -1) {
        emit mySignal->signalInputRoiTypeChanged(-1);
    }
}

QRect BrxIrWidget::sliderGeometry(const QSize& view)
{
    // A view of 640 x 480 gives (570, 96) with a size of 100 x 288: the middle three fifths of the
    // height, with the last 30 columns beyond the window's right edge.
    return QRect(view.width() - 70, view.height() / 5, 100, view.height() * 3 / 5);
}

void BrxIrWidget::placeSlider()
{
    rangeSlider->setGeometry(sliderGeometry(size()));
}

void BrxIrWidget::slotIRStretchModeChanged(QString group, StretchPara para)
{
    // The signal reaches windows of all groups; those of other groups leave here.
    if (!config || config->group != group)
        return;
    if (para.isEnabled) {
        placeSlider();
        // Temperatures are in thousandths of a degree. A low end of -10000 gives a range from
        // -20000, one of -30000 a range from -80000. A high end of 180500 gives (180 + 50) * 1000
        // = 230000, which leaves room above the current value.
        const int low = para.lowTemp < -20000 ? -80000 : -20000;
        // Above the stretch's high end also when that lies beyond the usual 150 degrees.
        const int high = para.highTemp <= 150000 ? 150000 : (para.highTemp / 1000 + 50) * 1000;
        rangeSlider->setRange(float(Util::toDisplayTemperature(low) / 1000),
                              float(Util::toDisplayTemperature(high) / 1000));
        rangeSlider->setValues(float(para.lowTemp / 1000), float(para.highTemp / 1000));
    } else {
        irChannel->setAutoStretch();
    }
    // Shown only with the pointer over the window, in line with enterEvent and leaveEvent.
    rangeSlider->setVisible(para.isEnabled && rect().contains(mapFromGlobal(QCursor::pos())));
    // Written into the configuration itself, where toggledStretch and the next start of playing
    // read it.
    StretchPara& kept = config->irStretchPara;
    kept.isEnabled = para.isEnabled;
    kept.lowTemp = para.lowTemp;
    kept.highTemp = para.highTemp;
    kept.lowGray = para.lowGray;
    kept.highGray = para.highGray;
}

// ---- painting ----

void BrxIrWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
    if (irChannel->hasImage()) {
        const std::shared_ptr<CBrxDevice> dev = irChannel->device();
        // A picture may still be held when the device is gone; plain grey is shown then, as
        // regions and temperatures cannot be read.
        if (!dev) {
            painter.fillRect(pictureRect, Qt::lightGray);
        } else {
            // Held for the whole drawing, because the colour bar's numbers and the hover
            // temperature are read from the device's current frame.
            BrxFrameLock frame(*dev);
            paintPicture(painter, pictureRect, AppSettings::instance().isShowColorbar, false, true, true);
        }
    }
    drawDrawingHint(painter);
}

QString BrxIrWidget::drawingHint() const
{
    // The other shapes end when the button is released, so they need no instruction.
    if (!drawing || !isPolygonKind(drawingKind))
        return QString();
    return tr("Click to add corners; a double-click, a right-click or Esc closes the shape.");
}

void BrxIrWidget::drawDrawingHint(QPainter& painter)
{
    const QString hint = drawingHint();
    if (hint.isEmpty())
        return;
    // Above the status line, in the window's font: not part of snapshots.
    painter.setFont(font());
    const QFontMetrics fm = painter.fontMetrics();
    // Before a picture area is known the hint is placed in the whole window. A hint wider than the
    // area starts 4 pixels from its left edge instead of being centred.
    const QRect r = pictureRect.isEmpty() ? rect() : pictureRect;
    const int x = std::max(r.left() + 4, r.center().x() - fm.horizontalAdvance(hint) / 2);
    Util::drawOutlinedText(painter, hint, x, r.bottom() - 4 - fm.height(), Qt::black, Qt::yellow);
}

// Shared by the screen and renderPicture, so everything is placed relative to r. Later steps cover
// earlier ones: picture, bar, detection area, regions, hover temperature, status.
void BrxIrWidget::paintPicture(QPainter& painter, const QRect& r, bool colorBar, bool snapshotMark, bool hover,
                               bool locked)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(QFont(QStringLiteral("Times"), 12, 63));
    painter.setPen(Qt::green);
    painter.setBrush(Qt::transparent);
    Util::fitFontToWidth(painter, r);

    // A window without a cell counts as large. In style 1 an inset thermal picture gets no bar,
    // while in the other styles the size makes no difference; stream type 4 has no bar at all.
    const bool thermalIsLarge = !container || container->isVisibleInset();
    const bool withBar = colorBar && config && config->streamType != 4 && (config->displayStyle != 1 || thermalIsLarge);
    // Either pointer may be null, and both are used only inside the callback, while the picture
    // mutex is held.
    irChannel->withImages([&](const QImage* picture, const QImage* bar) {
        if (picture)
            painter.drawImage(r, *picture);
        if (withBar && bar)
            painter.drawImage(colorBarRect(r), *bar);
    });
    // The bar's numbers come from the SDK's frame statistics, outside the picture mutex.
    if (withBar)
        drawColorBar(painter, r);
    drawDetectArea(&painter, r);
    if (locked)
        roiManager->paint(painter, r, snapshotMark);
    else
        roiManager->paintUnlocked(painter, r, snapshotMark);

    // No reading while the pointer is over the visible slider, outside the picture, or while a
    // region tool is chosen.
    if (hover && !(rangeSlider->isVisible() && rangeSlider->geometry().contains(hoverPos)) && r.contains(hoverPos) &&
        DisplayContainer::roiInputKind == -1) {
        hoverTemperature = irChannel->pointTemperature(hoverPos, r);
        drawHoverTemperature(painter, r);
    }
    drawStatus(painter, r);
}

// An area of 500 x 300 at the origin gives a bar at (12, 60) of 10 x 180: a fiftieth of the width
// and the middle three fifths of the height.
QRect BrxIrWidget::colorBarRect(const QRect& r)
{
    return QRect(12, r.top() + r.height() / 5, r.width() / 50, r.height() * 3 / 5);
}

void BrxIrWidget::drawColorBar(QPainter& painter, const QRect& r)
{
    const std::shared_ptr<CBrxDevice> dev = irChannel->device();
    if (!dev || !config)
        return;
    const FrameStatisticalData* stats = dev->getFrameStatisticalData();
    // The width divides the pixel positions below, so a width of zero has to leave before that.
    const int sensorW = int(dev->camInfo().fpaWidth);
    if (!stats || sensorW <= 0)
        return;
    const float em = config->fixPara.emissivity;
    // The position counts pixels row by row: on a sensor 384 wide, position 1000 is column 232 of
    // row 2. The reading is corrected with the configured emissivity for that pixel.
    int maxT = dev->fixTemperature(stats->maxTemp, em, int(stats->maxPos) % sensorW, int(stats->maxPos) / sensorW);
    int minT = dev->fixTemperature(stats->minTemp, em, int(stats->minPos) % sensorW, int(stats->minPos) / sensorW);
    if (AppSettings::instance().temperatureMode == 1) {
        maxT = dev->estimateUnderArmTemp(maxT);
        minT = dev->estimateUnderArmTemp(minT);
    }
    const QRect bar = colorBarRect(r);
    const QFontMetrics fm = painter.fontMetrics();
    const QString top = oneDecimal(maxT), bottom = oneDecimal(minT);
    const int cx = bar.left() + bar.width() / 2;
    // Centred on the narrow bar, but at least 4 pixels from the left edge so that wide numbers are
    // not cut off.
    Util::drawOutlinedText(painter, top, std::max(4, cx - fm.horizontalAdvance(top) / 2), bar.top() - 3, Qt::black,
                           Qt::white);
    Util::drawOutlinedText(painter, bottom, std::max(4, cx - fm.horizontalAdvance(bottom) / 2),
                           bar.bottom() + fm.height() + 3, Qt::black, Qt::white);
}

QRect BrxIrWidget::hoverTextBox(const QPoint& p, const QSize& text, const QRect& r)
{
    // Normally the box stands to the right of the pointer. In an area of 400 x 300, a 40 x 16 text
    // at (390, 100) would reach column 437, so it moves to the left side and starts at 350. At
    // (100, 299) it would reach row 306, so it moves up by its height to row 275.
    QRect box(p.x() + 8, p.y() - 8, text.width(), text.height());
    if (box.top() < r.top())
        box.moveTop(r.top());
    else if (box.bottom() > r.bottom())
        box.moveTop(box.top() - box.height());
    if (box.left() < r.left())
        box.moveLeft(r.left());
    else if (box.right() > r.right())
        box.moveLeft(p.x() - box.width());
    return box;
}

void BrxIrWidget::drawHoverTemperature(QPainter& painter, const QRect& r)
{
    int kind = -1;
    // No temperature is shown over a mask region.
    if (roiManager->hitTest(hoverPos, r, &kind) && kind == Roi::kMaskPolygon)
        return;
    const QString text = oneDecimal(hoverTemperature);
    const QFontMetrics fm = painter.fontMetrics();
    const QRect box = hoverTextBox(hoverPos, QSize(fm.horizontalAdvance(text), fm.height()), r);
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawRect(box);
    painter.restore();
    painter.drawText(box, Qt::AlignCenter, text);
}

void BrxIrWidget::drawStatus(QPainter& painter, const QRect& r)
{
    if (!config)
        return;
    const std::shared_ptr<CBrxDevice> dev = irChannel->device();
    // An alarm temperature of 37300 and a reference of 25000 read "37.3 25.0" when the display
    // conversion changes nothing. With the automatic alarm off only the reference remains, and
    // without a device it is 0.0.
    QString text;
    if (config->isAutoAlarmEnabled) {
        int t = config->autoAlarmTemp;
        if (AppSettings::instance().temperatureMode == 1 && dev)
            t = dev->estimateUnderArmTemp(t);
        text = oneDecimal(t);
    }
    const int reference = dev ? dev->referenceValue() : 0;
    text += QLatin1Char(' ') + QString::number(reference / 1000.0, 'f', 1);
    const int w = painter.fontMetrics().horizontalAdvance(text);
    Util::drawOutlinedText(painter, text, r.right() - w, r.bottom() - 2, Qt::black, Qt::gray);
    // The picture stands still while the camera is away: dimmed, saying since when, and while it is being
    // reached again, that too.
    if (!irChannel->isPictureLost() && !irChannel->isReconnecting())
        return;
    QStringList lines;
    if (irChannel->isReconnecting())
        lines << tr("Reconnecting...");
    // Zero means that no picture has arrived yet, so the text then names no time.
    const int64_t last = irChannel->lastPictureMs();
    if (irChannel->isPictureLost())
        lines << (last > 0 ? tr("No picture since %1")
                                 .arg(QDateTime::fromMSecsSinceEpoch(last).toString(QStringLiteral("HH:mm:ss")))
                           : tr("No picture"));
    // Drawn last, so the dimming lies over the regions and the status too; renderPicture passes
    // here as well, so its images carry the notice.
    drawStillNotice(painter, r, lines);
}

// ---- mouse and the region tools ----

void BrxIrWidget::dropDrawing()
{
    // Does nothing when no shape is in progress, so hiding, deselecting and tool changes can all
    // call it unconditionally.
    if (!drawing)
        return;
    drawing = false;
    roiManager->dropCurrent();
    update();
}

void BrxIrWidget::commitDrawing()
{
    // Cleared first because the commit can open a dialog, and a tool change or hide event arriving
    // meanwhile would otherwise drop the very shape being committed.
    drawing = false;
    if (!config)
        return;
    int rate = config->sampleRate;
    roiManager->setCameraName(config->name);
    // The callback runs inside the step, with the frame lock held if there is a device.
    const bool committed = underFrameLock([&] {
        return roiManager->commitCurrent(rate, AppSettings::instance().isShowRoiDialog,
                                         [this](const Roi::ShapePtr& r) {
                                             refreshPulse();
                                             RoiManager::addToTable(*r);
                                         });
    });
    if (committed)
        irChannel->setSampleRate(rate);
    update();
}

// The texts name what a click will do, so they show the opposite of the present state. Called on
// the right button's release, before the base class opens the menu.
void BrxIrWidget::prepareMenuTexts()
{
    const bool playing = irChannel->isPlaying();
    const bool enabled = config && config->irStretchPara.isEnabled;
    const QString text = enabled ? tr("Disable stretch") : tr("Enable stretch");
    stretchAction->setEnabled(playing);
    stretchAllAction->setEnabled(playing);
    stretchAction->setText(text);
    stretchAllAction->setText(text + tr("(group)"));
}

void BrxIrWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    const int kind = DisplayContainer::roiInputKind;
    if (event->button() != Qt::RightButton) {
        if (pictureRect.contains(p)) {
            if (drawing) {
                // The last point has been following the pointer: it is fixed here and a new one is
                // added, which follows the pointer next.
                roiManager->movePointOfCurrent(p.x(), p.y(), pictureRect, true);
                roiManager->addPointToCurrent(p.x(), p.y(), pictureRect, true);
            } else if (kind != -1 && roiManager->beginShape(kind, p.x(), p.y(), pictureRect, true)) {
                drawing = true;
                drawingKind = kind;
            }
        }
        // A press that began or extended a shape skips this, so drawing on an inset does not drag
        // it as well.
        if (!drawing) {
            BaseWidget::mousePressEvent(event);
            const QString name = roiManager->selectAt(p, pictureRect);
            if (!name.isEmpty()) {
                // The signal carries the new and the previous name, so selectedRoi may change only
                // after it. A press on empty ground keeps the old name.
                emit mySignal->signalUpdateSelectedROIInROITable(name, selectedRoi);
                selectedRoi = name;
            }
            hoverPos = p;
        }
        update();
        return;
    }
    // A right press cancels a shape that is not a polygon: the signal comes back to
    // slotInputRoiTypeChanged, which drops it. A polygon stays open until the release closes it.
    if (drawing) {
        if (!isPolygonKind(kind))
            emit mySignal->signalInputRoiTypeChanged(-1);
    } else {
        const QString name = roiManager->selectAt(p, pictureRect);
        // Prepared on the press, because the menu opens on the release.
        deleteRoiAction->setEnabled(!name.isEmpty());
        deleteRoiAction->setText(name.isEmpty() ? tr("Delete Roi")
                                                : tr("Delete Roi") + QStringLiteral(" '") + name + QLatin1Char('\''));
        if (!name.isEmpty()) {
            emit mySignal->signalUpdateSelectedROIInROITable(name, selectedRoi);
            selectedRoi = name;
        }
    }
    BaseWidget::mousePressEvent(event);
    update();
}

void BrxIrWidget::mouseMoveEvent(QMouseEvent* event)
{
    hoverPos = event->pos();
    // Outside the picture the moving point stays at its last position inside.
    if (drawing && pictureRect.contains(hoverPos))
        roiManager->movePointOfCurrent(hoverPos.x(), hoverPos.y(), pictureRect, true);
    // repaint() paints at once, while update() waits for the event loop and merges several
    // requests into one.
    if (config && config->isPulseTransfer)
        repaint();
    else
        update();
    BaseWidget::mouseMoveEvent(event);
}

void BrxIrWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const int kind = DisplayContainer::roiInputKind;
    const bool right = event->button() == Qt::RightButton;
    if (!drawing && kind == -1 && right)
        prepareMenuTexts();
    if (drawing) {
        if (right && isPolygonKind(kind)) {
            // The right click is the last corner.
            roiManager->closeCurrentAt(event->pos().x(), event->pos().y(), pictureRect, true);
            // Ends the drawing before the test at the end of this method, which then puts the tool
            // away.
            commitDrawing();
        } else if (!right && !isPolygonKind(kind)) {
            // Press, drag and release make one complete shape of these kinds; a polygon's left
            // release leaves it open for more corners.
            commitDrawing();
        }
    }
    // The base opens the menu only while no kind is chosen, so ending a drawing never opens it.
    BaseWidget::mouseReleaseEvent(event);
    // The kind is read afresh because the commit may have run a dialog. A release without any
    // shape, such as after a press beside the picture, puts the tool away too.
    if (!drawing && DisplayContainer::roiInputKind != -1)
        emit mySignal->signalInputRoiTypeChanged(-1);
}

void BrxIrWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // While a tool is in hand the double-click is the drawing's: it closes a polygon at its point (its two
    // presses left that corner twice), and never enlarges the cell.
    if (drawing) {
        if (isPolygonKind(drawingKind)) {
            roiManager->closeCurrentAt(event->pos().x(), event->pos().y(), pictureRect, true);
            commitDrawing();
        }
        return;
    }
    // With a tool chosen but no shape begun, the double-click is ignored.
    if (config && DisplayContainer::roiInputKind == -1)
        BaseWidget::mouseDoubleClickEvent(event);
}

void BrxIrWidget::enterEvent(QEvent* event)
{
    // With tracking on, moves arrive without a pressed button, which the hover temperature needs.
    // The position is set here because the first move has not come yet.
    setMouseTracking(true);
    hoverPos = mapFromGlobal(QCursor::pos());
    rangeSlider->setVisible(config && config->irStretchPara.isEnabled);
    BaseWidget::enterEvent(event);
}

void BrxIrWidget::leaveEvent(QEvent* event)
{
    setMouseTracking(false);
    // A point outside the picture makes paintPicture leave out the hover temperature.
    hoverPos = QPoint(-1, -1);
    rangeSlider->hide();
    update();
    BaseWidget::leaveEvent(event);
}

void BrxIrWidget::hideEvent(QHideEvent* event)
{
    dropDrawing();  // another page, or another cell enlarged over this one
    BaseWidget::hideEvent(event);
}

void BrxIrWidget::resizeEvent(QResizeEvent* event)
{
    placeSlider();
    BaseWidget::resizeEvent(event);
    // The old position belonged to the old layout; the next move sets a new one.
    hoverPos = QPoint(-1, -1);
}
