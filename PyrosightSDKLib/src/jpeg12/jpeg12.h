// 12-bit grey-scale JPEG (extended sequential, one component) on caller buffers. The only place the SDK meets the
// 12-bit IJG library; its headers stay inside jpeg12.cpp so they never meet an 8-bit jpeglib.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {
namespace Jpeg12 {

// Encodes w x h samples (0..4095, row by row) at `quality` (1..100, the library's default tables scaled) into
// out[0..capacity). Returns the stream length, or 0 when the stream did not fit or the encoder failed.
size_t encode(const uint16_t* samples, uint32_t w, uint32_t h, int quality, uint8_t* out, size_t capacity);

// Decodes a stream that must hold exactly one 12-bit component of w x h samples into out (w x h values). False
// for any other stream, a truncated or corrupt one, or one the library rejects; never reads past `size`.
bool decode(const uint8_t* data, size_t size, uint32_t w, uint32_t h, uint16_t* out);

}  // namespace Jpeg12
}  // namespace brx
