#pragma once
// Shared utility functions of the desktop program (static, reentrant unless noted).
#include <QJsonDocument>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class QImage;
class QPainter;
class QWidget;
struct CameraFixPara;

class Util : public QObject {
    Q_OBJECT
public:
    // Temperatures in milli-degrees Celsius, shown in the unit of the settings record.
    static int toDisplayTemperature(int t);
    static int fromDisplayTemperature(int t);
    // A temperature difference with one decimal and the unit's sign: 1000 is "1.0℃", or "1.8℉".
    static QString spanText(int milli);

    static bool loadJsonFile(const QString& path, QJsonDocument& doc, QString& error);
    static QString joinPath(const QStringList& parts);
    static QString absolutePath(const QString& path);

    static QString ipToString(const uint8_t bytes[4]);
    static QString ipToString(uint32_t ip);
    // 0 unless exactly four decimal parts of 0..255 (a part that is not a number reads 0).
    static uint32_t ipFromString(const QString& text);
    static QByteArray hexToBytes(const QString& text, QChar separator);
    // The first IPv4 address of the host the text names (schemes removed), empty when the lookup gives none.
    // It waits for the lookup: never on the GUI thread.
    static QString resolveHost(const QString& address);

    static QByteArray fixParaToJson(const CameraFixPara* para);

    static int64_t nowMs();
    static QString timeText(int64_t seconds);
    static QString dateTimeText(int64_t ms, bool utc, bool withMs);
    static QString currentDateTimeText(bool utc, bool withMs);
    static QString compactTimeText(int64_t ms, bool utc, bool withMs);
    static QString currentCompactTimeText(bool utc, bool withMs);
    static QString currentDateText(bool utc, bool withYear);
    static QString currentTimeText(bool utc, bool withSeconds);
    static QString monthText(int64_t ms, bool utc);
    static QString localToUtcText(const QString& text);
    static QString utcToLocalText(const QString& text);

    static int intervalToMs(int value, int unit);

    static void indexedToRgb32(const uint8_t* src, const uint32_t* table, uint32_t* dst, int width, int height);
    static void rgb24ToRgb32(const uint8_t* src, uint32_t* dst, int width, int height);
    static QRect fitRect(int srcW, int srcH, int dstW, int dstH);
    static void cropAround(const QImage& image, const QRect& rect, QImage& out);
    static QByteArray jpegBytes(const QImage& image);  // at quality 100; empty when it cannot be encoded

    static void fitFontToWidth(QPainter& painter, const QRect& rect);
    static void drawOutlinedText(QPainter& painter, const QString& text, int x, int y,
                                 Qt::GlobalColor first, Qt::GlobalColor second);
    static void setRetainSizeWhenHidden(QWidget* widget, bool retain);

    // GUI thread only. A time-out above 0 rejects a notice (a box of one button or none); the result then
    // matches no button, and clicks that arrive just after it where it was are dropped (LateClickGuard). A
    // question (two buttons or more) waits for its answer whatever the time-out. Boxes that explain more than a
    // few words stay until closed (time-out 0). The box carries the time-out it closes after as the property
    // kClosesAfterMs (0: none).
    static constexpr const char* kClosesAfterMs = "closesAfterMs";
    static constexpr int kUntilClosed = 0;
    // okText, when given, names the OK button in place of its translation (a notice in another language).
    static int messageBox(int timeoutMs, const QString& title, const QString& text,
                          QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                          QWidget* parent = nullptr, const QString& okText = QString());
    static QString inputText(const QString& title, const QString& label, const QString& initial,
                             QWidget* parent = nullptr, bool* accepted = nullptr);

    // The history viewer beside the program (never looked up in the working folder).
    static QString historyViewerPath();
    static void openHistoryData(int view, int number, int language);
    static void closeHistoryData();

    static int systemLanguage();
    static QByteArray toGbkLocal8Bit(const QString& text);
};
