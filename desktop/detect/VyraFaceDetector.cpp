/*
 * Finds and follows faces in thermal frames with the vistra tracker and hands them to the
 * channel's callback. init turns the parameters into a JSON text and creates the tracker from it;
 * track wraps each frame as an image, runs the tracker and copies its targets. passStable then
 * holds a face back until it has been seen in enough frames, a number it reads from the settings
 * of the device named in setDevice. The library's own log messages are routed into the station's
 * log from the first init on.
 */
#include "VyraFaceDetector.h"

#include "DeviceRegistry.h"
#include "zidevu/Logger.h"

#include "quorvex_log.h"
#include "vistra.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The path is local 8-bit text; only what JSON itself needs escaping is escaped, other bytes pass unchanged.
std::string jsonEscaped(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and fall into the control
        // character branch, which would spoil a path with non-ASCII letters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

VyraFaceDetector::~VyraFaceDetector()
{
    // release checks for a tracker itself, so it does no harm if the channel has already called
    // it.
    release();
}

void VyraFaceDetector::setDevice(const QString& group, const QString& name)
{
    m_group = group;
    m_name = name;
}

std::string VyraFaceDetector::trackerConfig(const DetectorParam& p)
{
    // The path may fill the whole field; it is bounded by the field, not by a fixed text buffer.
    const std::string path = jsonEscaped(std::string(p.modelPath, strnlen(p.modelPath, sizeof p.modelPath)).c_str());
    const std::string indent(20, ' ');
    std::string text = "{\n";
    text += indent + "\"drovak\": \"" + path + "\",\n";
    text += indent + "\"param\":{\n";
    text += indent + "\"max_face_num\": " + std::to_string(p.maxFaceCount) + ",\n";
    text += indent + "\"max_face_size\": " + std::to_string(p.maxFaceSize) + ",\n";
    text += indent + "\"min_face_size\": " + std::to_string(p.minFaceSize) + ",\n";
    text += indent + "\"drop_len\": 12,\n";
    text += indent + "\"track_period\": 1\n";
    text += indent + "}\n";
    text += indent + "}";
    return text;
}

namespace {

// The analysis SDK's own messages (a model that does not load, with the SDK's source file and line) go to the
// station's log rather than to the terminal it was started from; to the terminal only while there is no log.
int toStationLog(quorvex_log_meta_t meta, const char* format, va_list args)
{
    // The local shared pointer keeps the logger alive until this message is written.
    const std::shared_ptr<zidevu::Logger> log = appLogger;
    if (!log)
        return quorvex_log_default(meta, format, args);
    char text[256];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    // Line ends are stripped, so that each message stays on one line of the log.
    size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        text[--end] = '\0';
    // The name is printed with %s below and so needs a terminator. meta is passed by value, so
    // only this copy changes.
    meta.module[sizeof meta.module - 1] = '\0';
    char line[256];
    // A module "x" gives "[quorvex][x] text", and an empty one "[quorvex] text". Longer lines are
    // cut to the buffer.
    std::snprintf(line, sizeof line, "[quorvex]%s%s%s %s", meta.module[0] ? "[" : "", meta.module,
                  meta.module[0] ? "]" : "", text);
    if (meta.level <= QUORVEX_LOG_DEBUG)
        log->debug(line);
    else if (meta.level == QUORVEX_LOG_INFO)
        log->info(line);
    else if (meta.level == QUORVEX_LOG_WARN)
        log->warn(line);
    else
        log->error(line);
    // This is the length of the whole formatted message, before any cutting or trimming.
    return n;
}

} // namespace

int VyraFaceDetector::init(const DetectorParam& param, ResultCallback callback)
{
    // The log callback is global to the library, so it is set once per process however many
    // detectors there are. It comes before the tracker is created, so that messages about loading
    // the model are caught.
    static std::once_flag routed;
    std::call_once(routed, [] { quorvex_log_set_callback(toStationLog, nullptr); });
    // A second init without release is refused and leaves the running tracker as it is.
    if (m_tracker) {
        zidevu::logWarn("Algorithm has been already initialized.");
        return -1;
    }
    if (param.modelFlag < 1) {
        zidevu::logWarn("Algorithm model not found.");
        return -2;
    }
    // The members are set only after the tracker was created. After a failure m_tracker stays
    // null, so track does nothing and init can be tried again.
    vistra_tracker_t* tracker = nullptr;
    const int rc = vistra_tracker_create(trackerConfig(param).c_str(), &tracker);
    if (rc != 0) {
        zidevu::logError("Face algorithm create tracker failed: %d", rc);
        return rc;
    }
    m_tracker = tracker;
    m_param = param;
    m_callback = std::move(callback);
    return 0;
}

void VyraFaceDetector::release()
{
    if (m_tracker) {
        vistra_tracker_destroy(m_tracker);
        // The null pointer makes a repeated release harmless, turns track into a no-op and lets
        // init run again.
        m_tracker = nullptr;
    }
}

int VyraFaceDetector::track(const DetectorFrame& frame)
{
    if (!m_tracker)
        return 0;
    // result gets the faces that pass the stable-frame check, but the ids of all faces being
    // tracked. all collects every target as input for that check.
    ObjectInfo result;
    result.width = frame.width;
    result.height = frame.height;
    ObjectInfo all;

    // Stays -1 unless both the image and the tracking succeed. The failure reaches the channel
    // through the callback, while track itself returns 0 either way.
    int status = -1;
    vistra_image_t* image = nullptr;
    // The stride comes in bytes and is passed on in 16-bit samples, so 1280 bytes per row become
    // 640.
    const int made = vistra_temperature_make_image(frame.plane, 0, frame.width, frame.height, frame.stride / 2, &image);
    if (made == 0) {
        vistra_target_t* targets = nullptr;
        vistra_track_end_t* ended = nullptr;
        int32_t targetCount = 0, endedCount = 0;
        if (vistra_tracker_track(m_tracker, image, &targets, &targetCount, &ended, &endedCount) == 0) {
            for (int32_t i = 0; i < targetCount; ++i) {
                const vistra_target_t& t = targets[i];
                DetectedTarget d;
                // The right and bottom edges belong to the box, hence the +1: left 10 and right 19
                // make a width of 10.
                d.box = QRect(t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1);
                d.id = d.trackId = int64_t(t.track_id);
                d.score = 1.0f;
                d.quality = -1;
                all.targets.push_back(d);
                ++all.count;
                result.followedIds.push_back(d.id);
            }
            // The targets belong to the library and are gone after this call, so they were copied
            // into all first.
            vistra_tracker_release_result(nullptr, targets, ended);
            passStable(all, result);
            status = 0;
        }
    }
    if (image)
        vistra_image_release(image);
    if (m_callback)
        m_callback(status, result);
    return 0;
}

void VyraFaceDetector::passStable(const ObjectInfo& all, ObjectInfo& result)
{
    // Every known track loses one frame here, and a face seen in this frame gets its full number
    // back below. A face that returns within kFramesKept frames of its last sighting keeps its
    // count; later than that its entry is erased and it starts again.
    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        if (--it->second.framesLeft < 0)
            it = m_tracks.erase(it);
        else
            ++it;
    }
    // Looked up on every frame so that an edited stable-frame count applies at once.
    const CameraConfigPtr config = DeviceRegistry::instance().find(m_group, m_name);
    // Without settings for the device no face is passed on and none is counted, though the
    // followed ids are still delivered.
    if (!config)
        return;
    const int32_t stable = config->stableFrameCount;
    for (const DetectedTarget& t : all.targets) {
        TrackState& s = m_tracks[t.id];
        ++s.seenFrames;
        s.framesLeft = kFramesKept;
        // With a stable count of 3 a face is first passed on in the third frame it is seen in;
        // with 0 or 1 it passes at once. Frames it misses don't reset the count while its entry
        // lives.
        if (s.seenFrames >= stable) {
            result.targets.push_back(t);
            ++result.count;
        }
    }
}
