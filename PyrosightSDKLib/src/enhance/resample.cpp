/*
 * Enlarges an 8-bit picture with a routine chosen from the ratio of the two sizes. resampleMethod
 * makes that choice and resample dispatches on it, so the checks in the first are the
 * preconditions of the routines behind the second. The factors 4, 8, 3/2 and 5/3 work in integers
 * on a copy of the source extended by one column and row, which gives the last pixels a neighbour.
 * Doubling treats its borders separately, and the general form uses floats and repeats the last
 * pixel.
 */
#include "enhance/resample.h"

#include <algorithm>
#include <cstring>

namespace brx {
namespace {

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The source extended by one column and one row, each 2 * last - second-last, clamped.
void extend(const uint8_t* src, uint32_t w, uint32_t h, std::vector<uint8_t>& ext) {
  const uint32_t ew = w + 1;
  ext.resize(static_cast<size_t>(ew) * (h + 1));
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = ext.data() + static_cast<size_t>(y) * ew;
    std::memcpy(row, src + static_cast<size_t>(y) * w, w);
    // Continues the slope of the last two pixels: 100, 110 gives 120, and 250, 254 gives 258,
    // clamped to 255. A single column is repeated.
    row[w] = w >= 2 ? clampByte(2 * int64_t{row[w - 1]} - row[w - 2]) : row[w - 1];
  }
  uint8_t* last = ext.data() + static_cast<size_t>(h) * ew;
  const uint8_t* a = ext.data() + static_cast<size_t>(h - 1) * ew;
  const uint8_t* b = h >= 2 ? a - ew : a;
  // Built from rows that already have their extra column, so the corner is extrapolated along both
  // axes. The row loop must therefore come first.
  for (uint32_t x = 0; x < ew; ++x) last[x] = h >= 2 ? clampByte(2 * int64_t{a[x]} - b[x]) : a[x];
}

// Bilinear at 1/f positions of the extended source; weights in f*f parts, truncated.
void integerScale(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t f, std::vector<uint8_t>& ext) {
  extend(src, w, h, ext);
  const uint32_t ew = w + 1, outW = w * f;
  // The weights add up to f * f, which is 16 or 64, so the shift is the division. Only 4 and 8 are
  // valid factors here.
  const uint32_t shift = f == 4 ? 4 : 6;
  for (uint32_t i = 0; i < h; ++i)
    for (uint32_t r = 0; r < f; ++r) {
      const uint8_t* s0 = ext.data() + static_cast<size_t>(i) * ew;
      const uint8_t* s1 = s0 + ew;
      uint8_t* out = dst + static_cast<size_t>(i * f + r) * outW;
      // The same weighted sum, the vertical pair first.
      uint32_t left = (f - r) * s0[0] + r * s1[0];
      for (uint32_t j = 0; j < w; ++j) {
        const uint32_t right = (f - r) * s0[j + 1] + r * s1[j + 1];
        // Between 100 and 200 with f = 4, on a source row, left is 400 and right is 800; k = 1
        // gives (3 * 400 + 800) >> 4 = 125.
        for (uint32_t k = 0; k < f; ++k) out[j * f + k] = static_cast<uint8_t>(((f - k) * left + k * right) >> shift);
        // The right-hand pair is the next cell's left-hand pair, so each vertical sum is computed
        // once.
        left = right;
      }
    }
}

// Needs at least two rows and two columns, because the border code reads the second-last ones;
// resampleMethod ensures this. The first loop fills the cells that have right and lower
// neighbours, and the later blocks fill the last two output columns, the last two rows and their
// shared corner.
void twice(const uint8_t* s, uint32_t w, uint32_t h, uint8_t* d) {
  const uint32_t W = 2 * w;
  auto at = [&](uint32_t y, uint32_t x) -> uint32_t { return s[static_cast<size_t>(y) * w + x]; };
  auto out = [&](uint32_t y, uint32_t x) -> uint8_t& { return d[static_cast<size_t>(y) * W + x]; };
  for (uint32_t i = 0; i + 1 < h; ++i) {
    const uint8_t* a = s + static_cast<size_t>(i) * w;
    const uint8_t* b = a + w;
    uint8_t* even = d + static_cast<size_t>(2 * i) * W;
    uint8_t* odd = even + W;
    for (uint32_t j = 0; j + 1 < w; ++j) {
      const uint32_t p = a[j], q = a[j + 1], r = b[j], t = b[j + 1];
      even[2 * j] = static_cast<uint8_t>(p);
      even[2 * j + 1] = static_cast<uint8_t>((2 * p + 2 * q) / 4);
      odd[2 * j] = static_cast<uint8_t>((2 * p + 2 * r) / 4);
      odd[2 * j + 1] = static_cast<uint8_t>((p + q + r + t) / 4);
    }
  }
  // The column after the last source column.
  for (uint32_t i = 0; i + 1 < h; ++i) {
    const uint32_t last = at(i, w - 1), prev = at(i, w - 2), belowLast = at(i + 1, w - 1), belowPrev = at(i + 1, w - 2);
    out(2 * i, W - 2) = static_cast<uint8_t>(last);
    out(2 * i + 1, W - 2) = static_cast<uint8_t>((last + belowLast) / 2);
    // The outermost column leans back towards the interior at 3 to 1: last 200 and prev 100 give
    // 150 + 25 = 175. Both terms truncate separately, so 255 beside 255 gives 254.
    out(2 * i, W - 1) = static_cast<uint8_t>(((3 * last) >> 2) + (prev >> 2));
    out(2 * i + 1, W - 1) = static_cast<uint8_t>((3 * last + 3 * belowLast + prev + belowPrev) >> 3);
  }
  // The row after the last source row.
  for (uint32_t j = 0; j + 1 < w; ++j) {
    const uint32_t last = at(h - 1, j), above = at(h - 2, j), rightLast = at(h - 1, j + 1), rightAbove = at(h - 2, j + 1);
    out(2 * h - 2, 2 * j) = static_cast<uint8_t>(last);
    out(2 * h - 2, 2 * j + 1) = static_cast<uint8_t>((last + rightLast) / 2);
    out(2 * h - 1, 2 * j) = static_cast<uint8_t>(((3 * last) >> 2) + (above >> 2));
    out(2 * h - 1, 2 * j + 1) = static_cast<uint8_t>((3 * last + 3 * rightLast + above + rightAbove) >> 3);
  }
  // The corner block of the last source pixel.
  const uint32_t last = at(h - 1, w - 1), left = at(h - 1, w - 2), above = at(h - 2, w - 1);
  // For last 200 with 100 to the left and above, a and b are both 175, and the outermost pixel
  // becomes (200 + 175 + 175) / 3 = 183.
  const uint32_t a = (3 * last + left) >> 2, b = (3 * last + above) >> 2;
  out(2 * h - 2, W - 2) = static_cast<uint8_t>(last);
  out(2 * h - 2, W - 1) = static_cast<uint8_t>(a);
  out(2 * h - 1, W - 2) = static_cast<uint8_t>(b);
  out(2 * h - 1, W - 1) = static_cast<uint8_t>((last + a + b) / 3);
}

// Each source cell of `cell` pixels gives `outCell` outputs; tap[o] = {index in the cell, weight of that pixel,
// weight of the next}. One axis: (weighted sum * oneMul) >> oneShift; both axes: (sum of weight products *
// twoMul / twoDiv) >> twoShift. The divisions are exact for the weights used.
struct Tap {
  uint32_t index, w0, w1;
};
struct CellScale {
  uint32_t cell, outCell;
  const Tap* tap;
  uint64_t oneMul, oneShift, twoMul, twoDiv, twoShift;
};

void cellScale(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, const CellScale& c,
               std::vector<uint8_t>& ext) {
  extend(src, w, h, ext);
  // The divisions come first, so both sizes must be whole multiples of the cell; resampleMethod
  // selects this routine only then.
  const uint32_t ew = w + 1, outW = w / c.cell * c.outCell, outH = h / c.cell * c.outCell;
  std::vector<uint32_t> colX(outW);
  std::vector<const Tap*> colTap(outW);
  for (uint32_t ox = 0; ox < outW; ++ox) {
    colTap[ox] = &c.tap[ox % c.outCell];
    // For 3/2, output column 4 is entry 1 of the second cell: pixel 2 with weights 1 and 2, which
    // matches position 4 * 2 / 3 = 2.67.
    colX[ox] = ox / c.outCell * c.cell + colTap[ox]->index;
  }
  for (uint32_t oy = 0; oy < outH; ++oy) {
    const Tap& ty = c.tap[oy % c.outCell];
    const uint32_t y = oy / c.outCell * c.cell + ty.index;
    const uint8_t* r0 = ext.data() + static_cast<size_t>(y) * ew;
    const uint8_t* r1 = r0 + ew;
    uint8_t* out = dst + static_cast<size_t>(oy) * outW;
    for (uint32_t ox = 0; ox < outW; ++ox) {
      const Tap& tx = *colTap[ox];
      const uint32_t x = colX[ox];
      uint64_t v;
      // Positions that fall exactly on a source pixel are copied, and a zero weight on one axis
      // leaves a sum along the other.
      if (ty.w1 == 0 && tx.w1 == 0) {
        v = r0[x];
      } else if (ty.w1 == 0) {
        v = ((tx.w0 * uint64_t{r0[x]} + tx.w1 * uint64_t{r0[x + 1]}) * c.oneMul) >> c.oneShift;
      } else if (tx.w1 == 0) {
        v = ((ty.w0 * uint64_t{r0[x]} + ty.w1 * uint64_t{r1[x]}) * c.oneMul) >> c.oneShift;
      } else {
        // The neighbours at x + 1 and in r1 can be the extended column or row, which is why the
        // source is extended first.
        const uint64_t sum = uint64_t{ty.w0} * tx.w0 * r0[x] + uint64_t{ty.w0} * tx.w1 * r0[x + 1] +
                             uint64_t{ty.w1} * tx.w0 * r1[x] + uint64_t{ty.w1} * tx.w1 * r1[x + 1];
        v = (sum * c.twoMul / c.twoDiv) >> c.twoShift;
      }
      out[ox] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

// Positions 0, 2/3, 4/3 in thirds; one axis in thirds (171/512), both in ninths (57/512, 114/512).
const Tap kThirds[3] = {{0, 3, 0}, {0, 1, 2}, {1, 2, 1}};
// Each multiplier is rounded up slightly, 3 * 171 = 513 against 512 and 9 * 57 = 513 against 512,
// so truncation does not darken a flat area.
const CellScale kThreeHalves{2, 3, kThirds, 171, 9, 57, 1, 9};
// Positions 0, 0.6, 1.2, 1.8, 2.4 in tenths; weights in 1/1024: one axis tenths * 102.5 (410, 615, 820, 205),
// both axes products of tenths * 10.25 (164, 246, 369, 82, 328, 123, 41, 492, 656).
const Tap kTenths[5] = {{0, 10, 0}, {0, 4, 6}, {1, 8, 2}, {1, 2, 8}, {2, 6, 4}};
// 5/3 rounds up in the same way: 10 * 205 = 2050 against 2048, and 100 * 41 / 4 = 1025 against
// 1024. Between 100 and 200, weights 4 and 6 give 1600 * 205 >> 11 = 160.
const CellScale kFiveThirds{3, 5, kTenths, 205, 11, 41, 4, 10};

void general(const uint8_t* s, uint32_t w, uint32_t h, uint8_t* d, uint32_t W, uint32_t H) {
  // Source column and fraction of every output column, computed once.
  std::vector<uint32_t> colX(W);
  std::vector<float> colF(W);
  for (uint32_t i = 0; i < W; ++i) {
    // From 100 to 250 columns, output 3 sits at 1.2, so pixel 1 with fraction 0.2. Output 249
    // would sit at 99.6 and is held at 99, which repeats the last pixel.
    const float sx = std::min(static_cast<float>(w) * static_cast<float>(i) / static_cast<float>(W),
                              static_cast<float>(w - 1));
    colX[i] = static_cast<uint32_t>(sx);
    colF[i] = sx - static_cast<float>(colX[i]);
  }
  for (uint32_t j = 0; j < H; ++j) {
    const float sy = std::min(static_cast<float>(h) * static_cast<float>(j) / static_cast<float>(H),
                              static_cast<float>(h - 1));
    const uint32_t y0 = static_cast<uint32_t>(sy);
    const float fy = sy - static_cast<float>(y0);
    const bool hasBelow = y0 + 1 < h;
    const uint8_t* r0 = s + static_cast<size_t>(y0) * w;
    // On the last source row r1 falls back to r0, so no pointer goes past the end of the source.
    const uint8_t* r1 = hasBelow ? r0 + w : r0;
    uint8_t* out = d + static_cast<size_t>(j) * W;
    for (uint32_t i = 0; i < W; ++i) {
      const uint32_t x0 = colX[i];
      const float fx = colF[i];
      const bool hasRight = x0 + 1 < w;
      float v;
      if (hasRight && hasBelow) {
        v = r0[x0] * (1 - fx) * (1 - fy) + r0[x0 + 1] * fx * (1 - fy) + r1[x0] * (1 - fx) * fy + r1[x0 + 1] * fx * fy;
      } else if (hasRight) {
        v = r0[x0] * (1 - fx) + r0[x0 + 1] * fx;
      } else if (hasBelow) {
        v = r0[x0] * (1 - fy) + r1[x0] * fy;
      } else {
        v = r0[x0];
      }
      // Adding 0.5 rounds to the nearest level, where the integer forms truncate.
      out[i] = clampByte(static_cast<int64_t>(v + 0.5f));
    }
  }
}

}  // namespace

ResampleMethod resampleMethod(uint32_t w, uint32_t h, uint32_t W, uint32_t H) {
  if (w == 0 || h == 0 || W == 0 || H == 0) return ResampleMethod::None;
  // The ratios are compared in 64 bits so that a large size cannot wrap and match by accident.
  const uint64_t w64 = w, h64 = h;
  if (W == w && H == h) return ResampleMethod::Copy;
  // A source one pixel wide or high skips the special ratios, because doubling reads the
  // second-last pixel of both axes.
  if (w >= 2 && h >= 2) {
    if (W == 2 * w64 && H == 2 * h64) return ResampleMethod::Twice;
    if (W == 4 * w64 && H == 4 * h64) return ResampleMethod::Four;
    if (W == 8 * w64 && H == 8 * h64) return ResampleMethod::Eight;
    if (w % 2 == 0 && h % 2 == 0 && 2 * uint64_t{W} == 3 * w64 && 2 * uint64_t{H} == 3 * h64)
      return ResampleMethod::ThreeHalves;
    if (w % 3 == 0 && h % 3 == 0 && 3 * uint64_t{W} == 5 * w64 && 3 * uint64_t{H} == 5 * h64)
      return ResampleMethod::FiveThirds;
  }
  // Both axes must grow. Mixed factors such as 2 by 4 end up here, while a size that grows on one
  // axis alone gets None.
  if (W > w && H > h) return ResampleMethod::General;
  return ResampleMethod::None;
}

// Source and destination must not overlap, since source rows are still read after output has been
// written. The scratch contents mean nothing between calls, but concurrent calls need separate
// ones. On None the destination is untouched, so the caller should check the result.
ResampleMethod resample(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t W, uint32_t H,
                        std::vector<uint8_t>& scratch) {
  const ResampleMethod m = resampleMethod(w, h, W, H);
  switch (m) {
    case ResampleMethod::Copy: std::memcpy(dst, src, static_cast<size_t>(w) * h); break;
    case ResampleMethod::Twice: twice(src, w, h, dst); break;
    case ResampleMethod::Four: integerScale(src, w, h, dst, 4, scratch); break;
    case ResampleMethod::Eight: integerScale(src, w, h, dst, 8, scratch); break;
    case ResampleMethod::ThreeHalves: cellScale(src, w, h, dst, kThreeHalves, scratch); break;
    case ResampleMethod::FiveThirds: cellScale(src, w, h, dst, kFiveThirds, scratch); break;
    case ResampleMethod::General: general(src, w, h, dst, W, H); break;
    case ResampleMethod::None: break;
  }
  return m;
}

}  // namespace brx
