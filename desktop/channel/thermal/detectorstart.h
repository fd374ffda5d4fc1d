#pragma once
// The face detector's start for one play of a thermal channel, made off the channel's (GUI) thread: init reads
// the model container from disk and builds its network, which takes seconds for a large model, and the window
// and every other camera's pictures and alarms would wait for it. The detector is told its device and
// initialised on a link thread; the outcome (and for a failure whether the model file is there at all) is
// answered queued on the channel's thread. Its release at the end of the play runs on a link thread as well.
//
// Detectors start and are released one at a time in the process (the facade's tracker creation is not safe
// on several threads at once). A start begun while the one before it for the same detector has not settled
// (a play right after a stop) waits on its link thread until that one has. A play that ends withdraws its
// start (end): one still waiting (for its turn, or for the start before) loads nothing and its link thread
// ends as soon as the start before has settled; one whose init runs releases the detector itself once init
// has returned. Neither answers, so nothing reaches a channel that stopped or is gone.
//
// Threads: begin, end and the answer on the channel's thread; ready on any thread.
#include "ObjectDetect.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

class DetectorStart : public std::enable_shared_from_this<DetectorStart> {
public:
    struct Request {
        std::shared_ptr<ObjectDetect> detector;
        QString group, name;  // the device whose frames it screens
        DetectorParam param;
        ObjectDetect::ResultCallback results;  // handed to init
    };
    struct Outcome {
        int code = 0;               // init's: 0 when the detector runs
        bool modelMissing = false;  // it failed, and no file is at the model's path
    };
    using Answer = std::function<void(const Outcome& outcome)>;

    // Starts `request` on a link thread after `previous` (the start of this detector at the play before, or
    // null) has settled; `answer` runs on `receiver`'s thread unless end() came first.
    static std::shared_ptr<DetectorStart> begin(Request request, std::shared_ptr<DetectorStart> previous,
                                                QObject* receiver, Answer answer);

    DetectorStart(const DetectorStart&) = delete;
    DetectorStart& operator=(const DetectorStart&) = delete;

    // Init returned 0: the detection worker may track from now on (what init did is seen by the caller).
    bool ready() const { return m_ready.load(std::memory_order_acquire); }
    // The play ends, its worker joined: the detector is released (off this thread) now when init has
    // returned, else when it returns. No answer runs afterwards.
    void end();

private:
    DetectorStart(Request request, QObject* receiver, Answer answer);
    // On the link thread.
    void run(const DetectorStart* previous);
    void release();

    Request m_request;
    Answer m_answer;               // the channel's thread only
    bool m_ended = false;          // the channel's thread only
    std::atomic<bool> m_ready{false};
    // Under the process-wide lock of all starts (detectorstart.cpp), which also guards the turn.
    QObject* m_receiver = nullptr;  // null once ended
    bool m_returned = false;        // init returned
    bool m_settled = false;         // released, or withdrawn unloaded: the start touches the detector no more
};
