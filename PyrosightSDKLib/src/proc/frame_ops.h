// Pixel loops of the per-frame processing: raw statistics, the temporal smoother, the temperature mask and the
// electronic zoom. Pure functions over flat planes (and one small stateful smoother).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brx {

struct RawStatistics {
  uint32_t max = 0, min = 0, mean = 0, stdDev = 0;
  uint32_t maxPos = 0, minPos = 0;  // first position in row order
};
RawStatistics computeRawStatistics(const uint16_t* raw, size_t n);

// Temporal smoother. Depth 1 merges each pixel that moved by at most `threshold` with its previous value (the
// mean rounded up); deeper smoothers only fill their ring and never change a frame.
class CSmoother {
 public:
  bool setUp(size_t pixels, int depth, bool withPlane);
  void release();
  // Returns true when the frame may have been changed.
  bool step(uint16_t* plane, int32_t threshold);

 private:
  size_t pixels_ = 0;
  int depth_ = 0;
  std::vector<uint16_t> ring_, plane_;
  std::vector<int32_t> sums_;
  int count_ = 0, pos_ = 0;
};

// Frame accumulator of the set-up contract: nothing on the frame path reads it.
class CAccumulator {
 public:
  bool setUp(size_t pixels, int frames);
  void release();

 private:
  std::vector<int32_t> sum_, second_;
  int frames_ = 0, counter_ = 0;
};

// Each pixel becomes clamp(v + zeroRaw - reference, 0, 65535).
void applyTemperatureMask(uint16_t* plane, const uint16_t* reference, size_t n, int32_t zeroRaw);

// One 2x (factor 2) or 4x (factor 4) zoom stage over the w x h plane from the window at (x0, y0); `window`
// is scratch of at least (w / factor + 2) x (h / factor + 1) values.
void zoomStage(uint16_t* plane, int w, int h, int x0, int y0, int factor, uint16_t* window);

}  // namespace brx
