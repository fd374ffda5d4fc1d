/*
 * Finds a shift by reducing each frame to two edge profiles and sliding the current ones along the
 * reference ones. registerOffset smooths both frames, sums their edges by column and row, and lets
 * profileShift judge each axis. loadReferenceFrame supplies a reference of matching size from
 * disk.
 */
#include "offset/offset_registration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brx {
namespace {

constexpr uint32_t kHeaderSize = 884;

// The outermost rows and columns keep their raw values, as they lack a full 3 x 3 neighbourhood.
void smooth(const uint16_t* in, uint32_t w, uint32_t h, std::vector<uint16_t>& out) {
  out.assign(in, in + static_cast<size_t>(w) * h);
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      uint32_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += in[(y + dy) * w + (x + dx)];
      out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(sum / 9);
    }
}

// Column and row sums of the edge plane of a smoothed frame.
void edgeProfiles(const std::vector<uint16_t>& s, uint32_t w, uint32_t h, std::vector<int64_t>& cols,
                  std::vector<int64_t>& rows) {
  // Border entries stay 0, since the loops cover only pixels with neighbours on all four sides.
  cols.assign(w, 0);
  rows.assign(h, 0);
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int32_t g = std::abs(int32_t{s[i - 1]} - s[i + 1]) + std::abs(int32_t{s[i - w]} - s[i + w]);
      // Two full-range differences can add up to 131070, so one pixel is capped at 65535.
      const int64_t v = std::min(g, 65535);
      cols[x] += v;
      rows[y] += v;
    }
}

}  // namespace

// Tries shifts from -n/3 to n/3 - 1 and takes the one with the smallest mean squared difference.
// For n = 638 that is -212 to 211, and a result beyond 159 either way is refused.
bool profileShift(const int64_t* p, const int64_t* q, uint32_t n, int32_t* shift) {
  const int64_t range = n / 3;
  if (range == 0) return false;
  uint64_t best = 0, worst = 0;
  int64_t bestShift = 0;
  for (int64_t s = -range; s < range; ++s) {
    const int64_t len = int64_t{n} - std::llabs(s);
    uint64_t sum = 0;
    for (int64_t k = 0; k < len; ++k) {
      // A feature at p[10] and q[13] lines up at s = 3; a negative s offsets p instead, so that no
      // index falls below 0.
      const int64_t d = s < 0 ? p[k - s] - q[k] : p[k] - q[k + s];
      sum += static_cast<uint64_t>(d * d);
    }
    // Dividing by the overlap keeps shifts that compare fewer values from looking better.
    const uint64_t e = sum / static_cast<uint64_t>(len);
    if (s == -range || e < best) best = e, bestShift = s;
    // The worst error shows how distinct the best one is: with a best of 400, a worst of 800
    // passes and 799 is refused.
    if (s == -range || e > worst) worst = e;
  }
  // A flat error curve (a uniform scene) tells nothing, even when every error is 0.
  if (std::llabs(bestShift) > int64_t{n} / 4 || worst == 0 || worst < 2 * best) return false;
  *shift = static_cast<int32_t>(bestShift);
  return true;
}

OffsetResult registerOffset(const uint16_t* reference, const uint16_t* current, uint32_t width, uint32_t height) {
  OffsetResult r;
  if (!reference || !current || width < 3 || height < 3) return r;
  std::vector<uint16_t> sRef, sCur;
  smooth(reference, width, height, sRef);
  smooth(current, width, height, sCur);
  std::vector<int64_t> refCols, refRows, curCols, curRows;
  edgeProfiles(sRef, width, height, refCols, refRows);
  edgeProfiles(sCur, width, height, curCols, curRows);
  int32_t dx = 0, dy = 0;
  // The first and last entries are 0 whatever the scene shows, so they are left out.
  if (!profileShift(refCols.data() + 1, curCols.data() + 1, width - 2, &dx)) return r;
  if (!profileShift(refRows.data() + 1, curRows.data() + 1, height - 2, &dy)) return r;
  // Set only after both axes succeeded, so one axis is never reported alone.
  r.dx = dx;
  r.dy = dy;
  r.found = true;
  return r;
}

bool loadReferenceFrame(const std::string& path, uint32_t width, uint32_t height, std::vector<uint16_t>& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  uint8_t header[kHeaderSize];
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return false;
  auto u32 = [&](size_t o) {
    return uint32_t{header[o]} | uint32_t{header[o + 1]} << 8 | uint32_t{header[o + 2]} << 16 |
           uint32_t{header[o + 3]} << 24;
  };
  if (u32(0) != kHeaderSize || u32(8) != width || u32(12) != height) return false;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<uint8_t> bytes(n * 2);
  if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  out.resize(n);
  // The low byte comes first: 0x34 0x12 becomes 0x1234.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return true;
}

}  // namespace brx
