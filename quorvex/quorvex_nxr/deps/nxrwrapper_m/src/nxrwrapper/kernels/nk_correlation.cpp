/*
 * Sizes, validates and computes similarity maps between feature maps: displacement correlation,
 * its horizontal form, a template slid over a search map, and the stereo cost volume. The
 * functions keep no state between calls: a caller derives the output extents from a shape function
 * and passes descriptors, buffers and any scratch memory in. Tensor extents are read innermost
 * first, so index 0 is width and index 3 the batch. The two run functions accept 32-bit float data
 * and call their own check before touching memory. The horizontal correlation goes through two
 * zero-padded copies in the caller's workspace, while the template match accumulates directly in
 * the output.
 */
#include "nxrwrapper/kernels/nk_correlation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

namespace {

// The cast to signed comes first, so a size of 0 gives -1 / 2 = 0 instead of wrapping. Sizes 3 and
// 5 give 1 and 2; an even 4 gives 1.
int64_t kernelRadius(uint64_t k) { return (int64_t(k) - 1) / 2; }

// ceil(a / s) as a single-precision quotient; 0 for a non-positive numerator.
uint64_t ceilDiv(int64_t a, uint64_t s) {
  // Shape functions can produce a negative numerator when displacement and kernel outweigh the
  // padding. Returning 0 keeps it from becoming a huge unsigned extent and lets them reject the
  // shape.
  if (a <= 0) return 0;
  return uint64_t(std::ceil(float(a) / float(s)));
}

// Compared as unsigned, before the value is cast to int64_t for the signed margin arithmetic.
bool tooLarge(uint64_t v) { return v > uint64_t(kMaxDimension); }

}  // namespace

int32_t nk_correlation_shape(const TensorDesc& in, const NkCorrelationDesc& d, uint64_t out[4]) {
  if (in.ndims != 4 || d.stride_1 == 0 || d.stride_2 == 0) return kInvalidArguments;
  if (tooLarge(d.pad) || tooLarge(d.kernel_size) || tooLarge(d.max_displacement)) return kInvalidArguments;
  // Net margin per side: the padding minus the reach of the largest displacement plus the kernel
  // radius. With pad 3, displacement 4 and kernel 3 it is 3 - (4 + 1) = -2, so a width of 10
  // shrinks to 6 at stride 1.
  const int64_t p = int64_t(d.pad) - (int64_t(d.max_displacement) + kernelRadius(d.kernel_size));
  out[1] = ceilDiv(int64_t(in.dims[1]) + 2 * p, d.stride_1);
  out[0] = ceilDiv(int64_t(in.dims[0]) + 2 * p, d.stride_1);
  if (out[0] == 0 || out[1] == 0) return kInvalidArguments;
  // Steps that fit on one side of zero, rounded down. A displacement of 20 with stride_2 of 2
  // gives r = 10, hence 21 x 21 = 441 output channels, one per (dy, dx) pair.
  const uint64_t r = d.max_displacement / d.stride_2;
  out[2] = (2 * r + 1) * (2 * r + 1);
  out[3] = in.dims[3];
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_correlation1d_shape(const TensorDesc& in, const NkCorrelation1DDesc& d, uint64_t out[4]) {
  if (in.ndims != 4 || d.stride_1 == 0 || d.stride_2 == 0) return kInvalidArguments;
  if (tooLarge(d.pad) || tooLarge(d.kernel_size) || tooLarge(d.max_displacement)) return kInvalidArguments;
  const int64_t p = int64_t(d.pad) - kernelRadius(d.kernel_size) - int64_t(d.max_displacement);
  out[0] = ceilDiv(int64_t(in.dims[0]) + 2 * p, d.stride_1);
  // Height depends on neither pad nor displacement: the search is horizontal, and the run adds one
  // kernel radius of rows above and below, which cancels the kernel's reach.
  out[1] = ceilDiv(int64_t(in.dims[1]), d.stride_1);
  if (out[0] == 0 || out[1] == 0) return kInvalidArguments;
  const uint64_t r = d.max_displacement / d.stride_2;
  // Either sign of single_direction keeps zero and one side: r = 40 gives 41 channels, against 81
  // for both sides.
  out[2] = d.single_direction != 0 ? r + 1 : 2 * r + 1;
  out[3] = in.dims[3];
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_correlation1d_check(const NkCorrelation1DDesc& d, const TensorDesc& in, const TensorDesc& out) {
  const auto typeOk = [](int32_t t) { return t == kUInt8 || t == kFloat32 || t == kFloat64; };
  if (d.type != 0 && d.type != 1) return kInvalidArguments;
  if (in.ndims != 4 || out.ndims != 4 || !typeOk(in.dataType) || in.dataType != out.dataType) return kInvalidArguments;
  if (in.dims[3] != out.dims[3] || d.stride_1 == 0 || d.stride_2 == 0 || d.max_displacement == 0) return kInvalidArguments;
  // An odd kernel has a centre, so the 2 * r rows added by the run match its k - 1 extra rows
  // exactly. Size 0 counts as even and is refused here too, before the run divides by k * k * C.
  if (d.kernel_size % 2 == 0 || out.dims[0] == 0 || out.dims[1] == 0) return kInvalidArguments;
  if (d.single_direction < -1 || d.single_direction > 1) return kInvalidArguments;
  // Bounds the image's first column, pad - pad_shift, to 0 .. 2 * pad, so a row of W values fits
  // in W + 2 * pad columns. Both sides are signed because pad is unsigned and would otherwise turn
  // a negative shift into a large number.
  if (int64_t(d.pad_shift) > int64_t(d.pad) || int64_t(d.pad_shift) < -int64_t(d.pad)) return kInvalidArguments;
  return kSuccess;
}

// Two float copies of one batch item, so the size does not grow with N. For W 8, H 6, C 2, pad 3
// and kernel 3 that is 2 * 4 * 8 * 14 * 2 = 1792 bytes. A result of 0 means the padded extents
// were rejected.
uint64_t nk_correlation1d_workspace(const NkCorrelation1DDesc& d, const TensorDesc& in) {
  const uint64_t rows = in.dims[1] + 2 * uint64_t(kernelRadius(d.kernel_size)), cols = in.dims[0] + 2 * d.pad;
  const uint64_t dims[3] = {rows, cols, in.dims[2]};
  if (!saneShape(dims, 3)) return 0;
  return 2 * 4 * rows * cols * in.dims[2];
}

// Builds padded copies of both maps for each batch item, optionally normalises them, then averages
// a k x k window over all channels for every displacement. The workspace must hold
// nk_correlation1d_workspace bytes. Loop extents come from out, so it must carry the sizes
// nk_correlation1d_shape gives; with those, the windows stay inside the padded rows.
int32_t nk_correlation1d_run(const NkCorrelation1DDesc& d, const TensorDesc& in, const float* a, const float* b,
                             void* workspace, const TensorDesc& out, float* y) {
  if (in.dataType != kFloat32) return kNotImplemented;
  if (const int32_t s = nk_correlation1d_check(d, in, out)) return s;
  const int64_t W = int64_t(in.dims[0]), H = int64_t(in.dims[1]), C = int64_t(in.dims[2]);
  const int64_t k = int64_t(d.kernel_size), r = kernelRadius(d.kernel_size), D = int64_t(d.max_displacement);
  const int64_t rows = H + 2 * r, cols = W + 2 * int64_t(d.pad), plane = rows * cols;
  const int64_t col0 = int64_t(d.pad) - d.pad_shift;
  const int64_t ow = int64_t(out.dims[0]), oh = int64_t(out.dims[1]), G = int64_t(out.dims[2]);
  const int64_t s1 = int64_t(d.stride_1), s2 = int64_t(d.stride_2);
  // First displacement index; G channels follow it. With D = 5 and s2 = 2 the displacements are 0,
  // 2, 4 for direction 1, -4, -2, 0 for -1, and -4 to 4 for 0.
  const int64_t i0 = d.single_direction == 1 ? 0 : -(D / s2);
  const float norm = 1.f / float(k * k * C);
  auto* f1 = static_cast<float*>(workspace);
  float* f2 = f1 + C * plane;
  std::vector<float> mean;
  for (uint64_t n = 0; n < in.dims[3]; ++n) {
    // One call clears both copies because f2 starts right where f1 ends. Windows that reach past
    // the image then read zeros.
    std::memset(f1, 0, sizeof(float) * 2 * C * plane);
    const float* srcs[2] = {a + n * C * H * W, b + n * C * H * W};
    float* bufs[2] = {f1, f2};
    for (int m = 0; m < 2; ++m)
      for (int64_t c = 0; c < C; ++c)
        for (int64_t yy = 0; yy < H; ++yy)
          std::memcpy(bufs[m] + c * plane + (yy + r) * cols + col0, srcs[m] + (c * H + yy) * W, sizeof(float) * W);
    // Normalises each pixel across its channels to zero mean and unit deviation, in place. Only
    // image positions are visited, so the margins stay zero. Channel values 1 and 3 become -1 and
    // 1.
    if (d.mvn)
      for (float* f : bufs)
        for (int64_t yy = 0; yy < H; ++yy)
          for (int64_t xx = 0; xx < W; ++xx) {
            const int64_t at = (yy + r) * cols + col0 + xx;
            double sum = 0.0;
            for (int64_t c = 0; c < C; ++c) sum += f[c * plane + at];
            const float mu = float(sum / double(C));
            double sq = 0.0;
            for (int64_t c = 0; c < C; ++c) {
              f[c * plane + at] -= mu;
              sq += double(f[c * plane + at]) * f[c * plane + at];
            }
            // The small term avoids dividing by zero when all channels of a pixel are equal, as
            // with a single channel.
            const float div = float(std::sqrt(sq / double(C))) + 1e-9f;
            for (int64_t c = 0; c < C; ++c) f[c * plane + at] /= div;
          }
    float* o = y + n * uint64_t(G * oh * ow);
    for (int64_t g = 0; g < G; ++g) {
      const int64_t di = (i0 + g) * s2;
      for (int64_t oy = 0; oy < oh; ++oy)
        for (int64_t ox = 0; ox < ow; ++ox) {
          // Left edge of the window in the first map. Starting D columns in leaves room for a
          // shift of -D in the second map without leaving the row.
          const int64_t c0 = D + ox * s1;
          float acc = 0.f;
          for (int64_t c = 0; c < C; ++c)
            for (int64_t ky = 0; ky < k; ++ky) {
              // The padded row oy * s1 is the window's top, which puts its centre on image row oy
              // * s1.
              const float* p1 = f1 + c * plane + (oy * s1 + ky) * cols + c0;
              const float* p2 = f2 + c * plane + (oy * s1 + ky) * cols + c0 + di;
              if (d.type == 0)
                for (int64_t kx = 0; kx < k; ++kx) acc += p1[kx] * p2[kx];
              else
                for (int64_t kx = 0; kx < k; ++kx) acc += float(std::fabs(double(p2[kx]) - double(p1[kx])));
            }
          o[(g * oh + oy) * ow + ox] = acc * norm;
        }
    }
  }
  return kSuccess;
}

int32_t nk_correlation2d_shape(const TensorDesc& search, const TensorDesc& templ, uint32_t groups, uint64_t out[4]) {
  if (search.ndims != 4 || templ.ndims != 4 || groups == 0) return kInvalidArguments;
  const uint64_t Ns = search.dims[3], Cs = search.dims[2], Nt = templ.dims[3], Ct = templ.dims[2];
  // The zero tests precede the remainders, which would otherwise divide by zero.
  if (Nt == 0 || Cs == 0 || Ns % Nt != 0 || Ct % Cs != 0 || Cs % groups != 0) return kInvalidArguments;
  // Must precede the unsigned subtractions below, which would wrap for a template larger than the
  // search map.
  if (templ.dims[1] > search.dims[1] || templ.dims[0] > search.dims[0]) return kInvalidArguments;
  out[0] = search.dims[0] - templ.dims[0] + 1;
  out[1] = search.dims[1] - templ.dims[1] + 1;
  // With Cs 6, Ct 12 and 2 groups this is 12 / 6 * 2 = 4 channels.
  out[2] = Ct / Cs * groups;
  out[3] = Ns;
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_correlation2d_check(const TensorDesc& search, const TensorDesc& templ, const TensorDesc& out,
                               uint32_t groups) {
  uint64_t want[4];
  if (const int32_t s = nk_correlation2d_shape(search, templ, groups, want)) return s;
  if (search.dataType != out.dataType || search.ndims != out.ndims) return kInvalidArguments;
  for (int i = 0; i < 4; ++i)
    if (out.dims[i] != want[i]) return kInvalidArguments;
  return kSuccess;
}

// Valid-position cross-correlation without flipping the template or normalising the sum. The
// output is cleared before the inputs are fully read, so y must not overlap s or t.
int32_t nk_correlation2d_run(const TensorDesc& search, const float* s, const TensorDesc& templ, const float* t,
                             uint32_t groups, const TensorDesc& out, float* y) {
  if (search.dataType != kFloat32 || templ.dataType != kFloat32) return kNotSupported;
  if (const int32_t st = nk_correlation2d_check(search, templ, out, groups)) return st;
  const int64_t Ws = int64_t(search.dims[0]), Hs = int64_t(search.dims[1]), Cs = int64_t(search.dims[2]);
  const int64_t Wt = int64_t(templ.dims[0]), Ht = int64_t(templ.dims[1]), Ct = int64_t(templ.dims[2]);
  const int64_t ow = int64_t(out.dims[0]), oh = int64_t(out.dims[1]), oc = int64_t(out.dims[2]);
  // Consecutive search maps share a template: 6 maps and 2 templates give 3, so maps 0 to 2 use
  // template 0. Here q is the search channels per group and m the output channels per group.
  const int64_t q = Cs / int64_t(groups), m = Ct / Cs, perTemplate = int64_t(search.dims[3] / templ.dims[3]);
  for (int64_t n = 0; n < int64_t(search.dims[3]); ++n) {
    const float* sn = s + n * Cs * Hs * Ws;
    const float* tn = t + (n / perTemplate) * Ct * Ht * Wt;
    for (int64_t g = 0; g < int64_t(groups); ++g)
      for (int64_t j = 0; j < m; ++j) {
        float* o = y + (n * oc + g * m + j) * oh * ow;
        // The taps below add into this plane, so it has to start at zero.
        std::memset(o, 0, sizeof(float) * oh * ow);
        for (int64_t c = 0; c < q; ++c) {
          // Each output channel owns q consecutive template channels, while the m outputs of a
          // group reuse the same search channels. With q = 3 and m = 2, group 1 and j = 0 pair
          // template channels 6 to 8 with search channels 3 to 5.
          const float* tp = tn + ((g * m + j) * q + c) * Ht * Wt;
          const float* sp = sn + (g * q + c) * Hs * Ws;
          // Tap by tap over output rows: the inner loop runs along contiguous memory.
          for (int64_t ky = 0; ky < Ht; ++ky)
            for (int64_t kx = 0; kx < Wt; ++kx) {
              const float w = tp[ky * Wt + kx];
              for (int64_t oy = 0; oy < oh; ++oy) {
                const float* row = sp + (oy + ky) * Ws + kx;
                float* orow = o + oy * ow;
                for (int64_t ox = 0; ox < ow; ++ox) orow[ox] += w * row[ox];
              }
            }
        }
      }
  }
  return kSuccess;
}

int32_t nk_btcostvolume_desc_set(NkBTCostVolumeDesc* d, int32_t minDisparity, uint32_t disparityNum,
                                 uint32_t stepW, uint32_t stepH, uint32_t stepMode, int32_t domain) {
  if (!d) return kInvalidArguments;
  // The domain is resolved before the other fields are stored, so an unknown one leaves the
  // descriptor unchanged.
  switch (domain) {
    case 0: d->sobel_weight = 1.f; d->image_weight = 0.f; break;
    case 1: d->sobel_weight = 0.f; d->image_weight = 1.f; break;
    case 2: d->sobel_weight = 1.f; d->image_weight = 0.25f; break;
    default: return kInvalidArguments;
  }
  d->min_disparity = minDisparity;
  d->disparity_num = disparityNum;
  d->step_w = stepW;
  d->step_h = stepH;
  d->step_mode = stepMode;
  d->domain = uint32_t(domain);
  return kSuccess;
}

int32_t nk_btcostvolume_shape(const TensorDesc& in, const NkBTCostVolumeDesc& d, uint64_t out[4]) {
  if (in.ndims != 4 || d.step_w == 0 || d.step_h == 0) return kInvalidArguments;
  // Integer round-up: width 10 with step 4 gives 13 / 4 = 3. The zero-step test above guards the
  // division.
  out[0] = (in.dims[0] + d.step_w - 1) / d.step_w;
  out[1] = (in.dims[1] + d.step_h - 1) / d.step_h;
  out[2] = d.disparity_num;
  out[3] = in.dims[3];
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

// The output takes part only through its rank and batch size; its spatial extents come from
// nk_btcostvolume_shape and are not compared here.
int32_t nk_btcostvolume_check(const TensorDesc& in, const TensorDesc& out) {
  const int32_t t = in.dataType;
  if ((t != kFloat16 && t != kFloat32 && t != kFloat64) || in.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  if (in.dims[3] != out.dims[3] || (in.dims[2] != 1 && in.dims[2] != 3)) return kInvalidArguments;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
