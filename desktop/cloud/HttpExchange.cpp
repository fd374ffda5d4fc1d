/*
 * Drives one HTTP request through a socket of its own, from connecting to a single callback.
 * start() ties the socket's and timers' signals to the handlers; received bytes go through the
 * reader piece by piece, and a handler that sees an end calls finish(). m_ended is the shared
 * latch: it is set before the socket is aborted, and finish() and the handlers test it, because
 * aborting can raise further signals. The bytes held are counted into the session-wide total as
 * they arrive and taken out again at whichever end comes.
 */
#include "HttpExchange.h"

#include "CertificateReason.h"
#include "CloudSession.h"
#include "zidevu/Logger.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <mutex>

namespace {

// Read in pieces no larger than this, and let the socket buffer no more, so a bound is seen within one
// piece of the byte that passes it.
constexpr qint64 kReadPiece = 64 * 1024;
constexpr int kFloorCheckMs = 200;

int errorForSocket(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// A refused certificate is told once, and again only when the reason changes or a handshake succeeded
// in between: the file list is asked for every ten seconds.
std::mutex g_certificateMutex;
QString g_lastCertificateNote;

void noteCertificate(const QString& note)
{
    std::lock_guard<std::mutex> lock(g_certificateMutex);
    g_lastCertificateNote = note;
}

bool certificateNoteChanged(const QString& note)
{
    std::lock_guard<std::mutex> lock(g_certificateMutex);
    if (note == g_lastCertificateNote)
        return false;
    g_lastCertificateNote = note;
    return true;
}

} // namespace

int HttpExchange::errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        // The codes without a case of their own: 502 gives UnknownServerError, 422
        // UnknownContentError, and 204 or 302 NoError, so a redirect reaches the caller as a plain
        // reply.
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
    }
}

HttpExchange::HttpExchange(CloudRequest request, std::function<void(CloudReply&)> done, QObject* parent)
    : QObject(parent),
      m_request(std::move(request)),
      m_done(std::move(done)),
      m_reader(kHeaderLimit, m_request.bodyLimit),
      m_logUrl(m_request.url.toString(QUrl::RemoveUserInfo).toUtf8())
{
}

// After finish() or abandon() m_held is already 0, so nothing is subtracted twice. The subtraction
// matters when a running exchange is deleted: its bytes would otherwise stay in the shared count
// for good.
HttpExchange::~HttpExchange()
{
    m_ended = true;
    if (m_socket)
        m_socket->abort();
    CloudSession::instance().replyBytesHeld -= m_held;
    m_held = 0;
}

void HttpExchange::logFailure(const char* format, long long value)
{
    zidevu::logError(format, m_logUrl.constData(), value);
}

void HttpExchange::start()
{
    const bool tls = m_request.url.scheme() == QLatin1String("https");
    if (!tls && m_request.url.scheme() != QLatin1String("http")) {
        // `done` runs here before start() returns, with no socket or timer made yet, which is why
        // finish() tests each pointer.
        finish(QNetworkReply::ProtocolUnknownError);
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kReadPiece);
    connect(m_socket, &QSslSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpExchange::onClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::onSocketError);
    // The errors are only remembered: as nothing tells the socket to ignore them, the handshake
    // fails, and onSocketError() then describes them.
    connect(m_socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) { m_sslErrors = errors; });

    m_phase = new QTimer(this);
    m_phase->setSingleShot(true);
    connect(m_phase, &QTimer::timeout, this, &HttpExchange::onTimeout);
    // Started ahead of the connection, so name lookup, connecting and the TLS handshake all count
    // towards the time for the header block.
    m_phase->start(m_request.transferMs);
    if (m_request.totalMs > 0) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            zidevu::logError("'%s' fail, error: no complete reply in time", m_logUrl.constData());
            finish(QNetworkReply::OperationCanceledError);
        });
        // Not restarted by arriving bytes, unlike m_phase: with totalMs at 60000, a body still
        // coming in steadily after a minute is cut off.
        m_deadline->start(m_request.totalMs);
    }

    const QString host = m_request.url.host();
    const quint16 port = quint16(m_request.url.port(tls ? 443 : 80));
    // A plain connection is ready for the request at connected, a TLS one only at encrypted, once
    // the certificate has been accepted.
    if (!tls) {
        connect(m_socket, &QAbstractSocket::connected, this, &HttpExchange::onConnected);
        m_socket->connectToHost(host, port);
        return;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!m_request.caFile.isEmpty()) {
        QList<QSslCertificate> cas = conf.caCertificates();
        cas += QSslCertificate::fromPath(m_request.caFile, QSsl::Pem);
        conf.setCaCertificates(cas);
    }
    // Set outright, so a different mode in the process's default configuration has no effect here.
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(conf);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        // A handshake that succeeds wipes the note, so the same refusal is logged anew if it comes
        // back later.
        noteCertificate(QString());
        onConnected();
    });
    m_socket->connectToHostEncrypted(host, port);
}

void HttpExchange::onConnected()
{
    if (m_ended)
        return;
    const QUrl& url = m_request.url;
    // Path and query are what stays: for host:8000/a?b=1#c after the scheme, the target is /a?b=1
    // and the Host value host:8000.
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    const QByteArray host = url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1();
    m_socket->write(HttpWire::request(m_request.method, target, host, m_request.headers, m_request.body));
}

void HttpExchange::onReadyRead()
{
    char piece[kReadPiece];
    // Drains the socket, since bytes left in its buffer need not raise another readyRead; m_ended
    // is tested each time round because a piece can end the exchange.
    while (!m_ended && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(piece, sizeof piece);
        if (n <= 0)
            break;
        const bool hadHead = m_reader.headComplete();
        const qint64 bodyBefore = m_reader.body().size();
        m_reader.feed(piece, n);
        switch (m_reader.failure()) {
        case HttpResponseReader::Failure::None:
        case HttpResponseReader::Failure::Truncated:
            break;
        case HttpResponseReader::Failure::HeaderTooLarge:
            logFailure("'%s' fail, error: header block over %lld bytes", m_reader.headerLimit());
            finish(QNetworkReply::OperationCanceledError);
            return;
        case HttpResponseReader::Failure::BodyTooLarge:
            logFailure("'%s' fail, error: body over %lld bytes", m_reader.bodyLimit());
            finish(QNetworkReply::OperationCanceledError);
            return;
        case HttpResponseReader::Failure::Malformed:
            zidevu::logError("'%s' fail, error: not an HTTP response", m_logUrl.constData());
            finish(QNetworkReply::ProtocolFailure);
            return;
        }
        if (!hadHead && m_reader.headComplete()) {
            // From here the transfer time-out measures silence, and a download its rate.
            m_sinceHead = std::make_unique<QElapsedTimer>();
            m_sinceHead->start();
            m_phase->start(m_request.transferMs);
            if (m_request.totalMs <= 0) {
                m_floor = new QTimer(this);
                connect(m_floor, &QTimer::timeout, this, &HttpExchange::onFloorCheck);
                m_floor->start(kFloorCheckMs);
            }
        } else if (m_reader.body().size() > bodyBefore) {
            // Only a growing body restarts the silence timer; bytes that add nothing to it buy no
            // time.
            m_phase->start(m_request.transferMs);
        }
        // Counted before completeness is looked at, so a reply whose last piece breaks the budget
        // still fails.
        noteHeld();
        if (m_ended)
            return;
        if (m_reader.state() == HttpResponseReader::State::Done) {
            finish(QNetworkReply::NoError);
            return;
        }
    }
}

void HttpExchange::noteHeld()
{
    // Adds only the change since the last call: going from 1000 to 3000 bytes adds 2000. When the
    // sum over all exchanges passes the budget, the one that notices is ended, however little it
    // holds itself.
    CloudSession& session = CloudSession::instance();
    const qint64 now = m_reader.bytesHeld();
    session.replyBytesHeld += now - m_held;
    m_held = now;
    if (session.replyBytesHeld.load() > session.replyBudget.load()) {
        logFailure("'%s' fail, error: the replies in progress would hold more than %lld bytes",
                   session.replyBudget.load());
        finish(QNetworkReply::OperationCanceledError);
    }
}

void HttpExchange::onClosed()
{
    if (m_ended)
        return;
    // What the socket still holds comes before the close.
    onReadyRead();
    if (m_ended)
        return;
    // A body with no announced length ends only with the connection, so the reader must hear of
    // the close before its state is judged.
    m_reader.peerClosed();
    if (m_reader.state() == HttpResponseReader::State::Done)
        finish(QNetworkReply::NoError);
    else
        finish(QNetworkReply::RemoteHostClosedError);
}

void HttpExchange::onSocketError()
{
    if (m_ended)
        return;
    const QAbstractSocket::SocketError e = m_socket->error();
    // The peer closing is how some replies properly end, so it takes the path that drains the
    // socket first. A disconnected signal that comes afterwards finds m_ended set.
    if (e == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    if (e == QAbstractSocket::SslHandshakeFailedError && !m_sslErrors.isEmpty()) {
        const QString host = m_request.url.host();
        const QString reason = CertificateReason::describe(m_sslErrors, host);
        const QString note = QStringLiteral("%1:%2 %3").arg(host).arg(m_request.url.port()).arg(reason);
        if (certificateNoteChanged(note))
            zidevu::logError("'%s:%d' certificate refused: %s", host.toUtf8().constData(), m_request.url.port(),
                             reason.toUtf8().constData());
    }
    finish(errorForSocket(e));
}

void HttpExchange::onTimeout()
{
    if (m_ended)
        return;
    // One timer serves both phases; whether the header block is complete tells which limit ran
    // out.
    if (m_reader.headComplete())
        logFailure("'%s' fail, error: silent for %lld ms", m_request.transferMs);
    else
        logFailure("'%s' fail, error: no header block within %lld ms", m_request.transferMs);
    finish(QNetworkReply::OperationCanceledError);
}

void HttpExchange::onFloorCheck()
{
    if (m_ended || !m_sinceHead)
        return;
    // A file takes as long as the link needs, but a body that only drips would hold the download (and a
    // connection to the platform) for ever: after the grace time the bytes received must keep up with the
    // floor rate.
    const qint64 late = m_sinceHead->elapsed() - m_request.floorGraceMs;
    // With a rate of 4096 and a grace of 30000 ms, late is 10000 at 40 seconds after the header
    // block, so at least 40960 body bytes must have come by then.
    if (late > 0 && m_reader.body().size() < m_request.floorRate * late / 1000) {
        logFailure("'%s' fail, error: slower than %lld bytes a second", m_request.floorRate);
        finish(QNetworkReply::OperationCanceledError);
    }
}

void HttpExchange::finish(int error)
{
    if (m_ended)
        return;
    // Set before abort(), whose disconnected signal would otherwise lead through onClosed() into a
    // second finish().
    m_ended = true;
    for (QTimer* t : {m_phase, m_deadline, m_floor}) {
        if (t)
            t->stop();
    }
    if (m_socket)
        m_socket->abort();
    CloudReply reply;
    reply.logUrl = m_logUrl;
    reply.status = m_reader.headComplete() ? m_reader.status() : 0;
    reply.error = error;
    // Only a whole response passes on its headers and body. A 404 is one too: it keeps its body
    // and gets ContentNotFoundError. A failure after the header block still reports the status.
    if (error == QNetworkReply::NoError) {
        reply.error = errorForStatus(reply.status);
        reply.headers = m_reader.headers();
        reply.body = m_reader.takeBody();
    }
    // The reply is read before its bytes leave the budget: until then it is still in progress.
    if (m_done)
        m_done(reply);
    // Members are used after the callback, so `done` must not delete the exchange directly.
    CloudSession::instance().replyBytesHeld -= m_held;
    m_held = 0;
    // Deferred, because finish() can run inside a signal of the socket or of a timer, which are
    // children of this object.
    deleteLater();
}

void HttpExchange::abandon()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_socket)
        m_socket->abort();
    CloudSession::instance().replyBytesHeld -= m_held;
    m_held = 0;
    deleteLater();
}
