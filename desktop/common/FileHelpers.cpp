#include "FileHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace FileHelpers {

bool loadJsonFile(const QString& path, QJsonDocument& doc, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Fail to load config file.");
        return false;
    }
    const QByteArray data = f.readAll();
    f.close();
    QJsonParseError pe;
    doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("Fail to parse config file (%1).").arg(int(pe.error));
        return false;
    }
    return true;
}

QString joinPath(const QStringList& parts)
{
    return parts.join(QLatin1Char('/'));
}

QString absolutePath(const QString& path)
{
    QDir dir(path);
    if (dir.makeAbsolute())
        return dir.path();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
}

QString keepDamaged(const QString& path)
{
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = base;
    for (int n = 2; QFile::exists(kept) && n < 100; ++n)
        kept = base + QStringLiteral("-%1").arg(n);
    if (QFile::exists(kept))
        return QString();
    if (QFile::copy(path, kept) || QFile::rename(path, kept))
        return kept;
    return QString();
}

} // namespace FileHelpers

int SystemLocale::language()
{
    return QLocale::system().language() == QLocale::Chinese ? 0 : 1;
}

namespace JsonValue {
int toInt(const QJsonValue& v, int def)
{
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < -2147483648.0 || d > 2147483647.0)
        return def;
    return int(d);
}

bool toBool(const QJsonValue& v, bool def)
{
    return v.isBool() ? v.toBool() : def;
}

QString toText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}
} // namespace JsonValue
