// A stored password as the users table hands it back: the column's text into its stored form, the forms'
// checks, and an entered password compared with it.
#include "password_hash.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}

bool cheap(const QString& stored)
{
    if (stored.startsWith(QLatin1Char('$')))
        return QByteArray::fromBase64(stored.mid(1).toLatin1()).startsWith('\x02');
    const QStringList parts = stored.split(QLatin1Char('$'));
    return parts.size() > 1 && parts[1].toInt() <= 2000;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString column = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString stored = PasswordHash::fromColumn(column);
    const bool hash = PasswordHash::isHash(stored);
    if (PasswordHash::isCurrent(stored)) check(hash);
    // The column's text of a value that can be stored (a hash, or a clear password of earlier versions, which
    // were typed as word characters) reads back as that value.
    static const QRegularExpression typed(QStringLiteral("^\\w{1,32}$"));
    if (hash || typed.match(stored).hasMatch())
        check(PasswordHash::fromColumn(PasswordHash::toColumn(stored)) == stored);
    // A check costs the stored round count (600,000 for current hashes, up to ten million for earlier ones):
    // only the light forms are checked, or the run measures the key derivation.
    if (!hash || cheap(stored)) PasswordHash::verify(QStringLiteral("entered1"), stored);
    // A clear stored value matches itself only.
    if (!hash && !stored.isEmpty()) check(PasswordHash::verify(stored, stored));
    return 0;
}
