/*
 * Queues camera jobs and runs them one at a time on a link thread, bringing each answer back to
 * the channel object's thread. A job moves from the waiting queue to the running slot, its link
 * supplies the device, and its work uses it. The queued call to finished() then answers with
 * finish or fail and calls the next hook, which may start another job. Closing clears the shared
 * open flag and the mailbox's channel, so a link thread that returns late touches nothing of this
 * object.
 */
#include "cameratasks.h"

#include "cbrxdevice.h"
#include "linkattempt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>

CameraTasks::CameraTasks(QObject* channel, std::function<void()> next) : m_next(std::move(next))
{
    m_mailbox->channel = channel;
}

CameraTasks::~CameraTasks()
{
    close(LinkFailure::Unreachable);
}

uint64_t CameraTasks::add(const void* tag, Work work, Finish finish, Fail fail, Link link)
{
    auto job = std::make_shared<Job>();
    job->id = ++m_lastId;
    job->tag = tag;
    job->work = std::move(work);
    job->finish = std::move(finish);
    job->fail = std::move(fail);
    job->link = std::move(link);
    m_waiting.push_back(std::move(job));
    return m_lastId;
}

bool CameraTasks::holds(uint64_t id) const
{
    if (m_running && m_running->id == id)
        return true;
    return std::any_of(m_waiting.begin(), m_waiting.end(), [id](const auto& j) { return j->id == id; });
}

void CameraTasks::runNext(std::shared_ptr<CBrxDevice> device)
{
    // The link moves the device out, so it can be called only once.
    if (device)
        start([device = std::move(device)](LinkFailure&) mutable { return std::move(device); });
}

void CameraTasks::runNextOwn()
{
    if (!m_waiting.empty())
        start(m_waiting.front()->link);
}

void CameraTasks::start(Link link)
{
    if (m_running || m_waiting.empty() || !*m_open || !link)
        return;
    // Filled before the thread starts, so holds() and withdraw() still find the job.
    m_running = std::move(m_waiting.front());
    m_waiting.pop_front();
    LinkAttempt::runOnLinkThread([this, job = m_running, work = m_running->work, link = std::move(link),
                                  mailbox = m_mailbox, open = m_open]() mutable {
        LinkFailure why = LinkFailure::Unreachable;
        std::shared_ptr<CBrxDevice> device = link(why);
        link = nullptr;
        const bool reached = static_cast<bool>(device);
        const std::weak_ptr<CBrxDevice> ranWith = device;
        if (device)
            work(*device);
        // Let go here: when the channel dropped the device meanwhile, its SDK channel is freed on this thread.
        work = nullptr;
        device.reset();
        // Held across the post, so close() cannot clear the channel between the check and the
        // call.
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (!mailbox->channel)
            return;
        // The open flag is tested again on delivery, because close() may run after the call was
        // queued.
        QMetaObject::invokeMethod(mailbox->channel, [this, job, ranWith, reached, why, open] {
            if (*open)
                finished(job, ranWith, reached, why);
        }, Qt::QueuedConnection);
    });
}

void CameraTasks::finished(const std::shared_ptr<Job>& job, const std::weak_ptr<CBrxDevice>& ranWith, bool reached,
                           LinkFailure why)
{
    if (m_running != job)
        return;
    m_running.reset();
    // Copied because finish or fail may destroy this object; the flag must outlive it.
    const std::shared_ptr<bool> open = m_open;
    if (!job->withdrawn) {
        if (reached && job->finish)
            job->finish(ranWith);
        else if (!reached && job->fail)
            job->fail(why);
    }
    // The finish may have ended the channel, and these tasks with it.
    if (*open && m_next)
        m_next();
}

void CameraTasks::failLater(Fail fail, LinkFailure why)
{
    if (fail && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [fail = std::move(fail), why] { fail(why); },
                                  Qt::QueuedConnection);
}

void CameraTasks::failWaiting(LinkFailure why, bool later)
{
    // Swapped out first, so a job added by a fail callback waits in the new queue instead of
    // failing in this pass.
    std::deque<std::shared_ptr<Job>> jobs;
    jobs.swap(m_waiting);
    for (const std::shared_ptr<Job>& job : jobs) {
        if (job->withdrawn || !job->fail)
            continue;
        if (later)
            failLater(job->fail, why);
        else
            job->fail(why);
    }
}

void CameraTasks::withdraw(const void* tag)
{
    const auto tagged = [tag](const std::shared_ptr<Job>& job) { return job->tag == tag; };
    // Waiting jobs vanish unanswered; a running one completes its work, but finished() skips its
    // callbacks and still calls the next hook.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), tagged), m_waiting.end());
    if (m_running && m_running->tag == tag)
        m_running->withdrawn = true;
}

void CameraTasks::close(LinkFailure why)
{
    if (!*m_open)
        return;
    *m_open = false;
    {
        std::lock_guard<std::mutex> lock(m_mailbox->mutex);
        m_mailbox->channel = nullptr;
    }
    // Posted through the application object, since the channel may be gone before the event loop
    // delivers it.
    if (m_running && !m_running->withdrawn)
        failLater(m_running->fail, why);
    m_running.reset();
    failWaiting(why, true);
}
