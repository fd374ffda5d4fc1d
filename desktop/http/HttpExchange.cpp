#include "HttpExchange.h"

#include "CertificateReason.h"
#include "HttpClient.h"
#include "HttpErrors.h"
#include "zidevu/Logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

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
      m_phase(new QTimer(this)),
      m_reader(m_request, m_logName)
{
    m_phase->setSingleShot(true);
    // A coarse timer may fire 5 % early, and the log then names a limit that had not passed.
    m_phase->setTimerType(Qt::PreciseTimer);
    connect(m_phase, &QTimer::timeout, this, [this] {
        m_reader.refuse(m_reader.headComplete() ? "'%s' fail, error: silent for %lld ms"
                                                : "'%s' fail, error: no header block within %lld ms",
                        m_request.transferMs);
        m_client->conclude(this, CURLE_OPERATION_TIMEDOUT);
    });
}

HttpExchange::~HttpExchange()
{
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
    // The codings asked for are undone here, where their end is checked; the bounds hold for the decoded
    // bytes.
    set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A name lookup that does not end by the time-out is left to end on its own thread: libcurl would
    // otherwise wait for it as the exchange ends, past every time-out, holding this thread.
    set(CURLOPT_QUICK_EXIT, 1L);
    // The environment's proxy as the exchange chose it; no_proxy was weighed in that choice.
    m_proxy = HttpProxy::forUrl(r.url);
    set(CURLOPT_PROXY, m_proxy.url.constData());
    set(CURLOPT_NOPROXY, "");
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
    m_started.start();
    m_phase->start(r.transferMs);
    return ok;
}

size_t HttpExchange::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* e = static_cast<HttpExchange*>(self);
    const size_t n = size * count;
    if (e->m_ended)
        return 0;
    HttpHead::Line kind;
    if (!e->m_reader.header(data, n, &kind))
        return 0;
    switch (kind) {
    case HttpHead::Line::Trailer:
        // It counts, and it is a sign of life, but it is no header of the reply.
        e->m_phase->start(e->m_request.transferMs);
        break;
    case HttpHead::Line::Status:
        if (e->m_tls && !e->m_statusSeen)
            CertificateReason::peerAccepted();
        e->m_statusSeen = true;
        break;
    case HttpHead::Line::Complete:
        if (e->m_tls)
            e->m_connection = TlsCheck::of(e->m_easy);
        // From here the transfer time-out measures silence.
        e->m_phase->start(e->m_request.transferMs);
        break;
    case HttpHead::Line::Header:
    case HttpHead::Line::Interim:
        break;
    }
    return n;
}

size_t HttpExchange::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* e = static_cast<HttpExchange*>(self);
    const size_t n = size * count;
    if (e->m_ended)
        return 0;
    e->m_phase->start(e->m_request.transferMs);
    return e->m_reader.body(data, n, e->m_started.elapsed()) ? n : 0;
}

CURLcode HttpExchange::onTlsContext(CURL*, void* sslContext, void* self)
{
    // Without notes the exchange cannot vouch for a body that runs to the close, and refuses it.
    static_cast<HttpExchange*>(self)->m_handshake = TlsCheck::watch(sslContext);
    return CURLE_OK;
}

void HttpExchange::conclude(CURLcode code)
{
    if (m_ended)
        return;
    m_ended = true;
    m_phase->stop();
    HttpReply reply;
    reply.logUrl = m_logName;
    reply.status = m_reader.status();
    if (!m_reader.stopped(reply)) {
        if (code != CURLE_OK)
            reply.error = failure(code, reply.reason);
        else if (m_reader.finish(reply, m_tls && !(m_connection && m_connection->closeNotify)) && reply.error != 0 &&
                 m_proxy.isSet())
            reply.reason = proxyAnswer(reply.status, false);
    }
    // The reply is read before its bytes leave the budget: until then it is still in progress.
    if (m_done)
        m_done(reply);
    m_reader.release();
}

void HttpExchange::abandon()
{
    m_ended = true;
    m_phase->stop();
    m_reader.release();
}

int HttpExchange::failure(CURLcode code, QString& reason)
{
    const char* name = m_logName.constData();
    long proxyStatus = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    const QByteArray proxy = m_proxy.name.toUtf8();
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected <= 0 && m_reader.headerBytes() == 0) {
            if (m_proxy.isSet())
                zidevu::logError("'%s' fail, error: no connection within %d ms (through the proxy %s)", name,
                                 m_request.transferMs, proxy.constData());
            else
                zidevu::logError("'%s' fail, error: no connection within %d ms", name, m_request.transferMs);
        } else if (m_request.totalMs > 0) {
            zidevu::logError("'%s' fail, error: no complete reply in time", name);
        } else {
            zidevu::logError("'%s' fail, error: slower than %lld bytes a second", name, m_request.floorRate);
        }
        break;
    }
    case CURLE_COULDNT_RESOLVE_PROXY:
        zidevu::logError("'%s' fail, error: the proxy %s cannot be found (its name is not known)", name,
                         proxy.constData());
        reason = QCoreApplication::translate("HttpClient", "The proxy %1 cannot be found: its name is not known.")
                     .arg(m_proxy.name);
        break;
    case CURLE_COULDNT_CONNECT:
        if (m_proxy.isSet()) {
            zidevu::logError("'%s' fail, error: cannot connect to the proxy %s", name, proxy.constData());
            reason = QCoreApplication::translate("HttpClient", "Cannot connect to the proxy %1.").arg(m_proxy.name);
        }
        break;
    case CURLE_FILESIZE_EXCEEDED:
        zidevu::logError("'%s' fail, error: body over %lld bytes", name, m_request.bodyLimit);
        break;
    case CURLE_OUT_OF_MEMORY:
        // What curl refuses as one header line is far longer than the whole block may be.
        if (!m_reader.headComplete())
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
    // The proxy's answer to the tunnel it was asked for.
    if (proxyStatus >= 300 && m_proxy.isSet())
        reason = proxyAnswer(int(proxyStatus), true);
    return HttpErrors::forCurl(code, proxyStatus);
}

QString HttpExchange::proxyAnswer(int status, bool tunnel)
{
    const char* name = m_logName.constData();
    const QByteArray proxy = m_proxy.name.toUtf8();
    // A proxy that was given credentials refused them; one given none asks for them. Some proxies (tinyproxy)
    // refuse a password with 401, which, to the tunnel asked for, only the proxy can answer.
    const bool given = m_proxy.hasCredentials();
    if (given && (status == 407 || (tunnel && status == 401))) {
        zidevu::logError("'%s' fail, error: the proxy %s refused the password (%d)", name, proxy.constData(), status);
        return QCoreApplication::translate("HttpClient", "The proxy %1 refused the password (%2).")
            .arg(m_proxy.name)
            .arg(status);
    }
    if (status == 407) {
        zidevu::logError("'%s' fail, error: the proxy %s asks for a password (407)", name, proxy.constData());
        return QCoreApplication::translate("HttpClient", "The proxy %1 asks for a password (407).").arg(m_proxy.name);
    }
    if (tunnel) {
        const QString target =
            QStringLiteral("%1:%2").arg(m_request.url.host()).arg(m_request.url.port(m_tls ? 443 : 80));
        zidevu::logError("'%s' fail, error: the proxy %s answered %d to the connection to %s", name, proxy.constData(),
                         status, target.toUtf8().constData());
        return QCoreApplication::translate("HttpClient", "The proxy %1 answered %2 to the connection to %3.")
            .arg(m_proxy.name)
            .arg(status)
            .arg(target);
    }
    // A proxy that passes the request on hands back the server's status, or its own.
    zidevu::logError("'%s' fail, error: status %d through the proxy %s", name, status, proxy.constData());
    return QCoreApplication::translate("HttpClient", "The answer through the proxy %1 was %2.")
        .arg(m_proxy.name)
        .arg(status);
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
