#pragma once
// A disk under the configuration folder that is slow, holds or fails: it stands in for the folder's flush, the
// last step of every save (FileHelpers::writeWhole), on whatever thread the save writes. Each flush sees the
// configuration file's text just renamed into place, so the texts seen are the order the saves landed in.
#include "FileHelpers.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

class ConfigFlushHook {
public:
    // Every flush of the folder takes `delayMs` more; with `error`, it fails with that errno.
    explicit ConfigFlushHook(int delayMs = 0, int error = 0) : m_delayMs(delayMs), m_error(error)
    {
        FileHelpers::setFolderSyncCall([this](const QString& folder, int fd) { return flush(folder, fd); });
    }
    ~ConfigFlushHook()
    {
        release();
        FileHelpers::setFolderSyncCall({});
    }
    ConfigFlushHook(const ConfigFlushHook&) = delete;
    ConfigFlushHook& operator=(const ConfigFlushHook&) = delete;

    // The next flushes wait until release(), at most kHoldMs each (so that a save on the calling thread
    // cannot hang the test).
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    // Whether a flush is waiting in hold() within `ms`.
    bool waitUntilHeld(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held > 0; });
    }
    // The file's text at each flush, in the order of the flushes.
    QList<QByteArray> texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    // Flushes done (returned), whatever their result.
    int done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

    static constexpr int kHoldMs = 3000;

private:
    int flush(const QString& folder, int fd)
    {
        if (!folder.endsWith(QLatin1String("Storage/Local")))
            return ::fsync(fd);
        QFile file(folder + QStringLiteral("/group_cfg.json"));
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_texts << text;
        if (m_holding) {
            ++m_held;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::milliseconds(kHoldMs), [this] { return !m_holding; });
            --m_held;
        }
        lock.unlock();
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        const int result = m_error ? -1 : ::fsync(fd);
        lock.lock();
        ++m_done;
        errno = m_error ? m_error : errno;
        return result;
    }

    const int m_delayMs;
    const int m_error;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_held = 0;
    int m_done = 0;
    QList<QByteArray> m_texts;
};
