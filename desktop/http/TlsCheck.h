#pragma once
// What libcurl does not tell of a TLS connection, read from OpenSSL while the connection runs: the certificate
// errors of its handshake, with the certificates (so a refusal can say why), and whether the peer ended the
// connection with a close notice (so a body that runs to the close is known to be whole).
//
// curl makes an OpenSSL context per connection; the notes live with that context and with whoever holds them,
// so they outlive the connection.
#include <QList>
#include <QSslCertificate>
#include <QSslError>

#include <memory>

struct TlsNotes {
    // The error that ended verification, with its certificate (empty when the chain was trusted).
    QList<QSslError> errors;
    // The peer's own certificate, once its handshake has shown it.
    QSslCertificate peer;
    bool closeNotify = false;
};

namespace TlsCheck {

// For curl's SSL context callback: watches the connection of `sslContext` (an SSL_CTX) and returns its notes.
std::shared_ptr<TlsNotes> watch(void* sslContext);
// The notes of the TLS connection that `easy` (a CURL handle) uses now; null on plain HTTP, or when the
// connection was not watched.
std::shared_ptr<TlsNotes> of(void* easy);

} // namespace TlsCheck
