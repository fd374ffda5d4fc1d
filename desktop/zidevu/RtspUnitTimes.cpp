#include "zidevu/RtspUnitTimes.h"

#include <algorithm>

namespace zidevu {
namespace {

// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;

// The sender's NTP time of a buffer in microseconds since 1970, where rtspsrc attached one; 0 otherwise.
int64_t senderTimeUs(GstBuffer* b) {
    static GstCaps* const ntp = gst_caps_new_empty_simple("timestamp/x-ntp");
    if (GstReferenceTimestampMeta* m = gst_buffer_get_reference_timestamp_meta(b, ntp))
        return int64_t(m->timestamp / 1000) - kNtpToUnixSeconds * 1000000;
    return 0;
}

} // namespace

bool UnitTimes::isSlice(uint8_t header) const {
    if (codec == 1) return ((header >> 1) & 0x3F) < 32;
    const unsigned type = header & 0x1F;
    return type >= 1 && type <= 5;
}

UnitTimes::Part UnitTimes::partOf(const uint8_t* d, size_t n) const {
    if (!nalUnits || !d || n == 0) return Part::Other;
    bool startCode = false;
    for (size_t i = 0; i + 3 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        startCode = true;
        if (isSlice(d[i + 3])) return Part::Slice;
        i += 2;
    }
    return !startCode && isSlice(d[0]) ? Part::Slice : Part::Lead;
}

int64_t UnitTimes::timeOf(GstElement* sink, GstBuffer* b, Part part) {
    const int64_t sender = senderTimeUs(b);
    if (!GST_BUFFER_PTS_IS_VALID(b)) return sender;
    const GstClockTime pts = GST_BUFFER_PTS(b);
    const bool samePicture = part == Part::Other
                                 ? pts == lastPts_
                                 : inPicture_ && (!pictureHasSlice_ || (part == Part::Slice && pts == lastPts_));
    if (samePicture) {
        pictureHasSlice_ = pictureHasSlice_ || part == Part::Slice;
        lastPts_ = pts;
        return lastUs_;
    }
    const int64_t runningUs = int64_t(gst_element_get_base_time(sink) + pts) / 1000;
    if (sender) {
        offsetUs_ = sender - runningUs;
        mapped_ = true;
    } else if (!mapped_) {
        // Both clocks read once, not for every buffer: their readings apart would move every unit.
        GstClock* clock = gst_element_get_clock(sink);
        if (!clock) return 0;
        offsetUs_ = g_get_real_time() - int64_t(gst_clock_get_time(clock) / 1000);
        gst_object_unref(clock);
        mapped_ = true;
    }
    inPicture_ = true;
    pictureHasSlice_ = part == Part::Slice;
    lastPts_ = pts;
    lastUs_ = std::max(lastUs_, runningUs + offsetUs_);
    return lastUs_;
}

} // namespace zidevu
