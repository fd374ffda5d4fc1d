/*
 * Generates region proposals on the CPU from score maps, box deltas and image information. Anchors
 * are built once from stride, ratios and scales, then shifted to each map position, where passing
 * scores have their box decoded, clipped to the image and tested for size. Survivors go into
 * parallel arrays of boxes and anchor numbers, while a heap of small score and index pairs picks
 * the best ones. The sorted heap then drives greedy suppression by overlap, and the three result
 * lists stay index-aligned throughout.
 */
#include "nxrwrapper/kernels/nk_proposal.h"

#include <algorithm>
#include <cmath>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {

namespace {

// Half away from zero, as the anchor table is defined.
float roundHalfAway(double v) { return float(std::round(v)); }

// The position is an index into the boxes and boxAnchor arrays of nk_proposal_run, so heap moves
// and the sort shift 8 bytes instead of a whole box.
struct Candidate {
  float score;
  uint32_t position;
};

// Lexicographic (score, position); a NaN score orders below every number so that the order stays total.
bool lessThan(const Candidate& a, const Candidate& b) {
  const bool an = std::isnan(a.score), bn = std::isnan(b.score);
  if (an != bn) return an;
  if (!an && a.score != b.score) return a.score < b.score;
  return a.position < b.position;
}

// Passed to the standard heap functions, this puts the smallest candidate on top, ready to be
// evicted; passed to the sort, it puts the best first. On equal scores the later position wins.
bool greaterThan(const Candidate& a, const Candidate& b) { return lessThan(b, a); }

// Sizes count both end pixels, so an anchor from 0 to 15 has width 16 and centre 8. The decoded
// corners have no matching minus one: zero deltas turn that anchor into 0 to 16. Centre shifts are
// in units of the anchor size, and size deltas are logarithmic.
ProposalBox decode(const ProposalBox& a, float dx, float dy, float dw, float dh, const ProposalDecoding& d) {
  const float w = a[2] - a[0] + 1.f, h = a[3] - a[1] + 1.f;
  float fw, fh;
  if (d.clamped) {
    dx = std::max(std::min(dx, d.xyLimit), -d.xyLimit);
    dy = std::max(std::min(dy, d.xyLimit), -d.xyLimit);
    // The limits apply to the factor after the exponential: with hwTemp 1 and hwHi 5, dw = 2 gives
    // about 7.39 and is cut to 5.
    fw = std::max(std::min(std::exp(dw * (1.f / d.hwTemp)), d.hwHi), d.hwLo);
    fh = std::max(std::min(std::exp(dh * (1.f / d.hwTemp)), d.hwHi), d.hwLo);
  } else {
    fw = std::exp(dw);
    fh = std::exp(dh);
  }
  const float cx = float(double(a[0]) + 0.5 * double(w)) + w * dx;
  const float cy = float(double(a[1]) + 0.5 * double(h)) + h * dy;
  const float pw = fw * w, ph = fh * h;
  return {float(double(cx) - 0.5 * double(pw)), float(double(cy) - 0.5 * double(ph)),
          float(double(cx) + 0.5 * double(pw)), float(double(cy) + 0.5 * double(ph))};
}

// The argument order matters: a NaN coordinate passes through std::min and then loses to 0 in
// std::max. A negative limit, from an image extent of 0, also yields 0.
float clip(float v, float limit) { return std::max(0.f, std::min(v, limit)); }

}  // namespace

std::vector<ProposalBox> nk_proposal_anchors(int32_t featStride, const std::vector<float>& ratios,
                                             const std::vector<int32_t>& scales, bool rounded) {
  std::vector<ProposalBox> anchors;
  anchors.reserve(ratios.size() * scales.size());
  const float b = float(featStride);
  const float w = b, h = b;
  const double cx = float(0.0 + 0.5 * double(w)), cy = float(0.0 + 0.5 * double(h));
  const float size = w * h;
  // The order of the loops fixes the anchor number, ratio index * scale count + scale index, and
  // with it the channel each anchor reads. For stride 16, ratio 0.5 and scale 8, the base sides
  // are round(22.63) = 23 and round(11.5) = 12, scaled to 184 x 96. Centred on 8, the corners are
  // -83.5, -39.5, 99.5, 55.5, or -84, -40, 100, 56 when rounded.
  for (float r : ratios) {
    const float ws = std::round(std::sqrt(size / r));
    const float hs = std::round(ws * r);
    for (int32_t s : scales) {
      const float W = float(s) * ws - 1.f, H = float(s) * hs - 1.f;
      const double x1 = cx - 0.5 * double(W), y1 = cy - 0.5 * double(H);
      const double x2 = cx + 0.5 * double(W), y2 = cy + 0.5 * double(H);
      if (rounded)
        anchors.push_back({roundHalfAway(x1), roundHalfAway(y1), roundHalfAway(x2), roundHalfAway(y2)});
      else
        anchors.push_back({float(x1), float(y1), float(x2), float(y2)});
    }
  }
  return anchors;
}

float nk_proposal_iou(const ProposalBox& a, const ProposalBox& b) {
  const float xx1 = std::max(a[0], b[0]), yy1 = std::max(a[1], b[1]);
  const float xx2 = std::min(a[2], b[2]), yy2 = std::min(a[3], b[3]);
  // Equal edges still share one pixel column or row, so only a strict inequality means disjoint.
  // Boxes 0..9 and 5..14 of the same 10 rows share 50 pixels out of 150, an overlap of 1/3.
  if (xx1 > xx2 || yy1 > yy2) return 0.f;
  auto area = [](const ProposalBox& v) {
    return (v[0] > v[2] || v[1] > v[3]) ? 0.f : (v[3] - v[1] + 1.f) * (v[2] - v[0] + 1.f);
  };
  const float inter = (yy2 - yy1 + 1.f) * (xx2 - xx1 + 1.f);
  const float uni = area(a) + area(b) - inter;
  if (uni <= 0.f) return 0.f;
  return inter / (area(b) + area(a) - inter);
}

int32_t nk_proposal_run(const ProposalSettings& s, const std::vector<ProposalBox>& anchors,
                        const TensorDesc& scores, const float* sc, const TensorDesc& deltas, const float* dl,
                        const TensorDesc& info, const float* im, ProposalResult* out) {
  // Cleared before any test, so an early return leaves an empty result instead of the previous
  // one.
  out->boxes.clear();
  out->scores.clear();
  out->anchors.clear();
  float t = 0.f;
  if (s.withoutSoftmax) {
    if (s.score == 0.f || s.score == 1.f) return kNotSupported;
    // With two classes, the softmax probability reaches s.score exactly when foreground minus
    // background reaches this logit. That avoids an exponential per position: a score of 0.7 gives
    // t of about 0.847.
    t = -std::log(1.f / s.score - 1.f);
  }
  const uint64_t infoPlane = info.dims[0] * info.dims[1];
  // The shapes come from the model: every position read below must lie inside its input, and an input with
  // a zero dimension has no data at all.
  const uint64_t positions = scores.dims[0] * scores.dims[1] * anchors.size();
  if (infoPlane == 0 || info.dims[2] < 3 || info.dims[3] == 0) return kInvalidArguments;
  if (positions != 0 &&
      (scores.dims[2] < 2 * anchors.size() || scores.dims[3] == 0 || deltas.dims[2] < 4 * anchors.size() ||
       deltas.dims[3] == 0 || deltas.dims[0] < scores.dims[0] || deltas.dims[1] < scores.dims[1]))
    return kInvalidArguments;
  if (!im || (positions != 0 && (!sc || !dl))) return kNullPointer;
  // Saturating: the image size comes from the network's data.
  const int64_t imH = region::toInt(std::trunc(double(im[0]) + 0.0001));
  // The small addition before truncating absorbs float error, so a size stored as 599.99994 still
  // counts as 600. Channels of the info input are infoPlane values apart.
  const int64_t imW = region::toInt(std::trunc(double(im[infoPlane]) + 0.0001));
  const float scale = im[2 * infoPlane];
  // The minimum size is given in pixels of the unscaled image: 16 at scale 1.5 demands 24 here.
  const float minsz = scale * float(s.minSize);

  const uint64_t W = scores.dims[0], H = scores.dims[1], A = anchors.size();
  const uint64_t W1 = deltas.dims[0], H1 = deltas.dims[1];
  const uint64_t plane = W * H, plane1 = W1 * H1;
  std::vector<ProposalBox> boxes;
  std::vector<int32_t> boxAnchor;
  std::vector<Candidate> heap;
  const bool cut = s.preNmsTopN >= 1;
  const std::size_t n1 = cut ? std::size_t(s.preNmsTopN) : 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x)
      for (uint64_t a = 0; a < A; ++a) {
        const float fg = sc[(A + a) * plane + y * W + x];
        if (s.withoutSoftmax) {
          const float bg = sc[a * plane + y * W + x];
          // A difference equal to the threshold is kept here, while the probability branch below
          // drops an equal score. In both branches a NaN comparison is false, so NaN scores go on
          // and rank last.
          if (t > fg - bg) continue;
        } else if (s.score >= fg) {
          continue;
        }
        ProposalBox anchor = anchors[a];
        const float sx = float(int64_t(s.featStride) * int64_t(x)), sy = float(int64_t(s.featStride) * int64_t(y));
        anchor[0] += sx;
        anchor[2] += sx;
        anchor[1] += sy;
        anchor[3] += sy;
        // The deltas may have a larger plane than the scores, so row and channel offsets use W1
        // and plane1, not W and plane.
        const float* d = dl + y * W1 + x;
        ProposalBox b = decode(anchor, d[(4 * a) * plane1], d[(4 * a + 1) * plane1], d[(4 * a + 2) * plane1],
                               d[(4 * a + 3) * plane1], s.decoding);
        b[0] = clip(b[0], float(imW) - 1.f);
        b[2] = clip(b[2], float(imW) - 1.f);
        b[1] = clip(b[1], float(imH) - 1.f);
        b[3] = clip(b[3], float(imH) - 1.f);
        const float bw = b[2] - b[0] + 1.f, bh = b[3] - b[1] + 1.f;
        if (!(double(bw) >= double(minsz) - 0.0001 && double(bh) >= double(minsz) - 0.0001)) continue;
        // The index is taken before the push. Boxes evicted from the heap stay in the arrays,
        // which keeps earlier positions valid.
        const Candidate c{fg, uint32_t(boxes.size())};
        boxes.push_back(b);
        boxAnchor.push_back(int32_t(a));
        // Bounded heap of the n1 greatest pairs, smallest on top.
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), greaterThan);
        // The heap exceeds the limit by one for a moment, then drops its smallest: with n1 = 2,
        // scores 0.9, 0.5, 0.7 leave 0.9 and 0.7. A preNmsTopN below 1 keeps them all.
        if (cut && heap.size() > n1) {
          std::pop_heap(heap.begin(), heap.end(), greaterThan);
          heap.pop_back();
        }
      }
  std::sort(heap.begin(), heap.end(), greaterThan);

  // Going from best to worst, each surviving box removes later ones that overlap it by more than
  // the threshold. A removed box is skipped and so suppresses nothing itself.
  std::vector<bool> alive(heap.size(), true);
  for (std::size_t i = 0; i < heap.size(); ++i) {
    if (!alive[i]) continue;
    const ProposalBox& keep = boxes[heap[i].position];
    out->boxes.push_back(keep);
    out->scores.push_back(heap[i].score);
    out->anchors.push_back(boxAnchor[heap[i].position]);
    for (std::size_t j = i + 1; j < heap.size(); ++j)
      if (alive[j] && nk_proposal_iou(keep, boxes[heap[j].position]) > s.nmsThresh) alive[j] = false;
  }
  if (s.postNmsTopN >= 1 && out->boxes.size() > std::size_t(s.postNmsTopN)) {
    out->boxes.resize(std::size_t(s.postNmsTopN));
    out->scores.resize(std::size_t(s.postNmsTopN));
    out->anchors.resize(std::size_t(s.postNmsTopN));
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
