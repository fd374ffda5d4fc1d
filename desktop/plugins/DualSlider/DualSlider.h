#pragma once

#include <QRect>
#include <QWidget>

#include <utility>

// A narrow vertical slider with two handles choosing a whole-degree temperature interval inside a range.
// Invariant: rangeMin <= lowValue <= highValue <= rangeMax and rangeMax >= rangeMin + 1. GUI thread only.
class DualSlider : public QWidget
{
    Q_OBJECT
public:
    explicit DualSlider(QWidget* parent = nullptr);

    // Sets the range; values outside it move to its ends. Emits valueChanged only when a value moved.
    void setRange(float minimum, float maximum);
    // Sets the interval; a bound outside the range becomes the range's end. Always emits valueChanged.
    void setValues(float low, float high);

    float minimum() const { return rangeMin; }
    float maximum() const { return rangeMax; }
    float low() const { return lowValue; }
    float high() const { return highValue; }

    // The boxes of the low and the high value's labels, left of the track in a slider of the given size, each
    // centred on its handle's y where there is room: labels `textHeight` high never overlap (the high one
    // stays above the low one) and both stay inside the slider.
    static std::pair<QRect, QRect> labelRects(const QSize& size, int yLow, int yHigh, int textHeight);

signals:
    void valueChanged(int minValue, int maxValue);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int yOf(float value) const;
    void updateHandleRects();
    void emitValues();

    float rangeMin = -20.0f;
    float rangeMax = 150.0f;
    float lowValue = -20.0f;
    float highValue = 150.0f;
    QRect lowHandleRect;
    QRect highHandleRect;
    int activeHandle = 2; // 0 low, 1 high, 2 none
};
