#include "CloudLink.h"

#include <mutex>

namespace CloudThread {

std::shared_ptr<QThread> acquire()
{
    static std::mutex mutex;
    static std::weak_ptr<QThread> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::shared_ptr<QThread> t = current.lock())
        return t;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("cloud"));
    thread->start();
    // Queued work still waiting (a link's deleteLater among it) is done as the thread finishes.
    std::shared_ptr<QThread> t(thread, [](QThread* th) {
        th->quit();
        th->wait();
        delete th;
    });
    current = t;
    return t;
}

} // namespace CloudThread

namespace {
struct Registration {
    Registration() { qRegisterMetaType<CloudDelivery>("CloudDelivery"); }
};
} // namespace

CloudLink::CloudLink(QThread* thread)
{
    static Registration registered;
    moveToThread(thread);
}

void CloudLink::submit(quint64 id, CloudRequest request, CloudReader read)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, request = std::move(request), read = std::move(read)]() mutable {
            const QUrl url = request.url;
            auto* exchange = new HttpExchange(
                std::move(request),
                [this, id, url, read](CloudReply& reply) {
                    m_exchanges.remove(id);
                    CloudDelivery d;
                    d.url = url;
                    for (const auto& h : reply.headers) {
                        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                            d.cookies += QNetworkCookie::parseCookies(h.second);
                    }
                    d.run = read ? read(reply) : CloudContinuation();
                    emit delivered(std::move(d));
                },
                this);
            m_exchanges.insert(id, exchange);
            exchange->start();
        },
        Qt::QueuedConnection);
}

void CloudLink::abandon(quint64 id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (QPointer<HttpExchange> e = m_exchanges.take(id))
                e->abandon();
        },
        Qt::QueuedConnection);
}
