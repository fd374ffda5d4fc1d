// What an H.264 sequence parameter set says about its pictures: the cropped size and, where its video
// usability information states it, the range of the samples. Both video paths (the SDK's decoder pool and the
// desktop program's RTSP client) read their parameter sets through this one reader.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

enum class SampleRange : int {
  Unstated = 0,  // no video signal type in the parameter set
  Limited = 1,   // luma 16..235, chroma 16..240
  Full = 2,      // 0..255
};

struct H264Sps {
  int width = 0, height = 0;
  SampleRange range = SampleRange::Unstated;
};

// One SPS NAL unit, with or without a 3- or 4-byte start code in front (and with its emulation prevention
// bytes). False when the unit is no SPS, is cut short before the picture size, or gives a size outside
// 1..16384; a unit cut short inside its usability information still gives the size, its range unstated.
bool ReadH264Sps(const uint8_t* unit, size_t length, H264Sps& sps);

// The range the first SPS of an Annex B unit (or of a bare SPS NAL unit) states; Unstated when the unit holds
// none or the SPS states nothing. `found` tells whether the unit held a readable SPS.
SampleRange H264UnitSampleRange(const uint8_t* unit, size_t length, bool* found);

}  // namespace brx
