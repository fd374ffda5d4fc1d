/*
 * Works out resize targets, tests frames for darkness, obtains frames from a pool and fills the
 * proposal network's input. The size functions are plain arithmetic and keep no state. The pool
 * and the scratch buffer are passed by address, since a call may replace them.
 * preprocess_proposal_input packs frames, regions and target sizes into one request for the whole
 * batch.
 */
#include "image_preparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "detector_instance.h"
#include "drovak_log.h"
#include "quorvex_aux.h"
#include "quorvex_nn.h"

namespace drovak {
namespace {

float ratio(double a, double b) { return static_cast<float>(a / b); }

// Truncates instead of rounding: 562.5 becomes 562, while 0.4 becomes 1 so that a side does not
// vanish.
int32_t at_least_one(float v) {
  const int32_t t = static_cast<int32_t>(v);
  return t == 0 ? 1 : t;
}

TargetSize keep_aspect(int32_t w, int32_t h, int32_t W, int32_t H) {
  const float q = static_cast<float>(h) / static_cast<float>(w);
  TargetSize t;
  // Compares the available height with the height the full width would need. A 96 by 48 image in
  // 48 by 48 needs 24, so the width leads and the result is 48 by 24; a 48 by 96 image needs 96,
  // so the height leads and gives 24 by 48.
  if (static_cast<float>(H) > static_cast<float>(W) * q) {
    t.width = W;
    t.height = static_cast<int32_t>(std::lround(static_cast<float>(W) * q));
  } else {
    t.width = static_cast<int32_t>(std::lround(static_cast<float>(H) / q));
    t.height = H;
  }
  return t;
}

}  // namespace

bool compute_resize(const DetectorParameters& p, size_t scale_index, int32_t w, int32_t h, ResizeResult* out) {
  // A refusal leaves the caller's result as it was.
  if (w <= 0 || h <= 0 || scale_index >= p.scale_pairs.size() || p.scale_pairs[scale_index].size() < 2) return false;
  const double S = p.scale_pairs[scale_index][0], L = p.scale_pairs[scale_index][1];
  const double mn = std::min(w, h), mx = std::max(w, h);
  float r = 1.f;
  ResizeResult res;
  if (p.resize_type == "default" || p.resize_type == "fix_range") {
    // To bring the short side to S, "default" can enlarge but not shrink, while "fix_range" does
    // both.
    if (p.resize_type == "fix_range" || S > mn) r = ratio(S, mn);
    // The long side has the last word. With S = 600 and L = 1000, a 400 by 300 image gets r = 2
    // and becomes 800 by 600, while 2000 by 1000 ends at r = 0.5 and 1000 by 500.
    if (static_cast<double>(r) * mx > L) r = ratio(L, mx);
    res.width = at_least_one(static_cast<float>(w) * r);
    res.height = at_least_one(static_cast<float>(h) * r);
  } else if (p.resize_type == "fix_width") {
    // The width alone sets the ratio; S is ignored and the height has no upper bound.
    r = ratio(L, w);
    res.width = at_least_one(static_cast<float>(L));
    res.height = at_least_one(static_cast<float>(h) * r);
  } else {
    // Any other type leaves the size alone and the ratio at 1.
    res.width = w;
    res.height = h;
  }
  // The factor from resized coordinates back to the image: r = 0.5 gives 2.
  res.inverse_ratio = static_cast<float>(1.0 / static_cast<double>(r));
  *out = res;
  return true;
}

TargetSize single_network_target(bool write_without_resize, int32_t w, int32_t h, int32_t W, int32_t H,
                                 int32_t backend_first_word) {
  // An image that fits keeps its own size when write_without_resize is set. Otherwise a nonzero
  // word stretches it to the full input regardless of proportions, and zero preserves them.
  if (write_without_resize && w <= W && h <= H) return {w, h, true};
  if (backend_first_word != 0) return {W, H, false};
  return keep_aspect(w, h, W, H);
}

TargetSize filter_target(int32_t w, int32_t h) { return keep_aspect(w, h, 48, 48); }

bool is_dark_image(const quorvex_frame_t* frame, int32_t threshold) {
  if (!frame || !frame->planes[0] || frame->width <= 0 || frame->height <= 0) return false;
  uint64_t sum = 0;
  for (int32_t y = 0; y < frame->height; ++y) {
    // Rows are found by stride, which may exceed the width, so padding bytes stay out of the sum.
    const uint8_t* row = frame->planes[0] + static_cast<int64_t>(y) * frame->strides[0];
    for (int32_t x = 0; x < frame->width; ++x) sum += row[x];
  }
  // The integer mean rounds down: an average of 99.9 counts as 99 and is dark for a threshold of
  // 100.
  const uint64_t mean = sum / (static_cast<uint64_t>(frame->width) * static_cast<uint64_t>(frame->height));
  return static_cast<int64_t>(mean) < threshold;
}

quorvex_frame_t* get_pool_frame(quorvex_mempool_t** pool, uint32_t mem_type, uint32_t pixel_format, int32_t width,
                                int32_t height, const int32_t strides[4], uint64_t user_value) {
  if (pool && *pool && quorvex_mempool_mem_type(*pool) != mem_type) {
    DROVAK_WRN("input frame and mempool memory type not match, auto switch\n");
    // Both are read before the free, so the new pool can take the same capacity and granularity.
    const uint64_t capacity = quorvex_mempool_capacity(*pool);
    const uint64_t granularity = quorvex_mempool_granularity(*pool);
    quorvex_mempool_free(pool);
    *pool = quorvex_mempool_alloc(mem_type, capacity, granularity, 0);
    // The caller's pool is null after such a failure, and this and later frames come from the
    // plain allocation below.
    if (!*pool) DROVAK_ERR("auto switch failed\n");
  }
  int32_t given[4] = {0, 0, 0, 0};
  if (strides) std::memcpy(given, strides, sizeof(given));
  quorvex_frame_t* frame =
      pool && *pool ? quorvex_mempool_get_frame(*pool, pixel_format, width, height, given, user_value) : nullptr;
  // Covers a missing pool as well as one that returns no frame. Unlike the pool call, it gets the
  // caller's strides pointer itself, which may be null.
  if (!frame) frame = quorvex_frame_alloc(mem_type, pixel_format, width, height, strides, user_value);
  return frame;
}

void preprocess_proposal_input(DetectorInstance* d, quorvex_frame_t** frames, uint32_t count,
                               quorvex_tensor_t* tensor, const quorvex_frame_size_t* target_sizes,
                               const quorvex_rect_t* regions) {
  if (!d || !d->rpn || !d->rpn->handle() || !frames || count == 0) return;
  const DetectorParameters& p = d->parameters;
  quorvex_transform_param_t request{};
  request.color_type = QUORVEX_TRANSFORM_RGB;
  request.flags = QUORVEX_TRANSFORM_CROP_RESIZE;
  if (d->channels == 1) {
    request.color_type = QUORVEX_TRANSFORM_GREY;
    quorvex_frame_t* grey = nullptr;
    // Taking a reference lets the single free below serve both a grey input and a converted one.
    if (frames[0] && frames[0]->pixel_format == QUORVEX_PIX_FMT_GRAY) grey = quorvex_frame_ref(frames[0]);
    else if (frames[0]) quorvex_frame_cvt_color(frames[0], &grey, QUORVEX_PIX_FMT_GRAY);
    // The first frame decides for the whole batch, and a null grey frame counts as not dark.
    if (p.equalize_dark_frames && !p.equalize_global && is_dark_image(grey, p.darkness_threshold))
      request.flags = QUORVEX_TRANSFORM_CROP_RESIZE | QUORVEX_TRANSFORM_EQUALIZE;
    quorvex_frame_free(&grey);
  }
  request.tensor = tensor;
  request.count = count;
  request.frames = frames;
  request.regions = regions;
  request.target_sizes = target_sizes;
  std::memcpy(request.mean, p.mean, sizeof(request.mean));
  std::memcpy(request.std, p.std, sizeof(request.std));
  request.pad_values = nullptr;
  request.scratch = &d->work_buffer;
  quorvex_nn_preprocess(d->rpn->handle(), &request);
}

}  // namespace drovak
