/*
 * Draws the icons in memory and returns each image with its file name. paletteIcons() paints one
 * colour strip per palette table, while toolIcons() passes small drawing functions through add()
 * to drawTool(), which sets up a fresh canvas and painter for each. A drawing function therefore
 * starts from the same pen and empty brush, and changes made by one never reach the next. The spin
 * box arrows are painted apart from this path because they need a smaller canvas and no outline.
 */
#include "icons.h"

#include "image/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace mkicons {

namespace {
constexpr int kToolSize = 40;
const QColor kStroke(220, 220, 220);
const QColor kAccent(255, 80, 60);

QImage drawTool(const std::function<void(QPainter&)>& draw)
{
    QImage image(kToolSize, kToolSize, QImage::Format_ARGB32);
    // A QImage made from a size holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kStroke, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return image;
}

void corners(QPainter& p, bool outward)
{
    // Four corner marks; outward arrows for entering full screen, inward for leaving it.
    const int a = outward ? 6 : 15;
    const int b = outward ? 15 : 6;
    for (int sx : {0, 1})
        for (int sy : {0, 1}) {
            // Mirrors a coordinate for the right-hand marks: 6 becomes 34 and 15 becomes 25.
            auto X = [&](int v) { return sx ? kToolSize - v : v; };
            auto Y = [&](int v) { return sy ? kToolSize - v : v; };
            // Both arms start at the elbow (a, a). Outward, it sits at 6 with arms running in to
            // 15; inward, it sits at 15 with arms running out to 6.
            p.drawLine(X(a), Y(a), X(b), Y(a));
            p.drawLine(X(a), Y(a), X(a), Y(b));
        }
}
} // namespace

std::vector<Icon> paletteIcons()
{
    // A name's position is the index given to buildPalette(), so the order here must follow the
    // palette numbering.
    static const char* const names[brx::kCallerPalettes] = {
        "palette_white_hot.png", "palette_black_hot.png",  "palette_iron_bow.png",
        "palette_rain_bow.png",  "palette_glow_bow.png",   "palette_autumn.png",
        "palette_winter.png",    "palette_hot_metal.png",  "palette_jet.png",
        "palette_red_saturation.png", "palette_high_contrast.png", "palette_red_hot.png"};
    std::vector<Icon> out;
    for (int index = 0; index < brx::kCallerPalettes; ++index) {
        brx::Rgbquad table[256];
        brx::buildPalette(index, table);
        QImage image(100, 48, QImage::Format_RGB32);
        for (int x = 0; x < image.width(); ++x) {
            // Dividing by width - 1 makes the last column reach the last entry: x = 0 gives 0, 50
            // gives 128 and 99 gives 255.
            const brx::Rgbquad& q = table[x * 255 / (image.width() - 1)];
            const QRgb rgb = qRgb(q.red, q.green, q.blue);
            for (int y = 0; y < image.height(); ++y)
                image.setPixel(x, y, rgb);
        }
        out.push_back({QString::fromLatin1(names[index]), image});
    }
    return out;
}

std::vector<Icon> toolIcons()
{
    std::vector<Icon> out;
    auto add = [&](const char* name, const std::function<void(QPainter&)>& draw) {
        out.push_back({QString::fromLatin1(name), drawTool(draw)});
    };
    add("point.png", [](QPainter& p) {
        p.drawLine(20, 6, 20, 34);
        p.drawLine(6, 20, 34, 20);
        p.setBrush(kAccent);
        p.drawEllipse(QPoint(20, 20), 5, 5);
    });
    add("maxpoint.png", [](QPainter& p) {
        // The cross is centred on x = 14 instead of 20 to leave room for the arrow on the right.
        p.drawLine(14, 8, 14, 32);
        p.drawLine(2, 20, 26, 20);
        p.setBrush(kAccent);
        p.drawEllipse(QPoint(14, 20), 4, 4);
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygon({QPoint(28, 16), QPoint(33, 8), QPoint(38, 16)}));
        p.drawLine(33, 8, 33, 30);
    });
    add("line.png", [](QPainter& p) { p.drawLine(7, 33, 33, 7); });
    add("rectangle.png", [](QPainter& p) { p.drawRect(7, 10, 26, 20); });
    add("ellipse.png", [](QPainter& p) { p.drawEllipse(QRect(5, 10, 30, 20)); });
    add("polygon.png", [](QPainter& p) {
        p.setBrush(QColor(220, 220, 220, 70));
        p.drawPolygon(QPolygon({QPoint(8, 30), QPoint(12, 8), QPoint(30, 12), QPoint(33, 27), QPoint(20, 33)}));
    });
    add("auto_focus.png", [](QPainter& p) {
        corners(p, true);
        p.drawEllipse(QPoint(20, 20), 6, 6);
        p.drawPoint(20, 20);
    });
    add("palette.png", [](QPainter& p) {
        // The gradient spans x = 6 to 34, the same as the rectangle below, so both end colours
        // show.
        QLinearGradient g(6, 0, 34, 0);
        g.setColorAt(0.0, QColor(20, 0, 120));
        g.setColorAt(0.4, QColor(200, 30, 120));
        g.setColorAt(0.75, QColor(255, 160, 0));
        g.setColorAt(1.0, QColor(255, 255, 220));
        p.setBrush(g);
        p.drawRoundedRect(QRect(6, 11, 28, 18), 3, 3);
    });
    add("log.png", [](QPainter& p) {
        p.drawRoundedRect(QRect(8, 5, 24, 30), 3, 3);
        for (int y : {13, 20, 27})
            p.drawLine(13, y, 27, y);
    });
    // The mute button's two states: the bell while alarms sound, crossed out once they are silenced.
    const auto bell = [](QPainter& p) {
        // The path ends where it began, which closes the outline. The control points of the two
        // curves mirror each other about x = 20, for example 27 and 13.
        QPainterPath outline;
        outline.moveTo(9, 29);
        outline.lineTo(31, 29);
        outline.cubicTo(27, 25, 29, 10, 20, 9);
        outline.cubicTo(11, 10, 13, 25, 9, 29);
        p.drawPath(outline);
        p.drawLine(17, 33, 23, 33);
    };
    add("alarm_enabled.png", [bell](QPainter& p) {
        bell(p);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // one runs from 100° to 180°, its mirror image from 0° to 80°.
        p.drawArc(QRect(3, 8, 10, 16), 100 * 16, 80 * 16);
        p.drawArc(QRect(27, 8, 10, 16), 0, 80 * 16);
    });
    add("alarm_disabled.png", [bell](QPainter& p) {
        bell(p);
        // Set after the bell is drawn, so only the slash takes the accent colour.
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(7, 7, 33, 33);
    });
    // The spin boxes' arrows: dark marks on the light buttons of the style sheet.
    for (const bool up : {true, false}) {
        QImage arrow(8, 6, QImage::Format_ARGB32);
        arrow.fill(Qt::transparent);
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawPolygon(up ? QPolygonF({QPointF(0, 6), QPointF(8, 6), QPointF(4, 0)})
                         : QPolygonF({QPointF(0, 0), QPointF(8, 0), QPointF(4, 6)}));
        // Painting must end before the image is copied into the list, as the painter is still
        // active on it until then.
        p.end();
        out.push_back({QString::fromLatin1(up ? "spin_up.png" : "spin_down.png"), arrow});
    }
    add("fullscreen.png", [](QPainter& p) { corners(p, true); });
    add("restorescreen.png", [](QPainter& p) { corners(p, false); });
    return out;
}

} // namespace mkicons
