#pragma once
// Stored form of user passwords: "pbkdf2_sha256$<rounds>$<salt, Base64>$<key, Base64>", PBKDF2-HMAC-SHA256
// with a 16-byte random salt and a 32-byte key. Typed passwords are word characters only, so a clear
// password can never look like this form.

#include <QString>

namespace PasswordHash {

// Hash of a clear password with a fresh salt; empty when the random source or the hash fails.
QString make(const QString& password, int iterations);
QString make(const QString& password);  // rounds from DbSettings

// Whether a stored value is in the hash form above (well formed, not just the prefix).
bool isHash(const QString& stored);

// Compares an entered password with a stored value in constant time: against the hash when the value is
// one, else as clear text (rows of earlier versions).
bool verify(const QString& entered, const QString& stored);

}  // namespace PasswordHash
