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
    pending().append({kind, detail});
}

QList<Notice> take()
{
    QList<Notice> out;
    out.swap(pending());
    return out;
}

} // namespace StartupNotices
