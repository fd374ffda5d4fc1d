// The races the thread sanitizer must report in our code next to Qt, and the hand-overs through Qt it must
// not take for races, one per run: `tsan_probe <case>`. tsan_probe_test runs each case under the suite's
// sanitizer options and reads its verdict. A race here is made certain, not likely: the second access waits
// for the first through a relaxed atomic, which orders them in time without ordering them for the sanitizer.
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace probe {

struct Reading {
    QString name;
    QStringList notes;
    int value = 0;
};

} // namespace probe

Q_DECLARE_METATYPE(probe::Reading)

namespace probe {

class Sender : public QObject {
    Q_OBJECT
signals:
    void reading(const probe::Reading& r);
};

class Taker : public QObject {
    Q_OBJECT
public slots:
    void take(const probe::Reading& r)
    {
        total += r.value + r.name.size() + r.notes.size();
        ++taken;
    }

public:
    int total = 0;
    std::atomic<int> taken{0};
};

// A thread of our own with an event loop, the way the program's workers run.
struct Worker {
    QThread thread;
    Taker taker;
    Worker()
    {
        taker.moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        thread.quit();
        thread.wait();
    }
    // Keeps the worker's thread inside one event until `go` is set, then has it deliver what was posted
    // meanwhile from there: taken from Qt's queue without a wake-up, whose file descriptor the sanitizer
    // would see, only Qt's hand-over orders it.
    void holdThenDeliver(const std::atomic<bool>& go, std::atomic<bool>& delivered)
    {
        QMetaObject::invokeMethod(&taker, [&go, &delivered] {
            while (!go.load(std::memory_order_relaxed))
                std::this_thread::yield();
            QCoreApplication::sendPostedEvents();
            delivered.store(true, std::memory_order_relaxed);
        });
    }
};

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// A queued signal's argument written on one thread while another thread's emission copies it.
__attribute__((noinline)) void writeTheArgument(Reading& shared) { shared.value = 42; }

int queuedArgumentSource()
{
    Worker worker;
    Sender sender;
    QObject::connect(&sender, &Sender::reading, &worker.taker, &Taker::take);
    Reading shared;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        writeTheArgument(shared);
        written.store(true, std::memory_order_relaxed);
    });
    std::thread emitter([&] {
        waitFor(written);
        emit sender.reading(shared);
    });
    writer.join();
    emitter.join();
    while (worker.taker.taken.load() < 1)
        QThread::msleep(1);
    return 0;
}

// A functor run at once by invokeMethod reads what another thread writes.
__attribute__((noinline)) void writeTheCounter(int& counter) { counter = 7; }
__attribute__((noinline)) int readTheCounter(const int& counter) { return counter; }

int invokedFunctor()
{
    QObject context;
    int counter = 0;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        writeTheCounter(counter);
        written.store(true, std::memory_order_relaxed);
    });
    waitFor(written);
    int seen = 0;
    QMetaObject::invokeMethod(&context, [&] { seen = readTheCounter(counter); }, Qt::DirectConnection);
    writer.join();
    return seen == 7 ? 0 : 1;
}

// Our memory copied by Qt's own code while another thread writes it. (A memset of a known size would be
// compiled inline without the sanitizer's calls, which would hide the write instead.)
__attribute__((noinline)) void writeTheBytes(char* bytes)
{
    for (int i = 0; i < 64; ++i)
        bytes[i] = 'x';
}

int qtCopy()
{
    static char bytes[64];
    std::atomic<bool> written{false};
    std::thread writer([&] {
        writeTheBytes(bytes);
        written.store(true, std::memory_order_relaxed);
    });
    waitFor(written);
    const QByteArray copy(bytes, sizeof bytes);
    writer.join();
    return copy.count('x') == 64 ? 0 : 1;
}

// The hand-overs the program makes through Qt, each with what was written before it read after it.
int handOvers()
{
    auto worker = std::make_unique<Worker>();
    std::atomic<bool> go{false};
    std::atomic<bool> delivered{false};
    worker->holdThenDeliver(go, delivered);

    // Queued signals whose arguments, and the lists they share, were written just before.
    Sender sender;
    QObject::connect(&sender, &Sender::reading, &worker->taker, &Taker::take);
    for (int i = 0; i < 50; ++i) {
        Reading r;
        r.name = QString::number(i);
        r.notes = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        r.value = i;
        emit sender.reading(r);
    }
    // A queued functor whose captures, and what they point at, were written just before.
    auto text = std::make_shared<std::string>("handed over");
    QMetaObject::invokeMethod(&worker->taker,
                              [text, taker = &worker->taker] { taker->total += int(text->size()); });
    // An object handed to its thread for deletion after this thread wrote it.
    struct Kept : QObject {
        std::map<int, int> values;
        ~Kept() override { values.clear(); }
    };
    auto* kept = new Kept;
    kept->moveToThread(&worker->thread);
    kept->values[1] = 2;
    kept->deleteLater();
    go.store(true, std::memory_order_relaxed);
    waitFor(delivered);

    // A result written by a functor that this thread waits for.
    int answer = 0;
    QMetaObject::invokeMethod(&worker->taker, [&answer] { answer = 42; }, Qt::BlockingQueuedConnection);
    const int total = worker->taker.total + answer;
    // What the thread wrote last, read after it ended.
    QMetaObject::invokeMethod(&worker->taker, [taker = &worker->taker] { taker->total = -1; });
    worker->thread.quit();
    worker->thread.wait();
    const bool ended = worker->taker.total == -1;
    worker.reset();
    return total > 42 && ended ? 0 : 1;
}

} // namespace probe

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<probe::Reading>("probe::Reading");
    const std::map<std::string, std::function<int()>> cases = {
        {"queued-argument-source", probe::queuedArgumentSource},
        {"invoked-functor", probe::invokedFunctor},
        {"qt-copy", probe::qtCopy},
        {"hand-overs", probe::handOvers},
    };
    const auto it = argc == 2 ? cases.find(argv[1]) : cases.end();
    if (it == cases.end()) {
        std::fprintf(stderr, "usage: tsan_probe <case>\n");
        return 2;
    }
    return it->second();
}

#include "tsan_probe.moc"
