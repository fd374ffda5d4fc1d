#pragma once
// The SDK's start of processing for one play of a thermal channel: the stream asked for, and in pulse mode its
// first frame. The first start after a link takes the calibration record the link asked for and waits for
// nothing, so it may be made at once (runHere). Any later start asks the camera for its current record and
// waits up to a second for a camera that does not answer: it is made on a link thread (begin), once the start
// of the play before has settled, and answered queued on the channel's thread.
//
// The stream's frames reach the channel through this object (the SDK's user data points here) until end():
// once end() has returned none is in the channel's frame road and none comes. end() also stops the stream: at
// once when the start has returned, else the start stops what it made itself, on its link thread, and answers
// nothing.
//
// Threads: runHere, begin, end and the answer on the channel's thread; the frames on the SDK's decode thread.
#include "cbrxdevice.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class ProcessingStart : public std::enable_shared_from_this<ProcessingStart> {
public:
    struct Request {
        std::shared_ptr<CBrxDevice> device;
        OutputPara para{};
        int32_t dataType = 2;
        bool pulse = false;
        std::function<void(int32_t dataType)> frames;  // the channel's frame road, on the decode thread
    };
    using Answer = std::function<void(bool started)>;

    // Starts on the calling thread; started() tells the outcome.
    static std::shared_ptr<ProcessingStart> runHere(Request request);
    // Starts on a link thread once `previous` (the start of the play before, or null) has settled; `answer`
    // runs on `receiver`'s thread unless end() came first.
    static std::shared_ptr<ProcessingStart> begin(Request request, std::shared_ptr<ProcessingStart> previous,
                                                  QObject* receiver, Answer answer);

    ProcessingStart(const ProcessingStart&) = delete;
    ProcessingStart& operator=(const ProcessingStart&) = delete;

    // runHere's outcome.
    bool started() const;
    // Its link thread is done with the device.
    bool settled() const;
    // The play ends: see above.
    void end();

private:
    explicit ProcessingStart(Request request);
    static void onFrame(uint32_t channel, int32_t internalTemp, uint32_t frameNumber, uint32_t frameWord,
                        int32_t dataType, uint64_t user);
    // The SDK's calls, on the thread the start is made on.
    bool start();
    // On the link thread.
    void run();
    void waitSettled();

    Request m_request;          // its device under m_mutex until the start has returned
    std::mutex m_frameMutex;    // held while a frame is in the channel's road; guards m_request.frames
    Answer m_answer;            // the channel's thread only
    bool m_ended = false;       // the channel's thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_settledChanged;
    QObject* m_receiver = nullptr;  // under m_mutex: null once ended
    bool m_returned = false;        // under m_mutex: the start returned
    bool m_started = false;         // under m_mutex: and the stream runs
    bool m_settled = false;         // under m_mutex
};
