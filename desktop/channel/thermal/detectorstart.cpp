#include "detectorstart.h"

#include "linkattempt.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace {

// The facade's tracker creation writes process-wide defaults and loads plug-ins without guarding them: the
// detectors of all channels start and stop one at a time, as they did when all of that ran on one thread.
// One lock and one signal serve the turn and every start's state, so a start waiting for the turn or for the
// start before it also wakes when its play is withdrawn.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_turnTaken = false;  // under g_mutex

void takeTurn(std::unique_lock<std::mutex>& lock)
{
    g_changed.wait(lock, [] { return !g_turnTaken; });
    g_turnTaken = true;
}

// Under g_mutex.
void giveTurn()
{
    g_turnTaken = false;
    g_changed.notify_all();
}

} // namespace

DetectorStart::DetectorStart(Request request, QObject* receiver, Answer answer)
    : m_request(std::move(request)), m_answer(std::move(answer)), m_receiver(receiver)
{
}

std::shared_ptr<DetectorStart> DetectorStart::begin(Request request, std::shared_ptr<DetectorStart> previous,
                                                    QObject* receiver, Answer answer)
{
    std::shared_ptr<DetectorStart> start(new DetectorStart(std::move(request), receiver, std::move(answer)));
    LinkAttempt::runOnLinkThread([start, previous = std::move(previous)]() mutable {
        start->run(previous.get());
        previous.reset();
        start.reset();  // the last holder may be this thread, the detector with it
    });
    return start;
}

void DetectorStart::run(const DetectorStart* previous)
{
    auto previousSettled = [previous] { return !previous || previous->m_settled; };
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        // The start before first: it may still need the turn to release.
        g_changed.wait(lock, [&] { return !m_receiver || (previousSettled() && !g_turnTaken); });
        if (!m_receiver) {
            // Withdrawn before its turn: nothing is loaded. Settled once the start before is, so the next start
            // of this detector still waits for that one's release.
            g_changed.wait(lock, previousSettled);
            m_settled = true;
            g_changed.notify_all();
            return;
        }
        g_turnTaken = true;
    }
    ObjectDetect& detector = *m_request.detector;
    Outcome outcome;
    detector.setDevice(m_request.group, m_request.name);
    outcome.code = detector.init(m_request.param, std::move(m_request.results));
    if (outcome.code != 0)
        outcome.modelMissing = !QFileInfo::exists(QString::fromLocal8Bit(m_request.param.modelPath));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        giveTurn();
        m_returned = true;
        if (m_receiver) {
            if (outcome.code == 0)
                m_ready.store(true, std::memory_order_release);
            // Posted while the channel is known to be there (end() clears the receiver under this lock, and
            // the channel ends its start before it goes); a call posted to a channel destroyed later is dropped.
            QMetaObject::invokeMethod(m_receiver, [start = shared_from_this(), outcome] {
                if (!start->m_ended)
                    start->m_answer(outcome);
            }, Qt::QueuedConnection);
            return;  // settled once end() has had it released
        }
    }
    // The play ended while init ran: nobody else releases the detector.
    release();
}

void DetectorStart::release()
{
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        takeTurn(lock);
    }
    m_request.detector->release();
    std::lock_guard<std::mutex> lock(g_mutex);
    giveTurn();
    m_settled = true;
}

void DetectorStart::end()
{
    if (m_ended)
        return;
    m_ended = true;
    bool returned = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m_receiver = nullptr;
        returned = m_returned;
        g_changed.notify_all();  // a start still waiting for its turn gives up
    }
    // Released on a link thread too: it waits its turn behind other channels' starts.
    if (returned)
        LinkAttempt::runOnLinkThread([start = shared_from_this()] { start->release(); });
}
