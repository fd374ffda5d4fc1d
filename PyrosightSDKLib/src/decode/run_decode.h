// High-byte runs (coding 8): one low byte per pixel, then run words that give the high bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

// Decodes into `pixels` (pixelCount entries). The payload holds pixelCount low bytes, then 16-bit run words
// (high byte: the run's high byte; low byte: its pixel count including the first, 0 meaning 1). Returns the
// number of pixels produced: decoding stops where a new run is needed and none is left.
size_t DecodeHighByteRuns(const uint8_t* payload, size_t length, uint16_t* pixels, size_t pixelCount);

}  // namespace brx
