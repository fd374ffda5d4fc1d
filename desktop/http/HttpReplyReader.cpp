/*
 * Turns the lines and bytes of one reply into an HttpReply or a failure. Header lines are counted
 * and charged to the shared budget before HttpHead reads them; the end of the final block decides
 * whether the body is wanted and whether it passes through a decoder on its way to keep(). A false
 * from header() or body() ends the exchange, and the first cause is remembered either as a refusal
 * (a bound) or as a rejection (what the reply is). Afterwards the caller asks stopped() first,
 * then finish(), and release() once the reply has been read.
 */
#include "HttpReplyReader.h"

#include "HttpErrors.h"
#include "zidevu/Logger.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <algorithm>
#include <chrono>
#include <climits>

HttpReplyReader::HttpReplyReader(const HttpRequest& request, const QByteArray& logName)
    : m_request(request), m_logName(logName)
{
}

HttpReplyReader::~HttpReplyReader() { release(); }

bool HttpReplyReader::header(const char* data, size_t n, HttpHead::Line* kind)
{
    // Counted before it is kept, so nothing past the bound is ever held.
    if (qint64(n) > kHeaderLimit - m_headerBytes) {
        // With the count set to the limit, a further line that is not empty is refused as well.
        m_headerBytes = kHeaderLimit;
        return refuse("'%s' fail, error: header block over %lld bytes", kHeaderLimit);
    }
    m_headerBytes += qint64(n);
    if (!hold(qint64(n)))
        return false;
    *kind = m_head.read(data, n);
    // Only the end of the final block leads to headEnded(); interim blocks and trailers just pass.
    return *kind != HttpHead::Line::Complete || headEnded();
}

// Decides what needs the complete header block. The redirect is tested before the coding because a
// redirect's body is not read, so its coding does not matter.
bool HttpReplyReader::headEnded()
{
    m_toTheClose = m_head.runsToTheClose();
    if (m_head.redirected()) {
        const int status = m_head.status();
        const QByteArray location = m_head.location();
        if (location.trimmed().isEmpty())
            return reject(QNetworkReply::TooManyRedirectsError,
                          "redirected (" + QByteArray::number(status) + ") without a location",
                          QCoreApplication::translate("HttpClient",
                                                      "The server redirected the request (%1) without saying where to.")
                              .arg(status));
        // Where it points, without what may be secret in it.
        const QString to = m_request.url.resolved(QUrl::fromEncoded(location.trimmed()))
                               .toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        return reject(QNetworkReply::TooManyRedirectsError,
                      "redirected (" + QByteArray::number(status) + ") to '" + to.toUtf8() + "'",
                      QCoreApplication::translate(
                          "HttpClient", "The server redirected the request (%1) to %2; redirects are not followed.")
                          .arg(status)
                          .arg(to));
    }
    const QByteArray coding = httpHeader(m_head.headers(), "Content-Encoding");
    if (!coding.isNull()) {
        m_coding = std::make_unique<HttpCoding>(coding);
        if (!m_coding->usable())
            return reject(QNetworkReply::ProtocolFailure,
                          "the reply's coding '" + m_coding->unsupported() + "' was not asked for",
                          QCoreApplication::translate("HttpClient",
                                                      "The reply came in a coding that was not asked for (%1).")
                              .arg(QString::fromUtf8(m_coding->unsupported())));
        // A coding with nothing to undo is dropped, so the body goes straight to keep() and
        // finish() does not wait for an end of it.
        if (!m_coding->active())
            m_coding.reset();
    }
    const qint64 length = m_head.contentLength();
    // The announced length counts the bytes as sent, so it sizes the buffer only when no coding
    // changes them. It is the server's claim, hence the cap before memory is set aside; the
    // INT_MAX test protects the cast.
    if (m_request.keepBody && !m_coding && length > 0 && length <= m_request.bodyLimit && length < INT_MAX)
        m_body.reserve(int(length));
    return true;
}

bool HttpReplyReader::body(const char* data, size_t n, qint64 elapsedMs)
{
    return m_coding ? decode(data, n, elapsedMs) : keep(data, n);
}

// The deadline is the nearer of transferMs from now and what is left of totalMs: with 30000, 60000
// and 50000 ms elapsed, decoding gets 10000 ms.
bool HttpReplyReader::decode(const char* data, size_t n, qint64 elapsedMs)
{
    using Clock = HttpCoding::Clock;
    const auto now = Clock::now();
    auto deadline = now + std::chrono::milliseconds(m_request.transferMs);
    if (m_request.totalMs > 0)
        deadline = std::min(deadline, now + std::chrono::milliseconds(m_request.totalMs - elapsedMs));
    m_coding->setDeadline(deadline);
    // Tells a stop by keep(), which has already logged its refusal, from a failure of the decoder
    // itself; only the latter is rejected below as a body not of its coding.
    bool kept = true;
    const bool decoded = m_coding->feed(data, n, [this, &kept](const char* d, size_t m) {
        kept = keep(d, m);
        return kept;
    });
    if (decoded)
        return true;
    if (m_coding->overdue())
        return refuse("'%s' fail, error: the body was still being decoded after %lld ms",
                      elapsedMs + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now).count());
    if (kept) {
        const QByteArray coding = httpHeader(m_head.headers(), "Content-Encoding").trimmed();
        reject(QNetworkReply::ProtocolFailure, "the body is not of its coding (" + coding + ")",
               QCoreApplication::translate("HttpClient", "The reply's body is not of its coding (%1).")
                   .arg(QString::fromUtf8(coding)));
    }
    return false;
}

// The room left is compared, not the sum, so a huge n cannot overflow: with a limit of 100 and 90
// counted, 10 bytes pass and 11 are refused.
bool HttpReplyReader::keep(const char* data, size_t n)
{
    // A dropped body is counted as a kept one: a few bytes that decode to gigabytes end at the cap either way.
    if (qint64(n) > m_request.bodyLimit - m_bodyBytes)
        return refuse("'%s' fail, error: body over %lld bytes", m_request.bodyLimit);
    m_bodyBytes += qint64(n);
    if (!m_request.keepBody)
        return true;
    if (!hold(qint64(n)))
        return false;
    m_body.append(data, int(n));
    return true;
}

// The format must take the log name as %s and then the value as %lld.
bool HttpReplyReader::refuse(const char* format, long long value)
{
    if (!m_refused) {
        m_refused = true;
        zidevu::logError(format, m_logName.constData(), value);
    }
    return false;
}

// The first cause stands: after a refusal or an earlier rejection, nothing is logged or replaced.
bool HttpReplyReader::reject(int error, const QByteArray& logged, const QString& reason)
{
    if (!m_refused && m_rejected == 0) {
        m_rejected = error;
        m_reason = reason;
        zidevu::logError("'%s' fail, error: %s", m_logName.constData(), logged.constData());
    }
    return false;
}

bool HttpReplyReader::hold(qint64 bytes)
{
    if (!m_request.budget || !m_request.budgetHeld)
        return true;
    // Charged before the test, in one atomic step, so exchanges on other threads see it at once. A
    // charge that goes past the budget stays in m_held too, and release() gives back exactly what
    // was added.
    m_held += bytes;
    const qint64 now = (*m_request.budgetHeld += bytes);
    const qint64 budget = m_request.budget->load();
    if (now > budget)
        return refuse("'%s' fail, error: the replies in progress would hold more than %lld bytes", budget);
    return true;
}

void HttpReplyReader::release()
{
    if (m_request.budgetHeld && m_held != 0)
        *m_request.budgetHeld -= m_held;
    // Makes a second call harmless, such as the destructor's after an explicit release.
    m_held = 0;
}

// A rejection brings its own code and words; a refusal is a plain cancellation without words for
// the user.
bool HttpReplyReader::stopped(HttpReply& reply) const
{
    if (m_rejected != 0) {
        reply.error = m_rejected;
        reply.reason = m_reason;
        return true;
    }
    if (m_refused) {
        reply.error = QNetworkReply::OperationCanceledError;
        return true;
    }
    return false;
}

// The checks go from the outside in: the header block, the connection's end, the coding's end. A
// reply cut short gets its status but neither headers nor body.
bool HttpReplyReader::finish(HttpReply& reply, bool closeUnvouched)
{
    reply.status = status();
    if (!m_head.complete()) {
        // curl takes a connection that ends inside the header block for a reply without a body.
        zidevu::logError("'%s' fail, error: reply cut short", m_logName.constData());
        reply.error = QNetworkReply::RemoteHostClosedError;
        return false;
    }
    if (m_toTheClose && closeUnvouched) {
        // The body's end is only the connection's: without the peer's close notice it may be anywhere.
        zidevu::logError("'%s' fail, error: reply cut short (TLS ended without a close notice)", m_logName.constData());
        reply.error = QNetworkReply::RemoteHostClosedError;
        return false;
    }
    if (m_coding && !m_coding->ended()) {
        // Its length may have held: the bytes ended, the coding did not.
        const QByteArray coding = m_coding->unended();
        zidevu::logError("'%s' fail, error: reply cut short (its %s coding did not end)", m_logName.constData(),
                         coding.constData());
        reply.error = QNetworkReply::RemoteHostClosedError;
        reply.reason = QCoreApplication::translate("HttpClient", "The reply was cut short inside its %1 coding.")
                           .arg(QString::fromUtf8(coding));
        return false;
    }
    reply.error = HttpErrors::forStatus(m_head.status());
    // Headers and body are moved out, so finish() can give them once. The budget still counts
    // their bytes until release().
    reply.headers = m_head.takeHeaders();
    reply.body = std::move(m_body);
    return true;
}
