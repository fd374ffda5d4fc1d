/*
 * Rearranges the elements of 4-dim tensors without computing on them: folds f x f pixel blocks
 * into channels and back, repeats a tensor along one axis, and adds a mirrored border. Each
 * operation has a shape function that derives the output dims, a check that compares an existing
 * output with the input, and a run that copies. The runs repeat only a few of the tests, so
 * tensors have to pass the matching check first. No state is kept between calls.
 */
#include "nxrwrapper/kernels/nk_rearrange.h"

#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

bool anyOf(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (t == type) return true;
  return false;
}

// a * b into *out unless it wraps.
bool mul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

bool sameDims(const Tensor& a, const Tensor& b, int skip) {
  for (int i = 0; i < 4; ++i)
    if (i != skip && a.dim(i) != b.dim(i)) return false;
  return true;
}

// Mirror index without repeating the edge; t in [0, L + 2p) with p < L.
uint64_t mirror(uint64_t t, uint64_t p, uint64_t L) {
  if (t < p) return p - t;
  if (t < L + p) return t - p;
  return 2 * (L - 1) + p - t;
}

// Builds each output row in three parts: padW mirrored elements, the source row in one memcpy, and
// padW mirrored elements again, while mirror() picks the source row. With W = 4 and padW = 2 the
// columns read are 2 1, then 0 1 2 3, then 2 1. Both pads must be below their extent, or the
// unsigned indices leave the plane.
template <typename T>
void padPlanes(const NkReflectionPadDesc& d, const Tensor& in, const T* x, T* y) {
  const uint64_t W = in.width(), H = in.height(), Wo = W + 2 * d.padW, Ho = H + 2 * d.padH;
  const uint64_t planes = in.channels() * in.batch();
  for (uint64_t p = 0; p < planes; ++p) {
    const T* src = x + p * W * H;
    T* dst = y + p * Wo * Ho;
    for (uint64_t oy = 0; oy < Ho; ++oy) {
      const T* row = src + mirror(oy, d.padH, H) * W;
      T* out = dst + oy * Wo;
      for (uint64_t ox = 0; ox < d.padW; ++ox) out[ox] = row[d.padW - ox];
      std::memcpy(out + d.padW, row, W * sizeof(T));
      for (uint64_t ox = W + d.padW; ox < Wo; ++ox) out[ox] = row[2 * (W - 1) + d.padW - ox];
    }
  }
}

}  // namespace

int32_t nk_subpixel_desc_set(NkSubpixelDesc* d, int32_t direction, uint64_t factor) {
  if (!d || factor == 0) return kInvalidArguments;
  d->direction = direction;
  d->factor = factor;
  return kSuccess;
}

// The divisions truncate, and a remainder is caught only by nk_subpixel_check: folding a height of
// 5 with factor 2 gives 2 rows here, and 2 * 2 != 5 fails there.
int32_t nk_subpixel_shape(const NkSubpixelDesc& d, const Tensor& in, uint64_t out[4]) {
  uint64_t f2;
  if (d.factor == 0 || !mul(d.factor, d.factor, &f2)) return kInvalidArguments;
  out[3] = in.batch();
  if (d.direction == 1) {
    if (!mul(in.channels(), f2, &out[2])) return kInvalidArguments;
    out[1] = in.height() / d.factor;
    out[0] = in.width() / d.factor;
  } else {
    out[2] = in.channels() / f2;
    if (!mul(in.height(), d.factor, &out[1]) || !mul(in.width(), d.factor, &out[0])) return kInvalidArguments;
  }
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_subpixel_check(const NkSubpixelDesc& d, const Tensor& in, const Tensor& out) {
  if (in.desc().ndims != 4 || out.desc().ndims != 4 || in.width() == 0 || in.height() == 0) return kInvalidArguments;
  if (in.batch() != out.batch() || in.dataType() != out.dataType()) return kInvalidArguments;
  if (!anyOf(in.dataType(), {kUInt8, kFloat16, kFloat32, kFloat64})) return kInvalidArguments;
  const bool down = d.direction == 1;
  const Tensor& small = down ? out : in;  // the side with the folded channels
  const Tensor& large = down ? in : out;
  uint64_t f2, c, h, w;
  // Multiplies up from the smaller side instead of dividing, so a size that is no multiple of the
  // factor cannot match, and a product that wraps is refused.
  if (!mul(d.factor, d.factor, &f2) || !mul(large.channels(), f2, &c) || !mul(small.height(), d.factor, &h) ||
      !mul(small.width(), d.factor, &w))
    return kInvalidArguments;
  return c == small.channels() && h == large.height() && w == large.width() ? kSuccess : kInvalidArguments;
}

// Walks the output in memory order and computes the source of each element. The two directions
// number channels differently: folding puts the block offset outermost (q * Ci + ci), unfolding
// puts it innermost (c * f * f + offset). Unfolding a folded tensor therefore restores the order
// only for a single channel or f = 1.
int32_t nk_subpixel_run(const NkSubpixelDesc& d, const Tensor& in, const float* x, const Tensor& out, float* y) {
  if (in.dataType() != kFloat32) return kNotSupported;
  if (!x || !y || d.factor == 0) return kInvalidArguments;
  const uint64_t f = d.factor, N = out.batch(), C = out.channels(), H = out.height(), W = out.width();
  const uint64_t Ci = in.channels(), Hi = in.height(), Wi = in.width();
  for (uint64_t n = 0; n < N; ++n)
    for (uint64_t c = 0; c < C; ++c)
      for (uint64_t oy = 0; oy < H; ++oy) {
        float* row = y + ((n * C + c) * H + oy) * W;
        if (d.direction == 1) {
          // Output channel c holds block offset (q div f, q mod f) of input channel c mod Ci.
          const uint64_t q = c / Ci, ci = c % Ci, dy = q / f, dx = q % f;
          // With f = 2, Ci = 3 and c = 7: q = 2, ci = 1, dy = 1, dx = 0, so output pixel (ox, oy)
          // reads column 2 * ox, row 2 * oy + 1 of input channel 1.
          const float* src = x + ((n * Ci + ci) * Hi + oy * f + dy) * Wi + dx;
          for (uint64_t ox = 0; ox < W; ++ox) row[ox] = src[ox * f];
        } else {
          // With f = 2, c = 1, oy = 3 and ox = 5: iy = 1 and base = 4 + 2 = 6, so the element
          // comes from channel 7, row 1, column 2.
          const uint64_t iy = oy / f, base = c * f * f + (oy % f) * f;
          for (uint64_t ox = 0; ox < W; ++ox)
            row[ox] = x[((n * Ci + base + ox % f) * Hi + iy) * Wi + ox / f];
        }
      }
  return kSuccess;
}

int32_t nk_tile_shape(const NkTileDesc& d, const Tensor& in, uint64_t out[4]) {
  if (d.index > 3 || d.tiles == 0) return kInvalidArguments;
  for (int i = 0; i < 4; ++i) out[i] = in.dim(i);
  if (!mul(out[d.index], d.tiles, &out[d.index])) return kInvalidArguments;
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_tile_check(const NkTileDesc& d, const Tensor& in, const Tensor& out) {
  if (d.index > 3 || d.tiles == 0) return kInvalidArguments;
  if (!anyOf(in.dataType(), {kUInt8, kFloat16, kFloat32, kFloat64}) || in.dataType() != out.dataType())
    return kInvalidArguments;
  if (in.desc().ndims != 4 || out.desc().ndims != 4) return kInvalidArguments;
  const int i = int(d.index);
  uint64_t n;
  if (!mul(in.dim(i), d.tiles, &n) || n != out.dim(i)) return kInvalidArguments;
  return sameDims(in, out, i) ? kSuccess : kInvalidArguments;
}

int32_t nk_tile_run(const NkTileDesc& d, const Tensor& in, const void* x, void* y) {
  if (d.index > 3 || (in.count() && (!x || !y))) return kInvalidArguments;
  if (in.count() == 0) return kSuccess;  // and an empty output, which may have no buffer
  // One block is everything at and inside the axis; it repeats `tiles` times for each outer position.
  uint64_t block = elementSize(in.dataType()), outer = 1;
  // For dims 2, 3, 4, 5, index 2 and 4-byte elements, a block is 4 * 2 * 3 * 4 = 96 bytes and
  // outer is 5. With 2 tiles the output receives block 0 twice, then block 1 twice, and so on.
  for (uint64_t i = 0; i <= d.index; ++i) block *= in.dim(int(i));
  for (uint64_t i = d.index + 1; i < 4; ++i) outer *= in.dim(int(i));
  const auto* src = static_cast<const uint8_t*>(x);
  auto* dst = static_cast<uint8_t*>(y);
  for (uint64_t o = 0; o < outer; ++o)
    for (uint64_t t = 0; t < d.tiles; ++t) {
      std::memcpy(dst, src + o * block, block);
      dst += block;
    }
  return kSuccess;
}

int32_t nk_reflectionpad_shape(const NkReflectionPadDesc& d, const Tensor& in, uint64_t out[4]) {
  out[0] = in.width() + 2 * uint64_t(d.padW);
  out[1] = in.height() + 2 * uint64_t(d.padH);
  out[2] = in.channels();
  out[3] = in.batch();
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_reflectionpad_check(const NkReflectionPadDesc& d, const Tensor& in, const Tensor& out) {
  if (!anyOf(in.dataType(), {kFloat16, kFloat32, kFloat64}) || in.dataType() != out.dataType() ||
      in.desc().ndims != out.desc().ndims)
    return kInvalidArguments;
  if (out.width() != in.width() + 2 * uint64_t(d.padW) || out.height() != in.height() + 2 * uint64_t(d.padH) ||
      out.channels() != in.channels() || out.batch() != in.batch())
    return kInvalidArguments;
  // Also rejects an empty extent when there is no pad, as 0 >= 0.
  if (d.padW >= in.width() || d.padH >= in.height()) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_reflectionpad_run(const NkReflectionPadDesc& d, const Tensor& in, const void* x, void* y) {
  if (in.count() && (!x || !y)) return kInvalidArguments;
  // Tested again because padPlanes subtracts these unsigned values and would otherwise read
  // outside the row or plane.
  if (d.padW >= in.width() || d.padH >= in.height()) return kInvalidArguments;
  // Half floats move as raw 16-bit patterns, so no conversion is involved.
  if (in.dataType() == kFloat16)
    padPlanes(d, in, static_cast<const uint16_t*>(x), static_cast<uint16_t*>(y));
  else if (in.dataType() == kFloat32)
    padPlanes(d, in, static_cast<const float*>(x), static_cast<float*>(y));
  else
    return kNotSupported;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
