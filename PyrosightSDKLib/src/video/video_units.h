// The parameter sets and the picture data of a channel's latest H.264 stream frame, split at start codes, as
// the SPS, PPS and VCL exports hand them out. Not locked: the stream receiver guards it with its frame lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brx {

class VideoUnits {
 public:
  static constexpr size_t kParameterSetBytes = 256;
  enum Kind { kSps = 0, kPps = 1, kVcl = 2 };

  // `pictureCapacity`: the most picture bytes kept (longer picture data is cut to it).
  explicit VideoUnits(size_t pictureCapacity);

  // Walks the frame's units while they begin with a start code (00 00 00 01 or 00 00 01): SPS (7) and PPS (8)
  // up to the next start code are kept with their start code when they fit 256 bytes, SEI (6) is stepped over,
  // and the first unit of any other type is kept with everything after it as the picture data. A start code
  // with nothing after it, or right in front of another one, opens no unit. Reads no byte past `length`.
  void split(const uint8_t* data, size_t length);
  // Copies min(kept, capacity) bytes of one kind; returns the count.
  size_t copy(Kind kind, uint8_t* out, size_t capacity) const;
  size_t length(Kind kind) const { return kind == kVcl ? vclLength_ : kind == kSps ? spsLength_ : ppsLength_; }
  void clear() { spsLength_ = ppsLength_ = vclLength_ = 0; }

 private:
  uint8_t sps_[kParameterSetBytes] = {}, pps_[kParameterSetBytes] = {};
  size_t spsLength_ = 0, ppsLength_ = 0, vclLength_ = 0;
  std::vector<uint8_t> vcl_;
};

}  // namespace brx
