/*
 * Reads the picture size and sample range out of an H.264 sequence parameter set. The bytes are
 * first freed of start code and emulation prevention bytes, then walked field by field in
 * bitstream order: many fields have no fixed length, so each one must be consumed, even if its
 * value is dropped, to find where the next begins. A failed read before the size ends the walk,
 * and the caller's result is written only once the size has passed its checks. The range search
 * over a whole unit ends in the same walk.
 */
#include "video/h264_sps.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace brx {
namespace {

// Bits of an RBSP (emulation prevention bytes already removed), read with bounds.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& b) : b_(b) {}
  bool bit(uint32_t& v) {
    if (pos_ >= b_.size() * 8) return false;
    // Bits come most significant first: position 10 is bit 5 of byte 1.
    v = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return true;
  }
  bool bits(int n, uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t b;
      if (!bit(b)) return false;
      v = v << 1 | b;
    }
    return true;
  }
  // Exp-Golomb code: n zeros, a one, then n more bits, which are added to 2^n - 1. For 00101, n is
  // 2 and the rest is 1, so v is 4. More than 31 zeros is refused, which keeps the result within
  // 32 bits.
  bool ue(uint32_t& v) {
    int zeros = 0;
    uint32_t b = 0;
    while (true) {
      if (!bit(b)) return false;
      if (b) break;
      if (++zeros > 31) return false;
    }
    uint32_t rest = 0;
    if (!bits(zeros, rest)) return false;
    v = uint32_t((uint64_t(1) << zeros) - 1 + rest);
    return true;
  }
  // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
  bool se(int32_t& v) {
    uint32_t u;
    if (!ue(u)) return false;
    v = (u & 1) ? int32_t((u + 1) / 2) : -int32_t(u / 2);
    return true;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

bool skipScalingList(BitReader& r, int size) {
  int32_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    // Once next is 0 the list holds no more deltas, and the remaining entries consume no bits. A
    // first delta of -8 does that at once: (8 - 8 + 256) % 256 is 0.
    if (next != 0) {
      // delta_scale is bounded to -128..127; a larger one marks a damaged parameter set.
      int32_t delta;
      if (!r.se(delta) || delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

// The video signal type of the usability information, read up to the range flag.
SampleRange readRange(BitReader& r) {
  uint32_t present, v;
  if (!r.bit(present) || !present) return SampleRange::Unstated;  // vui_parameters_present_flag
  if (!r.bit(present)) return SampleRange::Unstated;              // aspect_ratio_info_present_flag
  if (present) {
    if (!r.bits(8, v)) return SampleRange::Unstated;
    if (v == 255 && !r.bits(32, v)) return SampleRange::Unstated;  // sar_width, sar_height
  }
  if (!r.bit(present)) return SampleRange::Unstated;  // overscan_info_present_flag
  if (present && !r.bit(v)) return SampleRange::Unstated;
  if (!r.bit(present) || !present) return SampleRange::Unstated;  // video_signal_type_present_flag
  uint32_t full;
  if (!r.bits(3, v) || !r.bit(full)) return SampleRange::Unstated;  // video_format, video_full_range_flag
  return full ? SampleRange::Full : SampleRange::Limited;
}

}  // namespace

bool ReadH264Sps(const uint8_t* unit, size_t length, H264Sps& sps) {
  if (!unit) return false;
  size_t at = 0;
  if (length >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) at = 4;
  else if (length >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) at = 3;
  if (at >= length || (unit[at] & 0x1F) != 7) return false;
  // The RBSP: the bytes after the NAL header without emulation prevention bytes (00 00 03).
  std::vector<uint8_t> rbsp;
  rbsp.reserve(length - at);
  int zeros = 0;
  for (size_t i = at + 1; i < length; ++i) {
    // Resetting the count after a dropped 3 lets 00 00 03 00 00 03 lose both of them.
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(unit[i]);
  }
  BitReader r(rbsp);
  uint32_t profile, skip, v;
  if (!r.bits(8, profile) || !r.bits(16, skip) || !r.ue(v)) return false;  // constraints, level, sps id
  uint32_t chroma = 1, separate = 0;
  static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  // Only these profiles carry the chroma, bit depth and scaling fields; for the others the default
  // chroma of 1 (4:2:0) holds.
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
    if (!r.ue(chroma) || chroma > 3) return false;
    if (chroma == 3 && !r.bit(separate)) return false;
    uint32_t depthLuma, depthChroma, bypass, scaling;
    if (!r.ue(depthLuma) || !r.ue(depthChroma) || !r.bit(bypass) || !r.bit(scaling)) return false;
    if (scaling) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        uint32_t present;
        if (!r.bit(present)) return false;
        if (present && !skipScalingList(r, i < 6 ? 16 : 64)) return false;
      }
    }
  }
  uint32_t log2Frame, pocType;
  if (!r.ue(log2Frame) || !r.ue(pocType)) return false;
  if (pocType == 0) {
    if (!r.ue(v)) return false;
  } else if (pocType == 1) {
    int32_t s;
    uint32_t cycle;
    if (!r.bit(v) || !r.se(s) || !r.se(s) || !r.ue(cycle) || cycle > 255) return false;
    for (uint32_t i = 0; i < cycle; ++i)
      if (!r.se(s)) return false;
  } else if (pocType != 2) {
    return false;
  }
  uint32_t refFrames, gaps, mbsW, mapH, frameMbsOnly;
  if (!r.ue(refFrames) || !r.bit(gaps) || !r.ue(mbsW) || !r.ue(mapH) || !r.bit(frameMbsOnly)) return false;
  if (!frameMbsOnly && !r.bit(v)) return false;  // mb_adaptive_frame_field_flag
  uint32_t direct8x8, cropping;
  if (!r.bit(direct8x8) || !r.bit(cropping)) return false;
  uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
  if (cropping && (!r.ue(cl) || !r.ue(cr) || !r.ue(ct) || !r.ue(cb))) return false;
  if (mbsW > 1023 || mapH > 1023) return false;
  const int64_t fullW = int64_t(mbsW + 1) * 16;
  // Without frameMbsOnly a map unit spans two macroblock rows. With the flag set, a mapH of 67
  // gives 1088 rows, and a cb of 4 at a unitY of 2 cuts that to 1080.
  const int64_t fullH = int64_t(2 - frameMbsOnly) * (mapH + 1) * 16;
  // Crop units: by the chroma subsampling (1x1 when monochrome or planes coded separately).
  const int64_t arrayType = separate ? 0 : chroma;
  const int64_t unitX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
  const int64_t unitY = (arrayType == 0 ? 1 : (arrayType == 1 ? 2 : 1)) * (2 - frameMbsOnly);
  const int64_t w = fullW - unitX * (int64_t(cl) + cr);
  const int64_t h = fullH - unitY * (int64_t(ct) + cb);
  // Crop offsets can be huge in a damaged set; the 64-bit sums turn them into a negative size,
  // refused here, instead of wrapping.
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  sps.width = int(w);
  sps.height = int(h);
  // The reader now stands at the usability information; running out of bits there no longer fails
  // the call.
  sps.range = readRange(r);
  return true;
}

SampleRange H264UnitSampleRange(const uint8_t* unit, size_t length, bool* found) {
  if (found) *found = false;
  if (!unit || length == 0) return SampleRange::Unstated;
  H264Sps sps;
  if (unit[0] != 0) {
    // A bare NAL unit, without a start code.
    if ((unit[0] & 0x1F) != 7 || !ReadH264Sps(unit, length, sps)) return SampleRange::Unstated;
    if (found) *found = true;
    return sps.range;
  }
  for (size_t i = 0; i + 3 < length; ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    if ((unit[i + 3] & 0x1F) != 7) {
      i += 2;
      continue;
    }
    // The SPS ends where the next start code begins.
    size_t end = i + 4;
    while (end + 2 < length && !(unit[end] == 0 && unit[end + 1] == 0 && unit[end + 2] == 1)) ++end;
    // No further start code: the last bytes, which the scan stops short of, belong to the SPS too.
    if (end + 2 >= length) end = length;
    // An unreadable first SPS ends the search; a later one is not tried.
    if (!ReadH264Sps(unit + i + 3, end - (i + 3), sps)) return SampleRange::Unstated;
    if (found) *found = true;
    return sps.range;
  }
  return SampleRange::Unstated;
}

}  // namespace brx
