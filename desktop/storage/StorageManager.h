#pragma once
// The process-wide front of the storage housekeeping. Savers report every new file under Storage/Data by
// emitting signalStorageChanged with its absolute path, from any thread; the bookkeeping and the removals
// run later on the manager's own worker thread. The emit returns at once.
#include <QObject>
#include <QString>
#include <QThread>

#include "Storage.h"

#include <memory>

class StorageManager : public QObject {
    Q_OBJECT
public:
    // Made on the first call (thread-safe, once), with the absolute Storage/Data as its root.
    static std::shared_ptr<StorageManager> instance();

    // Scans `root` on the calling thread, then hands the bookkeeping to the worker thread.
    explicit StorageManager(const QString& root);
    // Ends the worker thread and waits for it; the bookkeeping is deleted on that thread.
    ~StorageManager() override;

    // Waits until every report made so far has been handled on the worker thread; false on time-out (tests).
    bool waitIdle(int timeoutMs);
    // On the worker thread: Storage::sweepUnnamedWhenReadable with `names`, which runs there. Returns at once.
    void sweepUnnamedLater(Storage::RecordNamesSource names);

signals:
    void signalStorageChanged(QString pathName);

private:
    QThread m_thread;
    Storage* m_storage;
};
