#include "linkattempt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <list>
#include <set>
#include <thread>

namespace {

// The threads links run on, one per link: cameras that do not answer wait out their time-outs side by side,
// not one after the other. Each is joined, the ended ones whenever a new one starts and all of them when the
// application object ends (or at exit).
class LinkThreads {
public:
    ~LinkThreads() { waitForAll(); }

    void start(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The links end with the application object at the latest: at exit, after it, the libraries a link
        // uses (the SDK's digests among them) may already have torn themselves down.
        if (!m_waitAtAppEnd && QCoreApplication::instance()) {
            m_waitAtAppEnd = true;
            qAddPostRoutine(&LinkThreads::waitAtAppEnd);
        }
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->ended->load()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), ended]() mutable {
            work();
            work = nullptr;  // what it holds goes on this thread, before it counts as ended
            ended->store(true);
        });
        m_threads.push_back({std::move(thread), std::move(ended)});
    }

    // Also the threads started while it waits (a given-up link frees its channel on one of its own).
    void waitForAll()
    {
        for (;;) {
            std::list<Entry> running;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                running.swap(m_threads);
            }
            if (running.empty())
                return;
            for (Entry& e : running)
                e.thread.join();
        }
    }

private:
    static void waitAtAppEnd();

    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex m_mutex;
    std::list<Entry> m_threads;
    bool m_waitAtAppEnd = false;  // a post routine of the application object is set
};

LinkThreads& linkThreads()
{
    static LinkThreads threads;
    return threads;
}

void LinkThreads::waitAtAppEnd()
{
    LinkThreads& threads = linkThreads();
    {
        std::lock_guard<std::mutex> lock(threads.m_mutex);
        threads.m_waitAtAppEnd = false;  // a later application object needs its own
    }
    threads.waitForAll();
}

// Unlinking and freeing an SDK channel joins its threads: never on the thread that asked for the link. The
// camera's address is held until then.
void releaseOnLinkThread(std::shared_ptr<CBrxDevice> device, std::shared_ptr<void> address)
{
    if (device || address)
        linkThreads().start([device = std::move(device), address = std::move(address)]() mutable {
            device.reset();
            address.reset();
        });
}

// One attempt at a camera's address at a time: a link waits until an earlier attempt at that address has
// ended and its undo (the close word, the freed SDK channel) is done, so a given-up attempt never unlinks the
// camera a later one linked.
class CameraAddresses {
public:
    // Blocks until the address is free; it stays taken while the hold lives.
    std::shared_ptr<void> hold(const QByteArray& ip)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_free.wait(lock, [&] { return m_taken.count(ip) == 0; });
        m_taken.insert(ip);
        return std::shared_ptr<void>(nullptr, [this, ip](void*) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_taken.erase(ip);
            }
            m_free.notify_all();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::set<QByteArray> m_taken;
};

CameraAddresses& cameraAddresses()
{
    static CameraAddresses addresses;
    return addresses;
}

// Outcomes waiting on the receivers' thread. They are taken one per turn of its event loop: cameras that
// answer together then run their steps after the link one after the other with the window answering in
// between, as the play queue plays one device per tick.
thread_local std::deque<std::shared_ptr<LinkAttempt>> t_outcomes;
thread_local bool t_outcomeDue = false;

std::atomic<int> g_firstWaitMs{0};
std::atomic<int> g_longestWaitMs{0};

} // namespace

LinkAttempt::LinkAttempt(LinkRequest request) : m_request(std::move(request)) {}

LinkAttempt::~LinkAttempt() = default;

std::shared_ptr<LinkAttempt> LinkAttempt::start(LinkRequest request, QObject* receiver, Done done)
{
    std::shared_ptr<LinkAttempt> attempt(new LinkAttempt(std::move(request)));
    attempt->m_receiver = receiver;
    attempt->m_done = std::move(done);
    linkThreads().start([attempt] { attempt->run(); });
    return attempt;
}

std::shared_ptr<LinkAttempt> LinkAttempt::runHere(LinkRequest request)
{
    std::shared_ptr<LinkAttempt> attempt(new LinkAttempt(std::move(request)));
    attempt->run();
    return attempt;
}

void LinkAttempt::run()
{
    std::shared_ptr<void> address = cameraAddresses().hold(m_request.ip);
    auto device = std::make_shared<CBrxDevice>(nullptr);
    bool wanted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wanted = !m_givenUp;
        if (wanted)
            m_linking = device;  // made after the SDK channel was initialised: a cut short then holds
    }
    const LinkRequest& r = m_request;
    const bool linked = wanted && device->link(r.ip.constData(), r.commandPort, r.imagePort, r.user.constData(),
                                               r.password.constData(), r.serialNumber, r.user2.constData(),
                                               r.password2.constData(), r.timeoutMs) != 0;
    if (linked && r.syncName) {
        RegContent named = device->regContent();
        const QByteArray name = r.name.left(int(sizeof named.name) - 1);
        std::memset(named.name, 0, sizeof named.name);
        std::memcpy(named.name, name.constData(), size_t(name.size()));
        device->setRegContent(named);
    }

    std::shared_ptr<CBrxDevice> unwanted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_linking.reset();
        m_linked = linked;
        m_linkError = device->linkError();
        if (linked && !m_givenUp) {
            m_device = std::move(device);
            m_address = std::move(address);  // until the device is taken or given up
        } else {
            unwanted = std::move(device);
        }
        // Under the lock: giveUp, which the receiver calls before it goes, cannot come in between.
        if (!m_givenUp && m_receiver)
            QMetaObject::invokeMethod(m_receiver, [self = shared_from_this()] { queueOutcome(self); },
                                      Qt::QueuedConnection);
    }
    m_ended.notify_all();
    unwanted.reset();
    address.reset();
}

void LinkAttempt::queueOutcome(std::shared_ptr<LinkAttempt> attempt)
{
    t_outcomes.push_back(std::move(attempt));
    if (t_outcomeDue)
        return;
    t_outcomeDue = true;
    // Not 0: a zero single shot is a posted call, which may come in the same turn as the one before it.
    QTimer::singleShot(1, Qt::PreciseTimer, &LinkAttempt::takeNextOutcome);
}

void LinkAttempt::takeNextOutcome()
{
    t_outcomeDue = false;
    if (t_outcomes.empty())
        return;
    const std::shared_ptr<LinkAttempt> attempt = std::move(t_outcomes.front());
    t_outcomes.pop_front();
    if (!t_outcomes.empty()) {
        t_outcomeDue = true;
        QTimer::singleShot(1, Qt::PreciseTimer, &LinkAttempt::takeNextOutcome);
    }
    attempt->deliver();
}

void LinkAttempt::deliver()
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Given up before its receiver went: never delivered to it.
        if (m_givenUp)
            return;
        done = m_done;
    }
    if (done)
        done(shared_from_this());
}

void LinkAttempt::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(lock, [this] { return m_finished; });
}

bool LinkAttempt::linked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_linked;
}

uint32_t LinkAttempt::linkError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_linkError;
}

std::shared_ptr<CBrxDevice> LinkAttempt::take()
{
    std::shared_ptr<void> address;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_givenUp)
        return nullptr;
    address = std::move(m_address);  // the channel's from now on
    return std::move(m_device);
}

void LinkAttempt::giveUp()
{
    std::shared_ptr<CBrxDevice> unwanted, linking;
    std::shared_ptr<void> address;
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_givenUp = true;
        m_receiver = nullptr;
        unwanted = std::move(m_device);
        address = std::move(m_address);
        linking = m_linking;
        done = std::move(m_done);  // it may hold its receiver: dropped here, not on a link thread
    }
    // A link still waiting for its camera ends now rather than at its time-out (which would also hold the
    // program's exit); one that has just been made is undone as any other unwanted link.
    if (linking)
        LinkAttempt::runOnLinkThread([linking]() mutable {
            if (!linking->isLinked())
                linking->abortLink();
            linking.reset();
        });
    releaseOnLinkThread(std::move(unwanted), std::move(address));
}

void LinkAttempt::waitForAll()
{
    linkThreads().waitForAll();
}

void LinkAttempt::runOnLinkThread(std::function<void()> work)
{
    linkThreads().start(std::move(work));
}

int LinkBackoff::nextMs()
{
    const int first = g_firstWaitMs.load() > 0 ? g_firstWaitMs.load() : kFirstMs;
    const int longest = g_longestWaitMs.load() > 0 ? g_longestWaitMs.load() : kLongestMs;
    m_nextMs = m_nextMs <= 0 ? first : std::min(longest, m_nextMs * 2);
    return m_nextMs;
}

void LinkBackoff::setWaits(int firstMs, int longestMs)
{
    g_firstWaitMs = firstMs;
    g_longestWaitMs = longestMs;
}
