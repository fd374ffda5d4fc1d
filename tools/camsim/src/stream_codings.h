// Camera-side encoders of the thermal frame codings, written from the stream format: raw, delta (three
// shifts), reference Huffman, Huffman then delta, and high-byte runs; plus the cutting of a frame into UDP
// pieces. Used by the simulator and by tests that check the SDK's decoders against them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsim {

constexpr uint32_t kFrameMagic = 0x5AA5A55Au;
constexpr size_t kHeaderBytes = 76;

struct FrameInfo {
  uint32_t frameId = 1, dataType = 2, coding = 0, width = 0, height = 0;
  int32_t rawScale = 8, rawOffset = -50000;
  uint32_t flags = 0;
  int32_t internalTemp = 30000, secondTemp = 30000, radianceShift = 0;
  uint32_t referenceId = 0, frameNumber = 0, callbackValue = 0;
};

// The 76-byte header with `payloadSize`.
std::vector<uint8_t> frameHeader(const FrameInfo& info, uint32_t payloadSize);

// Payload encoders. Each returns false when the pixels cannot be coded that way (values out of range, or
// differences a reference frame cannot express).
bool encodeDelta(const uint16_t* pixels, size_t n, int mode, std::vector<uint8_t>& out);
bool encodeHuffmanDelta(const uint16_t* pixels, size_t n, int mode, std::vector<uint8_t>& out);
bool encodeReferenceHuffman(const uint16_t* pixels, const uint16_t* previous, size_t n, std::vector<uint8_t>& out);
bool encodeHighByteRuns(const uint16_t* pixels, size_t n, std::vector<uint8_t>& out);

// Header and payload in the coding info.coding (previous is needed for coding 4).
bool encodeFrame(const FrameInfo& info, const uint16_t* pixels, const uint16_t* previous, std::vector<uint8_t>& out);

// UDP pieces of at most `maxDatagram` bytes: the first is the frame's start, each further one a sequence word
// (0x5AA5A55B, then one more per piece) and the next bytes.
std::vector<std::vector<uint8_t>> cutIntoPieces(const std::vector<uint8_t>& frame, size_t maxDatagram = 1472);

}  // namespace camsim
