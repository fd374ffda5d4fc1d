/*
 * Describes, checks and runs 2-D convolution and deconvolution on the CPU. A descriptor is filled
 * by one of the setters, the shape and check functions test it against the tensors, and the
 * algorithm test and packed-size calls report the buffers that a chosen algorithm needs. Packed
 * weights must come from the same algorithm that the forward call is given. That call dispatches
 * to a specialised kernel or to the plain reference loops, and bias and activation are applied
 * either inside the kernel or in a pass afterwards. Deconvolution has a single direct
 * implementation and uses no packing.
 */
#include "nxrwrapper/kernels/nk_conv.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_depthwise.h"
#include "nxrwrapper/kernels/nk_direct.h"
#include "nxrwrapper/kernels/nk_gemm.h"
#include "nxrwrapper/kernels/nk_winograd.h"
#include "nxrwrapper/kernels/nk_winograd4x4.h"

namespace hpc::nxrwrapper {

namespace {

bool typeSupported(int32_t t) { return t == 11 || t == kUInt8 || t == kFloat16 || t == kFloat32 || t == kFloat64; }

// A dilated kernel spans dilation * (kernel - 1) + 1 inputs. Input 5, pad 1, kernel 3, dilation 2
// and stride 2 give span 5 and (5 + 2 - 5) / 2 + 1 = 2 positions.
int64_t outExtent(int64_t in, int64_t pad, int64_t kernel, int64_t dilation, int64_t stride) {
  int64_t span = dilation * (kernel - 1) + 1;
  return (in + 2 * pad - span) / stride + 1;
}

}  // namespace

const char* convAlgoText(int32_t algo) {
  switch (algo) {
    case 0: return "IMPLICIT_GEMM";
    case 1: return "IMPLICIT_PRECOMP_GEMM";
    case 2: return "GEMM";
    case 3: return "DIRECT";
    case 4: return "FFT";
    case 5: return "FFT_TILING";
    case 6: return "WINOGRAD_BLK2X2";
    case 7: return "WINOGRAD_BLK4X4";
    case 8: return "WINOGRAD_BLK6X6";
    case 9: return "WINOGRAD_BLK4x4_FLT3x3";
    case 10: return "WINOGRAD_BLK4x4_FLT5X5";
    case 11: return "INVGEMM";
    default: return "none";
  }
}

// The dilation fields are left as they were, while mode 1 is accepted by nk_conv_check only when
// their product is 1.
int32_t nk_conv_desc_set(NkConvDesc* d, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h, uint32_t stride_w,
                         uint32_t group) {
  if (!d) return kInvalidArguments;
  d->spatialDims = 2;
  d->pad_h = pad_h;
  d->pad_w = pad_w;
  d->stride_h = stride_h;
  d->stride_w = stride_w;
  d->upscale_h = d->upscale_w = 1;
  d->group = group;
  d->mode = 1;
  return kSuccess;
}

// Mode is set after the plain setter has run, because that one writes mode 1.
int32_t nk_conv_desc_set_dilated(NkConvDesc* d, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h,
                                 uint32_t stride_w, uint32_t hole_h, uint32_t hole_w, uint32_t group) {
  int32_t s = nk_conv_desc_set(d, pad_h, pad_w, stride_h, stride_w, group);
  if (s) return s;
  d->dilation_h = hole_h;
  d->dilation_w = hole_w;
  d->mode = 2;
  return kSuccess;
}

// Weight dimensions, innermost first, are kernel width, kernel height, input channels per group
// and output channels. The output therefore takes its channels from w.dims[3] and its batch from
// the input.
int32_t nk_conv_shape(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, uint64_t out[4]) {
  if (!d || in.ndims != 4 || w.ndims != 4 || in.dims[2] != uint64_t(d->group) * w.dims[2]) return kInvalidArguments;
  if (d->stride_w == 0 || d->stride_h == 0 || d->dilation_w == 0 || d->dilation_h == 0) return kInvalidArguments;
  int64_t ow = outExtent(int64_t(in.dims[0]), d->pad_w, int64_t(w.dims[0]), d->dilation_w, d->stride_w);
  int64_t oh = outExtent(int64_t(in.dims[1]), d->pad_h, int64_t(w.dims[1]), d->dilation_h, d->stride_h);
  // A dilated kernel larger than the padded input has no output position.
  if (ow < 1 || oh < 1) return kInvalidArguments;
  out[0] = uint64_t(ow);
  out[1] = uint64_t(oh);
  out[2] = w.dims[3];
  out[3] = in.dims[3];
  return kSuccess;
}

int32_t nk_conv_check(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  if (!d || d->mode > 2 || (d->mode == 1 && d->dilation_w * d->dilation_h != 1)) return kInvalidArguments;
  if (!typeSupported(in.dataType) || w.dataType != in.dataType || out.dataType != in.dataType)
    return kInvalidArguments;
  if (in.ndims != 4 || w.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  if (in.dims[0] + 2ull * d->pad_w < w.dims[0] || in.dims[1] + 2ull * d->pad_h < w.dims[1]) return kInvalidArguments;
  if (d->stride_w == 0 || d->stride_h == 0 || d->dilation_w == 0 || d->dilation_h == 0 || d->group == 0)
    return kInvalidArguments;
  if (in.dims[2] != w.dims[2] * d->group || in.dims[3] != out.dims[3] || w.dims[3] != out.dims[2])
    return kInvalidArguments;
  // Both channel counts must split evenly, since each group maps an equal block of input channels
  // to an equal block of output channels.
  if (in.dims[2] % d->group || out.dims[2] % d->group) return kInvalidArguments;
  return kSuccess;
}

// Tells whether an algorithm can run these shapes and how many workspace bytes it wants. Past the
// first two tests the size is reset to 0, so a refused algorithm reports no stale value.
int32_t nk_conv_algo_test(const void*, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out,
                          const NkConvDesc* d, int32_t algo, uint64_t* workspace) {
  if (!d || !workspace) return kInvalidArguments;
  if (in.dataType != kFloat32) return kNotSupported;
  *workspace = 0;
  switch (algo) {
    case kAlgoGemm:
      *workspace = nk_gemm_conv_workspace(d, in, w, out);
      return kSuccess;
    case kAlgoDirect:
      *workspace = nk_direct_workspace(d, in, w, out);
      return kSuccess;
    case kAlgoWinograd2x2:
      if (!nk_winograd2x2_applies(d, in, w, out)) return kNotSupported;
      *workspace = nk_winograd2x2_workspace(in, out);
      return kSuccess;
    case kAlgoWinograd4x4F3x3:
      // Its block scratch is kept per thread (see nk_winograd4x4.h): no workspace.
      return nk_winograd4x4_applies(d, in, w, out) ? kSuccess : kNotSupported;
    default:
      return kNotSupported;
  }
}

// Size of the buffer that nk_conv_pack fills for the same algorithm and weights. GEMM succeeds
// with 0 bytes because its forward path reads the plain weights.
int32_t nk_conv_packed_size(const void*, const NkConvDesc* d, const TensorDesc& w, int32_t algo, uint64_t* bytes) {
  if (!d || !bytes) return kInvalidArguments;
  *bytes = 0;
  if (algo == kAlgoWinograd2x2) {
    *bytes = nk_winograd2x2_packed_bytes(w);
    return kSuccess;
  }
  if (algo == kAlgoWinograd4x4F3x3) {
    *bytes = nk_winograd4x4_packed_bytes(w);
    return kSuccess;
  }
  if (algo == kAlgoDirect) {
    *bytes = nk_direct_packed_bytes(d, w);
    return kSuccess;
  }
  return algo == kAlgoGemm ? kSuccess : kNotSupported;
}

// Rearranges the weights into the layout that the chosen algorithm's forward body reads. GEMM has
// nothing to pack and succeeds without looking at either pointer.
int32_t nk_conv_pack(const void*, const NkConvDesc* d, const TensorDesc& wd, int32_t algo, const float* w, void*,
                     void* packed) {
  if (!d) return kInvalidArguments;
  if (algo == kAlgoWinograd2x2) {
    if (!w || !packed) return kNullPointer;
    nk_winograd2x2_pack(wd, w, static_cast<float*>(packed));
    return kSuccess;
  }
  if (algo == kAlgoWinograd4x4F3x3) {
    if (!w || !packed) return kNullPointer;
    nk_winograd4x4_pack(wd, w, static_cast<float*>(packed));
    return kSuccess;
  }
  if (algo == kAlgoDirect) {
    if (!w || !packed) return kNullPointer;
    nk_direct_pack(d, wd, w, static_cast<float*>(packed));
    return kSuccess;
  }
  return algo == kAlgoGemm ? kSuccess : kNotSupported;
}

int32_t nk_conv_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w,
                        const TensorDesc& bias, const float* b, const NkConvDesc* d, int32_t algo,
                        void* workspace, const void* packed, const TensorDesc& out, float* y) {
  return nk_conv_forward_fused(ctx, in, x, wd, w, bias, b, d, algo, workspace, packed, out, y, nullptr);
}

// Runs the chosen algorithm and applies the optional epilogue exactly once. Kernels that are
// handed e apply it themselves and return at once; the others break out of the switch and reach
// the separate pass at the end. A new path must follow one of these two patterns: running a slope
// of 0.1 twice would turn -1 into -0.01 instead of -0.1.
int32_t nk_conv_forward_fused(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& wd,
                              const float* w, const TensorDesc& bias, const float* b, const NkConvDesc* d,
                              int32_t algo, void* workspace, const void* packed, const TensorDesc& out, float* y,
                              const NkEpilogue* e) {
  if (!d || !x || !y) return kNullPointer;
  if (in.dataType != kFloat32) return kNotSupported;
  // A bias with fewer values than output channels counts as no bias, which keeps the kernels from
  // reading past its end.
  const float* withBias = b && bias.count >= out.dims[2] ? b : nullptr;
  int32_t status = kSuccess;
  switch (algo) {
    case kAlgoGemm:
      if (!w) return kNullPointer;
      // The bias and the activation in one pass after the products.
      return nk_gemm_conv_forward(in, x, wd, w, withBias, d, workspace, out, y, nk_context_threads(ctx), e);
    case kAlgoDirect:
      // Depthwise 3x3 rows that the depthwise kernel's vector bodies take run there, on the plain weights.
      if (w && nk_depthwise_vectorised(d, in, wd, out)) {
        nk_depthwise_forward(in, x, wd, w, withBias, d, out, y, nk_context_threads(ctx), e);
        return kSuccess;
      }
      // The packed weights and a workspace select the blocked body; the plain weights alone the reference loops.
      if (packed && nk_direct_applies(d, in, wd, out) && (workspace || nk_direct_workspace(d, in, wd, out) == 0)) {
        nk_direct_forward(in, x, wd, static_cast<const float*>(packed), withBias, d, workspace, out, y, e,
                          nk_context_threads(ctx));
        return kSuccess;
      }
      if (!w) return kNullPointer;
      // These fallbacks are not given e, so they leave the switch and the final pass applies it.
      // The reference loops get the original b and its description because they repeat the length
      // test themselves.
      if (nk_depthwise_applies(d, in, out))
        nk_depthwise_forward(in, x, wd, w, withBias, d, out, y, nk_context_threads(ctx));
      else
        status = nk_conv_reference(in, x, wd, w, bias, b, d, out, y);
      break;
    case kAlgoWinograd2x2:
      // Applicability is tested again here, so a caller that skipped nk_conv_algo_test gets a
      // status instead of a kernel run on shapes it does not take.
      if (!nk_winograd2x2_applies(d, in, wd, out)) return kNotSupported;
      if (!packed || !workspace) return kNullPointer;
      nk_winograd2x2_forward(in, x, static_cast<const float*>(packed), withBias, d, workspace, out, y,
                             nk_context_threads(ctx));
      break;
    case kAlgoWinograd4x4F3x3:
      if (!nk_winograd4x4_applies(d, in, wd, out)) return kNotSupported;
      if (!packed) return kNullPointer;
      return nk_winograd4x4_forward(in, x, static_cast<const float*>(packed), withBias, d, out, y, e,
                                    nk_context_threads(ctx));
    default:
      return kNotSupported;
  }
  // A failed kernel leaves y without a result to activate, so the epilogue runs only on success.
  if (status == kSuccess && e) nk_epilogue_apply(*e, out, y, nk_context_threads(ctx));
  return status;
}

// Mirrors the conditions under which the forward call enters the packed 4x4 Winograd or packed
// direct body. Other algorithms, a null descriptor or absent packed weights give false, so a
// change to that dispatch has to be repeated here.
bool nk_conv_reads_input_first(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& wd,
                               const TensorDesc& out, int32_t algo, const void* packed) {
  if (d && algo == kAlgoWinograd4x4F3x3) return packed && nk_winograd4x4_applies(d, in, wd, out);
  return d && algo == kAlgoDirect && packed && nk_direct_applies(d, in, wd, out) && nk_direct_copies_input(d, in, wd, out);
}

// Activation alone: the bias pointer is null because the kernel has already added the bias.
void nk_epilogue_apply(const NkEpilogue& e, const TensorDesc& out, float* y, int32_t threads) {
  if (e.rectify) nk_bias_epilogue_apply(nullptr, &e, out, y, threads);
}

void nk_bias_epilogue_apply(const float* b, const NkEpilogue* e, const TensorDesc& out, float* y, int32_t threads) {
  const bool rectify = e && e->rectify;
  if (!b && !rectify) return;
  const uint64_t n = out.dims[3], c = out.dims[2], plane = out.dims[1] * out.dims[0];
  // Without clipping the bound is infinity, so one loop serves both cases.
  const float hi = rectify && e->clip ? e->hi : std::numeric_limits<float>::infinity();
  // The work is shared out by whole planes, one per item and channel. Index i runs over channels
  // first, so i % c is the channel: with c = 3, plane 4 is channel 1 of item 1.
  nk_parallel(int64_t(n * c), 1, nk_threads_for_elements(threads, double(n * c * plane)), [&](int64_t i0, int64_t i1) {
    for (uint64_t i = uint64_t(i0); i < uint64_t(i1); ++i) {
      const float bias = b ? b[i % c] : 0.f;
      float* v = y + i * plane;
      if (!rectify) {
        for (uint64_t k = 0; k < plane; ++k) v[k] += bias;
        continue;
      }
      // Per-channel slopes take precedence over the single slope; a slope of 0 gives a plain
      // rectifier.
      const float s = e->slopes ? e->slopes[i % c] : e->slope;
      // Plain loops over one plane with the channel's constants, which the vectoriser turns into vector code.
      for (uint64_t k = 0; k < plane; ++k) {
        // One of the two terms is always zero for an ordinary number. With hi = 6 and s = 0.1, t =
        // 8 gives 6 + 0 and t = -2 gives 0 - 0.2.
        const float t = v[k] + bias;
        v[k] = std::min(std::max(t, 0.f), hi) + s * std::min(t, 0.f);
      }
    }
  }, 4);
}

// Computes each output value directly as a sum over its kernel window, for any group, stride and
// dilation. It does not check the descriptions, so they must already agree with each other. y must
// not overlap x, because outputs are written while inputs are still being read.
int32_t nk_conv_reference(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w,
                          const TensorDesc& bias, const float* b, const NkConvDesc* d, const TensorDesc& out,
                          float* y) {
  if (!d || !x || !w || !y) return kNullPointer;
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oc = out.dims[2], oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = wd.dims[1], kw = wd.dims[0], g = d->group;
  const int64_t cg = c / g, ocg = oc / g;
  const bool withBias = b && bias.count >= uint64_t(oc);
  for (int64_t bn = 0; bn < n; ++bn)
    for (int64_t o = 0; o < oc; ++o) {
      // The group of an output channel selects its block of input channels. With c = 8, oc = 4 and
      // g = 2, cg is 4 and ocg is 2, so output channel 3 is in group 1 and reads input channels 4
      // to 7.
      const int64_t gi = o / ocg;
      for (int64_t oy = 0; oy < oh; ++oy)
        for (int64_t ox = 0; ox < ow; ++ox) {
          float acc = withBias ? b[o] : 0.f;
          for (int64_t ci = 0; ci < cg; ++ci)
            for (int64_t i = 0; i < kh; ++i) {
              // Signed arithmetic lets positions in the padding become negative: with pad 1, row 0
              // and i = 0 give -1. Skipping them has the same effect as padding with zeros.
              const int64_t iy = oy * d->stride_h - d->pad_h + i * d->dilation_h;
              if (iy < 0 || iy >= h) continue;
              for (int64_t j = 0; j < kw; ++j) {
                const int64_t ix = ox * d->stride_w - d->pad_w + j * d->dilation_w;
                if (ix < 0 || ix >= iw) continue;
                // The input channel is counted from the start of the group, while the weight
                // channel ci is counted within it, because each filter stores only cg channels.
                acc += x[((bn * c + gi * cg + ci) * h + iy) * iw + ix] * w[((o * cg + ci) * kh + i) * kw + j];
              }
            }
          y[((bn * oc + o) * oh + oy) * ow + ox] = acc;
        }
    }
  return kSuccess;
}

// Inverts the convolution size rule. Input 4, stride 2, kernel 3, dilation 1 and pad 1 give 3 * 2
// + 2 - 2 + 1 = 7, and convolving 7 with the same settings gives 4 again. The weight's channel
// dimensions swap roles, so the output channels come from w.dims[2].
int32_t nk_deconv_shape(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, uint64_t out[4]) {
  if (!d || in.ndims != 4 || w.ndims != 4) return kInvalidArguments;
  int32_t ow = (int32_t(in.dims[0]) - 1) * int32_t(d->stride_w) + (int32_t(w.dims[0]) - 1) * int32_t(d->dilation_w) -
               2 * int32_t(d->pad_w) + 1;
  int32_t oh = (int32_t(w.dims[1]) - 1) * int32_t(d->dilation_h) + 1 + (int32_t(in.dims[1]) - 1) * int32_t(d->stride_h) -
               2 * int32_t(d->pad_h);
  // The extents are signed, so padding that removes the whole output shows up as a value below 1
  // and is refused.
  if (ow < 1 || oh < 1) return kInvalidArguments;
  out[0] = uint64_t(ow);
  out[1] = uint64_t(oh);
  out[2] = w.dims[2];
  out[3] = in.dims[3];
  return kSuccess;
}

int32_t nk_deconv_check(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  if (!d || d->mode > 2 || in.dataType != w.dataType) return kInvalidArguments;
  if (in.ndims != 4 || w.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  if (in.dims[3] != out.dims[3] || w.dims[2] != out.dims[2]) return kInvalidArguments;
  if (d->stride_w == 0 || d->stride_h == 0 || d->group == 0) return kInvalidArguments;
  // The input channels are matched against w.dims[3], the dimension that holds the output channels
  // in a convolution.
  if (in.dims[2] != w.dims[3] * d->group || out.dims[2] % d->group) return kInvalidArguments;
  return kSuccess;
}

// Works the opposite way round from the reference convolution: each input value is multiplied by
// the kernel and added to all the output positions it reaches. Neighbouring windows overlap in the
// output, so results are complete only after the item's last input.
int32_t nk_deconv_forward(const void*, const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w,
                          const TensorDesc& bias, const float* b, const NkConvDesc* d, const TensorDesc& out,
                          float* y) {
  if (!d || !x || !w || !y) return kNullPointer;
  if (in.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  // Grouped deconvolution has no CPU arithmetic here; refusing beats writing nothing.
  if (d->group != 1) return kNotSupported;
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oc = out.dims[2], oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = wd.dims[1], kw = wd.dims[0];
  const bool withBias = b && bias.count >= uint64_t(oc);
  for (int64_t bn = 0; bn < n; ++bn) {
    float* dst = y + bn * oc * oh * ow;
    for (int64_t o = 0; o < oc; ++o) {
      // Every output position must be set before the accumulation below, which only adds;
      // otherwise old contents of y would enter the result. Because this happens before the item's
      // input is read, y must not share memory with x.
      const float init = withBias ? b[o] : 0.f;
      for (int64_t p = 0; p < oh * ow; ++p) dst[o * oh * ow + p] = init;
    }
    for (int64_t ci = 0; ci < c; ++ci)
      for (int64_t iy = 0; iy < h; ++iy)
        for (int64_t ix = 0; ix < iw; ++ix) {
          const float v = x[((bn * c + ci) * h + iy) * iw + ix];
          for (int64_t o = 0; o < oc; ++o)
            for (int64_t i = 0; i < kh; ++i) {
              // Padding crops the output here: with pad 1, input row 0 and kernel row 0 land on -1
              // and are dropped.
              const int64_t oy = iy * d->stride_h - d->pad_h + i * d->dilation_h;
              if (oy < 0 || oy >= oh) continue;
              for (int64_t j = 0; j < kw; ++j) {
                const int64_t ox = ix * d->stride_w - d->pad_w + j * d->dilation_w;
                if (ox < 0 || ox >= ow) continue;
                // Weights are indexed with the input channel outermost, then the output channel,
                // in line with the swapped roles in nk_deconv_shape.
                dst[(o * oh + oy) * ow + ox] += v * w[((ci * oc + o) * kh + i) * kw + j];
              }
            }
        }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
