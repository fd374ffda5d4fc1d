/*
 * Rates the sharpness of a face without a model. For each facial region, laplacian_blur_score has
 * region_contrast cut the box around the region's key points, scale it to a fixed patch, take its
 * luma and measure the spread of the laplacian_filter output. The summed spreads go through a
 * logistic curve. face_blur_process plugs this score into the shared geometric task, which runs
 * the aligner first, because the regions are given as key point indices.
 */
#include "modules/quality/face_blur/face_blur.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "modules/quality/face_quality.h"
#include "quorvex_aux.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

namespace {

constexpr int32_t kPatchWidth = 20, kPatchHeight = 30;
constexpr int kPatchPixels = kPatchWidth * kPatchHeight;
// The curve crosses 0.5 at a sum of 40 (4 / 0.1). A sum of 0 gives about 0.018 and a sum of 80
// about 0.982.
constexpr double kLogisticOffset = 4.0, kLogisticSlope = 0.1;

// Built once, on first use (thread-safe static initialisation).
const std::vector<std::vector<int>>& blur_regions() {
  static const std::vector<std::vector<int>> regions = [] {
    std::vector<std::vector<int>> r = {{45, 46, 47, 48, 49, 50, 51, 80, 81, 82, 83},
                                       {33, 34, 35, 36, 37, 64, 65, 66, 67},
                                       {38, 39, 40, 41, 42, 68, 69, 70, 71},
                                       {},
                                       {52, 53, 54, 55, 56, 57, 72, 73, 74, 104},
                                       {58, 59, 60, 61, 62, 63, 75, 76, 77, 105}};
    // Fills the region left empty above with the consecutive points 84 to 96. The highest index in
    // the table is 105, which is why a record needs all 106 points.
    for (int k = 84; k <= 96; ++k) r[3].push_back(k);
    return r;
  }();
  return regions;
}

// The neighbour index mirrored across the border pixel.
inline int32_t mirror(int32_t i, int32_t n) {
  // With one pixel there is no neighbour to mirror to: index 1 would become -1. For n = 20, -1
  // becomes 1 and 20 becomes 18. This holds for the one-pixel overshoot of a 3 x 3 kernel.
  if (n == 1) return 0;
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// Negative responses become 0, so a pixel brighter than its surroundings leaves no trace in the
// filtered patch.
inline uint8_t saturate(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// A truncated coordinate for the region's bounds; NaN and values out of the int range read as the bound.
int32_t truncated(float v, int32_t fallback) {
  // Written as a negated range test because NaN fails both comparisons and so takes the fallback
  // too. Converting such a value to int would be undefined.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return fallback;
  return static_cast<int32_t>(v);
}

// The standard deviation of the Laplacian of one region's patch; false when the patch cannot be made.
bool region_contrast(const Frame& frame, const align_result_t& align, const std::vector<int>& region, double* out) {
  if (!frame.IsValid()) return false;
  const int32_t width = frame->width, height = frame->height;
  // The box starts inverted, so a region without a usable coordinate keeps a negative extent and
  // is rejected below. Passing the running bound as fallback makes an unusable coordinate change
  // nothing.
  int32_t xmin = width - 1, xmax = 0, ymin = height - 1, ymax = 0;
  for (int k : region) {
    const point2f_t& p = align.points[static_cast<uint32_t>(k)];
    xmin = std::min(xmin, truncated(p.x, xmin));
    xmax = std::max(xmax, truncated(p.x, xmax));
    ymin = std::min(ymin, truncated(p.y, ymin));
    ymax = std::max(ymax, truncated(p.y, ymax));
  }
  const int32_t x0 = xmin > 0 ? xmin : 0, x1 = xmax < width - 1 ? xmax : width - 1;
  const int32_t y0 = ymin > 0 ? ymin : 0, y1 = ymax < height - 1 ? ymax : height - 1;
  // The right and bottom bounds are excluded: points from x 10 to 50 give a width of 40, and
  // points on one column give 0. A region wholly outside the frame also collapses to 0 or less
  // here.
  const int64_t cw = int64_t{x1} - x0, ch = int64_t{y1} - y0;
  if (cw <= 0 || ch <= 0) return false;
  quorvex_frame_t* crop = nullptr;
  if (quorvex_frame_crop(frame.get(), &crop, quorvex_rect_t{x0, y0, static_cast<int32_t>(cw), static_cast<int32_t>(ch)}) != 0)
    return false;
  Frame cropped(crop);
  quorvex_frame_t* scaled = nullptr;
  if (quorvex_frame_resize(crop, &scaled, quorvex_frame_size_t{kPatchWidth, kPatchHeight}) != 0) return false;
  Frame patch(scaled);
  quorvex_frame_t* yuv = nullptr;
  if (quorvex_frame_cvt_color(scaled, &yuv, QUORVEX_PIX_FMT_NV21) != 0) return false;
  Frame luma(yuv);
  // The first plane of NV21 is the full-resolution 8-bit luma, so it serves as a one-channel
  // image. Its own stride is passed because rows may be padded.
  laplacian_image_t src{kPatchWidth, kPatchHeight, yuv->strides[0], yuv->planes[0]};
  uint8_t buffer[kPatchPixels];
  laplacian_image_t dst{kPatchWidth, kPatchHeight, kPatchWidth, buffer};
  if (laplacian_filter(&src, &dst, 1) != 0) return false;
  float sum = 0.0f;
  for (uint8_t v : buffer) sum += v;
  const float mean = sum / kPatchPixels;
  // Divides by the pixel count, not by one less: this is the population deviation.
  double squares = 0.0;
  for (uint8_t v : buffer) squares += (v - mean) * static_cast<double>(v - mean);
  *out = sqrt(squares / kPatchPixels);
  return true;
}

}  // namespace

int laplacian_filter(const laplacian_image_t* src, laplacian_image_t* dst, int mode) {
  if (!dst) return 6;
  if (!src || src->width <= 0 || src->height <= 0 || dst->width <= 0 || dst->height <= 0 || !src->data || !dst->data)
    return 14;
  if (src->width != dst->width || src->height != dst->height) return 7;
  if (mode != 1 && mode != 3) return 1;
  const int32_t w = src->width, h = src->height;
  // Reads source pixels through the mirrored coordinates. Source and destination must be separate
  // buffers, since neighbours are still read after earlier pixels have been written. Each step has
  // to span at least width x mode bytes.
  auto at = [&](int32_t x, int32_t y, int32_t c) {
    return static_cast<int>(src->data[static_cast<size_t>(mirror(y, h)) * static_cast<size_t>(src->step) +
                                      static_cast<size_t>(mirror(x, w)) * static_cast<size_t>(mode) +
                                      static_cast<size_t>(c)]);
  };
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = dst->data + static_cast<size_t>(y) * static_cast<size_t>(dst->step);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < mode; ++c) {
        int v;
        if (mode == 1) {
          // A flat area gives 0. A pixel of 100 among neighbours of 110 gives 440 - 400 = 40; the
          // reverse gives -40, which is stored as 0.
          v = at(x, y - 1, 0) + at(x, y + 1, 0) + at(x - 1, y, 0) + at(x + 1, y, 0) - 4 * at(x, y, 0);
        } else {
          v = -8 * at(x, y, c);
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (dx || dy) v += at(x + dx, y + dy, c);
        }
        row[static_cast<size_t>(x) * static_cast<size_t>(mode) + static_cast<size_t>(c)] = saturate(v);
      }
    }
  }
  return 0;
}

float laplacian_blur_score(const Frame& frame, const align_result_t& align) {
  // Checked before any region is visited, because region_contrast indexes the points without a
  // check of its own.
  if (align.points.size() != kAlignPoints) return -1.0f;
  float sum = 0.0f;
  for (const std::vector<int>& region : blur_regions()) {
    double contrast = 0.0;
    if (region_contrast(frame, align, region, &contrast)) sum = static_cast<float>(sum + contrast);
  }
  return static_cast<float>(1.0 / (exp(kLogisticOffset - kLogisticSlope * sum) + 1.0));
}

int FaceQuality::face_blur_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  // Asks for the per-face form because the patches are cut from the image attached to each face,
  // while the key points come from the record.
  return geometric_task("face_blur", QUALITY_MODE_BLUR, mode, face_array, result, true,
                        [](const qvon_item_ref& face, face_quality_t& record) {
                          record.blur = laplacian_blur_score(qvon_ref_to_frame(face["image"]), record.align);
                        });
}

}  // namespace Diviz
}  // namespace Quorvex
