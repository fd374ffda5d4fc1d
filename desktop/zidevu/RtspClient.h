#pragma once
// zidevu::RtspClient: receives a visible camera's H.264 (or H.265) video over RTSP/RTP and hands every NAL
// unit to its owner. GStreamer does the protocol underneath (rtspsrc, the depayloader in NAL alignment, an
// application sink); the blocking start (released by the answered PLAY), the status reports, the next session
// opened as soon as one ends (backing off while they fail), the 15 s silence watchdog with its reconnection,
// the stream description and the unit buffer are this class's own. Units carry
// their presentation time in microseconds since 1970; other video comes through GStreamer's depayloader for
// its codec, or as bare RTP payloads where GStreamer has none.
//
// Each client runs one thread with its own GLib main loop: the status callback and the session changes run
// there; the stream callback runs on GStreamer's streaming thread of the medium (one thread per medium, so
// units of one medium never overlap). start, stop and the destructor belong to one owner thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zidevu/VideoTypes.h"

namespace zidevu {

struct RtspConfig {
    char url[512] = {};       // at most 511 bytes, NUL-terminated, without credentials
    int32_t timeoutMs = 3000; // how long start waits for the session to play
    int32_t useTcp = 0;       // RTP interleaved over the RTSP connection
    int32_t withStartCode = 1;  // video units handed over with 00 00 00 01 in front
    // Credentials go to GStreamer as properties, so they never appear in the URL of a log line or a message.
    char user[128] = {};
    char password[128] = {};

    // Takes an address: refuses (with a log line naming only its length) one over 511 bytes; credentials
    // written into it ("rtsp://user:password@host/...") move into user and password unless those are set.
    bool setUrl(const std::string& address);
};

using StreamCallback = std::function<void(int mediaType, const EncodedInfo& unit, void* user)>;
// 1: silent for more than 15000 ms, reconnecting; 0: a new session plays; -1: a session was shut down (the
// next one is already on its way).
using StatusCallback = std::function<void(int status, void* user)>;

// Once per program, before the first client: GStreamer set up, its log and GLib's routed to the program's
// logger (never fatal), proxies bypassed (a proxy variable must not break camera streams).
void initGStreamer();

class RtspClient {
public:
    static constexpr int kSilenceMs = 15000;
    static constexpr int kWatchdogMs = 2000;
    // After a session that ended without a unit the next one waits 1 s, then 2, 4 ... up to this; a session
    // that delivered is followed at once.
    static constexpr int kMaxReopenWaitMs = 15000;
    static constexpr size_t kBufferBytes = 1000000;
    static constexpr size_t kUnitOffset = 64;
    static constexpr size_t kMaxUnitBytes = kBufferBytes - kUnitOffset;  // longer units are dropped whole

    RtspClient();
    ~RtspClient();
    RtspClient(const RtspClient&) = delete;
    RtspClient& operator=(const RtspClient&) = delete;

    // Blocks until the first session plays or config.timeoutMs passes (false, the client stopped again).
    // A started client keeps its first callbacks and returns true.
    bool start(const RtspConfig& config, StreamCallback onUnit, void* unitUser, StatusCallback onStatus,
               void* statusUser);
    void stop();
    bool isStarted() const { return started_; }
    // Filled when start succeeded; zeroed by stop.
    const StreamInfo& streamInfo() const { return info_; }
    // Units longer than the buffer that were dropped (this run).
    uint64_t droppedUnits() const { return dropped_.load(); }

    struct Session;  // one GStreamer pipeline (implementation detail)
    struct Sink;

private:
    struct Glue;  // the GStreamer and GLib callbacks
    friend struct Glue;
    void run();
    void openSession();
    void closeSession();
    void sessionPlays();             // the current session plays (once); on the loop thread
    void sessionStatus(int status);  // 0 playing, 1 shut down; on the loop thread
    void scheduleReopen(bool delivered);
    bool reopen();
    bool watchdog();
    void fillStreamInfo();
    void unit(Sink& sink, const uint8_t* nal, size_t size, int64_t timestampUs);

    bool started_ = false;
    RtspConfig config_;
    StreamInfo info_;
    std::vector<uint8_t> vps_, sps_, pps_;
    StreamCallback onUnit_;
    void* unitUser_ = nullptr;
    StatusCallback onStatus_;
    void* statusUser_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopFlag_{false};
    std::atomic<int64_t> lastUnitMs_{0};
    std::atomic<uint64_t> dropped_{0};
    bool watchdogRunning_ = false;  // loop thread
    bool reportStatus_ = false;     // loop thread
    int reopenWaitMs_ = 0;          // loop thread: the wait before the next session after a failed one
    std::mutex mutex_;
    std::condition_variable cv_;
    bool playing_ = false;
    std::string sdp_;  // the current session's description, under mutex_
    std::unique_ptr<Session> session_;  // loop thread
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

} // namespace zidevu
