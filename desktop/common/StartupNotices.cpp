/*
 * Keeps one process-wide list of notices: both add forms append to it, and take swaps it for an
 * empty one.
 */
#include "StartupNotices.h"

namespace StartupNotices {
namespace {
QList<Notice>& pending()
{
    static QList<Notice> list;
    return list;
}
} // namespace

void add(Kind kind, const QString& detail)
{
    pending().append({kind, detail, -1, {}});
}

void add(const Notice& notice)
{
    pending().append(notice);
}

QList<Notice> take()
{
    QList<Notice> out;
    out.swap(pending());
    return out;
}

} // namespace StartupNotices
