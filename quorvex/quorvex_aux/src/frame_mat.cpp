/*
 * Presents frames to OpenCV as matrix headers over the frames' own planes, so an operation reads
 * and writes frame memory without a copy. Crop and resize check their source with usable, on_host
 * and is_known, obtain a destination from output, and wrap both frames with planes. The made flag
 * set by output is handed to drop_made when a later step fails, so a destination supplied by the
 * caller is left to the caller.
 */
#include "frame_mat.h"

#include <mutex>

namespace qva {

bool is_yuv(uint32_t f) {
  return f == QUORVEX_PIX_FMT_NV12 || f == QUORVEX_PIX_FMT_NV21 || f == QUORVEX_PIX_FMT_YU12;
}

int channels(uint32_t f) {
  switch (f) {
    case QUORVEX_PIX_FMT_GRAY:
      return 1;
    case QUORVEX_PIX_FMT_RGB24:
    case QUORVEX_PIX_FMT_BGR24:
      return 3;
    case QUORVEX_PIX_FMT_BGRA:
    case QUORVEX_PIX_FMT_ARGB:
      return 4;
    // Zero also answers for the planar formats and the 16-bit greys, which is why is_known asks
    // is_yuv as well.
    default:
      return 0;
  }
}

// Wrappers over caller memory carry no buffer and count as host memory.
bool on_host(const quorvex_frame_t* f) { return quorvex_frame_mem_type(f) != QUORVEX_MEM_DEVICE; }

bool is_known(uint32_t f) { return channels(f) > 0 || is_yuv(f); }

void single_thread() {
  // The thread count is a setting of the whole OpenCV library, so one call per process is enough.
  static std::once_flag once;
  std::call_once(once, [] { cv::setNumThreads(1); });
}

bool usable(const quorvex_frame_t* f) {
  if (!f || !f->planes[0] || f->width <= 0 || f->height <= 0) return false;
  if (f->pixel_format == QUORVEX_PIX_FMT_NV12 || f->pixel_format == QUORVEX_PIX_FMT_NV21) return f->planes[1];
  if (f->pixel_format == QUORVEX_PIX_FMT_YU12) return f->planes[1] && f->planes[2];
  return true;
}

std::vector<cv::Mat> planes(const quorvex_frame_t* f) {
  const int w = f->width, h = f->height;
  std::vector<cv::Mat> out;
  if (!is_yuv(f->pixel_format)) {
    // CV_8UC needs at least one channel, so an unknown format has to be rejected before this
    // point.
    out.emplace_back(h, w, CV_8UC(channels(f->pixel_format)), f->planes[0], (size_t)f->strides[0]);
    return out;
  }
  out.emplace_back(h, w, CV_8UC1, f->planes[0], (size_t)f->strides[0]);
  if (f->pixel_format == QUORVEX_PIX_FMT_YU12) {
    out.emplace_back(h / 2, w / 2, CV_8UC1, f->planes[1], (size_t)f->strides[1]);
    out.emplace_back(h / 2, w / 2, CV_8UC1, f->planes[2], (size_t)f->strides[2]);
  } else {
    out.emplace_back(h / 2, w / 2, CV_8UC2, f->planes[1], (size_t)f->strides[1]);
  }
  return out;
}

int output(quorvex_frame_t** dst, uint32_t format, int32_t width, int32_t height, uint64_t user_value, bool* made) {
  *made = false;
  if (!*dst) {
    const int32_t strides[4] = {0, 0, 0, 0};
    *dst = quorvex_frame_alloc(QUORVEX_MEM_HOST, format, width, height, strides, user_value);
    if (!*dst) return QUORVEX_E_FAIL;
    *made = true;
    return QUORVEX_OK;
  }
  const quorvex_frame_t* d = *dst;
  // A given destination is checked and never reallocated.
  if (d->pixel_format != format || d->width != width || d->height != height || !usable(d) || !on_host(d))
    return QUORVEX_E_INVALID_ARG;
  return QUORVEX_OK;
}

void drop_made(quorvex_frame_t** dst, bool made) {
  if (made) quorvex_frame_free(dst);
}

}  // namespace qva
