/*
 * Gathers stateless helpers for the desktop program: unit and address conversion, time texts,
 * pixel copies, painting and small dialogs. The time functions share one path: milliseconds are
 * floored to seconds, toTm splits them into calendar fields, and each function formats what it
 * needs. The temperature functions ask TemperatureUnit at each call, so a changed setting shows at
 * the next one. The only state kept here between calls is the viewer process that openHistoryData
 * starts and closeHistoryData ends.
 */
#include "Util.h"

#include "CameraConfig.h"
#include "FileHelpers.h"
#include "LateClickGuard.h"
#include "TemperatureUnit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QImage>
#include <QInputDialog>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QTextCodec>
#include <QTimer>
#include <QWidget>

#include <bitset>
#include <chrono>
#include <ctime>
#include <memory>

namespace {

// Handed out by reference, so that openHistoryData can fill the one shared slot and
// closeHistoryData finds the same process. It is null until the first open.
std::shared_ptr<QProcess>& historyProcess()
{
    static std::shared_ptr<QProcess> p;
    return p;
}

// Uses the re-entrant variants, which fill the caller's struct instead of a shared static one.
struct tm toTm(int64_t seconds, bool utc)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm v {};
    if (utc)
        gmtime_r(&t, &v);
    else
        localtime_r(&t, &v);
    // A leap second may come as 60; it is shown as 59, so the texts stay within the usual clock
    // range.
    if (v.tm_sec > 59)
        v.tm_sec = 59;
    return v;
}

// C++ division rounds toward zero, which would put times before 1970 into the wrong second. This
// rounds down: -1 / 1000 gives -1, not 0, and the milliseconds left over are then 999 and not -1.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Text that does not match the format exactly, or names no real date, gives an empty string.
QString convertText(const QString& text, Qt::TimeSpec from, Qt::TimeSpec to)
{
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime dt = QDateTime::fromString(text, fmt);
    if (!dt.isValid())
        return QString();
    // Only relabels the parsed clock reading as being in `from`; the digits do not move. The shift
    // happens in the conversion on the next line.
    dt.setTimeSpec(from);
    return (to == Qt::UTC ? dt.toUTC() : dt.toLocalTime()).toString(fmt);
}

} // namespace

// Works in thousandths, hence the offset of 32000: 100000 (100 degrees Celsius) becomes 100000 * 9
// / 5 + 32000 = 212000.
int Util::toDisplayTemperature(int t)
{
    return TemperatureUnit::isFahrenheit() ? t * 9 / 5 + 32000 : t;
}

// The inverse of toDisplayTemperature: 212000 gives (1060000 - 160000) / 9 = 100000. Both
// divisions drop the remainder, so a round trip may lose a thousandth: 1 becomes 32001 and comes
// back as 0.
int Util::fromDisplayTemperature(int t)
{
    return TemperatureUnit::isFahrenheit() ? (t * 5 - 160000) / 9 : t;
}

// A difference is only scaled; adding the 32 degree offset, as for a temperature, would be wrong
// here.
QString Util::spanText(int milli)
{
    if (TemperatureUnit::isFahrenheit())
        return QString::number(milli * 1.8 / 1000.0, 'f', 1) + QStringLiteral("℉");
    return QString::number(milli / 1000.0, 'f', 1) + QStringLiteral("℃");
}

bool Util::loadJsonFile(const QString& path, QJsonDocument& doc, QString& error)
{
    return FileHelpers::loadJsonFile(path, doc, error);
}

QString Util::joinPath(const QStringList& parts)
{
    return FileHelpers::joinPath(parts);
}

QString Util::absolutePath(const QString& path)
{
    return FileHelpers::absolutePath(path);
}

QString Util::ipToString(const uint8_t bytes[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

QString Util::ipToString(uint32_t ip)
{
    const uint8_t b[4] = {uint8_t(ip), uint8_t(ip >> 8), uint8_t(ip >> 16), uint8_t(ip >> 24)};
    return ipToString(b);
}

uint32_t Util::ipFromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    uint32_t ip = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok, 10);
        if (ok && (v < 0 || v > 255))
            return 0; // never folded into the next byte
        ip |= uint32_t(ok ? v : 0) << (8 * i);
    }
    return ip;
}

// Each part yields exactly one byte, so positions are kept: a part that is not hexadecimal becomes
// 0, and a larger value keeps its low byte ("1FF" gives FF). Empty text still counts as one part
// and gives a single zero byte.
QByteArray Util::hexToBytes(const QString& text, QChar separator)
{
    QByteArray out;
    for (const QString& part : text.split(separator)) {
        bool ok = false;
        const uint v = part.toUInt(&ok, 16);
        out.append(char(ok ? (v & 0xFF) : 0));
    }
    return out;
}

QString Util::resolveHost(const QString& address)
{
    QString host = address;
    host.remove(QStringLiteral("https://"));
    host.remove(QStringLiteral("http://"));
    // An address is taken as it stands: QHostInfo would look its name up in reverse, as long as a name.
    const QHostAddress literal(host);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol)
        return literal.toString();
    // The camera links that use it speak IPv4 only.
    for (const QHostAddress& a : QHostInfo::fromName(host).addresses()) {
        // IPv6 results are passed over, so a host that has only those gives an empty string.
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    }
    return QString();
}

// The values are written as JSON strings, not numbers. A null pointer gives an empty array rather
// than an empty object.
QByteArray Util::fixParaToJson(const CameraFixPara* p)
{
    if (!p)
        return QByteArray();
    // The digits are significant digits, not decimals: with 2 of them 0.954 becomes "0.95" and
    // 25.4 becomes "25". taoAtm alone keeps 5.
    auto num = [](float v, int digits) { return QString::number(double(v), 'g', digits); };
    QJsonObject o;
    o.insert(QStringLiteral("objDistance"), num(p->objDistance, 2));
    o.insert(QStringLiteral("emissivty"), num(p->emissivity, 2));
    o.insert(QStringLiteral("airTemp"), num(p->airTemp, 2));
    o.insert(QStringLiteral("releativeHumidity"), num(p->humidity, 2));
    o.insert(QStringLiteral("visibleDistance"), num(p->visibility, 2));
    o.insert(QStringLiteral("rainIntensity"), num(p->rain, 2));
    o.insert(QStringLiteral("snowIntensity"), num(p->snow, 2));
    o.insert(QStringLiteral("extrapara1"), num(p->gainCorrection, 2));
    o.insert(QStringLiteral("extrapara2"), num(p->offsetCorrection, 2));
    o.insert(QStringLiteral("taoAtm"), num(p->taoAtm, 5));
    o.insert(QStringLiteral("taoFilter"), num(p->taoFilter, 2));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

int64_t Util::nowMs()
{
    using namespace std::chrono;
    // Counts in steps of 100 ns; 10000 of them make a millisecond, and any fraction is dropped.
    const int64_t ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return ticks / 10000;
}

QString Util::timeText(int64_t seconds)
{
    const struct tm v = toTm(seconds, false);
    return QString::asprintf("%02d-%02d-%02d %02d:%02d:%02d", v.tm_year + 1900, v.tm_mon + 1, v.tm_mday,
                             v.tm_hour, v.tm_min, v.tm_sec);
}

// The same floored second feeds the calendar fields and the milliseconds, so the two parts agree:
// -1 in UTC gives 1969-12-31 23:59:59 with .999.
QString Util::dateTimeText(int64_t ms, bool utc, bool withMs)
{
    const struct tm v = toTm(floorDiv(ms, 1000), utc);
    QString s = QString::asprintf("%02d-%02d-%02d %02d:%02d:%02d", v.tm_year + 1900, v.tm_mon + 1,
                                  v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec);
    if (withMs)
        s += QString::asprintf(".%03d", int(ms - floorDiv(ms, 1000) * 1000));
    return s;
}

QString Util::currentDateTimeText(bool utc, bool withMs) { return dateTimeText(nowMs(), utc, withMs); }

// The year is counted from 2000, so it takes two digits for 2000 to 2099. Fixed widths without
// separators make such texts sort by time: 12 digits, or 15 with milliseconds.
QString Util::compactTimeText(int64_t ms, bool utc, bool withMs)
{
    const struct tm v = toTm(floorDiv(ms, 1000), utc);
    QString s = QString::asprintf("%02d%02d%02d%02d%02d%02d", v.tm_year + 1900 - 2000, v.tm_mon + 1,
                                  v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec);
    if (withMs)
        s += QString::asprintf("%03d", int(ms - floorDiv(ms, 1000) * 1000));
    return s;
}

QString Util::currentCompactTimeText(bool utc, bool withMs) { return compactTimeText(nowMs(), utc, withMs); }

QString Util::currentDateText(bool utc, bool withYear)
{
    const struct tm v = toTm(floorDiv(nowMs(), 1000), utc);
    return withYear ? QString::asprintf("%04d-%02d-%02d", v.tm_year + 1900, v.tm_mon + 1, v.tm_mday)
                    : QString::asprintf("%02d-%02d", v.tm_mon + 1, v.tm_mday);
}

QString Util::currentTimeText(bool utc, bool withSeconds)
{
    const struct tm v = toTm(floorDiv(nowMs(), 1000), utc);
    return withSeconds ? QString::asprintf("%02d:%02d:%02d", v.tm_hour, v.tm_min, v.tm_sec)
                       : QString::asprintf("%02d:%02d", v.tm_hour, v.tm_min);
}

QString Util::monthText(int64_t ms, bool utc)
{
    const struct tm v = toTm(floorDiv(ms, 1000), utc);
    return QString::asprintf("%04d.%02d", v.tm_year + 1900, v.tm_mon + 1);
}

QString Util::localToUtcText(const QString& text) { return convertText(text, Qt::LocalTime, Qt::UTC); }
QString Util::utcToLocalText(const QString& text) { return convertText(text, Qt::UTC, Qt::LocalTime); }

// Units 0, 1 and 2 are seconds, minutes and hours; with another unit the value is taken as
// milliseconds already.
int Util::intervalToMs(int value, int unit)
{
    int64_t factor = 1;
    switch (unit) {
    case 0: factor = 1000; break;
    case 1: factor = 60000; break;
    case 2: factor = 3600000; break;
    default: break;
    }
    // Multiplied in 64 bits and then limited to the int range: 597 hours are 2149200000 ms, which
    // is cut to 2147483647. Negative values become 0.
    const int64_t v = int64_t(value) * factor;
    if (v < 0)
        return 0;
    return v > 2147483647 ? 2147483647 : int(v);
}

// Looks each pixel up in `table`, which needs an entry for every index that occurs in the source.
// Rows are packed without padding in both buffers, and `dst` must hold width * height entries.
void Util::indexedToRgb32(const uint8_t* src, const uint32_t* table, uint32_t* dst, int width, int height)
{
    for (int i = 0; i < height; ++i) {
        const uint8_t* s = src + size_t(i) * size_t(width);
        // Rows are written bottom up: source row 0 lands in the last row of the destination, so
        // the picture is flipped vertically.
        uint32_t* d = dst + size_t(height - 1 - i) * size_t(width);
        for (int x = 0; x < width; ++x)
            d[x] = table[s[x]];
    }
}

// Flips the rows like indexedToRgb32. The first byte of a pixel goes into the lowest bits and the
// top byte is set to opaque: bytes 10, 20, 30 (hex) become 0xFF302010.
void Util::rgb24ToRgb32(const uint8_t* src, uint32_t* dst, int width, int height)
{
    for (int i = 0; i < height; ++i) {
        const uint8_t* s = src + size_t(i) * size_t(width) * 3;
        uint32_t* d = dst + size_t(height - 1 - i) * size_t(width);
        for (int x = 0; x < width; ++x)
            d[x] = 0xFF000000u | uint32_t(s[3 * x]) | uint32_t(s[3 * x + 1]) << 8 | uint32_t(s[3 * x + 2]) << 16;
    }
}

// The largest rectangle with the source's proportions, centred in the destination. An empty source
// gives a null rectangle, which also keeps the divisions below from dividing by zero.
QRect Util::fitRect(int srcW, int srcH, int dstW, int dstH)
{
    if (srcW <= 0 || srcH <= 0)
        return QRect();
    int w, h;
    // Compares the proportions by cross multiplication, in 64 bits and without rounding. For
    // 640x480 in 1920x1080, 921600 is not below 691200, so the height decides: 1440x1080 at x =
    // 240.
    if (int64_t(srcH) * dstW < int64_t(srcW) * dstH) {
        w = dstW;
        // Rounds up, so a very flat source still gets one row; given the test above, the result
        // cannot exceed dstH.
        h = int((int64_t(srcH) * dstW + srcW - 1) / srcW);
    } else {
        h = dstH;
        w = int((int64_t(srcW) * dstH + srcH - 1) / srcH);
    }
    return QRect((dstW - w) / 2, (dstH - h) / 2, w, h);
}

QByteArray Util::jpegBytes(const QImage& image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 100))
        return QByteArray();
    return jpeg;
}

// Widens the rectangle by 3/4 of its width on each side, half its height above and 4/5 below, then
// limits it to the image. For 40x20 at (100, 100) in a 640x480 image the corners are (70, 90) and
// (170, 136), both included.
void Util::cropAround(const QImage& image, const QRect& r, QImage& out)
{
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const int left = clamp(r.left() - r.width() * 3 / 4, image.width() - 1);
    const int right = clamp(r.left() + r.width() + r.width() * 3 / 4, image.width() - 1);
    const int top = clamp(r.top() - r.height() / 2, image.height() - 1);
    const int bottom = clamp(r.top() + r.height() + r.height() * 4 / 5, image.height() - 1);
    out = image.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void Util::fitFontToWidth(QPainter& painter, const QRect& rect)
{
    QFont f = painter.font();
    // Scales from 32 points at a width of 1424, so 712 gives 16; narrow rectangles keep at least 6
    // points.
    f.setPointSize(qMax(6, rect.width() * 32 / 1424));
    painter.setFont(f);
}

// Draws in two layers: the glyph outlines edged in `first` and filled with the gradient, then the
// plain text in `second`, shifted slightly up and left. `y` is the baseline, not the top of the
// text.
void Util::drawOutlinedText(QPainter& painter, const QString& text, int x, int y, Qt::GlobalColor first,
                            Qt::GlobalColor second)
{
    const int w = painter.fontMetrics().horizontalAdvance(text);
    QLinearGradient g(x, y, x + w, y);
    g.setColorAt(0, first);
    g.setColorAt(1, second);
    painter.save();
    QPainterPath path;
    path.addText(x, y, painter.font(), text);
    painter.setPen(QPen(QBrush(first), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(g);
    painter.drawPath(path);
    painter.setPen(second);
    painter.drawText(x - 2, y - 1, text);
    painter.restore();
}

void Util::setRetainSizeWhenHidden(QWidget* widget, bool retain)
{
    if (!widget)
        return;
    // sizePolicy() returns a copy, so the change takes effect only once it is set back.
    QSizePolicy sp = widget->sizePolicy();
    sp.setRetainSizeWhenHidden(retain);
    widget->setSizePolicy(sp);
}

int Util::messageBox(int timeoutMs, const QString& title, const QString& text, QMessageBox::Icon icon,
                     QMessageBox::StandardButtons buttons, QWidget* parent, const QString& okText)
{
    QMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    const struct { QMessageBox::StandardButton b; const char* t; } names[] = {
        {QMessageBox::Ok, QT_TR_NOOP("OK")}, {QMessageBox::Cancel, QT_TR_NOOP("Cancel")},
        {QMessageBox::Yes, QT_TR_NOOP("Yes")}, {QMessageBox::No, QT_TR_NOOP("No")}};
    for (const auto& n : names)
        if (QAbstractButton* b = box.button(n.b))
            b->setText(tr(n.t));
    // Comes after the loop, which would otherwise put the translated label back over okText.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok); ok && !okText.isEmpty())
        ok->setText(okText);
    // Closed by the timer: a value no standard button has.
    constexpr int kTimedOut = -1;
    // A question waits for its answer, whatever its caller asked: only a notice (one button, or none) closes
    // itself.
    const bool question = std::bitset<32>(uint(buttons)).count() > 1;
    const int closesAfterMs = timeoutMs > 0 && !question ? timeoutMs : 0;
    box.setProperty(kClosesAfterMs, closesAfterMs);
    // The box is the timer's context object: if it is closed and destroyed first, the call never
    // fires on a dead reference.
    if (closesAfterMs > 0)
        QTimer::singleShot(closesAfterMs, &box, [&box] {
            // A click meant for the box that vanishes is not the window's beneath.
            LateClickGuard::arm(&box);
            box.done(kTimedOut);
        });
    const int r = box.exec();
    if (r == kTimedOut)
        return kTimedOut;
    // Where no button was clicked, the plain result of exec() is returned.
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? int(box.standardButton(clicked)) : r;
}

// An empty result may mean a cancel or an accepted empty text; only `accepted` tells them apart.
QString Util::inputText(const QString& title, const QString& label, const QString& initial, QWidget* parent,
                        bool* accepted)
{
    QInputDialog dlg(parent, Qt::Dialog | Qt::WindowCloseButtonHint);
    dlg.setWindowTitle(title);
    dlg.setLabelText(label);
    dlg.setTextValue(initial);
    dlg.setOkButtonText(tr("OK"));
    dlg.setCancelButtonText(tr("Cancel"));
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (accepted)
        *accepted = ok;
    return ok ? dlg.textValue() : QString();
}

QString Util::historyViewerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Emberview/Emberview");
}

void Util::openHistoryData(int view, int number, int language)
{
    auto& p = historyProcess();
    if (!p)
        p = std::make_shared<QProcess>();
    // One viewer at a time: while it is starting or running, a further call does nothing and its
    // arguments are dropped.
    if (p->state() != QProcess::NotRunning)
        return;
    p->start(historyViewerPath(),
             {QStringLiteral("0"), QStringLiteral("Storage/Data/data.db"), QString::number(view),
              QString::number(number), QString::number(language)},
             QIODevice::ReadWrite);
}

// close() kills the viewer. The process object stays in its slot, so openHistoryData can start it
// again.
void Util::closeHistoryData()
{
    if (auto& p = historyProcess())
        p->close();
}

int Util::systemLanguage()
{
    return SystemLocale::language();
}

QByteArray Util::toGbkLocal8Bit(const QString& text)
{
    // The codec belongs to Qt and is not deleted here. Where Qt has none for GBK, the plain local
    // encoding is returned.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    if (!gbk)
        return text.toLocal8Bit();
    return gbk->toUnicode(text.toLocal8Bit()).toLocal8Bit();
}
