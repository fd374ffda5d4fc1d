#include "processingstart.h"

#include "linkattempt.h"

#include <QMetaObject>
#include <QObject>

ProcessingStart::ProcessingStart(Request request) : m_request(std::move(request)) {}

std::shared_ptr<ProcessingStart> ProcessingStart::runHere(Request request)
{
    std::shared_ptr<ProcessingStart> start(new ProcessingStart(std::move(request)));
    const bool started = start->start();
    std::lock_guard<std::mutex> lock(start->m_mutex);
    start->m_returned = true;
    start->m_started = started;
    start->m_settled = true;
    return start;
}

std::shared_ptr<ProcessingStart> ProcessingStart::begin(Request request, std::shared_ptr<ProcessingStart> previous,
                                                        QObject* receiver, Answer answer)
{
    std::shared_ptr<ProcessingStart> start(new ProcessingStart(std::move(request)));
    start->m_receiver = receiver;
    start->m_answer = std::move(answer);
    LinkAttempt::runOnLinkThread([start, previous = std::move(previous)]() mutable {
        // Two starts of one SDK channel never meet, nor one and the stop of what the one before made.
        if (previous)
            previous->waitSettled();
        previous.reset();
        start->run();
        start.reset();
    });
    return start;
}

void ProcessingStart::onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t dataType, uint64_t user)
{
    auto* start = reinterpret_cast<ProcessingStart*>(uintptr_t(user));
    std::lock_guard<std::mutex> lock(start->m_frameMutex);
    if (start->m_request.frames)
        start->m_request.frames(dataType);
}

bool ProcessingStart::start()
{
    CBrxDevice& device = *m_request.device;
    const uint64_t user = uint64_t(reinterpret_cast<uintptr_t>(this));
    if (!m_request.pulse)
        return device.startProcessImage(&m_request.para, &ProcessingStart::onFrame, m_request.dataType, user) != 0;
    if (!device.startProcessPulseImage(&m_request.para, &ProcessingStart::onFrame, m_request.dataType, user))
        return false;
    if (device.transferPulseImage())
        return true;
    // Processing already runs: left so, the channel would seem to play with no worker, detector or timer.
    device.stopProcessing();
    return false;
}

void ProcessingStart::run()
{
    const bool started = start();
    std::shared_ptr<CBrxDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_returned = true;
        m_started = started;
        if (m_receiver) {
            // Posted while the channel is known to be there (end() clears the receiver under this lock, and the
            // channel ends its start before it goes); a call posted to a channel destroyed later is dropped.
            QMetaObject::invokeMethod(m_receiver, [start = shared_from_this(), started] {
                if (!start->m_ended)
                    start->m_answer(started);
            }, Qt::QueuedConnection);
            m_settled = true;
            m_settledChanged.notify_all();
            return;
        }
        device = std::move(m_request.device);
    }
    // Ended while it ran: nobody else stops what it made, and its channel may have let go of the device.
    if (started)
        device->stopProcessing();
    device.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settled = true;
    m_settledChanged.notify_all();
}

bool ProcessingStart::started() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

bool ProcessingStart::settled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settled;
}

void ProcessingStart::waitSettled()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settledChanged.wait(lock, [this] { return m_settled; });
}

void ProcessingStart::end()
{
    if (m_ended)
        return;
    m_ended = true;
    {
        // A frame in the channel's road ends first; none enters it afterwards.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_request.frames = nullptr;
    }
    m_answer = nullptr;
    std::shared_ptr<CBrxDevice> device;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
        if (!m_returned)
            return;  // the start stops it itself
        device = std::move(m_request.device);
        started = m_started;
    }
    // Stopped here, as a stop of the channel always stopped its stream.
    if (started)
        device->stopProcessing();
}
