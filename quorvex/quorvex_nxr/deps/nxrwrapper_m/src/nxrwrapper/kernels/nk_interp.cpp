/*
 * Resizes each plane of a 4-dim tensor bilinearly, after cropping the same margins from both
 * spatial axes. The shape function turns the descriptor's mode into an output size. The forward
 * function takes its size from the output tensor instead and does not read the mode, so the caller
 * sizes that tensor first. Both derive the cropped height and width from the pads in the same way.
 */
#include "nxrwrapper/kernels/nk_interp.h"

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

// y0 and x0 are the crop's first row and column, h and w its size; neighbours are clamped to the
// crop, not to the whole plane.
template <typename T>
void resize(const TensorDesc& in, const T* x, const TensorDesc& out, T* y, int64_t y0, int64_t x0, int64_t h,
            int64_t w) {
  const uint64_t planes = in.dims[2] * in.dims[3], iw = in.dims[0], ih = in.dims[1], ow = out.dims[0], oh = out.dims[1];
  // Corners map onto corners: 3 rows to 5 gives a step of 2 / 4 = 0.5, so output row 3 reads at
  // 1.5, halfway between rows 1 and 2. A single output row or column would divide by zero, so its
  // step is 0 and it reads the crop's first.
  const double sy = oh > 1 ? double(h - 1) / double(oh - 1) : 0.0, sx = ow > 1 ? double(w - 1) / double(ow - 1) : 0.0;
  for (uint64_t p = 0; p < planes; ++p) {
    const T* src = x + p * ih * iw;
    T* dst = y + p * oh * ow;
    for (uint64_t r = 0; r < oh; ++r) {
      const double fy = r * sy;
      const int64_t ry = int64_t(fy);
      const double ay = fy - double(ry);
      // The last output row lands on row h - 1, which has no row below, so it is blended with
      // itself.
      const int64_t ry1 = ry + 1 < h ? ry + 1 : ry;
      for (uint64_t c = 0; c < ow; ++c) {
        const double fx = c * sx;
        const int64_t rx = int64_t(fx);
        const double ax = fx - double(rx);
        const int64_t rx1 = rx + 1 < w ? rx + 1 : rx;
        auto at = [&](int64_t yy, int64_t xx) { return double(src[(y0 + yy) * int64_t(iw) + x0 + xx]); };
        const double top = (1 - ax) * at(ry, rx) + ax * at(ry, rx1);
        const double bottom = (1 - ax) * at(ry1, rx) + ax * at(ry1, rx1);
        dst[r * ow + c] = T((1 - ay) * top + ay * bottom);
      }
    }
  }
}

}  // namespace

int32_t nk_interp_shape(const NkInterpDesc* d, const TensorDesc& in, uint64_t out[2]) {
  if (!d) return kNullDescriptor;
  const int64_t h = int64_t(in.dims[1]) + d->padBeg + d->padEnd, w = int64_t(in.dims[0]) + d->padBeg + d->padEnd;
  int64_t oh, ow;
  switch (d->mode) {
    case kInterpExplicit: oh = d->height; ow = d->width; break;
    case kInterpZoom:
      if (d->zoom < 1) return kInvalidArguments;
      // Zoom puts zoom - 1 new rows into each gap: 3 rows at zoom 2 become 3 + 2 * 1 = 5.
      oh = h + (h - 1) * (d->zoom - 1);
      ow = w + (w - 1) * (d->zoom - 1);
      break;
    case kInterpShrink:
      if (d->shrink < 1) return kInvalidArguments;
      // Shrink keeps every shrink-th row from the first: 5 rows at 2 give 4 / 2 + 1 = 3.
      oh = (h - 1) / d->shrink + 1;
      ow = (w - 1) / d->shrink + 1;
      break;
    default: return kInvalidArguments;
  }
  // h and w need their own test, since an empty crop can still give a positive size: h = 0 with
  // shrink 2 gives -1 / 2 + 1 = 1.
  if (h < 1 || w < 1 || oh < 1 || ow < 1) return kInvalidArguments;
  out[0] = uint64_t(ow);
  out[1] = uint64_t(oh);
  return kSuccess;
}

int32_t nk_interp_forward(const void*, const NkInterpDesc* d, const TensorDesc& in, const void* x,
                          const TensorDesc& out, void* y) {
  if (!d) return kNullDescriptor;
  if (in.dataType != kFloat32 && in.dataType != kFloat64) return kNotSupported;
  if (out.dataType != in.dataType || in.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  if (out.dims[2] != in.dims[2] || out.dims[3] != in.dims[3] || in.dims[0] == 0 || in.dims[1] == 0)
    return kInvalidArguments;
  if (d->padBeg > 0 || d->padEnd > 0) return kInvalidArguments;
  const int64_t h = int64_t(in.dims[1]) + d->padBeg + d->padEnd, w = int64_t(in.dims[0]) + d->padBeg + d->padEnd;
  if (h < 1 || w < 1) return kInvalidArguments;
  // An empty output succeeds before the data pointers are looked at, so they may be null then.
  if (out.count == 0) return kSuccess;
  if (!x || !y) return kNullPointer;
  if (in.dataType == kFloat32)
    resize(in, static_cast<const float*>(x), out, static_cast<float*>(y), -d->padBeg, -d->padBeg, h, w);
  else
    resize(in, static_cast<const double*>(x), out, static_cast<double*>(y), -d->padBeg, -d->padBeg, h, w);
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
