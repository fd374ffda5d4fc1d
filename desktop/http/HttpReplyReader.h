#pragma once
// HttpReplyReader: what an exchange makes of the reply that libcurl hands its callbacks, without libcurl, a
// timer or a connection: each header line counted against kHeaderLimit and the budget before it is read, the
// block's end (a redirect, or a coding that was not asked for, ends the exchange), the body undone through its
// coding and kept or dropped within the request's cap and the budget, decoding stopped at its deadline; at
// the end, the reply or the failure all of this amounts to. Each bound or fault that ends the exchange is
// logged once (at error level, naming the log name). The exchange adds what belongs to the transport: the
// timers, TLS, and the failures curl reports.
#include "HttpCoding.h"
#include "HttpHead.h"
#include "HttpMessage.h"

#include <cstddef>
#include <memory>

class HttpReplyReader {
public:
    static constexpr qint64 kHeaderLimit = 64 * 1024;

    // `request` and `logName` outlive the reader.
    HttpReplyReader(const HttpRequest& request, const QByteArray& logName);
    // Gives back what it holds of the budget.
    ~HttpReplyReader();
    HttpReplyReader(const HttpReplyReader&) = delete;
    HttpReplyReader& operator=(const HttpReplyReader&) = delete;

    // One line the header callback got (status, header, the block's end, a trailer), told in `kind`; false
    // ends the exchange.
    bool header(const char* data, size_t n, HttpHead::Line* kind);
    // Body bytes as the write callback got them, `elapsedMs` after the exchange started; false ends the
    // exchange.
    bool body(const char* data, size_t n, qint64 elapsedMs);

    // Logs the bound that ends the exchange (the first only); false, for a callback to return.
    bool refuse(const char* format, long long value);

    // The reply's status once its block is complete, else 0.
    int status() const { return m_head.complete() ? m_head.status() : 0; }
    bool headComplete() const { return m_head.complete(); }
    qint64 headerBytes() const { return m_headerBytes; }

    // Whether the reader ended the exchange (a bound, a redirect, a body not of its coding): `reply` then
    // gets the error and its words.
    bool stopped(HttpReply& reply) const;
    // The reply of a transfer that ended without a failure of curl's and that the reader did not stop.
    // `closeUnvouched`: the connection's end does not prove that all of it came (TLS without the peer's close
    // notice), which fails a body that runs to the close. True when `reply` is the server's answer (its
    // status, headers and body, the error its status gives); false for a reply cut short.
    bool finish(HttpReply& reply, bool closeUnvouched);

    // Gives back what the reply holds of the budget; nothing is held afterwards.
    void release();

private:
    bool headEnded();
    // Ends the exchange for what the reply is: the error code to give, the line logged after the log name,
    // the words for the user. False, for the callback to return.
    bool reject(int error, const QByteArray& logged, const QString& reason);
    // Keeps decoded body bytes within the cap and the budget (a dropped body only within the cap); false
    // refuses them.
    bool keep(const char* data, size_t n);
    bool decode(const char* data, size_t n, qint64 elapsedMs);
    // Counts `bytes` more against the budget; false (refused) past it.
    bool hold(qint64 bytes);

    const HttpRequest& m_request;
    const QByteArray& m_logName;
    qint64 m_headerBytes = 0;
    HttpHead m_head;
    bool m_toTheClose = false; // no length and no chunks: the body runs to the close
    std::unique_ptr<HttpCoding> m_coding; // a coding to undo
    int m_rejected = 0;                   // the error code reject() gave
    QString m_reason;
    bool m_refused = false;
    QByteArray m_body;
    qint64 m_bodyBytes = 0; // decoded, kept or not
    qint64 m_held = 0;
};
