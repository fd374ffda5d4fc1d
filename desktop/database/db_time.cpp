/*
 * Formats moments and converts texts between local time and UTC through QDateTime.
 */
#include "db_time.h"

#include <QDateTime>
#include <QTimeZone>

namespace DbTime {

namespace {
const QString kSecondsForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kMillisecondsForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
}  // namespace

QString dateTimeText(int64_t msSinceEpoch, bool utc, bool withMilliseconds) {
    QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, utc ? Qt::UTC : Qt::LocalTime);
    return t.toString(withMilliseconds ? kMillisecondsForm : kSecondsForm);
}

QString currentDateTimeText(bool utc, bool withMilliseconds) {
    return dateTimeText(QDateTime::currentMSecsSinceEpoch(), utc, withMilliseconds);
}

QString localToUtcText(const QString& local) {
    QDateTime t = QDateTime::fromString(local, kSecondsForm);
    // The whole text must match, so one with milliseconds is refused too.
    if (!t.isValid()) return QString();
    t.setTimeSpec(Qt::LocalTime);
    return t.toUTC().toString(kSecondsForm);
}

QString utcToLocalText(const QString& utc) {
    QDateTime t = QDateTime::fromString(utc, kSecondsForm);
    if (!t.isValid()) return QString();
    // Relabels the parsed digits without shifting them. fromString assumes local time, so without
    // this toLocalTime would return the text unchanged.
    t.setTimeSpec(Qt::UTC);
    return t.toLocalTime().toString(kSecondsForm);
}

}  // namespace DbTime
