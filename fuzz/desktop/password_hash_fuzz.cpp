// A stored password as the users table hands it back: the column's text into its stored form, the forms'
// checks, and an entered password compared with it.
#include "password_hash.h"

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString column = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString stored = PasswordHash::fromColumn(column);
    const bool hash = PasswordHash::isHash(stored);
    if (PasswordHash::isCurrent(stored)) check(hash);
    // The column's text of a stored value reads back as that value.
    check(PasswordHash::fromColumn(PasswordHash::toColumn(stored)) == stored);
    PasswordHash::verify(QStringLiteral("entered1"), stored);
    // A clear stored value matches itself only.
    if (!hash && !stored.isEmpty()) check(PasswordHash::verify(stored, stored));
    return 0;
}
