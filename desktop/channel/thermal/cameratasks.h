#pragma once
// The camera work of one thermal channel that waits for its camera - the parameter records other pages read
// and write - run on the link threads one job at a time, in the order asked. A job waits here until its
// channel starts it with its linked device (after the link under way, when there is one), or with a link made
// for the job alone on the link thread, or fails it (the camera cannot be had). Its work runs on a link thread
// with that device; then its finish runs queued on the thread of the channel that owns the tasks, and only
// after that does the next job start.
//
// Every job ends in exactly one of its finish (the work ran), its fail (it never reached the camera, or its
// channel went before the finish could run) or nothing at all (it was withdrawn). A fail may run after its
// channel is gone, so it uses only what it captured. A device handed to a job is let go on the link thread,
// so an SDK channel whose last holder is the job is freed there, never on the channel's thread.
//
// Everything but the work runs on the channel's thread.
#include "LinkFailure.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CBrxDevice;
class QObject;

class CameraTasks {
public:
    using Work = std::function<void(CBrxDevice& device)>;  // on a link thread
    // On the channel's thread, the channel alive; with the device the work ran with, gone or not (compared,
    // never held: the device is let go on the link thread).
    using Finish = std::function<void(const std::weak_ptr<CBrxDevice>& ranWith)>;
    using Fail = std::function<void(LinkFailure why)>;     // on the channel's thread, maybe without it
    // Makes a device for one job on the link thread (a link of its own, let go after the job): the device,
    // or none and why.
    using Link = std::function<std::shared_ptr<CBrxDevice>(LinkFailure& why)>;

    // The finishes and the `next` hook run on `channel`'s thread; `next` after each finish, so that the
    // channel starts the job after it.
    CameraTasks(QObject* channel, std::function<void()> next);
    // Closes: see close().
    ~CameraTasks();
    CameraTasks(const CameraTasks&) = delete;
    CameraTasks& operator=(const CameraTasks&) = delete;

    // `tag` names the job for withdraw (the caller's buffer); `link`, for a job that makes its own link
    // (runNextOwn). Returns the job's id.
    uint64_t add(const void* tag, Work work, Finish finish, Fail fail, Link link = nullptr);
    bool waiting() const { return !m_waiting.empty(); }
    bool running() const { return static_cast<bool>(m_running); }
    bool idle() const { return !running() && !waiting(); }
    // The job waits or runs.
    bool holds(uint64_t id) const;

    // Starts the first waiting job with `device` when none runs.
    void runNext(std::shared_ptr<CBrxDevice> device);
    // Starts the first waiting job when none runs, with the device its own link makes on the link thread; when
    // that makes none, the job fails (queued) with its reason, and the next one may start.
    void runNextOwn();
    // Fails every waiting job, in order: now, or queued to the channel's thread when `later` (for callers
    // that must not have the answers run inside them).
    void failWaiting(LinkFailure why, bool later);
    // The jobs with this tag end without a word: waiting ones are dropped, a running one's work goes on but
    // its finish is not run.
    void withdraw(const void* tag);
    // The channel goes: the job running and those waiting fail, queued (the job's work goes on; its outcome
    // is dropped); nothing reaches the channel afterwards.
    void close(LinkFailure why);

private:
    struct Job {
        uint64_t id = 0;
        const void* tag = nullptr;
        Work work;
        Finish finish;
        Fail fail;
        Link link;
        bool withdrawn = false;
    };
    // What the link thread reaches the channel's thread through: cleared when the tasks close.
    struct Mailbox {
        std::mutex mutex;
        QObject* channel = nullptr;
    };
    // The job's work ran with the device (`reached`), or its device could not be had (`why`).
    // Runs the first waiting job with the device `link` makes.
    void start(Link link);
    void finished(const std::shared_ptr<Job>& job, const std::weak_ptr<CBrxDevice>& ranWith, bool reached,
                  LinkFailure why);
    static void failLater(Fail fail, LinkFailure why);

    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    std::function<void()> m_next;
    std::deque<std::shared_ptr<Job>> m_waiting;
    std::shared_ptr<Job> m_running;
    uint64_t m_lastId = 0;
    // Shared with the queued finishes, which come to nothing once the tasks are closed.
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
};
