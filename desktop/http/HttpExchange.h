#pragma once
// HttpExchange: one exchange of an HttpClient, on a curl easy handle of its own. It sets the handle up from its
// request, keeps the request's bounds while the reply comes, and makes the reply at the end. Only its client
// makes, runs and ends it, on the client's thread.
//
// Bounds, each of which ends the exchange and logs why (at error level, naming the request's log name):
// - the header block to kHeaderLimit bytes: every line the header callback gets counts, interim responses
//   and chunked trailers included;
// - the decoded body to the request's cap (an announced length past it is refused before the body);
// - the bytes all exchanges of a budget hold together (header blocks and decoded bodies);
// - time: until the header block is complete, the transfer time-out from the start (and to connect);
//   afterwards the transfer time-out of silence; besides, either the total time or the floor rate after the
//   grace time;
// - only http and https, no redirect followed, TLS 1.2 at least, the peer's certificate and name verified.
// A reply cut short is a failure: shorter than its announced length or its chunks, or, over TLS, a body that
// runs to the close without the peer's close notice.
#include "HttpMessage.h"
#include "TlsCheck.h"

#include <QObject>

#include <curl/curl.h>

#include <functional>
#include <memory>

class HttpClient;
class QTimer;

class HttpExchange : public QObject {
public:
    static constexpr qint64 kHeaderLimit = 64 * 1024;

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

    // The reply's header block is complete (a final status, not an interim one).
    void headEnded();
    // Logs the bound that ends the exchange; false, for the callback to return.
    bool refuse(const char* format, long long value);
    // Counts `bytes` more against the budget; false (refused) past it.
    bool hold(qint64 bytes);
    void release();
    // Logs the reason for a failure that curl reports; the error code to give.
    int failure(CURLcode code);
    void logCertificate(CURLcode code);

    HttpClient* m_client;
    quint64 m_id;
    HttpRequest m_request;
    std::function<void(HttpReply&)> m_done;
    QByteArray m_logName;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    QTimer* m_phase; // to the end of the header block, then of silence

    qint64 m_headerBytes = 0;
    int m_status = 0;
    HttpHeaders m_headers;
    bool m_headComplete = false;
    // No length and no chunks: the body runs to the close.
    bool m_toTheClose = false;
    QByteArray m_body;
    qint64 m_held = 0;
    bool m_refused = false;
    bool m_ended = false;
    bool m_tls = false;
    std::shared_ptr<TlsNotes> m_handshake;  // of a connection this exchange opened
    std::shared_ptr<TlsNotes> m_connection; // of the connection the reply came on
};
