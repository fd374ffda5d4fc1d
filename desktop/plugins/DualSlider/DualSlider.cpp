/*
 * Turns mouse positions into a temperature interval and paints it as two handles on a vertical
 * track, higher values further up. A press picks a handle, moves drag it, and a release or leaving
 * the widget drops it; a double click on a handle changes that end of the range through a dialog.
 * The handle rectangles are derived from the values and the current size, so they are recomputed
 * before each hit test and each paint.
 */
#include "DualSlider.h"

#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr int kHandle = 20;
constexpr int kMargin = 10;
constexpr int kTrackWidth = 8;
} // namespace

DualSlider::DualSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

int DualSlider::yOf(float value) const
{
    const float h = float(height());
    // Widget y grows downwards, hence the subtraction from the height. With height 190 and range
    // -20 to 150, the value 150 lands at y 10 and -20 at y 180. The division relies on setRange
    // keeping the range at least one degree wide.
    return int(h - ((value - rangeMin) * (h - 2 * kMargin) / (rangeMax - rangeMin) + kMargin));
}

void DualSlider::updateHandleRects()
{
    const int w = width();
    // kMargin is half of kHandle, so the square is centred on the value's y, and at the range ends
    // it still fits inside the widget.
    lowHandleRect = QRect(w / 2 - kMargin, yOf(lowValue) - kMargin, kHandle, kHandle);
    highHandleRect = QRect(w / 2 - kMargin, yOf(highValue) - kMargin, kHandle, kHandle);
}

void DualSlider::emitValues()
{
    // The casts cut towards zero, so a fractional value given to setValues, such as 36.7, is
    // reported as 36.
    emit valueChanged(int(lowValue), int(highValue));
}

void DualSlider::setRange(float minimum, float maximum)
{
    const float oldLow = lowValue;
    const float oldHigh = highValue;
    rangeMin = minimum;
    // An inverted or empty range is widened to one degree, 40 to 30 becoming 40 to 41, so that yOf
    // never divides by zero.
    rangeMax = std::max(maximum, minimum + 1.0f);
    // A value outside the new range goes to its own end, not the nearest one: 20 to 30 under a new
    // range of 50 to 100 becomes 50 to 100.
    if (lowValue < rangeMin || lowValue > rangeMax)
        lowValue = rangeMin;
    if (highValue < rangeMin || highValue > rangeMax)
        highValue = rangeMax;
    if (lowValue > highValue) {
        lowValue = rangeMin;
        highValue = rangeMax;
    }
    if (lowValue != oldLow || highValue != oldHigh)
        emitValues();
    update();
}

void DualSlider::setValues(float low, float high)
{
    lowValue = (low < rangeMin || low > rangeMax) ? rangeMin : low;
    highValue = (high < rangeMin || high > rangeMax) ? rangeMax : high;
    // A crossed pair selects the whole range instead of being swapped: 80 and 30 in -20 to 150
    // give -20 to 150.
    if (lowValue > highValue) {
        lowValue = rangeMin;
        highValue = rangeMax;
    }
    emitValues();
    update();
}

void DualSlider::mousePressEvent(QMouseEvent* event)
{
    // The hit areas follow the current geometry even before the first paint.
    updateHandleRects();
    const QPoint pos = event->pos();
    if (lowHandleRect.contains(pos))
        activeHandle = 0;
    else if (highHandleRect.contains(pos))
        activeHandle = 1;
    else {
        activeHandle = 2;
        return;
    }
    // Dragging keeps the handles a degree apart, so at this gap neither can move towards the
    // other, and one at a range end may be stuck.
    if (highValue - lowValue <= 1.0f) {
        // Overlapping handles: take the one that can still move.
        if (std::fabs(lowValue - rangeMin) < 0.001f)
            activeHandle = 1;
        else if (std::fabs(lowValue - rangeMax) < 0.001f)
            activeHandle = 0;
    }
    update();
}

void DualSlider::mouseReleaseEvent(QMouseEvent*)
{
    activeHandle = 2;
}

void DualSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (activeHandle != 0 && activeHandle != 1)
        return;
    const int track = height() - 2 * kMargin;
    if (track <= 0)
        return; // no track to drag along
    // The inverse of yOf: at height 190 and range -20 to 150, y 95 gives 150 - 170 * 85 / 170 =
    // 65.
    float v = rangeMax - (rangeMax - rangeMin) * float(event->pos().y() - kMargin) / float(track);
    if (activeHandle == 1) {
        // The high value stays a degree above the low one; the range's end is applied last and
        // wins.
        v = std::min(std::max(v, lowValue + 1.0f), rangeMax);
        if (std::fabs(v - highValue) > 0.0001f) {
            highValue = std::trunc(v);
            emitValues();
        }
    } else {
        // The mirrored limit: with the high value at 60, a pointer at 64.9 yields 59.
        v = std::min(std::max(v, rangeMin), highValue - 1.0f);
        if (std::fabs(v - lowValue) > 0.0001f) {
            lowValue = std::trunc(v);
            emitValues();
        }
    }
    update();
}

void DualSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    updateHandleRects();
    const QPoint pos = event->pos();
    int handle = 2;
    QString title;
    float bound = 0;
    if (lowHandleRect.contains(pos)) {
        handle = 0;
        title = tr("Change temperature lower bound");
        bound = rangeMin;
    } else if (highHandleRect.contains(pos)) {
        handle = 1;
        title = tr("Change temperature upper bound");
        bound = rangeMax;
    } else {
        return;
    }
    QInputDialog dialog(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    // The dialog starts from the current end of the range, not from the handle's value.
    dialog.setTextValue(QString::number(double(bound), 'f', 0));
    dialog.setLabelText(tr("Please input temperature value"));
    dialog.setOkButtonText(tr("OK"));
    dialog.setCancelButtonText(tr("Cancel"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool ok = false;
    const float f = dialog.textValue().toFloat(&ok);
    if (!ok)
        return;
    // Only the range end is replaced; setRange then moves the values if needed and emits. A lower
    // bound of 200 against a maximum of 150 gives the range 200 to 201.
    if (handle == 0)
        setRange(f, rangeMax);
    else
        setRange(rangeMin, f);
}

void DualSlider::leaveEvent(QEvent*)
{
    activeHandle = 2;
    update();
}

void DualSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int w = width();
    const int h = height();
    p.setBrush(Qt::gray);
    p.drawRoundedRect(QRect((w - kTrackWidth) / 2, kMargin, kTrackWidth, h - 2 * kMargin), 4, 4);

    const int yLow = yOf(lowValue);
    const int yHigh = yOf(highValue);
    // The high value has the smaller y, so the filled part starts there and runs down to the low
    // handle.
    p.fillRect(QRect((w - kTrackWidth) / 2, yHigh, kTrackWidth, yLow - yHigh + 1), Qt::green);

    updateHandleRects();
    const QColor handleColor(15, 107, 183);
    const std::pair<QRect, int> handles[] = {{lowHandleRect, yLow}, {highHandleRect, yHigh}};
    for (const auto& handle : handles) {
        p.setBrush(handleColor);
        p.setPen(handleColor);
        p.drawEllipse(handle.first);
        p.setBrush(Qt::white);
        p.drawEllipse(QRect((w - 10) / 2, handle.second - 5, 10, 10));
    }

    p.setPen(Qt::green);
    p.setFont(QFont(QStringLiteral("Times"), 12, 63));
    const auto labels = labelRects(size(), yLow, yHigh, p.fontMetrics().height());
    p.drawText(labels.first, Qt::AlignCenter, QString::number(double(lowValue), 'f', 0));
    p.drawText(labels.second, Qt::AlignCenter, QString::number(double(highValue), 'f', 0));
}

std::pair<QRect, QRect> DualSlider::labelRects(const QSize& size, int yLow, int yHigh, int textHeight)
{
    const int th = std::max(textHeight, 1);
    const int width = std::max(size.width() / 2 - kMargin, 1);
    int lowTop = yLow - th / 2;
    int highTop = yHigh - th / 2;
    // With handles at y 100 and 95 and text 16 high, the tops 92 and 87 would overlap; the middle
    // 97 moves them to 97 and 81.
    if (highTop + th > lowTop) {
        // Too close: part them evenly around the middle of the two handles.
        const int middle = (yLow + yHigh) / 2;
        highTop = middle - th;
        lowTop = middle;
    }
    // Keep the pair inside the slider, the high label first at the top, the low one at the bottom.
    if (highTop < 0) {
        // The low label must clear the high one, which is about to be placed at the top.
        lowTop = std::max(lowTop, th);
        highTop = 0;
    }
    if (lowTop + th > size.height()) {
        lowTop = size.height() - th;
        highTop = std::min(highTop, lowTop - th);
    }
    return {QRect(0, lowTop, width, th), QRect(0, highTop, width, th)};
}
