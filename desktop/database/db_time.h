#pragma once
// The fixed-width time texts the tables hold. Ranges are compared as text by SQLite, which orders them
// correctly only because every writer uses exactly these forms.

#include <QString>
#include <cstdint>

namespace DbTime {

// "yyyy-MM-dd HH:mm:ss" of a moment (ms since 1970), in UTC or local time, with ".zzz" when asked.
QString dateTimeText(int64_t msSinceEpoch, bool utc, bool withMilliseconds);
QString currentDateTimeText(bool utc, bool withMilliseconds);

// "yyyy-MM-dd HH:mm:ss" local <-> UTC. A text that is not in that form comes back empty.
QString localToUtcText(const QString& local);
QString utcToLocalText(const QString& utc);

}  // namespace DbTime
