#pragma once
// What a user of the HTTP client hands over and gets back: one request with its bounds, one reply.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header named `name` (any letter case), or a null array.
QByteArray httpHeader(const HttpHeaders& headers, const QByteArray& name);

struct HttpRequest {
    QByteArray method = "GET"; // GET or POST
    QUrl url;                  // http or https only
    HttpHeaders headers;
    QByteArray body;
    // What the log lines name; empty: the URL without user information. A URL that carries a secret is never
    // logged when this is given.
    QByteArray logName;
    // PEM file of certificate authorities trusted besides the system's (empty: the system's only).
    QString caFile;
    // Until the reply's header block is complete, the time from the start (and to connect); afterwards the
    // longest silence.
    int transferMs = 30000;
    // The whole exchange; 0: none, and the floor rate applies instead (a file on a slow link).
    int totalMs = 60000;
    // Once past the grace time, a reply that keeps below this many bytes a second is ended.
    qint64 floorRate = 4096;
    int floorGraceMs = 30000;
    // The decoded body; a larger one ends the exchange.
    qint64 bodyLimit = 64ll * 1024 * 1024;
    // False: the body is read and dropped (a reply nobody reads costs no memory).
    bool keepBody = true;
    // Bytes that all replies in progress may hold together (header blocks and decoded bodies), and what they
    // hold now; none when null. The reply's bytes count until its reader has returned.
    std::atomic<qint64>* budget = nullptr;
    std::atomic<qint64>* budgetHeld = nullptr;
};

struct HttpReply {
    // A QNetworkReply::NetworkError value; a status of 400 and above gives the code Qt's client gives.
    int error = 0;
    // 0 when no status line was read.
    int status = 0;
    // The final response's headers (not those of interim responses, nor trailers).
    HttpHeaders headers;
    QByteArray body;
    QByteArray logUrl; // as the request's log lines name it
    // A failure the user can be told in words (a proxy's, a redirect, a body cut inside its coding), in the
    // program's language; empty for a reply that came, and for failures that say no more than their code.
    QString reason;
};

// Why an exchange failed, for the log: the reply's reason when it gives one, else what its code means.
QByteArray httpFailureWords(const HttpReply& reply);
