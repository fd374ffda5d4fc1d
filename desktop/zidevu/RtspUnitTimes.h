#pragma once
// The presentation times of one RTSP medium's units, from the time stamps GStreamer's receiver gives its
// buffers. Used on the medium's streaming thread only.
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

namespace zidevu {

struct UnitTimes {
    int codec = -1;          // 0 H.264, 1 H.265, else another medium
    bool nalUnits = false;   // buffers of NAL units with start codes

    // What a buffer is to the grouping into pictures: NAL units of which one carries a slice, NAL units without
    // a slice (parameter sets, SEI, delimiters: they lead the next picture), or something else (grouped by
    // time stamp alone).
    enum class Part { Slice, Lead, Other };
    Part partOf(const uint8_t* d, size_t n) const;

    // The buffer's presentation time in microseconds since 1970, as the sender's clock gives it: the sender's
    // NTP time once its RTCP reports have come (rtspsrc attaches it), before that the wall-clock time at which
    // the pipeline of `sink` presents the buffer (its arrival, spaced by the RTP timestamps). The units of one
    // picture (those leading it and its slices) share the time of the first, whatever time stamps the receiver
    // gave each, and no picture's time is earlier than the one before (as when the sender's reports replace the
    // arrival time). 0 without a time stamp.
    int64_t timeOf(GstElement* sink, GstBuffer* b, Part part);

private:
    bool isSlice(uint8_t header) const;

    bool mapped_ = false;
    int64_t offsetUs_ = 0;  // presentation time minus the pipeline's running time
    GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
    int64_t lastUs_ = 0;
    bool inPicture_ = false, pictureHasSlice_ = false;
};

} // namespace zidevu
