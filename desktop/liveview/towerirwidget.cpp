/*
 * Paints a live infrared picture with its capture time, colour bar, cursor temperature and
 * regions, and turns mouse input into selection and maximize signals. Pictures, temperatures and
 * status come from the channel object created in the constructor; nothing is cached here except
 * the cursor position, its last temperature and the picture rectangle. Each paint resets that
 * rectangle, and the mouse handler and drawing helpers then rely on it. The helpers also use the
 * font and pen that the paint routine sets beforehand.
 */
#include "towerirwidget.h"

#include "DeviceRegistry.h"
#include "DisplayContainer.h"
#include "MySignal.h"
#include "Util.h"
#include "channel/tower/towerircontrol.h"
#include "zidevu/Logger.h"

#include <QCursor>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// The configuration may already have expired, leaving config null, so the mouse handlers test it
// before use.
TowerIrWidget::TowerIrWidget(std::weak_ptr<_CameraConfig> reference, QWidget* parent)
    : BaseWidget(parent), config(reference.lock()), font(QStringLiteral("Times"), 12, 63, false)
{
    control = std::make_shared<TowerIrControl>(this);
    zidevu::logDebug("Tower ir window created.");
}

TowerIrWidget::~TowerIrWidget()
{
    zidevu::logDebug("Tower ir window deleted.");
    // The channel goes first: it joins its file threads, which use the configuration and the regions.
    control.reset();
    config.reset();
}

std::weak_ptr<CameraAction> TowerIrWidget::channel() const
{
    // The caller gets no ownership: it must lock the pointer and expect failure once the widget
    // has released the channel.
    return control;
}

void TowerIrWidget::slotCurrentSelected(bool isSelected)
{
    if (isSelected)
        roiManager.publishMaskRegions();
    else
        roiManager.clearSelection();
}

// Places the text 8 pixels right of and above the cursor, then pulls it inside r. With r 200x100
// at the origin, p (190,95) and text 30x15, y goes from 87 to 84 because 102 passes bottom 99, and
// x flips from 198 to 160, left of the cursor.
QRect TowerIrWidget::readoutBox(const QPoint& p, const QSize& text, const QRect& r)
{
    const int w = text.width(), h = text.height();
    int y = p.y() - 8;
    if (y < r.top())
        y = r.top();
    else if (p.y() - 8 + h > r.bottom())
        y = r.bottom() - h;
    int x = p.x() + 8;
    if (x < r.left())
        x = r.left();
    else if (p.x() + 8 + w > r.right())
        x = p.x() - w;
    return QRect(x, y, w, h);
}

void TowerIrWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::lightGray);
    painter.setBrush(Qt::lightGray);
    painter.drawRect(rect());
    if (!control->hasImage()) {
        // An empty rectangle contains no point, so mouse moves stop requesting repaints while
        // there is no picture.
        pictureArea = QRect(0, 0, 0, 0);
        drawFilesLost(painter);
        drawPlayRefused(painter);
        return;
    }
    // Must precede the helpers: the colour bar and readout measure their text with the painter's
    // current font.
    painter.setFont(font);
    painter.setPen(Qt::green);
    painter.setBrush(Qt::transparent);
    pictureArea = rect();
    QImage bar;
    control->withImages([&](const QImage* picture, const QImage* colorBar) {
        if (picture)
            painter.drawImage(pictureArea, *picture);
        // A deep copy, because the bar is drawn after the callback has returned.
        if (colorBar)
            bar = colorBar->copy();
    });
    drawCaptureTime(painter);
    drawColorBar(painter, bar.isNull() ? nullptr : &bar);
    drawReadout(painter);
    roiManager.paint(painter, pictureArea);
    // Comes last so the notice lies over the picture and regions.
    drawFilesLost(painter);
}

void TowerIrWidget::drawFilesLost(QPainter& painter)
{
    // The last picture stays, dimmed, saying since when no file measured the regions: its alarm has ended.
    if (!control->filesLost())
        return;
    const int64_t last = control->lastFileMs();
    painter.setFont(font);
    drawStillNotice(painter, rect(),
                    {last > 0 ? tr("No measured file since %1")
                                    .arg(QDateTime::fromMSecsSinceEpoch(last).toString(QStringLiteral("HH:mm:ss")))
                              : tr("No measured file")});
}

void TowerIrWidget::drawPlayRefused(QPainter& painter)
{
    if (!control->playRefused())
        return;
    painter.setFont(font);
    drawStillNotice(painter, rect(), {tr("Not playing"), tr("The records database did not register the device.")});
}

void TowerIrWidget::drawCaptureTime(QPainter& painter)
{
    const QString text = control->captureTime();
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text), h = fm.height();
    painter.save();
    QPainterPath path;
    // The black-outlined copy sits 2 pixels right of and below the plain white text, giving a
    // shadow that keeps the time legible on bright pictures.
    path.addText(pictureArea.right() - w - 5, h + 5, font, text);
    painter.setPen(QPen(QBrush(Qt::black), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.setPen(Qt::white);
    painter.drawText(pictureArea.right() - w - 7, h + 3, text);
    painter.restore();
}

void TowerIrWidget::drawColorBar(QPainter& painter, const QImage* bar)
{
    int maximum = 0, minimum = 0;
    if (!bar || !control->frameExtremes(maximum, minimum))
        return;
    // Scales by a thousandth and keeps one decimal: a display value of 36540 reads "36.5".
    auto text = [](int t) { return QString::number(Util::toDisplayTemperature(t) * 0.001, 'f', 1); };
    const QString maxText = text(maximum), minText = text(minimum);
    const QFontMetrics fm(painter.font());
    // The left offset leaves room for labels centred on the narrow bar. For an 800x600 picture and
    // a 30-pixel label, the bar starts at (20,120) and measures 20x360.
    const QRect b(pictureArea.left() + 2 * fm.horizontalAdvance(maxText) / 3,
                  pictureArea.top() + pictureArea.height() / 5, pictureArea.width() / 40,
                  pictureArea.height() * 3 / 5);
    painter.drawImage(b.topLeft(), bar->scaled(b.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    const int cx = b.center().x();
    const int wMax = fm.horizontalAdvance(maxText), wMin = fm.horizontalAdvance(minText), h = fm.height();
    painter.drawText(QRect(cx - wMax / 2, b.top() - h, wMax, h), Qt::AlignCenter, maxText);
    painter.drawText(QRect(cx - wMin / 2, b.bottom(), wMin, h), Qt::AlignCenter, minText);
}

void TowerIrWidget::drawReadout(QPainter& painter)
{
    // The readout shows only while no region input is active (-1) and the cursor is over the
    // picture.
    if (DisplayContainer::roiInputKind != -1 || !underMouse() || !pictureArea.contains(mousePos))
        return;
    cursorTemperature = control->temperatureAt(mousePos, pictureArea);
    const QString text = QString::number(Util::toDisplayTemperature(cursorTemperature) * 0.001, 'f', 1);
    const QFontMetrics fm(painter.font());
    const QRect box = readoutBox(mousePos, QSize(fm.horizontalAdvance(text), fm.height()), pictureArea);
    painter.save();
    painter.fillRect(box, Qt::black);
    painter.restore();
    painter.drawText(box, Qt::AlignCenter, text);
}

void TowerIrWidget::mousePressEvent(QMouseEvent*)
{
    // Pressing on the device that is already current emits nothing.
    if (config && !DeviceRegistry::instance().isCurrent(config->group, config->name))
        emit mySignal->signalPrepareForNewDisplayContainer(config->group, config->name);
}

void TowerIrWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    if (config) {
        auto* cell = qobject_cast<DisplayContainer*>(parentWidget());
        // Without a parent cell there is no state to toggle, so the signal always asks to
        // maximize.
        const bool maximize = cell ? !cell->isMaximized() : true;
        if (cell)
            cell->setMaximized(maximize);
        emit mySignal->signalMaximizeDisplayContainer(config->group, config->name, maximize);
    }
    // A point outside the picture hides the readout until a move or resize supplies a real
    // position.
    mousePos = QPoint(-1, -1);
}

void TowerIrWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!config)
        return;
    mousePos = event->pos();
    if (pictureArea.contains(mousePos))
        update();
}

void TowerIrWidget::enterEvent(QEvent*)
{
    // Without tracking, Qt delivers moves only while a button is held.
    setMouseTracking(true);
}

void TowerIrWidget::leaveEvent(QEvent*)
{
    setMouseTracking(false);
    // Repaints to erase the readout, as the widget is no longer under the mouse.
    update();
}

void TowerIrWidget::resizeEvent(QResizeEvent*)
{
    // Resizing can shift the widget beneath a still cursor without a move event, so the position
    // is read afresh.
    mousePos = mapFromGlobal(QCursor::pos());
}
