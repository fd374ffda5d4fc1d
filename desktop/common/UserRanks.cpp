/*
 * Keeps the rank names as untranslated keys in one static list. displayName scans that list and
 * translates at the moment of the call, so a translator installed later still takes effect.
 */
#include "UserRanks.h"

#include <QCoreApplication>

const QList<QPair<int, QString>>& UserRanks::names()
{
    static const QList<QPair<int, QString>> list = {
        {20, QStringLiteral(QT_TRANSLATE_NOOP("UserRanks", "Common User"))},
        {10, QStringLiteral(QT_TRANSLATE_NOOP("UserRanks", "Senior User"))},
        {0, QStringLiteral(QT_TRANSLATE_NOOP("UserRanks", "Super User"))}};
    return list;
}

QString UserRanks::displayName(int rank)
{
    for (const auto& r : names())
        if (r.first == rank)
            return QCoreApplication::translate("UserRanks", r.second.toUtf8().constData());
    return QString();
}
