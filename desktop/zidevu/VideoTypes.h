#pragma once
// The records that carry video between the RTSP client, the decoder and their owner. Each is handed to a
// callback by reference and is valid only during the call.
#include <cstdint>

namespace zidevu {

// The stream's description, from the SDP (and the SPS for a size the SDP leaves out).
struct StreamInfo {
    int32_t codec = 0;  // 0 H.264, 1 H.265
    uint8_t* vps = nullptr;
    int32_t vpsLength = 0;
    uint8_t* sps = nullptr;
    int32_t spsLength = 0;
    uint8_t* pps = nullptr;
    int32_t ppsLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;        // 0 when the SDP gives none
    int32_t bandwidth = 0;  // kbit/s
};

// One received unit.
struct EncodedInfo {
    int32_t codec = 0;  // 0 "H264", 1 "H265", -1 other
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int64_t timestamp = 0;  // presentation time in microseconds
    int64_t reserved = 0;
};

// One decoded picture; the planes point into the decoder's own buffers.
struct DecodedInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = -1;  // 0 I420
    const uint8_t* data[8] = {};
    int32_t linesize[8] = {};
    int64_t reserved = 0;
    // The sample range the stream's parameter set states: 0 nothing, 1 limited (16..235), 2 full (0..255).
    int32_t sampleRange = 0;
};

enum MediaType : int { MediaOther = -1, MediaVideo = 1, MediaAudio = 2 };

} // namespace zidevu
