#include "CloudLink.h"

#include <QNetworkReply>
#include <QThread>

#include <mutex>

namespace CloudThread {

std::shared_ptr<HttpClient> acquire()
{
    static std::mutex mutex;
    static std::weak_ptr<HttpClient> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::shared_ptr<HttpClient> c = current.lock())
        return c;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("cloud"));
    auto* client = new HttpClient;
    client->moveToThread(thread);
    thread->start();
    // Queued work still waiting (the links' deleteLater, then the client's) is done as the thread finishes.
    std::shared_ptr<HttpClient> c(client, [thread](HttpClient* cl) {
        cl->deleteLater();
        thread->quit();
        thread->wait();
        delete thread;
    });
    current = c;
    return c;
}

} // namespace CloudThread

namespace {
struct Registration {
    Registration() { qRegisterMetaType<CloudDelivery>("CloudDelivery"); }
};
} // namespace

CloudLink::CloudLink(HttpClient* client) : m_client(client)
{
    static Registration registered;
    moveToThread(client->thread());
}

CloudLink::~CloudLink()
{
    if (m_client) {
        for (const quint64 exchange : qAsConst(m_exchanges))
            m_client->abandon(exchange);
    }
}

void CloudLink::submit(quint64 id, HttpRequest request, CloudReader read)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, request = std::move(request), read = std::move(read)]() mutable {
            const QUrl url = request.url;
            auto done = [this, id, url, read](HttpReply& reply) {
                m_exchanges.remove(id);
                CloudDelivery d;
                d.url = url;
                for (const auto& h : reply.headers) {
                    if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                        d.cookies += QNetworkCookie::parseCookies(h.second);
                }
                d.run = read ? read(reply) : CloudContinuation();
                emit delivered(std::move(d));
            };
            const quint64 exchange = m_client ? m_client->start(std::move(request), done) : 0;
            if (exchange != 0) {
                m_exchanges.insert(id, exchange);
                return;
            }
            HttpReply failed;
            failed.error = QNetworkReply::UnknownNetworkError;
            failed.logUrl = url.toString(QUrl::RemoveUserInfo).toUtf8();
            done(failed);
        },
        Qt::QueuedConnection);
}

void CloudLink::abandon(quint64 id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const quint64 exchange = m_exchanges.take(id);
            if (exchange != 0 && m_client)
                m_client->abandon(exchange);
        },
        Qt::QueuedConnection);
}
