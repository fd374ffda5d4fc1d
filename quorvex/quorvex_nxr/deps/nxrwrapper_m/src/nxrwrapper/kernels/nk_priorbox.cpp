/*
 * Builds and applies the descriptor for prior boxes, the fixed reference boxes centred on each
 * cell of a feature map. The set function expands the ratio list and derives the prior count,
 * which then sizes the output in the shape and check functions and places the variances in the
 * forward pass. The output is one block of normalised corner coordinates followed by an equally
 * long block of variances. The descriptor owns private copies of both lists, so it must be freed
 * through its release function.
 */
#include "nxrwrapper/kernels/nk_priorbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

namespace {

// Replaces *list with a copy of n values; false when memory runs out.
bool copyList(float** list, const float* values, uint64_t n) {
  // The new copy is made before the old list is freed, so a failed allocation leaves *list as it
  // was. With n = 0 the list becomes null.
  float* copy = nullptr;
  if (n) {
    copy = new (std::nothrow) float[n];
    if (!copy) return false;
    std::memcpy(copy, values, n * sizeof(float));
  }
  delete[] *list;
  *list = copy;
  return true;
}

}  // namespace

int32_t nk_priorbox_desc_create(NkPriorBoxDesc** out, float minSize, float maxSize, const float* ratios,
                                uint64_t ratioCount, uint64_t priorCount, const float* variances,
                                uint64_t varianceCount, bool clip, bool flip) {
  if (!out || (ratioCount && !ratios) || (varianceCount && !variances)) return kInvalidArguments;
  auto* d = new (std::nothrow) NkPriorBoxDesc();
  if (!d) return kAllocationFailed;
  // If either copy fails, release frees whatever was already copied, because an unfilled list is
  // still null. The lists are stored as given here: unlike the set function, this adds no leading
  // 1.0 and no inverses, and it takes the prior count from the caller.
  if (!copyList(&d->ratios, ratios, ratioCount) || !copyList(&d->variances, variances, varianceCount)) {
    nk_priorbox_desc_release(d);
    return kAllocationFailed;
  }
  d->minSize = minSize;
  d->maxSize = maxSize;
  d->ratioCount = ratioCount;
  d->priorCount = priorCount;
  d->varianceCount = varianceCount;
  d->clip = clip;
  d->flip = flip;
  *out = d;
  return kSuccess;
}

int32_t nk_priorbox_desc_release(NkPriorBoxDesc* d) {
  if (d) {
    delete[] d->ratios;
    delete[] d->variances;
    delete d;
  }
  return kSuccess;
}

int32_t nk_priorbox_desc_set(NkPriorBoxDesc* d, float minSize, float maxSize, const float* ratios,
                             uint64_t ratioCount, const float* variances, uint64_t varianceCount, bool flip,
                             bool clip) {
  if (!d || (ratioCount && !ratios) || (varianceCount && !variances)) return kInvalidArguments;
  // Entry 0 is the implicit ratio 1.0, which the forward pass skips because the minSize square
  // already covers it.
  std::vector<float> list{1.f};
  for (uint64_t i = 0; i < ratioCount; ++i) {
    list.push_back(ratios[i]);
    if (flip) list.push_back(1.f / ratios[i]);
  }
  // The negated comparison also refuses NaN. With flip, passing both 2 and 0.5 fails, since the
  // list becomes 1, 2, 0.5, 0.5, 2; passing 1.0 fails too, as it is already there.
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (!(std::fabs(list[i] - list[j]) >= 1e-6f)) return kInvalidArguments;
  std::vector<float> var;
  // No variances means a single 0.1 for all four coordinates. One value is shared by the
  // coordinates, four are used one per coordinate.
  if (varianceCount == 0) {
    var = {0.1f};
  } else if (varianceCount == 1 || varianceCount == 4) {
    var.assign(variances, variances + varianceCount);
  } else {
    return kInvalidArguments;
  }
  for (float v : var)
    if (!(v >= 0.f)) return kInvalidArguments;
  if (!copyList(&d->ratios, list.data(), list.size()) || !copyList(&d->variances, var.data(), var.size()))
    return kAllocationFailed;
  d->ratioCount = list.size();
  // One prior per ratio, plus a second square when maxSize exceeds minSize. Ratio 2 with flip
  // gives 3 ratios, and a larger maxSize makes that 4 priors. The condition must match hasMax in
  // writePriors, or the boxes and the variances would no longer line up.
  d->priorCount = list.size() + ((maxSize > 0.f && maxSize > minSize) ? 1 : 0);
  d->varianceCount = var.size();
  d->minSize = minSize;
  d->maxSize = maxSize;
  d->flip = flip;
  d->clip = clip;
  return kSuccess;
}

int32_t nk_priorbox_shape(const NkPriorBoxDesc* d, const TensorDesc* in0, const TensorDesc* in1, uint64_t* count,
                          uint64_t out[4]) {
  if (!d || !in0 || !in1 || !count || !out) return kInvalidArguments;
  *count = 3;
  // Four coordinates per prior per cell: a 2 x 3 map with 4 priors gives 2 * 3 * 4 * 4 = 96. The
  // second input is tested for null but its size plays no part.
  out[0] = in0->dims[1] * in0->dims[0] * d->priorCount * 4;
  out[1] = 2;
  out[2] = 1;
  out[3] = 1;
  return kSuccess;
}

int32_t nk_priorbox_check(const NkPriorBoxDesc* d, const TensorDesc* in0, const TensorDesc* in1,
                          const TensorDesc& out) {
  if (!d || !in0 || !in1) return kInvalidArguments;
  // Written as a negation so that a NaN minSize is refused as well.
  if (!(d->minSize > 0.f) || d->ratioCount == 0 || d->varianceCount == 0 || d->priorCount == 0)
    return kInvalidArguments;
  if (in0->dataType != kFloat32 && in0->dataType != kFloat64) return kInvalidArguments;
  if (in1->dataType != in0->dataType || out.dataType != in0->dataType) return kInvalidArguments;
  if (out.dims[0] != in0->dims[1] * in0->dims[0] * d->priorCount * 4 || out.dims[1] != 2 || out.dims[2] != 1)
    return kInvalidArguments;
  return kSuccess;
}

namespace {

// Writes the boxes row by row, cell by cell, in the order minSize square, optional maxSize square,
// then ratios from index 1. That makes ratioCount + hasMax boxes per cell, which has to equal
// priorCount because the variances start at an offset computed from it.
template <typename T>
void writePriors(const NkPriorBoxDesc& d, uint64_t fh, uint64_t fw, uint64_t ih, uint64_t iw, T* out) {
  const double stepW = double(iw) / double(fw), stepH = double(ih) / double(fh);
  const bool hasMax = d.maxSize > 0.f && d.maxSize > d.minSize;
  T* box = out;
  auto put = [&](double cx, double cy, double bw, double bh) {
    const double v[4] = {(cx - bw / 2) / double(iw), (cy - bh / 2) / double(ih), (cx + bw / 2) / double(iw),
                         (cy + bh / 2) / double(ih)};
    for (double x : v) *box++ = T(d.clip ? std::min(1.0, std::max(0.0, x)) : x);
  };
  for (uint64_t h = 0; h < fh; ++h) {
    for (uint64_t w = 0; w < fw; ++w) {
      // The centre lies half a step into the cell: an image 300 wide over 3 cells has a step of
      // 100 and centres at 50, 150 and 250. A box of 60 at the first centre spans 20 to 80, stored
      // as about 0.067 to 0.267.
      const double cx = (double(w) + 0.5) * stepW, cy = (double(h) + 0.5) * stepH;
      put(cx, cy, d.minSize, d.minSize);
      if (hasMax) {
        const double side = std::sqrt(double(d.minSize) * double(d.maxSize));
        put(cx, cy, side, side);
      }
      for (uint64_t r = 1; r < d.ratioCount; ++r) {
        // Multiplying one side and dividing the other by the root keeps the area at minSize
        // squared: minSize 30 with ratio 4 gives 60 x 15, still 900.
        const double root = std::sqrt(double(d.ratios[r]));
        put(cx, cy, d.minSize * root, d.minSize / root);
      }
    }
  }
  const uint64_t n = fh * fw * d.priorCount * 4;
  T* var = out + n;
  for (uint64_t i = 0; i < n; ++i) var[i] = T(d.variances[d.varianceCount == 1 ? 0 : i % 4]);
}

}  // namespace

int32_t nk_priorbox_forward(const NkPriorBoxDesc* d, uint64_t fh, uint64_t fw, uint64_t ih, uint64_t iw,
                            int32_t dataType, void* out) {
  if (!d || !out || !fh || !fw || !ih || !iw || d->ratioCount == 0 || !d->ratios || !d->variances ||
      (d->varianceCount != 1 && d->varianceCount != 4))
    return kInvalidArguments;
  // The ratios are tested here because the set function lets zero and negative values through, and
  // writePriors takes their square root and divides by it.
  for (uint64_t r = 0; r < d->ratioCount; ++r)
    if (!(d->ratios[r] > 0.f)) return kInvalidArguments;
  if (dataType == kFloat32) {
    writePriors(*d, fh, fw, ih, iw, static_cast<float*>(out));
  } else if (dataType == kFloat64) {
    writePriors(*d, fh, fw, ih, iw, static_cast<double*>(out));
  } else {
    return kNotSupported;
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
