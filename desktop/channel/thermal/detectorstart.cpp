#include "detectorstart.h"

#include "linkattempt.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

namespace {

// The facade's tracker creation writes process-wide defaults and loads plug-ins without guarding them: the
// detectors of all channels start and stop one at a time, as they did when all of that ran on one thread.
std::mutex g_turn;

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
        // Before the turn: the start waited for may still need it to release.
        if (previous)
            previous->waitSettled();
        previous.reset();
        start->run();
        start.reset();  // the last holder may be this thread, the detector with it
    });
    return start;
}

void DetectorStart::run()
{
    ObjectDetect& detector = *m_request.detector;
    Outcome outcome;
    {
        std::lock_guard<std::mutex> turn(g_turn);
        detector.setDevice(m_request.group, m_request.name);
        outcome.code = detector.init(m_request.param, std::move(m_request.results));
    }
    if (outcome.code != 0)
        outcome.modelMissing = !QFileInfo::exists(QString::fromLocal8Bit(m_request.param.modelPath));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        std::lock_guard<std::mutex> turn(g_turn);
        m_request.detector->release();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settled = true;
    m_settledChanged.notify_all();
}

void DetectorStart::waitSettled()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settledChanged.wait(lock, [this] { return m_settled; });
}

void DetectorStart::end()
{
    if (m_ended)
        return;
    m_ended = true;
    bool returned = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
        returned = m_returned;
    }
    // Released on a link thread too: it waits its turn behind other channels' starts.
    if (returned)
        LinkAttempt::runOnLinkThread([start = shared_from_this()] { start->release(); });
}
