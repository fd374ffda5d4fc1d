#pragma once
// What the RTSP client reads from a session description and from an H.264 sequence parameter set: the video
// medium's codec, size, frame rate, bandwidth and parameter sets. Plain text and bytes in, no GLib; every
// read is bounded by the input (these parse what a camera sends).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zidevu {

struct SdpVideo {
    std::string codec;  // the rtpmap encoding name, upper case ("H264", "H265"), empty when none
    int width = 0, height = 0;  // a=x-dimensions, 0 when absent
    int fps = 0;                // a=framerate (whole frames), 0 when absent
    int bandwidth = 0;          // b=AS of the medium, kbit/s
    // Decoded parameter sets: sprop-parameter-sets (H.264), or sprop-vps/sps/pps (H.265, first of each).
    std::vector<std::vector<uint8_t>> parameterSets;
    std::vector<uint8_t> vps, sps, pps;
};

// The last video medium of `sdp` (later media override earlier ones, as the client's last video subsession
// wins). False when the text has no video medium.
bool parseSdpVideo(const std::string& sdp, SdpVideo& out);

// Standard base64 (padding optional); false on a character outside the alphabet.
bool decodeBase64(const std::string& text, std::vector<uint8_t>& out);

// The cropped picture size an H.264 SPS gives (start code optional before the NAL header). False when the
// unit is no SPS, is cut short, or gives a size outside 1..16384.
bool spsPictureSize(const uint8_t* unit, size_t length, int& width, int& height);

} // namespace zidevu
