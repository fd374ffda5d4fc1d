/*
 * Extracts a file name from a download's header, decides whether it may be used, and writes the
 * body under it or a numbered variant. Both the header reader and the writer go through
 * isAcceptable, so save does not depend on where its name came from. Numbering and the test for a
 * taken name work together in save's loop, which tries names in turn until a write succeeds, fails
 * for another reason or the copies run out.
 */
#include "CloudFileName.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace CloudFileName {
namespace {

constexpr int kMaxCopies = 1000;

// The process's file creation mask, read without changing it (umask() would, for every thread at once).
unsigned creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The kernel prints the mask in octal, so "0022" must be read in base 8.
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
        }
    }
    return 022;
}

// A name, a dangling link included, is taken when anything stands under it.
bool taken(const QString& path)
{
    // exists() follows a link and is false when its target is missing, hence the separate link
    // test.
    const QFileInfo f(path);
    return f.exists() || f.isSymLink();
}

// "stem-n.suffix", the stem shortened (by whole characters) until the name fits in 255 UTF-8 bytes.
QString numbered(const QString& name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? name.left(dot) : name;
    // "a.ddt" with n = 2 becomes "a-2.ddt". For a 255-byte ASCII name the stem falls from 251 to
    // 249 characters to make room for the 6-byte tail.
    const QString tail = QStringLiteral("-%1").arg(n) + (dot > 0 ? name.mid(dot) : QString());
    while (!stem.isEmpty() && (stem + tail).toUtf8().size() > 255) {
        stem.chop(1);
        // Removing the low half of a surrogate pair leaves a lone high half, which is not a valid
        // character, so it goes too.
        if (!stem.isEmpty() && QChar(stem.back()).isHighSurrogate())
            stem.chop(1);
    }
    return stem + tail;
}

} // namespace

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
        // For filename*=UTF-8''a%20b.ddt; size=1 the value is cut at the semicolon, decoded to
        // UTF-8''a b.ddt and reduced below to "a b.ddt".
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
                // A quote that is never closed gives an empty name, which is refused at the end.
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
    // Checked after decoding, so a separator written as %2F is seen as the slash it becomes.
    return isAcceptable(raw) ? raw : QString();
}

bool save(const QString& dir, const QString& name, const QByteArray& body, QString* error, QString* savedName)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isAcceptable(name))
        return failed(QStringLiteral("refused file name"));
    // With a mask of 022 this gives 0644, the mode an ordinarily created file would get.
    const unsigned mode = 0666 & ~creationMask();
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString candidate = n == 1 ? name : numbered(name, n);
        // Numbering changes the name, so the result has to pass the same rules again.
        if (!isAcceptable(candidate))
            break;
        const QString path = QDir(dir).filePath(candidate);
        if (taken(path))
            continue;
        QString why;
        if (FileHelpers::writeNew(path, body, mode, &why)) {
            if (savedName)
                *savedName = candidate;
            return true;
        }
        // Another writer may have taken the name meanwhile; anything else is a failure of the disk.
        if (!taken(path))
            return failed(why);
    }
    return failed(QStringLiteral("no free name"));
}

} // namespace CloudFileName
