#include "CloudLink.h"

#include "zidevu/Logger.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QThread>

#include <mutex>
#include <vector>

namespace CloudThread {

namespace {

// The shared thread now, and those let go of that have not been joined yet. Never destroyed: a thread may
// still end as the process does.
struct Threads {
    std::mutex mutex;
    std::weak_ptr<HttpClient> current;
    std::vector<QThread*> ending;
    bool waitAtAppEnd = false; // a post routine of the application object is set
};

Threads& threads()
{
    static auto* t = new Threads;
    return *t;
}

void waitAtAppEnd()
{
    {
        std::lock_guard<std::mutex> lock(threads().mutex);
        threads().waitAtAppEnd = false; // a later application object needs its own
    }
    waitForEnd();
}

} // namespace

std::shared_ptr<HttpClient> acquire()
{
    Threads& t = threads();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Threads that have ended are joined without a wait.
    for (auto it = t.ending.begin(); it != t.ending.end();) {
        if ((*it)->isFinished()) {
            (*it)->wait();
            delete *it;
            it = t.ending.erase(it);
        } else {
            ++it;
        }
    }
    if (std::shared_ptr<HttpClient> c = t.current.lock())
        return c;
    if (!t.waitAtAppEnd && QCoreApplication::instance()) {
        t.waitAtAppEnd = true;
        qAddPostRoutine(&waitAtAppEnd);
    }
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("cloud"));
    auto* client = new HttpClient;
    client->moveToThread(thread);
    thread->start();
    // The last holder only asks the thread to end: queued work still waiting (the links' deleteLater, then the
    // client's) is done as it finishes, and it is joined later, never by the holder.
    std::shared_ptr<HttpClient> c(client, [thread](HttpClient* cl) {
        cl->deleteLater();
        thread->quit();
        std::lock_guard<std::mutex> lock(threads().mutex);
        threads().ending.push_back(thread);
    });
    t.current = c;
    return c;
}

void waitForEnd()
{
    for (;;) {
        std::vector<QThread*> ending;
        {
            std::lock_guard<std::mutex> lock(threads().mutex);
            ending.swap(threads().ending);
        }
        if (ending.empty())
            return;
        for (QThread* thread : ending) {
            if (thread->wait(kEndMs)) {
                delete thread;
            } else {
                // Left to the process's end rather than holding it.
                zidevu::logWarn("The cloud thread did not end within %d ms.", kEndMs);
            }
        }
    }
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
