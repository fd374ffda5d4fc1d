/*
 * Receives an RTSP stream through GStreamer and hands each unit to a callback, reconnecting when
 * the session ends or falls silent. start launches a thread that runs a GLib main loop and waits
 * for the first session to play. GStreamer's streaming threads carry data from the appsinks to the
 * unit callback, while bus messages, timers and status callbacks run on the loop thread. Sessions
 * are opened and closed on the loop thread only, and atomics or the mutex cover what the threads
 * share. Teardown joins the streaming threads before the sinks and the loop they use are freed.
 */
#include "zidevu/RtspClient.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/gstsdpmessage.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "zidevu/Logger.h"
#include "zidevu/RtspUnitTimes.h"
#include "zidevu/SdpVideo.h"

namespace zidevu {
namespace {

// A steady clock, because the values serve only to measure silence: setting the system time must
// not trigger or delay a reconnect.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Cuts what does not fit and always terminates: "abcdef" into a capacity of 4 gives "abc". The
// capacity must be at least 1, since capacity - 1 would wrap at 0.
void copyText(char* to, size_t capacity, const std::string& from) {
    const size_t n = std::min(from.size(), capacity - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Percent-decoded user information of a URL ("a%40b" -> "a@b").
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' with fewer than two characters after it is no escape and is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The highest-ranked depayloader of GStreamer that takes these RTP caps, or null.
GstElement* depayloaderFor(GstCaps* caps) {
    // Both lists hold references to the factories, so each is freed; the created element does not
    // depend on them.
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEPAYLOADER, GST_RANK_MARGINAL);
    GList* fit = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    fit = g_list_sort(fit, gst_plugin_feature_rank_compare_func);
    GstElement* e = fit ? gst_element_factory_create(GST_ELEMENT_FACTORY(fit->data), nullptr) : nullptr;
    gst_plugin_feature_list_free(fit);
    gst_plugin_feature_list_free(all);
    return e;
}

void gstLog(GstDebugCategory*, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
            GstDebugMessage* message, gpointer) {
    // GStreamer's levels grow with verbosity, so "greater than warning" means less severe.
    if (level > GST_LEVEL_WARNING) return;
    const gchar* text = gst_debug_message_get(message);
    if (level == GST_LEVEL_ERROR) logError("GStreamer: %s", text ? text : "");
    else logWarn("GStreamer: %s", text ? text : "");
}

void glibLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) logError("%s: %s", domain ? domain : "GLib", message);
    else if (level & G_LOG_LEVEL_WARNING) logWarn("%s: %s", domain ? domain : "GLib", message);
    else logDebug("%s: %s", domain ? domain : "GLib", message);
}

} // namespace

// Moves credentials out of the address into user and password, leaving url without them. For
// "a:b%40c@h/s" the '@' is at 7 and the '/' at 9: user becomes "a", password "b@c" and url "h/s".
// Returns false, with nothing changed, for an address that is too long.
bool RtspConfig::setUrl(const std::string& address) {
    if (address.size() > 511) {
        logError("RTSP address of %zu bytes refused (at most 511).", address.size());
        return false;
    }
    std::string plain = address;
    const size_t scheme = plain.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t pathStart = plain.find('/', hostStart);
    // The search runs backwards from the start of the path: an '@' inside the path is ignored, and
    // of several before it the last one ends the credentials.
    const size_t at = plain.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at != std::string::npos && at >= hostStart) {
        const std::string info = plain.substr(hostStart, at - hostStart);
        const size_t colon = info.find(':');
        // Values already set win over those in the address. The split is at the first colon, so a
        // password may itself contain colons.
        if (!user[0]) copyText(user, sizeof user, percentDecoded(info.substr(0, colon)));
        if (!password[0] && colon != std::string::npos)
            copyText(password, sizeof password, percentDecoded(info.substr(colon + 1)));
        plain.erase(hostStart, at + 1 - hostStart);
    }
    copyText(url, sizeof url, plain);
    return true;
}

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Set before gst_init so that GIO finds it when it first picks a proxy resolver; the dummy
        // one makes connections go direct.
        setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
        gst_init(nullptr, nullptr);
        // Without this, GStreamer would also print each message through its own default handler.
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(gstLog, nullptr, nullptr);
        // Only raised, never lowered: a more verbose threshold already set stays, though gstLog
        // still drops what is below a warning.
        if (gst_debug_get_default_threshold() < GST_LEVEL_WARNING) gst_debug_set_default_threshold(GST_LEVEL_WARNING);
        g_log_set_default_handler(glibLog, nullptr);
        // Warnings of GLib stay warnings: no G_DEBUG=fatal-warnings behaviour is ever switched on here.
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_FLAG_RECURSION | G_LOG_LEVEL_ERROR));
    });
}

// Created and freed by run on the loop thread. Streaming threads read context through unit, so it
// has to outlive every session.
struct RtspClient::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Null until the first session plays; from then on it serves all later sessions of the same
    // start.
    GSource* watchdog = nullptr;
    GSource* reopen = nullptr;  // the next session, due
};

// One medium's receive path: the unit buffer (bytes 60..63 hold the start code in front of the unit).
struct RtspClient::Sink {
    RtspClient* owner = nullptr;
    Session* session = nullptr;  // outlives the streaming thread that calls with this sink
    int mediaType = MediaOther;
    int codec = -1;
    bool nalUnits = false;  // H.264/H.265 through a depayloader, split into NAL units
    bool rtpPackets = false;  // no depayloader for the medium: the payload of each RTP packet
    GstElement* appsink = nullptr;  // owned by the session's pipeline
    std::vector<uint8_t> buffer;
    UnitTimes times;  // streaming thread only
};

// Owned by session_ and touched by both the streaming threads and the loop thread, hence the
// atomic flags.
struct RtspClient::Session {
    GstElement* pipeline = nullptr;
    GSource* bus = nullptr;
    std::list<Sink> sinks;  // stable addresses: the appsink callbacks hold them
    std::atomic<bool> playing{false};
    std::atomic<bool> unitSeen{false};  // the first unit has been announced to the loop thread
    std::atomic<bool> delivered{false};  // a unit came: the server works, a new session may follow at once
    // Turned on once, so an error followed by an end of stream closes the session and reports it a
    // single time.
    std::atomic<bool> ended{false};
};

struct RtspClient::Glue {
    struct PadContext {
        RtspClient* client;
        Session* session;
    };
    static void freePadContext(gpointer p, GClosure*) { delete static_cast<PadContext*>(p); }

    static void onSdp(GstElement*, GstSDPMessage* sdp, gpointer p) {
        auto* self = static_cast<RtspClient*>(p);
        gchar* text = gst_sdp_message_as_text(sdp);
        // Written on a GStreamer thread while the thread in start may be reading it. Later
        // sessions replace the text, but info_ is filled from it only in start.
        std::lock_guard<std::mutex> g(self->mutex_);
        self->sdp_ = text ? text : "";
        g_free(text);
    }

    static GstFlowReturn onNewSample(GstAppSink* a, gpointer user) {
        auto* k = static_cast<Sink*>(user);
        GstSample* sample = gst_app_sink_pull_sample(a);
        if (!sample) return GST_FLOW_OK;
        GstBuffer* b = gst_sample_get_buffer(sample);
        GstMapInfo m;
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (b && k->rtpPackets) {
            // The RTP header is the transport's, not the medium's: only the payload is handed over.
            if (gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) {
                k->owner->unit(*k, static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                               gst_rtp_buffer_get_payload_len(&rtp), k->times.timeOf(k->appsink, b, UnitTimes::Part::Other));
                gst_rtp_buffer_unmap(&rtp);
            }
        } else if (b && gst_buffer_map(b, &m, GST_MAP_READ)) {
            // Taken once per buffer, before splitting, so all units cut from one buffer carry the
            // same timestamp.
            const int64_t ts = k->times.timeOf(k->appsink, b, k->times.partOf(m.data, m.size));
            if (!k->nalUnits) k->owner->unit(*k, m.data, m.size, ts);
            else splitIntoUnits(*k, m.data, m.size, ts);
            gst_buffer_unmap(b, &m);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // One unit per call: the depayloader's first buffer also carries the parameter sets.
    static void splitIntoUnits(Sink& k, const uint8_t* d, size_t n, int64_t ts) {
        // begin is the first byte after the latest start code, SIZE_MAX before any. With 00 00 00
        // 01 67 AA 00 00 00 01 68 BB, the codes match at 1 and 7, so begin is 4 and then 10, and
        // the units are 67 AA and 68 BB.
        size_t i = 0, begin = SIZE_MAX;
        while (i + 3 <= n) {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                if (begin != SIZE_MAX) {
                    // A four-byte start code matches at its second byte, so its leading zero still
                    // counts to the previous unit. In the example end goes from 7 back to 6. A NAL
                    // unit does not end in a zero byte, so nothing of it is lost.
                    size_t end = i;
                    while (end > begin && d[end - 1] == 0) --end;
                    if (end > begin) k.owner->unit(k, d + begin, end - begin, ts);
                }
                begin = i + 3;
                i += 3;
            } else {
                ++i;
            }
        }
        if (begin == SIZE_MAX) k.owner->unit(k, d, n, ts);  // no start code: the unit as it is
        else if (begin < n) k.owner->unit(k, d + begin, n - begin, ts);
    }

    // Runs on a GStreamer thread once per medium of the session and builds its branch: depayloader
    // and caps filter for H.264 and H.265, a depayloader alone for other video that has one,
    // otherwise the bare appsink.
    static void onPadAdded(GstElement* src, GstPad* pad, gpointer p) {
        auto* c = static_cast<PadContext*>(p);
        Session& session = *c->session;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // The pad may not have fixed caps yet; the query then tells what it can carry.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const gchar* media = st ? gst_structure_get_string(st, "media") : nullptr;
        const gchar* encoding = st ? gst_structure_get_string(st, "encoding-name") : nullptr;
        Sink sink;
        sink.owner = c->client;
        sink.session = c->session;
        sink.mediaType = media && !std::strcmp(media, "video")   ? MediaVideo
                         : media && !std::strcmp(media, "audio") ? MediaAudio
                                                                 : MediaOther;
        const char* depayName = nullptr;
        const char* nalCaps = nullptr;
        GstElement* otherDepay = nullptr;
        if (sink.mediaType == MediaVideo && encoding && !g_ascii_strcasecmp(encoding, "H264")) {
            sink.codec = 0;
            depayName = "rtph264depay";
            nalCaps = "video/x-h264,stream-format=byte-stream,alignment=nal";
        } else if (sink.mediaType == MediaVideo && encoding && !g_ascii_strcasecmp(encoding, "H265")) {
            sink.codec = 1;
            depayName = "rtph265depay";
            nalCaps = "video/x-h265,stream-format=byte-stream,alignment=nal";
        } else if (sink.mediaType == MediaVideo && caps) {
            // Other video: its frames through GStreamer's depayloader for the codec where there is one.
            otherDepay = depayloaderFor(caps);
        }
        // media and encoding point into these caps, so they must not be released before the last
        // comparison above.
        if (caps) gst_caps_unref(caps);
        sink.nalUnits = depayName != nullptr;
        sink.times.codec = sink.codec;
        sink.times.nalUnits = sink.nalUnits;
        // Without a depayloader, audio for example, the appsink receives whole RTP packets and
        // onNewSample strips their headers.
        sink.rtpPackets = !depayName && !otherDepay;
        sink.buffer.assign(kBufferBytes, 0);
        sink.buffer[kUnitOffset - 1] = 1;  // bytes 60..63: 00 00 00 01
        session.sinks.push_back(std::move(sink));
        // The address is taken only after the move into the list, because the callbacks keep it
        // for the life of the session.
        Sink* kept = &session.sinks.back();

        GstElement* app = gst_element_factory_make("appsink", nullptr);
        // sync off delivers units as they arrive instead of at their clock time; async off keeps
        // the pipeline's state change from waiting for a first buffer on this late-added sink.
        g_object_set(app, "sync", FALSE, "async", FALSE, nullptr);
        kept->appsink = app;
        GstAppSinkCallbacks cbs{};
        cbs.new_sample = onNewSample;
        // No destroy notify is given: the session's list owns the sink.
        gst_app_sink_set_callbacks(GST_APP_SINK(app), &cbs, kept, nullptr);
        GstBin* bin = GST_BIN(session.pipeline);
        GstElement* first = app;
        gst_bin_add(bin, app);
        if (depayName) {
            GstElement* depay = gst_element_factory_make(depayName, nullptr);
            GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
            GstCaps* want = gst_caps_from_string(nalCaps);
            g_object_set(filter, "caps", want, nullptr);
            gst_caps_unref(want);
            gst_bin_add_many(bin, depay, filter, nullptr);
            gst_element_link_many(depay, filter, app, nullptr);
            // An element added to a running pipeline stays in its initial state until
            // synchronised. The source pad is linked only after the whole branch has been started,
            // so no buffer meets an element that cannot take it yet.
            gst_element_sync_state_with_parent(filter);
            gst_element_sync_state_with_parent(depay);
            first = depay;
        } else if (otherDepay) {
            gst_bin_add(bin, otherDepay);
            gst_element_link(otherDepay, app);
            gst_element_sync_state_with_parent(otherDepay);
            first = otherDepay;
        }
        gst_element_sync_state_with_parent(app);
        GstPad* sinkPad = gst_element_get_static_pad(first, "sink");
        // A failed link costs only this medium; the session goes on with the others.
        if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) logWarn("RTSP: a medium of %s could not be linked.", GST_ELEMENT_NAME(src));
        gst_object_unref(sinkPad);
    }

    // rtspsrc reports the answered PLAY only as a progress message: "request" completed, with "PLAY" in its text
    // (the text tells it from PAUSE, which this client never sends before PLAY).
    static bool playAnswered(GstMessage* msg) {
        GstProgressType type;
        gchar* code = nullptr;
        gchar* text = nullptr;
        gst_message_parse_progress(msg, &type, &code, &text);
        const bool play = type == GST_PROGRESS_TYPE_COMPLETE && code && !std::strcmp(code, "request") && text &&
                          std::strstr(text, "PLAY");
        g_free(code);
        g_free(text);
        return play;
    }

    // Runs on the loop thread, as the bus watch is attached to that context. sessionStatus(1) may
    // destroy this very watch during the call, which GLib allows, since it holds its own reference
    // while dispatching.
    static gboolean onBusMessage(GstBus*, GstMessage* msg, gpointer p) {
        auto* self = static_cast<RtspClient*>(p);
        switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ERROR: {
            GError* e = nullptr;
            gst_message_parse_error(msg, &e, nullptr);
            logWarn("RTSP session ended: %s", e ? e->message : "error");
            if (e) g_error_free(e);
            self->sessionStatus(1);
            break;
        }
        case GST_MESSAGE_EOS:
            logInfo("RTSP session ended: end of stream.");
            self->sessionStatus(1);
            break;
        case GST_MESSAGE_PROGRESS:
            if (playAnswered(msg)) self->sessionPlays();
            break;
        default: break;
        }
        return G_SOURCE_CONTINUE;
    }
};

RtspClient::RtspClient() = default;
RtspClient::~RtspClient() { stop(); }

bool RtspClient::start(const RtspConfig& config, StreamCallback onUnit, void* unitUser, StatusCallback onStatus,
                       void* statusUser) {
    // A client already started keeps its configuration and callbacks; the new arguments are
    // ignored.
    if (started_) return true;
    initGStreamer();
    started_ = true;
    config_ = config;
    // The caller may have filled the arrays directly, so the terminators are forced before they
    // are used as C strings.
    config_.url[sizeof config_.url - 1] = '\0';
    config_.user[sizeof config_.user - 1] = config_.password[sizeof config_.password - 1] = '\0';
    onUnit_ = std::move(onUnit);
    unitUser_ = unitUser;
    onStatus_ = std::move(onStatus);
    statusUser_ = statusUser;
    stopFlag_ = false;
    dropped_ = 0;
    {
        // Cleared before the thread exists, so that neither an earlier run's success nor its SDP
        // is taken for this one's.
        std::lock_guard<std::mutex> g(mutex_);
        playing_ = false;
        sdp_.clear();
    }
    thread_ = std::thread([this] { run(); });
    bool up;
    {
        std::unique_lock<std::mutex> g(mutex_);
        // The predicate covers a notification that comes before the wait begins as well as
        // spurious wake-ups.
        if (config_.timeoutMs > 0)
            cv_.wait_for(g, std::chrono::milliseconds(config_.timeoutMs), [this] { return playing_; });
        up = playing_;
        playing_ = false;
    }
    if (!up) {
        // A failed start leaves nothing running: the thread is joined and start can be called
        // again.
        stop();
        return false;
    }
    fillStreamInfo();
    return true;
}

// Not to be called from the callbacks: the status callback runs on the thread joined here, and the
// unit callback on a streaming thread that this thread joins in turn. The loop notices the flag at
// its next 10 ms check.
void RtspClient::stop() {
    if (!started_) return;
    stopFlag_ = true;
    if (thread_.joinable()) thread_.join();
    vps_.clear();
    sps_.clear();
    pps_.clear();
    // info_ points into the three vectors cleared above, so it is reset with them.
    info_ = StreamInfo();
    started_ = false;
}

void RtspClient::run() {
    loop_.reset(new Loop);
    loop_->context = g_main_context_new();
    // Makes this context the thread's default, so GLib code on this thread that asks for the
    // default context gets this loop's.
    g_main_context_push_thread_default(loop_->context);
    loop_->loop = g_main_loop_new(loop_->context, FALSE);
    lastUnitMs_ = nowMs();
    watchdogRunning_ = false;
    reportStatus_ = false;
    reopenWaitMs_ = 0;
    // The stop flag is looked at every 10 ms.
    GSource* stopCheck = g_timeout_source_new(10);
    g_source_set_callback(
        stopCheck,
        [](gpointer p) -> gboolean {
            auto* self = static_cast<RtspClient*>(p);
            if (self->stopFlag_.load()) g_main_loop_quit(self->loop_->loop);
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(stopCheck, loop_->context);
    openSession();
    g_main_loop_run(loop_->loop);

    // The timers go first, so that none of them can open a session while the last one is being
    // closed.
    for (GSource** source : {&loop_->watchdog, &loop_->reopen}) {
        if (!*source) continue;
        g_source_destroy(*source);
        g_source_unref(*source);
        *source = nullptr;
    }
    reportStatus_ = false;
    closeSession();
    g_source_destroy(stopCheck);
    g_source_unref(stopCheck);
    // Callbacks already queued for this context go with it.
    while (g_main_context_iteration(loop_->context, FALSE)) {
    }
    g_main_loop_unref(loop_->loop);
    g_main_context_pop_thread_default(loop_->context);
    g_main_context_unref(loop_->context);
    // Only now, since the streaming threads used loop_->context until closeSession joined them.
    loop_.reset();
}

namespace {

// Hands a session event to the loop thread (GStreamer calls from its own threads).
struct LoopEvent {
    RtspClient* client;
    const void* session;  // the session it belongs to: a late event of a closed one is dropped
};

} // namespace

void RtspClient::openSession() {
    auto s = std::make_unique<Session>();
    s->pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("rtspsrc", nullptr);
    if (!s->pipeline || !src) {
        logError("RTSP: GStreamer's rtspsrc is missing.");
        if (src) gst_object_unref(src);
        if (s->pipeline) gst_object_unref(s->pipeline);
        // session_ stays null here. Once the watchdog runs, it tries again after the silence
        // limit.
        return;
    }
    // The sender's NTP time of each unit, once its RTCP reports give it.
    g_object_set(src, "location", config_.url, "latency", guint(0), "add-reference-timestamp-meta", TRUE, nullptr);
    // protocols is a flags property, which this helper sets from its text form; without useTcp
    // rtspsrc chooses among its default transports.
    if (config_.useTcp) gst_util_set_object_arg(G_OBJECT(src), "protocols", "tcp");
    if (config_.user[0]) g_object_set(src, "user-id", config_.user, "user-pw", config_.password, nullptr);
    // The bin takes ownership of src, so from here on releasing the pipeline releases it too.
    gst_bin_add(GST_BIN(s->pipeline), src);

    g_signal_connect(src, "on-sdp", G_CALLBACK(Glue::onSdp), this);
    auto* padContext = new Glue::PadContext{this, s.get()};
    // The signal connection owns padContext and frees it through freePadContext when the source
    // element goes.
    g_signal_connect_data(src, "pad-added", G_CALLBACK(Glue::onPadAdded), padContext, Glue::freePadContext,
                          GConnectFlags(0));

    GstBus* bus = gst_element_get_bus(s->pipeline);
    s->bus = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(s->bus, G_SOURCE_FUNC(Glue::onBusMessage), this, nullptr);
    g_source_attach(s->bus, loop_->context);
    // Stored before the state change, because sessionStatus looks at session_ and ignores events
    // when it is null.
    session_ = std::move(s);
    if (gst_element_set_state(session_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        logWarn("RTSP session could not start.");
        sessionStatus(1);
    }
}

// Runs on a streaming thread. The unit is copied behind the start code in the sink's buffer, which
// the next unit of the same medium overwrites, so a callback that needs the bytes longer must copy
// them.
void RtspClient::unit(Sink& sink, const uint8_t* nal, size_t size, int64_t timestampUs) {
    lastUnitMs_ = nowMs();
    Session* s = sink.session;
    // The load first spares an atomic store for each unit after the first.
    if (s && !s->delivered.load(std::memory_order_relaxed)) s->delivered.store(true);
    // The answered PLAY says that the session plays (sessionPlays); a unit says so too, should that answer
    // not have been seen.
    if (s && !s->playing.load() && !s->unitSeen.exchange(true)) {
        auto* ev = new LoopEvent{this, s};
        g_main_context_invoke_full(
            loop_->context, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* e = static_cast<LoopEvent*>(p);
                if (e->client->session_.get() == e->session) e->client->sessionPlays();
                return G_SOURCE_REMOVE;
            },
            ev, [](gpointer p) { delete static_cast<LoopEvent*>(p); });
    }
    if (!onUnit_) return;
    EncodedInfo info;
    if (size > kMaxUnitBytes) {
        // A cut unit would decode into garbage: it is dropped whole.
        if (dropped_.fetch_add(1) == 0) logWarn("RTSP unit of %zu bytes dropped (buffer holds %zu).", size, kMaxUnitBytes);
        return;
    }
    std::memcpy(sink.buffer.data() + kUnitOffset, nal, size);
    const uint8_t* data = sink.buffer.data() + kUnitOffset;
    int32_t n = int32_t(size);
    if (sink.mediaType == MediaVideo) {
        info.codec = sink.codec;
        info.data = data;
        info.size = n;
        info.timestamp = timestampUs;
        if (config_.withStartCode) {
            // The four bytes in front are already 00 00 00 01, so adding the start code is a
            // matter of pointer and length: a 10-byte unit becomes 14 bytes from data - 4.
            info.data = data - 4;
            info.size = n + 4;
        }
    }
    onUnit_(sink.mediaType, info, unitUser_);
}

// Must run on the loop thread: a streaming thread would wait for itself. session_ is emptied
// first, and the Session with its sinks is destroyed on return, after the threads using them have
// ended.
void RtspClient::closeSession() {
    std::unique_ptr<Session> s = std::move(session_);
    if (!s) return;
    gst_element_set_state(s->pipeline, GST_STATE_NULL);  // joins the streaming threads
    if (s->bus) {
        g_source_destroy(s->bus);
        g_source_unref(s->bus);
    }
    gst_object_unref(s->pipeline);
}

void RtspClient::sessionPlays() {
    // Both the PLAY answer and the first unit lead here; exchange lets only the first of them
    // through.
    if (session_ && !session_->ended.load() && !session_->playing.exchange(true)) sessionStatus(0);
}

// Status 0 means the session plays, anything else that it ended. The callback gets 0 for a
// replayed session and -1 for an end; the value 1 comes from watchdog.
void RtspClient::sessionStatus(int status) {
    if (status == 0) {
        if (!session_ || !session_->playing.load()) return;  // an event of a session already gone
        if (!watchdogRunning_) {
            {
                std::lock_guard<std::mutex> g(mutex_);
                playing_ = true;
            }
            cv_.notify_all();
            // The first session's playing reaches only start; from here on, its end and every later
            // session's events reach the status callback as they happen.
            reportStatus_ = true;
            watchdogRunning_ = true;
            loop_->watchdog = g_timeout_source_new(kWatchdogMs);
            g_source_set_callback(
                loop_->watchdog, [](gpointer p) -> gboolean { return static_cast<RtspClient*>(p)->watchdog(); },
                this, nullptr);
            g_source_attach(loop_->watchdog, loop_->context);
            return;
        }
    } else {
        if (!session_ || session_->ended.exchange(true)) return;
        // Read now, because closeSession destroys the session that holds the flag.
        const bool delivered = session_->delivered.load();
        // The pipeline is torn down here, on the loop thread, never from a streaming thread.
        closeSession();
        // Before a first session played, start's time-out decides; from then on the picture must come back
        // as soon as the server lets it, not when the silence watchdog notices.
        if (watchdogRunning_) scheduleReopen(delivered);
    }
    if (reportStatus_ && onStatus_) onStatus_(status == 0 ? 0 : -1, statusUser_);
}

// Plans the next session with a growing pause: 0, 1000, 2000, 4000 ms and so on up to
// kMaxReopenWaitMs. A session that delivered a unit starts the row again at 0. One already planned
// is left as it is.
void RtspClient::scheduleReopen(bool delivered) {
    if (loop_->reopen) return;
    if (delivered) reopenWaitMs_ = 0;
    const int wait = reopenWaitMs_;
    reopenWaitMs_ = wait == 0 ? 1000 : std::min(2 * wait, kMaxReopenWaitMs);
    if (wait > 0) logInfo("RTSP: next session in %d s.", wait / 1000);
    // Even without a wait the session is opened from a source of its own, not inside the event
    // that ended the old one.
    loop_->reopen = wait == 0 ? g_idle_source_new() : g_timeout_source_new(guint(wait));
    g_source_set_callback(
        loop_->reopen, [](gpointer p) -> gboolean { return static_cast<RtspClient*>(p)->reopen(); }, this, nullptr);
    g_source_attach(loop_->reopen, loop_->context);
}

bool RtspClient::reopen() {
    // Cleared before openSession, which may fail at once and call scheduleReopen; with the old
    // pointer in place no further attempt would be planned.
    g_source_unref(loop_->reopen);
    loop_->reopen = nullptr;
    if (!session_ && !stopFlag_.load()) {
        lastUnitMs_ = nowMs();  // the new session has the watchdog's whole time
        openSession();
    }
    return G_SOURCE_REMOVE;
}

// Ends a session that is still open but silent, where no error or end of stream arrives. Checks
// come every kWatchdogMs, so the reaction can lag the limit by about one period.
bool RtspClient::watchdog() {
    // Between two sessions the next one is due already.
    if (!session_ && loop_->reopen) return G_SOURCE_CONTINUE;
    if (nowMs() - lastUnitMs_.load() > kSilenceMs) {
        // Restarts the measurement, so the new session gets the full silence limit before it is
        // judged.
        lastUnitMs_ = nowMs();
        logWarn("RTSP stream silent for more than %d ms: reconnecting.", kSilenceMs);
        if (onStatus_) onStatus_(1, statusUser_);
        reportStatus_ = false;
        if (session_ && !session_->ended.exchange(true)) closeSession();
        session_.reset();
        reportStatus_ = true;
        openSession();
    }
    return G_SOURCE_CONTINUE;
}

// Runs in start after the first session plays, when the SDP has been received. The text is copied
// under the lock and parsed outside it, so onSdp is not held up.
void RtspClient::fillStreamInfo() {
    std::string text;
    {
        std::lock_guard<std::mutex> g(mutex_);
        text = sdp_;
    }
    SdpVideo v;
    info_ = StreamInfo();
    // An SDP that cannot be parsed leaves the default info_; start still succeeds.
    if (!parseSdpVideo(text, v)) return;
    if (v.codec == "H264") info_.codec = 0;
    else if (v.codec == "H265") info_.codec = 1;
    vps_ = v.vps;
    sps_ = v.sps;
    pps_ = v.pps;
    // info_ borrows the vectors' memory, so they must not change while it is in use. An empty
    // parameter set is given as null with length 0.
    auto expose = [](std::vector<uint8_t>& own, uint8_t*& p, int32_t& n) {
        p = own.empty() ? nullptr : own.data();
        n = int32_t(own.size());
    };
    expose(vps_, info_.vps, info_.vpsLength);
    expose(sps_, info_.sps, info_.spsLength);
    expose(pps_, info_.pps, info_.ppsLength);
    info_.width = v.width;
    info_.height = v.height;
    // If the SDP lacks either dimension, an H.264 parameter set can supply the size; both values
    // are then replaced together, so they come from one source.
    if ((info_.width == 0 || info_.height == 0) && v.codec == "H264" && !sps_.empty()) {
        int w = 0, h = 0;
        if (spsPictureSize(sps_.data(), sps_.size(), w, h)) info_.width = w, info_.height = h;
    }
    info_.fps = v.fps;
    info_.bandwidth = v.bandwidth;
}

} // namespace zidevu
