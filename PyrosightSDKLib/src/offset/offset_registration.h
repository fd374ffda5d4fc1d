// Whole-pixel shift of a scene between a reference frame and the current frame, found per axis by comparing the
// column and row profiles of both frames' edge planes (3 x 3 mean, then |left - right| + |above - below|).
//
// Contract: works on the caller's frames and its own working planes only; any frame size (profiles are sized to
// the frame). Positive dx: the scene lies further right in the current frame (current column x shows what the
// reference showed at x - dx); positive dy: further down. Both are 0 when either axis gives no reliable shift.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brx {

struct OffsetResult {
  int32_t dx = 0;
  int32_t dy = 0;
  bool found = false;  // both axes gave a reliable shift
};

OffsetResult registerOffset(const uint16_t* reference, const uint16_t* current, uint32_t width, uint32_t height);

// Shift of one axis from two profiles (reference p, current q, n values each); false when unreliable.
bool profileShift(const int64_t* p, const int64_t* q, uint32_t n, int32_t* shift);

// Reads an uncompressed reference image file: header size word 884, width at offset 8 and height at 12 equal to
// the given size, then width * height raw values. False when the file is missing, short or of another size.
bool loadReferenceFrame(const std::string& path, uint32_t width, uint32_t height, std::vector<uint16_t>& out);

}  // namespace brx
