#include "HttpClient.h"

#include "HttpExchange.h"

#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// curl's global state, made once before the first handle and kept to the end: another thread may still
// hold a client as the process ends.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Runs curl's callbacks against the client; they only record what curl wants, the event loop does the rest.
struct HttpClient::Glue {
    // The notifiers of one socket curl watches.
    struct Watch : QObject {
        Watch(HttpClient* client, int fd)
            : QObject(client),
              read(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
              write(new QSocketNotifier(fd, QSocketNotifier::Write, this))
        {
            read->setEnabled(false);
            write->setEnabled(false);
            connect(read, &QSocketNotifier::activated, client,
                    [client, fd] { client->onSocket(fd, CURL_CSELECT_IN); });
            connect(write, &QSocketNotifier::activated, client,
                    [client, fd] { client->onSocket(fd, CURL_CSELECT_OUT); });
        }
        QSocketNotifier* read;
        QSocketNotifier* write;
    };

    static int onSocket(CURL*, curl_socket_t fd, int what, void* self, void* watch)
    {
        auto* client = static_cast<HttpClient*>(self);
        auto* w = static_cast<Watch*>(watch);
        if (what == CURL_POLL_REMOVE) {
            // curl closes the socket next: the notifiers leave the loop now, their objects a little later
            // (one of them may be the one whose signal is being handled).
            if (w) {
                w->read->setEnabled(false);
                w->write->setEnabled(false);
                w->deleteLater();
            }
            return 0;
        }
        if (!w) {
            w = new Watch(client, int(fd));
            curl_multi_assign(client->m_multi, fd, w);
        }
        w->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        w->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* client = static_cast<HttpClient*>(self);
        if (timeoutMs < 0)
            client->m_timer->stop();
        else
            client->m_timer->start(int(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    initCurl();
    m_multi = curl_multi_init();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpClient::onTimer);
    if (!m_multi)
        return;
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Glue::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Glue::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, static_cast<void*>(this));
}

HttpClient::~HttpClient()
{
    for (HttpExchange* e : qAsConst(m_exchanges)) {
        curl_multi_remove_handle(m_multi, e->handle());
        e->abandon();
        delete e;
    }
    m_exchanges.clear();
    if (m_multi) {
        // What curl still closes needs no more watching: the notifiers go with this object.
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_cleanup(m_multi);
    }
}

quint64 HttpClient::start(HttpRequest request, Done done)
{
    if (!m_multi)
        return 0;
    const quint64 id = m_nextId++;
    auto* e = new HttpExchange(this, id, std::move(request), std::move(done));
    if (!e->prepare() || curl_multi_add_handle(m_multi, e->handle()) != CURLM_OK) {
        e->abandon();
        delete e;
        return 0;
    }
    m_exchanges.insert(id, e);
    return id;
}

void HttpClient::abandon(quint64 id)
{
    HttpExchange* e = m_exchanges.take(id);
    if (!e)
        return;
    curl_multi_remove_handle(m_multi, e->handle());
    e->abandon();
    e->deleteLater();
}

void HttpClient::conclude(HttpExchange* exchange, int code)
{
    if (m_exchanges.value(exchange->id()) != exchange)
        return;
    m_exchanges.remove(exchange->id());
    curl_multi_remove_handle(m_multi, exchange->handle());
    exchange->conclude(CURLcode(code));
    exchange->deleteLater();
}

void HttpClient::onSocket(int fd, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, curl_socket_t(fd), events, &running);
    collect();
}

void HttpClient::onTimer()
{
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    collect();
}

void HttpClient::collect()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // The message is gone once its handle leaves the multi handle.
        const CURLcode code = msg->data.result;
        char* exchange = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &exchange);
        if (exchange)
            conclude(reinterpret_cast<HttpExchange*>(exchange), code);
    }
}
