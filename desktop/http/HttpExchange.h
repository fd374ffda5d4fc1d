#pragma once
// HttpExchange: one exchange of an HttpClient, on a curl easy handle of its own. It sets the handle up from its
// request, keeps the request's bounds while the reply comes, and makes the reply at the end. Only its client
// makes, runs and ends it, on the client's thread.
//
// Bounds, each of which ends the exchange and logs why (at error level, naming the request's log name); the
// reply's own (its header block, body and codings) are kept by its HttpReplyReader:
// - the header block to kHeaderLimit bytes: every line the header callback gets counts, interim responses
//   and chunked trailers included;
// - the decoded body to the request's cap (an announced length past it is refused before the body), a body
//   that is dropped as one that is kept;
// - the bytes all exchanges of a budget hold together (header blocks and decoded bodies);
// - time: until the header block is complete, the transfer time-out from the start (and to connect) - a
//   name still being looked up when it passes is left to finish on its own, never waited for; afterwards
//   the transfer time-out of silence; besides, either the total time or the floor rate after the grace time;
//   decoding, which runs inside one callback of curl's where no timer acts, stops at the total time and
//   after a transfer time-out in one callback;
// - only http and https, TLS 1.2 at least, the peer's certificate and name verified;
// - no redirect followed: a 3xx reply is a failure that names where it pointed, its body never read.
// A reply cut short is a failure: shorter than its announced length or its chunks, a compressed body whose
// coding does not reach its end (gzip and deflate are asked for and undone here, so that their end is
// checked), or, over TLS, a body that runs to the close without the peer's close notice.
// The proxy is the environment's (HttpProxy), handed to libcurl by the exchange; a failure of the proxy names
// it and what it answered. Such failures, the redirect and the cut coding are told in words (HttpReply::reason).
#include "HttpMessage.h"
#include "HttpProxy.h"
#include "HttpReplyReader.h"
#include "TlsCheck.h"

#include <QElapsedTimer>
#include <QObject>

#include <curl/curl.h>

#include <functional>
#include <memory>

class HttpClient;
class QTimer;

class HttpExchange : public QObject {
public:
    static constexpr qint64 kHeaderLimit = HttpReplyReader::kHeaderLimit;

    HttpExchange(HttpClient* client, quint64 id, HttpRequest request, std::function<void(HttpReply&)> done);
    // Frees the handle, which its client has taken out of the multi handle by then.
    ~HttpExchange() override;

    // False when the handle cannot be made as the request asks; the exchange is not to be run then.
    bool prepare();
    CURL* handle() const { return m_easy; }
    quint64 id() const { return m_id; }

    // The end as curl reports it: `done` gets the reply (or the failure).
    void conclude(CURLcode code);
    // The end without a word.
    void abandon();

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static CURLcode onTlsContext(CURL* easy, void* sslContext, void* self);

    // Logs the reason for a failure that curl reports, and puts it in words where it has some; the error code
    // to give.
    int failure(CURLcode code, QString& reason);
    // Logs what the proxy answered (to the tunnel asked for, or passed on from the server), in words.
    QString proxyAnswer(int status, bool tunnel);
    void logCertificate(CURLcode code);

    HttpClient* m_client;
    quint64 m_id;
    HttpRequest m_request;
    std::function<void(HttpReply&)> m_done;
    QByteArray m_logName;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    QTimer* m_phase; // to the end of the header block, then of silence

    HttpReplyReader m_reader;
    bool m_statusSeen = false;
    HttpProxy m_proxy;
    QElapsedTimer m_started;
    bool m_ended = false;
    bool m_tls = false;
    std::shared_ptr<TlsNotes> m_handshake;  // of a connection this exchange opened
    std::shared_ptr<TlsNotes> m_connection; // of the connection the reply came on
};
