#include "HttpExchange.h"

#include "CertificateReason.h"
#include "HttpClient.h"
#include "HttpErrors.h"
#include "zidevu/Logger.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

#include <climits>
#include <mutex>

namespace {

QByteArray trimmedLine(const char* data, size_t n)
{
    QByteArray line(data, int(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A file of authorities that cannot be read leaves the system's alone, as before; it is told once per path.
bool usableCaFile(const QString& path)
{
    if (QFileInfo(path).isReadable())
        return true;
    static std::mutex mutex;
    static QString told;
    std::lock_guard<std::mutex> lock(mutex);
    if (told != path) {
        told = path;
        zidevu::logWarn("Certificate authorities file '%s' cannot be read; only the system's are trusted.",
                        path.toUtf8().constData());
    }
    return false;
}

} // namespace

HttpExchange::HttpExchange(HttpClient* client, quint64 id, HttpRequest request, std::function<void(HttpReply&)> done)
    : QObject(client),
      m_client(client),
      m_id(id),
      m_request(std::move(request)),
      m_done(std::move(done)),
      m_logName(m_request.logName.isEmpty() ? m_request.url.toString(QUrl::RemoveUserInfo).toUtf8()
                                            : m_request.logName),
      m_phase(new QTimer(this))
{
    m_phase->setSingleShot(true);
    connect(m_phase, &QTimer::timeout, this, [this] {
        refuse(m_headComplete ? "'%s' fail, error: silent for %lld ms"
                              : "'%s' fail, error: no header block within %lld ms",
               m_request.transferMs);
        m_client->conclude(this, CURLE_OPERATION_TIMEDOUT);
    });
}

HttpExchange::~HttpExchange()
{
    release();
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

bool HttpExchange::prepare()
{
    m_easy = curl_easy_init();
    if (!m_easy)
        return false;
    const HttpRequest& r = m_request;
    m_tls = r.url.scheme() == QLatin1String("https");
    bool ok = true;
    auto set = [&ok, this](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(m_easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_URL, r.url.toEncoded().constData());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Every coding curl can undo is offered; the bounds hold for the decoded bytes.
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Given, the file takes the place of the system's bundle only: curl still reads the system's authorities
    // from their folder, so the file adds to them.
    if (!r.caFile.isEmpty() && usableCaFile(r.caFile))
        set(CURLOPT_CAINFO, r.caFile.toLocal8Bit().constData());
    set(CURLOPT_SSL_CTX_FUNCTION, &HttpExchange::onTlsContext);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &HttpExchange::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &HttpExchange::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_CONNECTTIMEOUT_MS, long(r.transferMs));
    if (r.totalMs > 0) {
        set(CURLOPT_TIMEOUT_MS, long(r.totalMs));
    } else {
        set(CURLOPT_LOW_SPEED_LIMIT, long(r.floorRate));
        set(CURLOPT_LOW_SPEED_TIME, long(std::max(1, (r.floorGraceMs + 999) / 1000)));
    }
    if (r.keepBody)
        set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.bodyLimit));

    bool typed = false;
    for (const auto& h : r.headers) {
        typed = typed || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        m_headerList = curl_slist_append(m_headerList, (h.first + ": " + h.second).constData());
    }
    if (r.method == "POST") {
        // No waiting for a "100 Continue" that a server may never send, and no form type of curl's own.
        m_headerList = curl_slist_append(m_headerList, "Expect:");
        if (!typed)
            m_headerList = curl_slist_append(m_headerList, "Content-Type:");
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        set(CURLOPT_COPYPOSTFIELDS, r.body.constData());
    } else if (r.method != "GET") {
        return false;
    }
    set(CURLOPT_HTTPHEADER, m_headerList);
    m_phase->start(r.transferMs);
    return ok;
}

size_t HttpExchange::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* e = static_cast<HttpExchange*>(self);
    const size_t n = size * count;
    if (e->m_ended)
        return 0;
    // Counted before it is kept, so nothing past the bound is ever held.
    if (qint64(n) > kHeaderLimit - e->m_headerBytes) {
        e->m_headerBytes = kHeaderLimit;
        e->refuse("'%s' fail, error: header block over %lld bytes", kHeaderLimit);
        return 0;
    }
    e->m_headerBytes += qint64(n);
    if (!e->hold(qint64(n)))
        return 0;
    const QByteArray line = trimmedLine(data, n);
    if (e->m_headComplete) {
        // A trailer: it counts, and it is a sign of life, but it is no header of the reply.
        e->m_phase->start(e->m_request.transferMs);
        return n;
    }
    if (line.startsWith("HTTP/")) {
        // A status line: of an interim response or of the reply itself.
        if (e->m_tls && e->m_status == 0)
            CertificateReason::peerAccepted();
        e->m_headers.clear();
        e->m_status = line.split(' ').value(1).toInt();
        return n;
    }
    if (line.isEmpty()) {
        if (e->m_status < 100 || e->m_status >= 200)
            e->headEnded();
        return n;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        // An obsolete folded line continues the previous value.
        if (!e->m_headers.isEmpty())
            e->m_headers.last().second += ' ' + line.trimmed();
        return n;
    }
    const int colon = line.indexOf(':');
    if (colon > 0)
        e->m_headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    return n;
}

void HttpExchange::headEnded()
{
    m_headComplete = true;
    const bool noBody = m_status == 204 || m_status == 304;
    m_toTheClose = !noBody && httpHeader(m_headers, "Content-Length").isNull() &&
                   httpHeader(m_headers, "Transfer-Encoding").isNull();
    if (m_tls)
        m_connection = TlsCheck::of(m_easy);
    // From here the transfer time-out measures silence.
    m_phase->start(m_request.transferMs);
    curl_off_t length = -1;
    if (m_request.keepBody && httpHeader(m_headers, "Content-Encoding").isNull() &&
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        length <= m_request.bodyLimit && length < INT_MAX)
        m_body.reserve(int(length));
}

size_t HttpExchange::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* e = static_cast<HttpExchange*>(self);
    const size_t n = size * count;
    if (e->m_ended)
        return 0;
    e->m_phase->start(e->m_request.transferMs);
    if (!e->m_request.keepBody)
        return n;
    if (qint64(n) > e->m_request.bodyLimit - e->m_body.size()) {
        e->refuse("'%s' fail, error: body over %lld bytes", e->m_request.bodyLimit);
        return 0;
    }
    if (!e->hold(qint64(n)))
        return 0;
    e->m_body.append(data, int(n));
    return n;
}

CURLcode HttpExchange::onTlsContext(CURL*, void* sslContext, void* self)
{
    // Without notes the exchange cannot vouch for a body that runs to the close, and refuses it.
    static_cast<HttpExchange*>(self)->m_handshake = TlsCheck::watch(sslContext);
    return CURLE_OK;
}

bool HttpExchange::refuse(const char* format, long long value)
{
    if (!m_refused) {
        m_refused = true;
        zidevu::logError(format, m_logName.constData(), value);
    }
    return false;
}

bool HttpExchange::hold(qint64 bytes)
{
    if (!m_request.budget || !m_request.budgetHeld)
        return true;
    m_held += bytes;
    const qint64 now = (*m_request.budgetHeld += bytes);
    const qint64 budget = m_request.budget->load();
    if (now > budget)
        return refuse("'%s' fail, error: the replies in progress would hold more than %lld bytes", budget);
    return true;
}

void HttpExchange::release()
{
    if (m_request.budgetHeld && m_held != 0)
        *m_request.budgetHeld -= m_held;
    m_held = 0;
}

void HttpExchange::conclude(CURLcode code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_phase->stop();
    HttpReply reply;
    reply.logUrl = m_logName;
    reply.status = m_headComplete ? m_status : 0;
    if (m_refused) {
        reply.error = QNetworkReply::OperationCanceledError;
    } else if (code != CURLE_OK) {
        reply.error = failure(code);
    } else if (!m_headComplete) {
        // curl takes a connection that ends inside the header block for a reply without a body.
        zidevu::logError("'%s' fail, error: reply cut short", m_logName.constData());
        reply.error = QNetworkReply::RemoteHostClosedError;
    } else if (m_tls && m_toTheClose && !(m_connection && m_connection->closeNotify)) {
        // The body's end is only the connection's: without the peer's close notice it may be anywhere.
        zidevu::logError("'%s' fail, error: reply cut short (TLS ended without a close notice)", m_logName.constData());
        reply.error = QNetworkReply::RemoteHostClosedError;
    } else {
        reply.error = HttpErrors::forStatus(m_status);
        reply.headers = std::move(m_headers);
        reply.body = std::move(m_body);
    }
    // The reply is read before its bytes leave the budget: until then it is still in progress.
    if (m_done)
        m_done(reply);
    release();
}

void HttpExchange::abandon()
{
    m_ended = true;
    m_phase->stop();
    release();
}

int HttpExchange::failure(CURLcode code)
{
    const char* name = m_logName.constData();
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected <= 0 && m_headerBytes == 0)
            zidevu::logError("'%s' fail, error: no connection within %d ms", name, m_request.transferMs);
        else if (m_request.totalMs > 0)
            zidevu::logError("'%s' fail, error: no complete reply in time", name);
        else
            zidevu::logError("'%s' fail, error: slower than %lld bytes a second", name, m_request.floorRate);
        break;
    }
    case CURLE_FILESIZE_EXCEEDED:
        zidevu::logError("'%s' fail, error: body over %lld bytes", name, m_request.bodyLimit);
        break;
    case CURLE_OUT_OF_MEMORY:
        // What curl refuses as one header line is far longer than the whole block may be.
        if (!m_headComplete)
            zidevu::logError("'%s' fail, error: header block over %lld bytes", name, kHeaderLimit);
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (m_request.url.scheme() != QLatin1String("http") && !m_tls)
            return QNetworkReply::ProtocolUnknownError;
        [[fallthrough]]; // an answer without a status line
    case CURLE_WEIRD_SERVER_REPLY:
        zidevu::logError("'%s' fail, error: not an HTTP response", name);
        return QNetworkReply::ProtocolFailure;
    case CURLE_PARTIAL_FILE:
        zidevu::logError("'%s' fail, error: reply cut short", name);
        break;

    case CURLE_SSL_CACERT_BADFILE:
        zidevu::logError("'%s' fail, error: no certificate authorities in '%s'", name,
                         m_request.caFile.toUtf8().constData());
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        logCertificate(code);
        break;
    default:
        break;
    }
    long proxyStatus = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    return HttpErrors::forCurl(code, proxyStatus);
}

void HttpExchange::logCertificate(CURLcode code)
{
    QList<QSslError> errors = m_handshake ? m_handshake->errors : QList<QSslError>();
    // A chain that OpenSSL trusted and curl still refused: the certificate names another host.
    if (errors.isEmpty() && code == CURLE_PEER_FAILED_VERIFICATION && m_handshake && !m_handshake->peer.isNull())
        errors.append(QSslError(QSslError::HostNameMismatch, m_handshake->peer));
    if (errors.isEmpty())
        return;
    const QString host = m_request.url.host();
    const int port = m_request.url.port(443);
    const QString reason = CertificateReason::describe(errors, host);
    if (CertificateReason::isNews(QStringLiteral("%1:%2 %3").arg(host).arg(port).arg(reason)))
        zidevu::logError("'%s:%d' certificate refused: %s", host.toUtf8().constData(), port,
                         reason.toUtf8().constData());
}
