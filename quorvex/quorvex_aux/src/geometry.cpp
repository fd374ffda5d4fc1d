// Crop, bilinear resize and perspective warp, plane by plane over the frames' own memory.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

#include "frame_mat.h"

namespace {

// Half a luma position rounded towards minus infinity: the chroma sample that covers it.
int chroma_of(int luma) { return luma >= 0 ? luma / 2 : -((1 - luma) / 2); }

// The chroma of a YUV crop: output chroma sample (j, i) covers output luma (2j, 2i), which is source luma
// (x + 2j, y + 2i); it takes the source chroma sample covering that pixel (the half position rounded down, as
// a frame view of an odd row does), so an odd left edge or top row takes the chroma of the pixel pair it starts
// in. Samples whose luma lies outside the source are left neutral. A row's samples are one run of source
// chroma from the left edge's sample on.
void copy_chroma(const cv::Mat& in, cv::Mat& out, int x, int y, int src_w, int src_h) {
  const size_t sample = in.elemSize();
  const int half = chroma_of(x);
  const int j0 = std::max(0, -half);
  const int j1 = std::min({out.cols, (src_w - x + 1) / 2, in.cols - half});
  if (j1 <= j0) return;
  for (int i = 0; i < out.rows; ++i) {
    const int sy = y + 2 * i;
    if (sy < 0 || sy >= src_h) continue;
    std::memcpy(out.ptr<uint8_t>(i) + size_t(j0) * sample,
                in.ptr<uint8_t>(chroma_of(sy)) + size_t(half + j0) * sample, size_t(j1 - j0) * sample);
  }
}

void fill_black(quorvex_frame_t* f) {
  std::vector<cv::Mat> p = qva::planes(f);
  for (size_t i = 0; i < p.size(); ++i) p[i].setTo(cv::Scalar::all(i > 0 && qva::is_yuv(f->pixel_format) ? 128 : 0));
}

}  // namespace

extern "C" {

int quorvex_frame_crop(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_rect_t area) {
  if (!src || !dst || !qva::usable(src) || area.width <= 0 || area.height <= 0) return QUORVEX_E_INVALID_ARG;
  if (!qva::on_host(src)) return QUORVEX_E_FAIL;
  if (!qva::is_known(src->pixel_format)) return QUORVEX_E_UNSUPPORTED;
  const bool yuv = qva::is_yuv(src->pixel_format);
  if (yuv) {
    // 4:2:0 frames have even sizes: the width and the height are rounded down to even counts. The luma is
    // copied from the area's own top left corner, odd or not; only the chroma is rounded (copy_chroma).
    area.width &= ~1;
    area.height &= ~1;
    if (area.width <= 0 || area.height <= 0) return QUORVEX_E_INVALID_ARG;
  }
  qva::single_thread();
  const cv::Rect wanted(area.x, area.y, area.width, area.height);
  const cv::Rect inside = wanted & cv::Rect(0, 0, src->width, src->height);
  if (inside.empty()) {
    QUORVEX_LOGF(4, "", "Illegal region [%d, %d, %d, %d] of a %dx%d frame!\n", area.x, area.y, area.width,
                 area.height, src->width, src->height);
    return QUORVEX_E_INVALID_ARG;
  }
  bool made = false;
  const int status = qva::output(dst, src->pixel_format, area.width, area.height, src->user_value, &made);
  if (status != QUORVEX_OK) return status;
  try {
    if (inside != wanted) fill_black(*dst);
    std::vector<cv::Mat> in = qva::planes(src), out = qva::planes(*dst);
    const cv::Rect to(inside.x - wanted.x, inside.y - wanted.y, inside.width, inside.height);
    cv::Mat target = out[0](to);
    in[0](inside).copyTo(target);
    for (size_t i = 1; yuv && i < in.size(); ++i) copy_chroma(in[i], out[i], area.x, area.y, src->width, src->height);
  } catch (const std::exception&) {
    qva::drop_made(dst, made);
    return QUORVEX_E_FAIL;
  }
  (*dst)->timestamp = src->timestamp;
  return QUORVEX_OK;
}

int quorvex_frame_resize(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_frame_size_t size) {
  if (!src || !dst || !qva::usable(src) || size.width <= 0 || size.height <= 0) return QUORVEX_E_INVALID_ARG;
  if (!qva::on_host(src)) return QUORVEX_E_FAIL;
  if (!qva::is_known(src->pixel_format)) return QUORVEX_E_UNSUPPORTED;
  if (qva::is_yuv(src->pixel_format) && ((size.width | size.height | src->width | src->height) & 1))
    return QUORVEX_E_INVALID_ARG;
  qva::single_thread();
  bool made = false;
  const int status = qva::output(dst, src->pixel_format, size.width, size.height, src->user_value, &made);
  if (status != QUORVEX_OK) return status;
  try {
    std::vector<cv::Mat> in = qva::planes(src), out = qva::planes(*dst);
    for (size_t i = 0; i < in.size(); ++i) cv::resize(in[i], out[i], out[i].size(), 0, 0, cv::INTER_LINEAR);
  } catch (const std::exception&) {
    qva::drop_made(dst, made);
    return QUORVEX_E_FAIL;
  }
  (*dst)->timestamp = src->timestamp;
  return QUORVEX_OK;
}

int quorvex_frame_warpperspective(const quorvex_frame_t* src, quorvex_frame_t* dst, const float transform[9]) {
  if (!src || !dst || !transform || !qva::usable(src) || !qva::usable(dst)) return QUORVEX_E_INVALID_ARG;
  if (!qva::on_host(src) || !qva::on_host(dst) || src->pixel_format != dst->pixel_format) return QUORVEX_E_FAIL;
  const bool yuv = qva::is_yuv(src->pixel_format);
  if (!yuv && qva::channels(src->pixel_format) == 0) return QUORVEX_E_UNSUPPORTED;
  qva::single_thread();
  cv::Mat m(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = transform[i];
  try {
    std::vector<cv::Mat> in = qva::planes(src), out = qva::planes(dst);
    for (size_t i = 0; i < in.size(); ++i) {
      // Chroma planes are half size: an output chroma sample is taken to full-size coordinates (sample
      // centres kept), mapped by the transform, and brought back to the source's chroma grid.
      cv::Mat t = m;
      if (i > 0) {
        const cv::Mat up = (cv::Mat_<double>(3, 3) << 2, 0, 0.5, 0, 2, 0.5, 0, 0, 1);
        const cv::Mat down = (cv::Mat_<double>(3, 3) << 0.5, 0, -0.25, 0, 0.5, -0.25, 0, 0, 1);
        t = down * m * up;
      }
      // Outside the source, luma is black and chroma neutral.
      const cv::Scalar fill = cv::Scalar::all(i > 0 ? 128 : 0);
      cv::warpPerspective(in[i], out[i], t, out[i].size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_CONSTANT, fill);
    }
  } catch (const std::exception&) {
    return QUORVEX_E_FAIL;
  }
  dst->timestamp = src->timestamp;
  if (src->extra_info != dst->extra_info) {
    quorvex_buffer_t* old = quorvex_frame_detach_extra_info(dst);
    quorvex_buffer_free(&old);
    if (src->extra_info) quorvex_frame_attach_extra_info(dst, src->extra_info);
  }
  return QUORVEX_OK;
}

}  // extern "C"
