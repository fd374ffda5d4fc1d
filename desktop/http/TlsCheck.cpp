/*
 * Records what OpenSSL sees of a connection without changing its decisions. watch() hangs a shared
 * TlsNotes on the SSL context and installs two callbacks; during the handshake onVerify fills in
 * certificates and errors, and onInfo later marks the peer's close notice. Both find the notes
 * through the context of the SSL object, and of() takes the same path from a curl handle.
 */
#include "TlsCheck.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

using Notes = std::shared_ptr<TlsNotes>;

// OpenSSL calls this as a context is freed. It deletes the context's shared pointer, not the
// notes, which live on with other holders; a context without notes brings null, which delete
// accepts.
void freeNotes(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<Notes*>(ptr);
}

// One slot number serves the whole process; the static registers it on first use, once even with
// several threads.
int notesIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeNotes);
    return index;
}

TlsNotes* notesOf(const SSL* ssl)
{
    auto* held = ssl ? static_cast<Notes*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), notesIndex())) : nullptr;
    return held ? held->get() : nullptr;
}

QSslCertificate toQt(X509* cert)
{
    if (!cert)
        return QSslCertificate();
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself. QByteArray copies it, so it is freed
    // here with OpenSSL's own function.
    const int n = i2d_X509(cert, &der);
    if (n <= 0)
        return QSslCertificate();
    QSslCertificate out(QByteArray(reinterpret_cast<const char*>(der), n), QSsl::Der);
    OPENSSL_free(der);
    return out;
}

// A code without a counterpart becomes UnspecifiedError, so the failure is still listed.
QSslError::SslError toQt(int error)
{
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_CERT_UNTRUSTED: return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_HAS_EXPIRED: return QSslError::CertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_REVOKED: return QSslError::CertificateRevoked;
    case X509_V_ERR_CERT_REJECTED: return QSslError::CertificateRejected;
    case X509_V_ERR_INVALID_CA: return QSslError::InvalidCaCertificate;
    case X509_V_ERR_INVALID_PURPOSE: return QSslError::InvalidPurpose;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return QSslError::PathLengthExceeded;
    case X509_V_ERR_HOSTNAME_MISMATCH: return QSslError::HostNameMismatch;
    default: return QSslError::UnspecifiedError;
    }
}

// Sees every step of verification and changes none: what OpenSSL decided stands.
int onVerify(int ok, X509_STORE_CTX* store)
{
    const auto* ssl =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (TlsNotes* notes = notesOf(ssl)) {
        X509* cert = X509_STORE_CTX_get_current_cert(store);
        // Depth 0 is the peer's own certificate; greater depths are its issuers.
        if (X509_STORE_CTX_get_error_depth(store) == 0)
            notes->peer = toQt(cert);
        if (!ok)
            notes->errors.append(QSslError(toQt(X509_STORE_CTX_get_error(store)), toQt(cert)));
    }
    return ok;
}

// SSL_CB_READ_ALERT is more than one bit, so the masked value is compared whole: a test for
// nonzero would let written alerts through. The low byte of value is the alert's description, the
// high one its level.
void onInfo(const SSL* ssl, int where, int value)
{
    // Only an alert the peer sent: curl sends one of its own as it closes.
    if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value & 0xff) == SSL_AD_CLOSE_NOTIFY) {
        if (TlsNotes* notes = notesOf(ssl))
            notes->closeNotify = true;
    }
}

} // namespace

namespace TlsCheck {

std::shared_ptr<TlsNotes> watch(void* sslContext)
{
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto notes = std::make_shared<TlsNotes>();
    // The context owns this heap copy through freeNotes; the caller gets a second share of the
    // same notes.
    if (SSL_CTX_set_ex_data(ctx, notesIndex(), new Notes(notes)) != 1)
        return nullptr;
    // The mode is passed back as it was, so whether the peer is verified stays curl's choice.
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), onVerify);
    SSL_CTX_set_info_callback(ctx, onInfo);
    return notes;
}

std::shared_ptr<TlsNotes> of(void* easy)
{
    curl_tlssessioninfo* info = nullptr;
    // The internals are an SSL object only with the OpenSSL backend; for another one the cast
    // below would be wrong.
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return nullptr;
    const auto* ssl = static_cast<const SSL*>(info->internals);
    auto* held = static_cast<Notes*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), notesIndex()));
    // Returns a share of its own, so the caller may keep the notes after the connection is gone.
    return held ? *held : nullptr;
}

} // namespace TlsCheck
