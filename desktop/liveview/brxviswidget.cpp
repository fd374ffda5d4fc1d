/*
 * Draws a visible-light camera picture together with targets reported by a thermal view. Frames
 * are read from the channel under its frame mutex, while detections arrive separately through
 * updateRegions and are kept in the overlay until the next set replaces them. Each paint crops the
 * frame, scales it into the picture rectangle and maps the overlay's boxes through that same crop,
 * so picture and boxes have to share one source rectangle. The geometry helpers are static and
 * depend only on their arguments. The overlay has no lock of its own and relies on being used from
 * one thread.
 */
#include "brxviswidget.h"

#include "AppSettings.h"
#include "Util.h"
#include "channel/visible/brxviscontrol.h"
#include "zidevu/Logger.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <mutex>

// Locking the weak reference once keeps the configuration alive as long as the window. The result
// may be null, which is why renderTo and drawLabels test it before use.
BrxVisWidget::BrxVisWidget(std::weak_ptr<_CameraConfig> reference, QWidget* parent)
    : BaseWidget(parent), config(reference.lock())
{
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the background
    // itself or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    control = std::make_shared<BrxVisControl>(this);
    attach(control, parent);
    zidevu::logDebug("Brx vis window created.");
}

DisplayContainer::BuiltView BrxVisWidget::build(std::weak_ptr<_CameraConfig> config, DisplayContainer* cell)
{
    auto view = std::make_shared<BrxVisWidget>(std::move(config), cell);
    return DisplayContainer::BuiltView{view, view->control};
}

BrxVisWidget::~BrxVisWidget()
{
    zidevu::logDebug("Brx vis window deleted.");
    // The channel closes itself and may still announce the stop: it goes while the window is whole.
    control.reset();
}

void BrxVisWidget::closeEvent(QCloseEvent* event)
{
    zidevu::logDebug("Brx vis window destroying.");
    BaseWidget::closeEvent(event);
}

QRect BrxVisWidget::sourceRect(const QSize& size, int left, int top, int right, int bottom)
{
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return QRect();
    // The near margin is limited first and the far one gets what is left, so the width never drops
    // below 1. With w = 640, left = 600 and right = 100, right becomes 39 and one column remains.
    left = std::clamp(left, 0, w - 1);
    right = std::clamp(right, 0, w - 1 - left);
    top = std::clamp(top, 0, h - 1);
    bottom = std::clamp(bottom, 0, h - 1 - top);
    return QRect(left, top, w - right - left, h - bottom - top);
}

QRect BrxVisWidget::mapBox(const QRect& box, const QRect& t, const QRect& s, int space, int spaceHeight)
{
    // These are the divisors used below; spaceHeight counts only when space is not 1, because only
    // that branch divides by it.
    if (s.width() <= 0 || s.height() <= 0 || t.width() <= 0 || t.height() <= 0 || (space != 1 && spaceHeight <= 0))
        return QRect();
    const int tw = t.width(), th = t.height();
    // Scales the offset from the crop's left edge: with tw = 800, s.left() = 100 and s.width() =
    // 400, a box edge at 200 lands at 800 * 100 / 400 = 200.
    int x1 = tw * (box.left() - s.left()) / s.width();
    int x2 = (box.right() - s.left()) * tw / s.width();
    int y1, y2;
    if (space == 1) {
        y1 = th * (box.top() - s.top()) / s.height();
        y2 = th * (box.bottom() - s.top()) / s.height();
    } else {
        // Here y counts upwards from the bottom, so the box's bottom gives the upper edge on
        // screen. With th = 480 and spaceHeight = 288, a box from 72 to 144 gives y1 = 479 - 240 =
        // 239 and y2 = 479 - 120 = 359.
        y1 = th - 1 - th * box.bottom() / spaceHeight;
        y2 = th - 1 - th * box.top() / spaceHeight;
    }
    // The first corner is clamped before the second, which may then not fall below it. A box
    // wholly outside the crop thus shrinks to the target's edge but stays at least one pixel wide
    // and high, so a null result means only refused input.
    x1 = std::clamp(x1, 0, tw - 1);
    y1 = std::clamp(y1, 0, th - 1);
    x2 = std::clamp(x2, x1, tw - 1);
    y2 = std::clamp(y2, y1, th - 1);
    return QRect(t.left() + x1, t.top() + y1, x2 - x1 + 1, y2 - y1 + 1);
}

QPoint BrxVisWidget::labelPosition(const QRect& box, const QRect& t, int w, int h, int d)
{
    int y = box.top() - 6;
    // The text's top is its baseline minus (h - d). With h = 20, d = 4 and a box from 10 to 50,
    // the top would be at -12, so the baseline moves to 50 + 16 + 6 = 72; if t.bottom() is 60, it
    // moves inside the box, to 32.
    if (box.top() - h + d - 6 < 0) {
        y = box.bottom() + h - d + 6;
        if (y > t.bottom() - 2)
            y = box.top() + h - d + 6;
    }
    int x = (box.left() + box.right() - w) / 2;
    if (x < t.left() + 2)
        x = t.left() + 2;
    else if (x + w > t.right())
        x = t.right() - w;
    return QPoint(x, y);
}

void BrxVisWidget::notifyPlay(bool playing, bool succ)
{
    emit signalPlayNotify(playing, succ);
}

void BrxVisWidget::updateIrRegions(const ObjectInfo& crops)
{
    // The signal carries a local copy, so the caller's const object is not itself handed to the
    // receivers.
    ObjectInfo reply = crops;
    emit signalUpdateIrRegions(reply);
}

void BrxVisWidget::keepImageRatio(int keep, bool fromResize)
{
    slotKeepImageRatio(keep, fromResize);
}

void BrxVisWidget::repaintView()
{
    update();
}

void BrxVisWidget::updateRegions(ObjectInfo& objectInfo)
{
    // Detections that arrive while stopped are dropped, and the previous overlay stays as it was.
    if (!control->isPlaying())
        return;
    overlay = objectInfo;
    update();
}

void BrxVisWidget::irDetectCoorToVisible(ObjectInfo& objectInfo)
{
    control->cropTargets(objectInfo);
}

// Returns false, with nothing drawn, when there is no picture. std::mutex is not recursive, so a
// caller already holding the frame mutex must pass lock as false or it would block on itself.
bool BrxVisWidget::renderTo(QPainter& painter, const QRect& target, bool lock)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setFont(QFont(QStringLiteral("Times"), 12, 63));
    QRect source;
    {
        std::unique_lock<std::mutex> guard(control->frameMutex(), std::defer_lock);
        if (lock)
            guard.lock();
        const std::shared_ptr<QImage> picture = control->picture();
        if (!picture || picture->isNull())
            return false;
        source = config ? sourceRect(picture->size(), config->visCropLeft, config->visCropTop, config->visCropRight,
                                     config->visCropBottom)
                        : picture->rect();
        painter.drawImage(target, *picture, source);
    }
    // Has to precede the targets, since drawTarget measures its text with the painter's current
    // font; drawLabels later uses the same font.
    Util::fitFontToWidth(painter, target);
    for (const DetectedTarget& t : overlay.targets)
        drawTarget(painter, target, source, t);
    return true;
}

void BrxVisWidget::drawTarget(QPainter& painter, const QRect& t, const QRect& s, const DetectedTarget& target)
{
    const QRect box = mapBox(target.box, t, s, overlay.space, overlay.height);
    // Besides skipping the box, this protects the divisions below, whose divisors mapBox has
    // already checked. The hot point uses the same formulas as mapBox, so the two must change
    // together.
    if (box.isNull())
        return;
    int px = t.width() * (target.hotX - s.left()) / s.width() + t.left();
    int py = overlay.space == 1 ? t.height() * (target.hotY - s.top()) / s.height() + t.top()
                                : t.height() - 1 - t.height() * target.hotY / overlay.height + t.top();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(target.alarm ? QColor(Qt::red) : QColor(Qt::green)), 2, Qt::SolidLine,
                        Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(box);

    // The converted temperature is in thousandths of a degree: 36540 is shown as 36.5.
    const QString text = QString::number(Util::toDisplayTemperature(target.temperature) * 0.001, 'f', 1);
    const QFontMetrics fm = painter.fontMetrics();
    const QPoint at = labelPosition(box, t, fm.horizontalAdvance(text), fm.height(), fm.descent());
    Util::drawOutlinedText(painter, text, at.x(), at.y(), Qt::black, target.alarm ? Qt::red : Qt::white);

    painter.setPen(QPen(QBrush(Qt::darkRed), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(px - 7, py, px + 7, py);
    painter.drawLine(px, py - 7, px, py + 7);
}

void BrxVisWidget::drawLabels(QPainter& painter, const QRect& r)
{
    // The figures are refreshed on paints 0, 8, 16 and so on, and held in between so that they
    // stay readable at video rate.
    if (paintCount++ % 8 == 0) {
        shownElapsed = control->statistics()[0];
        shownInitial = control->statistics()[1];
        shownFiltered = overlay.count;
    }
    const int h = painter.fontMetrics().height();
    painter.save();
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(0, h, QStringLiteral("elapsed: ") + QString::number(shownElapsed));
    painter.drawText(0, 2 * h, QStringLiteral("initial num: ") + QString::number(shownInitial));
    painter.drawText(0, 3 * h, QStringLiteral("filtered num: ") + QString::number(shownFiltered));
    painter.restore();

    const auto& mark = AppSettings::instance().liveMark;
    if (mark.isShowDateTime) {
        const QString now = Util::currentDateTimeText(false, false);
        Util::drawOutlinedText(painter, now, r.right() - painter.fontMetrics().horizontalAdvance(now), r.top() + h - 1,
                               Qt::black, Qt::white);
    }
    if (mark.isShowCameraName && config)
        Util::drawOutlinedText(painter, config->name, r.left() + 5, r.top() + h - 1, Qt::black, Qt::white);
}

void BrxVisWidget::drawStreamLost(QPainter& painter, const QRect& r)
{
    // The picture stands still while the stream is away: dimmed, saying since when.
    const int64_t last = control->lastPictureMs();
    // A time of zero or less means there is no last picture to date, so the notice leaves the time
    // out.
    const QString line =
        last > 0 ? tr("No visible picture since %1")
                       .arg(QDateTime::fromMSecsSinceEpoch(last).toString(QStringLiteral("HH:mm:ss")))
                 : tr("No visible picture");
    drawStillNotice(painter, r, {line});
}

void BrxVisWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
    if (control->hasImage()) {
        // renderTo looks for the picture again under the lock and can still find none; the whole
        // widget is then filled grey and the labels are skipped.
        if (renderTo(painter, pictureRect, true)) {
            drawLabels(painter, pictureRect);
        } else {
            painter.setPen(Qt::lightGray);
            painter.setBrush(Qt::lightGray);
            painter.drawRect(rect());
        }
    }
    // Comes last so that the notice lies over the picture and labels, and stands outside the image
    // test so that it also shows when no picture exists.
    if (control->isStreamLost())
        drawStreamLost(painter, pictureRect);
}
