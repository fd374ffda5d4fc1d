/*
 * Turns raw detector output into rows of final boxes. For each image detect() decodes the priors
 * into boxes, filters and suppresses them class by class, caps the image's total and writes the
 * survivors. The descriptor only stores the limits as given; nk_detectionoutput_forward validates
 * them through nk_detectionoutput_check on each call before it picks float or double.
 */
#include "nxrwrapper/kernels/nk_detectionoutput.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

// The caller owns the descriptor and frees it with nk_detectionoutput_desc_release; *out is
// written only on success.
int32_t nk_detectionoutput_desc_create(NkDetectionOutputDesc** out, uint64_t numClasses, uint64_t backgroundLabelId,
                                       float nmsThreshold, int64_t topK, int64_t keepTopK,
                                       float confidenceThreshold) {
  if (!out) return kInvalidArguments;
  auto* d = new (std::nothrow) NkDetectionOutputDesc();
  if (!d) return kAllocationFailed;
  *d = {numClasses, backgroundLabelId, nmsThreshold, topK, keepTopK, confidenceThreshold};
  *out = d;
  return kSuccess;
}

int32_t nk_detectionoutput_desc_release(NkDetectionOutputDesc* d) {
  delete d;
  return kSuccess;
}

int32_t nk_detectionoutput_desc_set(NkDetectionOutputDesc* d, uint64_t numClasses, uint64_t backgroundLabelId,
                                    float nmsThreshold, int64_t topK, int64_t keepTopK, float confidenceThreshold) {
  if (!d) return kInvalidArguments;
  *d = {numClasses, backgroundLabelId, nmsThreshold, topK, keepTopK, confidenceThreshold};
  return kSuccess;
}

int32_t nk_detectionoutput_check(const NkDetectionOutputDesc* d) {
  if (!d) return kInvalidArguments;
  // The negated comparisons refuse NaN along with zero and negative thresholds. A negative topK or
  // keepTopK passes and means no limit.
  if (d->numClasses == 0 || d->topK == 0 || d->keepTopK == 0 || !(d->nmsThreshold > 0.f) ||
      !(d->confidenceThreshold > 0.f))
    return kInvalidArguments;
  return kSuccess;
}

namespace {

struct Box {
  double xmin, ymin, xmax, ymax;
};

// Without the test, a box inverted on both axes would get a positive area from two negative sides.
double area(const Box& b) { return (b.xmax < b.xmin || b.ymax < b.ymin) ? 0.0 : (b.xmax - b.xmin) * (b.ymax - b.ymin); }

// Intersection over union: boxes 0,0,2,2 and 1,0,3,2 share 1 * 2 = 2 of 4 + 4 - 2 = 6, which gives
// 1/3. Boxes that merely touch give 0.
double overlap(const Box& a, const Box& b) {
  const double iw = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
  const double ih = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
  if (!(iw > 0.0) || !(ih > 0.0)) return 0.0;
  const double inter = iw * ih;
  const double uni = area(a) + area(b) - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

// prior indexes boxes, which is refilled for each image, so the entries must be written out before
// the next image starts.
struct Kept {
  uint64_t cls, prior;
  double score;
};

template <typename T>
void detect(const NkDetectionOutputDesc& d, uint64_t images, uint64_t priors, const T* offsets, const T* scores,
            const T* priorRows, uint64_t rows, T* out, uint64_t* found) {
  const uint64_t K = d.numClasses;
  // priorRows holds the corners of all priors first, then four variances for each.
  const T* variances = priorRows + priors * 4;
  std::vector<Box> boxes(priors);
  std::vector<std::pair<double, uint64_t>> candidates;
  std::vector<Kept> kept;
  std::fill(out, out + rows * kDetectionValues, T(0));
  uint64_t total = 0, written = 0;
  for (uint64_t i = 0; i < images; ++i) {
    const T* loc = offsets + i * priors * 4;
    const T* conf = scores + i * priors * K;
    for (uint64_t p = 0; p < priors; ++p) {
      const T* pr = priorRows + p * 4;
      const T* v = variances + p * 4;
      const double pw = double(pr[2]) - pr[0], ph = double(pr[3]) - pr[1];
      const double pcx = (double(pr[0]) + pr[2]) / 2, pcy = (double(pr[1]) + pr[3]) / 2;
      // Offsets move the centre in units of the prior's size: a prior from 0.2 to 0.4 with
      // variance 0.1 and offset 1 moves from 0.3 to 0.3 + 0.1 * 0.2 = 0.32.
      const double cx = pcx + double(v[0]) * loc[p * 4] * pw, cy = pcy + double(v[1]) * loc[p * 4 + 1] * ph;
      // The exponential makes the size a positive multiple of the prior's; offset 0 keeps it.
      const double w = std::exp(double(v[2]) * loc[p * 4 + 2]) * pw, h = std::exp(double(v[3]) * loc[p * 4 + 3]) * ph;
      boxes[p] = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    }
    kept.clear();
    for (uint64_t c = 0; c < K; ++c) {
      if (c == d.backgroundLabelId) continue;
      candidates.clear();
      for (uint64_t p = 0; p < priors; ++p) {
        const double s = conf[p * K + c];
        // A NaN score fails this test too, so the sort below never has to order one.
        if (s > d.confidenceThreshold) candidates.emplace_back(s, p);
      }
      // Stable, so equal scores stay in prior order and the result is repeatable.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      // The cut comes before suppression, so boxes suppressed later still use up places in topK.
      if (d.topK >= 0 && candidates.size() > uint64_t(d.topK)) candidates.resize(uint64_t(d.topK));
      // Marks where this class begins in kept: boxes suppress only others of their own class.
      const std::size_t first = kept.size();
      for (const auto& cand : candidates) {
        bool keep = true;
        // Compares with kept boxes only, so a suppressed box suppresses nothing. An overlap equal
        // to the threshold is still kept.
        for (std::size_t k = first; k < kept.size() && keep; ++k)
          keep = overlap(boxes[cand.second], boxes[kept[k].prior]) <= d.nmsThreshold;
        if (keep) kept.push_back({c, cand.second, cand.first});
      }
    }
    if (d.keepTopK >= 0 && kept.size() > uint64_t(d.keepTopK)) {
      // All classes of the image compete here for the keepTopK places.
      std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.score > b.score; });
      kept.resize(uint64_t(d.keepTopK));
      // Rows go out class by class, each class in descending score.
      std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.cls < b.cls; });
    }
    // Counts survivors that find no row as well: rows = 10 and *found = 14 mean that four were not
    // written.
    total += kept.size();
    for (const Kept& k : kept) {
      // Leaves only this image's loop; later images are still decoded and counted.
      if (written == rows) break;
      const Box& b = boxes[k.prior];
      T* row = out + written * kDetectionValues;
      const double values[kDetectionValues] = {double(i), double(k.cls), k.score, b.xmin, b.ymin, b.xmax, b.ymax};
      // Image, class and score go out unchanged and only the coordinates are clamped to 0..1.
      // Suppression has already used the unclamped boxes.
      for (uint64_t j = 0; j < kDetectionValues; ++j)
        row[j] = T(j < 3 ? values[j] : std::min(1.0, std::max(0.0, values[j])));
      ++written;
    }
  }
  *found = total;
}

}  // namespace

int32_t nk_detectionoutput_forward(const NkDetectionOutputDesc* d, uint64_t images, uint64_t priors,
                                   int32_t dataType, const void* offsets, const void* scores,
                                   const void* priorRows, uint64_t rows, void* out, uint64_t* found) {
  // Null buffers are accepted where their size is zero.
  if (!d || !found || (rows && !out) || (images && priors && (!offsets || !scores || !priorRows)))
    return kInvalidArguments;
  if (nk_detectionoutput_check(d) != kSuccess) return kInvalidArguments;
  // The vectors in detect() may throw; the exception becomes a status here, and *found is then
  // left unwritten.
  try {
    if (dataType == kFloat32) {
      detect(*d, images, priors, static_cast<const float*>(offsets), static_cast<const float*>(scores),
             static_cast<const float*>(priorRows), rows, static_cast<float*>(out), found);
    } else if (dataType == kFloat64) {
      detect(*d, images, priors, static_cast<const double*>(offsets), static_cast<const double*>(scores),
             static_cast<const double*>(priorRows), rows, static_cast<double*>(out), found);
    } else {
      return kNotSupported;
    }
  } catch (const std::bad_alloc&) {
    return kAllocationFailed;
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
