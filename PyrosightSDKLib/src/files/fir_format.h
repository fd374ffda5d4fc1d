// FIR files: a 64-byte header ("FIR", five fix values, width and height) and one int16 temperature per pixel in
// hundredths of a degree Celsius.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {
namespace fir {

constexpr size_t kHeaderSize = 64;
constexpr size_t kMaxFileBytes = 6291520;  // 3,145,728 pixels
constexpr int32_t kLowest = -8000, kHighest = 32767;

struct Header {
  float windowTransmittance = 1, emissivity = 1, distance = 0, ambientTemp = 0, humidity = 0;
  uint32_t width = 0, height = 0;
};

// Pixel value of a temperature in m°C: divided by 10 towards zero, limited to kLowest..kHighest.
int16_t valueOf(int32_t milli);
void writeHeader(const Header& h, uint8_t out[kHeaderSize]);
// Parses and checks a whole file: the tag, a size no sensor exceeds (2048 x 1536) and pixels for all of it.
// False for anything else; never reads past `size`.
bool readHeader(const uint8_t* data, size_t size, Header& out);

}  // namespace fir
}  // namespace brx
