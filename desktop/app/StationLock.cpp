#include "StationLock.h"

#include "zidevu/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <cstdlib>

namespace StationLock {
namespace {

QLockFile* g_lock = nullptr;

// Registered when the lock is taken, so it runs after the destructors of every service started later in main
// (the database, the storage housekeeping, the alarm outputs): what they log is written out, then the folder
// is free.
void release()
{
    if (appLogger)
        appLogger->flush();
    g_lock->unlock();
}

} // namespace

QString path()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage/pyrosight.lock"));
}

Result take(Holder* holder)
{
    if (g_lock)
        return Result::Taken;
    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).path()))
        return Result::Unavailable;
    auto* lock = new QLockFile(file);
    // However long a station runs, its lock never ages: only a holder that is gone leaves it stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        g_lock = lock;
        std::atexit(release);
        return Result::Taken;
    }
    const bool held = lock->error() == QLockFile::LockFailedError;
    if (held && holder) {
        QString app;
        lock->getLockInfo(&holder->pid, &holder->host, &app);
    }
    delete lock;
    return held ? Result::Held : Result::Unavailable;
}

} // namespace StationLock
