// The DDT image: an 884-byte header and the frame's raw values (or, compressed, a 12-bit JPEG of them through a
// code curve), and the snapshot container that may carry one. Pure functions on buffers; nothing here touches a
// channel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brx {
namespace ddt {

constexpr uint32_t kHeaderSize = 884;
constexpr uint32_t kVersionLinear = 0x10002, kVersionRadiance = 0x10003, kVersionMin = 0x10000,
                   kVersionMax = 0x10003;
constexpr uint32_t kTrailerSize = 152, kSectionSize = 136;
constexpr uint32_t kTrailerMagic = 0x5BB5B57B, kSectionMagic = 0x5BB5B55B;
constexpr uint32_t kMaxWidth = 2048, kMaxHeight = 1536;
constexpr size_t kMaxFileBytes = 6292340;  // an image of kMaxWidth x kMaxHeight
constexpr size_t kBufferSlack = 152;       // a caller's buffer holds the image and room for a trailer

// Header field offsets.
namespace off {
constexpr size_t kHeaderSize = 0, kVersion = 4, kWidth = 8, kHeight = 12, kRawScale = 16, kRawOffset = 20,
                 kFrameValues = 24, kTypeWord = 40, kSubType = 44, kTypeName = 48, kName = 80, kTime = 112,
                 kModel = 120, kPlayback3 = 124, kPlayback1 = 128, kPlayback2 = 136, kCalibration = 144,
                 kCompressed = 684, kJpegLength = 688, kDisplay = 700, kPalette = 700, kEmissivity = 708,
                 kAmbient = 712, kAtmosphere = 716, kWindow = 720, kDistance = 724, kFixedMapping = 728,
                 kLowTemp = 732, kHighTemp = 736, kLowGrey = 740, kHighGrey = 744, kMinSpan = 748,
                 kBrightness = 752, kContrast = 756, kAvgRefTemp = 852, kAvgCoeff = 856, kRadianceShift = 860,
                 kDriftVariant = 864, kTableSelector = 868, kLatchedSecond = 872, kLatchedFirst = 876;
constexpr size_t kDisplayBytes = 60;  // palette .. contrast
}  // namespace off

// Bytes of an uncompressed image of w x h pixels, in 64 bits.
inline uint64_t imageBytes(uint64_t w, uint64_t h) { return w * h * 2 + kHeaderSize; }

// The code curve between 16-bit raw values and 12-bit JPEG samples: full resolution (4 raw counts per code) in
// the middle band, coarser towards both ends.
uint16_t codeOfRaw(uint16_t raw);
uint16_t rawOfCode(uint16_t code);

// Results of the buffer operations: the byte count, or 0 with `error` (an SDK last-error code).
struct Result {
  size_t bytes = 0;
  uint32_t error = 0;
};
// Compresses an uncompressed image (quality clamped to 50..100) into dst.
Result compress(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize, int quality);
// Restores an uncompressed image from a compressed one.
Result decompress(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize);

// Random access to a file's bytes (a file or, for tests, memory).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  virtual bool readAt(uint64_t offset, void* dst, size_t n) = 0;
};

// The DDT image of a file: the section a container trailer points at when there is a valid one, else the file
// from its first byte, at most kMaxFileBytes. A section that claims more bytes than the file holds, or lies
// outside it, is refused (false). `out` receives the bytes.
bool readImage(ByteSource& file, std::vector<uint8_t>& out);

}  // namespace ddt
}  // namespace brx
