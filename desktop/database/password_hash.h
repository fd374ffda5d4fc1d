#pragma once
// Stored form of user passwords, PBKDF2-HMAC-SHA256 with a 16-byte random salt:
// - current: "$" + Base64(version byte | salt | 31-byte key), 64 Base64 characters, which the password
//   column holds as they are (it is declared VARCHAR(64)); the version byte fixes the round count;
// - earlier: "pbkdf2_sha256$<rounds>$<salt, Base64>$<key, Base64>" (32-byte key), and before that the
//   clear text; the column holds these as the Base64 text of their UTF-8 bytes.
// Typed passwords are word characters only, so a clear password never looks like a hash form.

#include <QString>

namespace PasswordHash {

// Hash of a clear password with a fresh salt in the current form, with the version of the smallest round
// count not below `iterations`; empty when there is none, or when the random source or the hash fails.
QString make(const QString& password, int iterations);
QString make(const QString& password);  // rounds from DbSettings

// Whether a stored value is in one of the hash forms above (well formed, not just the prefix).
bool isHash(const QString& stored);
// Whether it is in the current form; any other value is rewritten after the next successful check.
bool isCurrent(const QString& stored);

// Compares an entered password with a stored value in constant time: against the hash when the value is
// one, else as clear text (rows of earlier versions).
bool verify(const QString& entered, const QString& stored);

// verify(), and for an entry that matches a value not in the current form the current form to store instead
// (empty otherwise, or when it cannot be made). Both are slow by design: never on the GUI thread.
struct Checked {
    bool matches = false;
    QString upgraded;
};
Checked check(const QString& entered, const QString& stored);

// The password column's text of a stored value, and back.
QString toColumn(const QString& stored);
QString fromColumn(const QString& column);

}  // namespace PasswordHash
