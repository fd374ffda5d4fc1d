#pragma once
// Passwords the program must present again (camera, cloud, SMS) are kept at rest encrypted with
// AES-256-GCM under a random per-installation key in a file of mode 0600.
// Protected text: "enc1:" + Base64(12-byte nonce | ciphertext | 16-byte tag). Other values are
// taken as the clear form of earlier versions.
#include <QString>

namespace SecretStore {

// Key file used from now on (default Storage/Local/secret.key). It is created on the first protect, but
// only while no protected value has been met: a missing key then means a lost one, and a new key would
// leave the stored values undecryptable for good once the old key is restored.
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

} // namespace SecretStore
