#include "UserRanks.h"

#include <QCoreApplication>

const QList<QPair<int, QString>>& UserRanks::names()
{
    static const QList<QPair<int, QString>> list = {
        {20, QStringLiteral("Common User")}, {10, QStringLiteral("Senior User")}, {0, QStringLiteral("Super User")}};
    return list;
}

QString UserRanks::displayName(int rank)
{
    for (const auto& r : names())
        if (r.first == rank)
            return QCoreApplication::translate("UserRanks", r.second.toUtf8().constData());
    return QString();
}
