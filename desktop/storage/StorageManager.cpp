/*
 * Keeps the storage bookkeeping on one worker thread. The constructor builds the Storage on the
 * calling thread, moves it over and forwards the manager's signal to it. Reports, idle marks and
 * sweeps then share that thread's event queue, which runs them one at a time.
 */
#include "StorageManager.h"

#include "Storage.h"
#include "Util.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

std::shared_ptr<StorageManager> StorageManager::instance()
{
    static std::once_flag once;
    static std::shared_ptr<StorageManager> manager;
    std::call_once(once, [] { manager = std::make_shared<StorageManager>(Util::absolutePath("Storage/Data")); });
    return manager;
}

StorageManager::StorageManager(const QString& root)
{
    // Made without a parent, since moveToThread refuses an object that has one.
    m_storage = new Storage(root);
    m_storage->moveToThread(&m_thread);
    // Deferred deletions still run as the thread finishes, so the destructor's wait() covers this
    // one.
    connect(&m_thread, &QThread::finished, m_storage, &QObject::deleteLater);
    connect(this, &StorageManager::signalStorageChanged, m_storage, &Storage::signalStorageChanged);
    m_thread.start(QThread::InheritPriority);
}

StorageManager::~StorageManager()
{
    m_thread.quit();
    m_thread.wait();
}

bool StorageManager::waitIdle(int timeoutMs)
{
    // A mark queued behind the reports: the worker handles them in order. The mark's lock, not Qt's queue,
    // carries the hand-over back, so what the worker did is ordered before the caller's next step.
    struct Mark {
        std::mutex mutex;
        std::condition_variable reached;
        bool done = false;
    };
    // Shared ownership keeps the mark alive for a queued call that runs after a time-out.
    const auto mark = std::make_shared<Mark>();
    QMetaObject::invokeMethod(
        m_storage,
        [mark] {
            std::lock_guard<std::mutex> lock(mark->mutex);
            mark->done = true;
            mark->reached.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mark->mutex);
    // The predicate also catches a mark set before this wait began.
    return mark->reached.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mark->done; });
}

void StorageManager::sweepUnnamedLater(Storage::RecordNamesSource names)
{
    Storage* storage = m_storage;
    QMetaObject::invokeMethod(
        m_storage, [storage, names = std::move(names)]() mutable { storage->sweepUnnamedWhenReadable(std::move(names)); },
        Qt::QueuedConnection);
}
