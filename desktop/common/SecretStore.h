#pragma once
// Passwords the program must present again (camera, cloud, SMS) are kept at rest encrypted with
// AES-256-GCM under a random per-installation key in a file of mode 0600.
// Protected text: "enc1:" + Base64(12-byte nonce | ciphertext | 16-byte tag). Other values are
// taken as the clear form of earlier versions.
#include <QString>

namespace SecretStore {

// Key file used from now on (default Storage/Local/secret.key). It is created on the first protect while no
// protected value has been met. Once one has, a missing or damaged key file is a lost key, which the user
// may yet restore: it is never replaced. Values protected after that use a further key in a file of its
// own beside it ("<key file>.2", ".3", ...), so that they are kept across starts, and restoring the lost
// key brings the older values back as well. Every key file is tried when a value is read.
void setKeyFile(const QString& path);
QString keyFile();

bool isProtected(const QString& value);
// Empty stays empty; on a key or cipher failure the empty text (never the clear value).
QString protect(const QString& clear);
// Clear values of earlier versions come back unchanged; a protected value that does not
// decrypt gives the empty text.
QString unprotect(const QString& stored);
// As unprotect, but false (and `clear` emptied) when a protected value does not decrypt.
bool tryUnprotect(const QString& stored, QString& clear);

// A stored value as the program reads it for use: the clear value; one that does not decrypt reads as empty
// and is kept in `undecrypted`, to be written back as it was (restoring the key then restores it).
QString readKept(const QString& stored, QString& undecrypted);
// What to store for `clear`: its protected form, or while it is empty the value kept at reading. False, and
// `stored` that kept value, when `clear` could not be protected.
bool writeKept(const QString& clear, const QString& undecrypted, QString& stored);

} // namespace SecretStore
