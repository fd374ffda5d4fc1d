/*
 * Polls for a path on a repeating timer: look() hands each check to a link thread, and its answer
 * returns through the event loop. The watch number and the busy flag change on the owner's thread
 * alone, so neither needs a lock.
 */
#include "filearrival.h"

#include "linkattempt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

FileArrival::FileArrival(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &FileArrival::look);
}

void FileArrival::watch(const QString& path, std::function<void()> arrived, int intervalMs)
{
    ++m_watch;
    // A dropped answer never clears the flag, so without this a replaced watch's pending look
    // would block the new one.
    m_looking = false;
    m_path = path;
    m_arrived = std::move(arrived);
    m_timer->start(intervalMs);
}

void FileArrival::stop()
{
    ++m_watch;
    m_looking = false;
    m_timer->stop();
    m_arrived = nullptr;
}

bool FileArrival::watching() const
{
    return m_timer->isActive();
}

void FileArrival::look()
{
    if (m_looking)
        return;
    m_looking = true;
    LinkAttempt::runOnLinkThread([self = QPointer<FileArrival>(this), path = m_path, watch = m_watch] {
        const bool there = QFileInfo::exists(path);
        // Answered through the application object, which outlives the watcher.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, there, watch] {
                if (!self || watch != self->m_watch)
                    return;
                self->m_looking = false;
                if (!there)
                    return;
                // Moved out and stopped first, so the callback may start a new watch or delete
                // this object.
                const std::function<void()> arrived = std::move(self->m_arrived);
                self->stop();
                if (arrived)
                    arrived();
            },
            Qt::QueuedConnection);
    });
}
