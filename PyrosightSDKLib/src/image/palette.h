// The fourteen built-in pseudo-colour palettes of the 8-bit pictures (0 to 11 are offered to callers).
#pragma once
#include <cstdint>

namespace brx {

// A palette entry in the order the bitmaps store it.
struct Rgbquad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(Rgbquad) == 4, "RGBQUAD is four bytes");

constexpr int kPaletteCount = 14;     // indexes 0..13 can be built
constexpr int kCallerPalettes = 12;   // indexes 0..11 are selectable through the API

// Fills `out` with palette `index`; false (and `out` untouched) for an index outside 0..13.
bool buildPalette(int index, Rgbquad out[256]);

}  // namespace brx
