// The delta coding of thermal frames (codings 1 to 3, and the second stage of codings 6 and 7).
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

// Decodes `count` little-endian 16-bit words from `words` into `output` (room for outBytes / 2 pixels).
// Mode 1, 2 or 3 shifts every value left by 0, 2 or 1 bits. A word with bit 15 clear is an absolute value;
// one with bit 15 set carries two differences (low byte signed 8 bits, bits 8..14 signed 7 bits).
// Returns outBytes when the words fill the output exactly, else 0 (bad mode, first word not absolute, too few
// or too many words). `words` must hold 2 * count bytes.
size_t DeltaDecode(const uint8_t* words, uint16_t* output, int mode, size_t count, size_t outBytes);

}  // namespace brx
