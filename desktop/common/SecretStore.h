#pragma once
// Passwords the program must present again (camera, cloud, SMS) are kept at rest encrypted with
// AES-256-GCM under a random per-installation key in a file of mode 0600.
// Protected text: "enc1:" + Base64(12-byte nonce | ciphertext | 16-byte tag). Other values are
// taken as the clear form of earlier versions.
#include <QString>

namespace SecretStore {

// Key file used from now on (default Storage/Local/secret.key); created on first protect.
void setKeyFile(const QString& path);
QString keyFile();

bool isProtected(const QString& value);
// Empty stays empty; on a key or cipher failure the empty text (never the clear value).
QString protect(const QString& clear);
// Clear values of earlier versions come back unchanged; a protected value that does not
// decrypt gives the empty text.
QString unprotect(const QString& stored);

} // namespace SecretStore
