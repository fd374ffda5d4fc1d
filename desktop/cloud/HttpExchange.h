#pragma once
// HttpExchange: one request to the cloud platform and its response, on one connection of its own (plain or
// TLS), read as the bytes arrive. It lives on the cloud thread (CloudLink) and ends in one of three ways:
// a response (whatever its status), a failure with the error code a QNetworkReply would give, or abandoned
// by its client without a word.
//
// Bounds, each of which ends the exchange and logs why (at error level, naming the URL):
// - the header block (interim responses and chunked trailers included) to kHeaderLimit bytes, from the byte
//   that passes it;
// - the body to the request's cap, from the announced length or the byte that passes it;
// - the bytes all exchanges hold together (header blocks and bodies) to CloudSession's reply budget;
// - time: until the header block is complete, the transfer time-out from the start; afterwards the transfer
//   time-out of silence; besides, either a total time or, for a file download, a floor rate after a grace
//   time.
// A refused certificate logs its reason (names, issuer, validity) once per change of reason.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include "HttpWire.h"

#include <functional>
#include <memory>

class QSslSocket;
class QTimer;
class QElapsedTimer;

struct CloudRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // PEM file of the certificate authorities trusted for the platform (empty: the system's). Given, it takes
    // the place of the system's, as Qt does once a configuration's authorities are set.
    QString caFile;
    int transferMs = 30000;
    // 0: no total time (a download: the floor rate applies instead).
    int totalMs = 60000;
    qint64 bodyLimit = 64ll * 1024 * 1024;
    qint64 floorRate = 4096;
    int floorGraceMs = 30000;
};

struct CloudReply {
    // A QNetworkReply::NetworkError value; a status of 400 and above gives the code Qt's client gives.
    int error = 0;
    // 0 when no status line was read.
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // The URL as it may be logged (no user information).
    QByteArray logUrl;
};

class HttpExchange : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHeaderLimit = 64 * 1024;

    // `done` runs once, on this object's thread, unless the exchange is abandoned or destroyed first.
    HttpExchange(CloudRequest request, std::function<void(CloudReply&)> done, QObject* parent = nullptr);
    ~HttpExchange() override;

    void start();
    // Ends the exchange without calling `done`.
    void abandon();

    // The error code Qt's client gives a response of this status (0 below 400).
    static int errorForStatus(int status);

private:
    void onConnected();
    void onReadyRead();
    void onClosed();
    void onSocketError();
    void onTimeout();
    void onFloorCheck();
    // Ends the exchange: `done` gets the response when `error` is 0, else only the error.
    void finish(int error);
    void noteHeld();
    void logFailure(const char* format, long long value);

    CloudRequest m_request;
    std::function<void(CloudReply&)> m_done;
    QSslSocket* m_socket = nullptr;
    QTimer* m_phase = nullptr;      // transfer time-out: to the end of the head, then of silence
    QTimer* m_deadline = nullptr;   // the total time, when there is one
    QTimer* m_floor = nullptr;      // the floor rate's check, for downloads
    std::unique_ptr<QElapsedTimer> m_sinceHead;
    HttpResponseReader m_reader;
    QList<QSslError> m_sslErrors;
    QByteArray m_logUrl;
    qint64 m_held = 0;
    bool m_ended = false;
};
