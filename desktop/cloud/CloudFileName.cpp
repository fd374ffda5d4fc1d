#include "CloudFileName.h"

#include "FileHelpers.h"

#include <QDir>
#include <QUrl>

namespace CloudFileName {

bool isAcceptable(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    if (name.toUtf8().size() > 255)
        return false;
    const QString lower = name.toLower();
    if (!(lower.endsWith(QLatin1String(".ddt")) || lower.endsWith(QLatin1String(".mdt"))
          || lower.endsWith(QLatin1String(".jpg"))))
        return false;
    // The suffix alone is no name.
    return name.size() > 4;
}

QString fromContentDisposition(const QByteArray& header)
{
    QString raw;
    const int star = header.indexOf("filename*=");
    if (star >= 0) {
        QByteArray v = header.mid(star + 10);
        const int semi = v.indexOf(';');
        if (semi >= 0)
            v.truncate(semi);
        raw = QString::fromUtf8(QByteArray::fromPercentEncoding(v.trimmed()));
    } else {
        const int plain = header.indexOf("filename=");
        if (plain >= 0) {
            QByteArray v = header.mid(plain + 9).trimmed();
            if (v.startsWith('"')) {
                const int end = v.indexOf('"', 1);
                v = end > 0 ? v.mid(1, end - 1) : QByteArray();
            } else {
                const int semi = v.indexOf(';');
                if (semi >= 0)
                    v.truncate(semi);
            }
            raw = QString::fromUtf8(QByteArray::fromPercentEncoding(v.trimmed()));
        } else {
            raw = QString::fromUtf8(QByteArray::fromPercentEncoding(header));
        }
    }
    // A charset and language prefix (UTF-8'') ends at the last apostrophe.
    const int apos = raw.lastIndexOf(QLatin1Char('\''));
    if (apos >= 0)
        raw = raw.mid(apos + 1);
    raw = raw.trimmed();
    return isAcceptable(raw) ? raw : QString();
}

bool save(const QString& dir, const QString& name, const QByteArray& body, QString* error)
{
    if (!isAcceptable(name)) {
        if (error)
            *error = QStringLiteral("refused file name");
        return false;
    }
    return FileHelpers::writeWhole(QDir(dir).filePath(name), body, error);
}

} // namespace CloudFileName
