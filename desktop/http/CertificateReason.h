#pragma once
// Why a platform's certificate was refused, in words fit for one log line: the names the certificate gives
// and the one asked for, an issuer that is not trusted, the dates outside which it is not valid. Errors
// that say the same thing about one certificate are told once.
#include <QList>
#include <QSslError>
#include <QString>

namespace CertificateReason {

// Empty when the list holds no error.
QString describe(const QList<QSslError>& errors, const QString& askedHost);

// A refusal is told once, and again only when its note (peer and reason) changes or a peer was accepted in
// between: a client that polls would otherwise repeat it every few seconds. True when `note` is to be told.
bool isNews(const QString& note);
void peerAccepted();

} // namespace CertificateReason
