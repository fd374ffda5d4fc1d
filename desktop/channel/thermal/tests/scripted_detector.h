#pragma once
// A face detector whose answers the test scripts: one result per frame, then a standing answer; it can hold
// its results back (pause), take its time to start and fail to start. It counts what the channel asks of it,
// and what a channel that keeps the detector's contract never asks: a call while another one is under way, an
// init or release while another detector's is (the facade creates trackers one at a time), or a frame while
// it is not started.
#include "ObjectDetect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace camtest {

class ScriptedDetector : public ObjectDetect {
public:
    void setDevice(const QString& g, const QString& n) override
    {
        Call call(*this);
        std::lock_guard<std::mutex> l(m);
        group = g;
        name = n;
    }
    int init(const DetectorParam& p, ResultCallback cb) override
    {
        Call call(*this);
        Turn turn(*this);
        initRunning = true;
        if (const int ms = initMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // a model read from a slow disk
        int code = 0;
        {
            std::lock_guard<std::mutex> l(m);
            if (!initCodes.empty()) {
                code = initCodes.front();
                initCodes.pop_front();
            }
            param = p;
            if (code == 0)
                callback = std::move(cb);
            ++inits;
        }
        started = code == 0;
        initRunning = false;
        return code;
    }
    int track(const DetectorFrame& f) override
    {
        Call call(*this);
        if (!started)
            ++untimelyTracks;
        ResultCallback cb;
        ObjectInfo result;
        {
            std::unique_lock<std::mutex> l(m);
            // Held: no result reaches the channel, as from a camera that stopped sending.
            resumed.wait(l, [this] { return !paused; });
            ++tracks;
            frameWidth = f.width;
            frameHeight = f.height;
            stride = f.stride;
            format = f.format;
            const auto* px = static_cast<const uint16_t*>(f.plane);
            lastFrame.assign(px, px + size_t(f.width) * size_t(f.height));
            cb = callback;
            if (!script.empty()) {
                result = script.front();
                script.pop_front();
            } else {
                result = answer;
            }
            result.width = f.width;
            result.height = f.height;
        }
        if (cb)
            cb(0, result);
        return 0;
    }
    void release() override
    {
        Call call(*this);
        Turn turn(*this);
        started = false;
        ++releases;
    }
    void pause(bool on)
    {
        {
            std::lock_guard<std::mutex> l(m);
            paused = on;
        }
        resumed.notify_all();
    }

    std::mutex m;
    std::condition_variable resumed;
    bool paused = false;
    DetectorParam param;
    QString group, name;
    ResultCallback callback;
    ObjectInfo answer;
    std::deque<ObjectInfo> script;  // one result per frame first, then `answer`
    std::deque<int> initCodes;      // what the inits return, one each, then 0
    std::vector<uint16_t> lastFrame;
    int frameWidth = 0, frameHeight = 0, stride = 0, format = 0;
    std::atomic<int> initMs{0};  // how long init takes
    std::atomic<int> inits{0}, tracks{0}, releases{0};
    std::atomic<bool> initRunning{false}, started{false};
    // Broken contract: calls that met another one under way, inits and releases that met another detector's,
    // frames tracked while not started.
    std::atomic<int> overlaps{0}, sharedTurns{0}, untimelyTracks{0};

private:
    struct Call {
        explicit Call(ScriptedDetector& d) : d(d)
        {
            if (d.calls.fetch_add(1) != 0)
                ++d.overlaps;
        }
        ~Call() { --d.calls; }
        ScriptedDetector& d;
    };
    std::atomic<int> calls{0};
    struct Turn {
        explicit Turn(ScriptedDetector& d)
        {
            if (turns().fetch_add(1) != 0)
                ++d.sharedTurns;
        }
        ~Turn() { --turns(); }
        static std::atomic<int>& turns()
        {
            static std::atomic<int> inProcess{0};
            return inProcess;
        }
    };
};

} // namespace camtest
