// Colour conversion between the packed formats and the BT.601 video-range YUV formats through OpenCV.
#include <opencv2/imgproc.hpp>

#include "frame_mat.h"

namespace {

using qva::planes;

// Converts a frame into a requested pixel format, entered through quorvex_frame_cvt_color. That
// function answers simple cases with a new reference or a grey view, sends ARGB and 16-bit grey
// sources to convert_through, and leaves the rest to convert, which picks an OpenCV code and
// writes through matrices laid over the output's planes. convert_through may call the entry
// function again with an intermediate frame. OpenCV exceptions are turned into status codes before
// they reach the C caller, and a failed conversion drops an output frame only if the call itself
// made it.
bool is_rgb_order(uint32_t f) { return f == QUORVEX_PIX_FMT_RGB24; }

// Packed to packed; -1 when OpenCV has no such conversion.
int packed_code(uint32_t from, uint32_t to) {
  struct Pair {
    uint32_t from, to;
    int code;
  };
  // The table holds all twelve ordered pairs of BGR24, RGB24, BGRA and GRAY. Equal formats are
  // absent because the entry function copies those without asking for a code.
  static const Pair kPairs[] = {
      {QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_RGB24, cv::COLOR_BGR2RGB},
      {QUORVEX_PIX_FMT_RGB24, QUORVEX_PIX_FMT_BGR24, cv::COLOR_RGB2BGR},
      {QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_GRAY, cv::COLOR_BGR2GRAY},
      {QUORVEX_PIX_FMT_RGB24, QUORVEX_PIX_FMT_GRAY, cv::COLOR_RGB2GRAY},
      {QUORVEX_PIX_FMT_BGRA, QUORVEX_PIX_FMT_GRAY, cv::COLOR_BGRA2GRAY},
      {QUORVEX_PIX_FMT_BGRA, QUORVEX_PIX_FMT_BGR24, cv::COLOR_BGRA2BGR},
      {QUORVEX_PIX_FMT_BGRA, QUORVEX_PIX_FMT_RGB24, cv::COLOR_BGRA2RGB},
      {QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_BGRA, cv::COLOR_BGR2BGRA},
      {QUORVEX_PIX_FMT_RGB24, QUORVEX_PIX_FMT_BGRA, cv::COLOR_RGB2BGRA},
      {QUORVEX_PIX_FMT_GRAY, QUORVEX_PIX_FMT_BGR24, cv::COLOR_GRAY2BGR},
      {QUORVEX_PIX_FMT_GRAY, QUORVEX_PIX_FMT_RGB24, cv::COLOR_GRAY2RGB},
      {QUORVEX_PIX_FMT_GRAY, QUORVEX_PIX_FMT_BGRA, cv::COLOR_GRAY2BGRA},
  };
  for (const Pair& p : kPairs)
    if (p.from == from && p.to == to) return p.code;
  // The miss has to be negative: 0 is a valid OpenCV code, COLOR_BGR2BGRA.
  return -1;
}

// YUV to packed: the OpenCV code for the source layout and the target.
int yuv_code(uint32_t from, uint32_t to) {
  // A target that is neither BGRA nor RGB24 is taken as BGR24. Grey never arrives here, since
  // convert copies the luma plane for it.
  const bool rgb = is_rgb_order(to);
  switch (from) {
    case QUORVEX_PIX_FMT_NV12:
      if (to == QUORVEX_PIX_FMT_BGRA) return cv::COLOR_YUV2BGRA_NV12;
      return rgb ? cv::COLOR_YUV2RGB_NV12 : cv::COLOR_YUV2BGR_NV12;
    case QUORVEX_PIX_FMT_NV21:
      if (to == QUORVEX_PIX_FMT_BGRA) return cv::COLOR_YUV2BGRA_NV21;
      return rgb ? cv::COLOR_YUV2RGB_NV21 : cv::COLOR_YUV2BGR_NV21;
    default:
      if (to == QUORVEX_PIX_FMT_BGRA) return cv::COLOR_YUV2BGRA_I420;
      return rgb ? cv::COLOR_YUV2RGB_I420 : cv::COLOR_YUV2BGR_I420;
  }
}

// The chroma planes U and V of a YUV frame as separate matrices (copies for the interleaved layouts).
void chroma(const quorvex_frame_t* f, cv::Mat* u, cv::Mat* v) {
  std::vector<cv::Mat> p = planes(f);
  if (f->pixel_format == QUORVEX_PIX_FMT_YU12) {
    *u = p[1];
    *v = p[2];
    return;
  }
  cv::Mat split[2];
  // Channel 0 of the interleaved plane is U in NV12 and V in NV21, hence the swapped choice below.
  cv::split(p[1], split);
  *u = f->pixel_format == QUORVEX_PIX_FMT_NV12 ? split[0] : split[1];
  *v = f->pixel_format == QUORVEX_PIX_FMT_NV12 ? split[1] : split[0];
}

void write_yuv(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v, quorvex_frame_t* dst) {
  // The matrices lie over the frame's own memory. copyTo and merge keep that memory only while
  // size and type already match; otherwise OpenCV would allocate a new block and the frame would
  // stay unwritten. The inputs must therefore have exactly the plane sizes of dst.
  std::vector<cv::Mat> p = planes(dst);
  y.copyTo(p[0]);
  if (dst->pixel_format == QUORVEX_PIX_FMT_YU12) {
    u.copyTo(p[1]);
    v.copyTo(p[2]);
    return;
  }
  const cv::Mat pair[2] = {dst->pixel_format == QUORVEX_PIX_FMT_NV12 ? u : v,
                           dst->pixel_format == QUORVEX_PIX_FMT_NV12 ? v : u};
  cv::merge(pair, 2, p[1]);
}

// The planes of a YU12 frame gathered into the one block OpenCV's I420 conversions read.
cv::Mat i420_block(const quorvex_frame_t* f) {
  const int w = f->width, h = f->height;
  // For a 4 x 4 frame the block has 6 rows of 4 bytes: luma in bytes 0 to 15, U in 16 to 19 and V
  // in 20 to 23. Width and height must be even, which the entry function has checked.
  cv::Mat block(h * 3 / 2, w, CV_8UC1);
  std::vector<cv::Mat> p = planes(f);
  p[0].copyTo(block.rowRange(0, h));
  const size_t quarter = (size_t)(w / 2) * (size_t)(h / 2);
  // The chroma matrices are w / 2 wide without padding, so two chroma rows share one row of the
  // block. This works because a freshly created matrix is continuous.
  p[1].copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h)));
  p[2].copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h) + quarter));
  return block;
}

// Expects differing formats and an output of the source's size. It may throw; the caller catches.
int convert(const quorvex_frame_t* src, quorvex_frame_t* dst) {
  const uint32_t from = src->pixel_format, to = dst->pixel_format;
  const int w = src->width, h = src->height;
  const bool yuv_in = qva::is_yuv(from), yuv_out = qva::is_yuv(to);
  if (!yuv_in && !yuv_out) {
    const int code = packed_code(from, to);
    if (code < 0) return QUORVEX_E_UNSUPPORTED;
    // The output already has the size and type cvtColor produces, so the result lands in the
    // frame, with its strides respected.
    cv::Mat out = planes(dst)[0];
    cv::cvtColor(planes(src)[0], out, code);
    return QUORVEX_OK;
  }
  // Between YUV layouts no colour arithmetic is done: luma is copied and the chroma samples are
  // only rearranged.
  if (yuv_in && yuv_out) {
    cv::Mat u, v;
    chroma(src, &u, &v);
    write_yuv(planes(src)[0], u, v, dst);
    return QUORVEX_OK;
  }
  if (yuv_in) {
    cv::Mat out = planes(dst)[0];
    // Reached only with an output given by the caller; without one the entry function returns a
    // view of the luma plane.
    if (to == QUORVEX_PIX_FMT_GRAY) {
      planes(src)[0].copyTo(out);
    } else if (from == QUORVEX_PIX_FMT_YU12) {
      cv::cvtColor(i420_block(src), out, yuv_code(from, to));
    } else {
      std::vector<cv::Mat> p = planes(src);
      // The two-plane call takes luma and chroma as separate matrices, so NV12 and NV21 need no
      // gathering into one block.
      cv::cvtColorTwoPlane(p[0], p[1], out, yuv_code(from, to));
    }
    return QUORVEX_OK;
  }
  // Packed to YUV: through OpenCV's I420 encoder, the chroma then laid out as the target wants.
  cv::Mat colour = planes(src)[0];
  int code = cv::COLOR_BGR2YUV_I420;
  if (from == QUORVEX_PIX_FMT_RGB24) code = cv::COLOR_RGB2YUV_I420;
  if (from == QUORVEX_PIX_FMT_BGRA) code = cv::COLOR_BGRA2YUV_I420;
  // OpenCV has no grey to I420 code, so grey is widened to BGR first, which the default code then
  // fits.
  if (from == QUORVEX_PIX_FMT_GRAY) {
    cv::Mat bgr;
    cv::cvtColor(colour, bgr, cv::COLOR_GRAY2BGR);
    colour = bgr;
  }
  cv::Mat block;
  cv::cvtColor(colour, block, code);
  const size_t quarter = (size_t)(w / 2) * (size_t)(h / 2);
  const cv::Mat y = block.rowRange(0, h);
  // u and v only point into block, which must stay alive until write_yuv has copied them out.
  const cv::Mat u(h / 2, w / 2, CV_8UC1, block.ptr(h));
  const cv::Mat v(h / 2, w / 2, CV_8UC1, block.ptr(h) + quarter);
  write_yuv(y, u, v, dst);
  return QUORVEX_OK;
}

// ---- ARGB and the 16-bit greys: through an intermediate frame of a format the direct paths know.

bool is_grey16(uint32_t f) { return f == QUORVEX_PIX_FMT_GRAY16LE || f == QUORVEX_PIX_FMT_GRAY16BE; }

// ARGB and BGRA hold the same four bytes in reverse order.
void reverse_bytes(const cv::Mat& in, cv::Mat out) {
  // Pairs of source and target channel: 0 to 3, 1 to 2, 2 to 1, 3 to 0. The reversal is its own
  // inverse, so one function serves ARGB to BGRA and back.
  const int order[] = {0, 3, 1, 2, 2, 1, 3, 0};
  cv::mixChannels(&in, 1, &out, 1, order, 4);
}

// The high byte of every 16-bit sample (no rule scales them otherwise).
void high_bytes(const quorvex_frame_t* src, cv::Mat out) {
  // Each sample is seen as two bytes. The value 0x1234 is stored as 34 12 in little endian, so
  // channel 1 gives 0x12; in big endian it is channel 0.
  const cv::Mat pairs(src->height, src->width, CV_8UC2, src->planes[0], (size_t)src->strides[0]);
  cv::extractChannel(pairs, out, src->pixel_format == QUORVEX_PIX_FMT_GRAY16LE ? 1 : 0);
}

quorvex_frame_t* scratch(uint32_t format, const quorvex_frame_t* like) {
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* f = quorvex_frame_alloc(QUORVEX_MEM_HOST, format, like->width, like->height, strides, like->user_value);
  // The second conversion stamps its output from this frame, so the source's timestamp has to be
  // carried along here.
  if (f) f->timestamp = like->timestamp;
  return f;
}

// Writes `fill` (given the output's first plane) into the output the caller asked for.
template <class Fill>
int write_direct(const quorvex_frame_t* src, quorvex_frame_t** dst, uint32_t format, Fill&& fill) {
  // Tells a frame allocated for this call from one the caller passed in; only the former may be
  // dropped on failure.
  bool made = false;
  const int status = qva::output(dst, format, src->width, src->height, src->user_value, &made);
  if (status != QUORVEX_OK) return status;
  try {
    fill(qva::planes(*dst)[0]);
  } catch (const std::exception&) {
    qva::drop_made(dst, made);
    return QUORVEX_E_FAIL;
  }
  (*dst)->timestamp = src->timestamp;
  return QUORVEX_OK;
}

bool takes_intermediate(uint32_t from, uint32_t to) {
  // 16-bit grey counts only as a source, ARGB on either side.
  return is_grey16(from) || from == QUORVEX_PIX_FMT_ARGB || to == QUORVEX_PIX_FMT_ARGB;
}

int convert_through(const quorvex_frame_t* src, quorvex_frame_t** dst, uint32_t format) {
  const uint32_t from = src->pixel_format;
  if (!qva::is_known(format)) return QUORVEX_E_UNSUPPORTED;
  // The first step: to grey, to BGRA, or (for a target of ARGB) to BGRA from anything.
  const uint32_t step = is_grey16(from) ? QUORVEX_PIX_FMT_GRAY : QUORVEX_PIX_FMT_BGRA;
  // One step is enough for 16-bit grey to GRAY and for ARGB to BGRA, so no intermediate frame is
  // made.
  if (step == format && from != QUORVEX_PIX_FMT_BGRA) {
    if (is_grey16(from)) return write_direct(src, dst, format, [&](cv::Mat out) { high_bytes(src, out); });
    return write_direct(src, dst, format, [&](cv::Mat out) { reverse_bytes(qva::planes(src)[0], out); });
  }
  if (format == QUORVEX_PIX_FMT_ARGB && from == QUORVEX_PIX_FMT_BGRA)
    return write_direct(src, dst, format, [&](cv::Mat out) { reverse_bytes(qva::planes(src)[0], out); });
  quorvex_frame_t* middle = nullptr;
  int status;
  if (is_grey16(from) || from == QUORVEX_PIX_FMT_ARGB) {
    // GRAY16LE to RGB24, for example, puts the high bytes into a GRAY frame here, and the call
    // below turns that into RGB24.
    middle = scratch(step, src);
    if (!middle) return QUORVEX_E_FAIL;
    try {
      if (is_grey16(from))
        high_bytes(src, qva::planes(middle)[0]);
      else
        reverse_bytes(qva::planes(src)[0], qva::planes(middle)[0]);
    } catch (const std::exception&) {
      quorvex_frame_free(&middle);
      return QUORVEX_E_FAIL;
    }
    // This re-entry ends: the middle frame is GRAY or BGRA. At most GRAY to ARGB comes back to
    // this function, goes through BGRA and finishes in the byte reversal above.
    status = quorvex_frame_cvt_color(middle, dst, format);
  } else {
    // To ARGB from a format the direct paths know: through BGRA.
    status = quorvex_frame_cvt_color(src, &middle, QUORVEX_PIX_FMT_BGRA);
    if (status == QUORVEX_OK) status = quorvex_frame_cvt_color(middle, dst, QUORVEX_PIX_FMT_ARGB);
    if (status == QUORVEX_OK) (*dst)->timestamp = src->timestamp;
  }
  // Both branches end here, so the intermediate is released whether or not the second step
  // succeeded.
  quorvex_frame_free(&middle);
  return status;
}

}  // namespace

extern "C" int quorvex_frame_cvt_color(const quorvex_frame_t* src, quorvex_frame_t** dst, uint32_t format) {
  if (!src || !dst || !qva::usable(src)) return QUORVEX_E_INVALID_ARG;
  if (!qva::on_host(src)) return QUORVEX_E_FAIL;
  qva::single_thread();
  // With the same format and no output given, the caller gets a new reference to the source
  // instead of a copy.
  if (format == src->pixel_format && !*dst) {
    *dst = quorvex_frame_ref(src);
    return *dst ? QUORVEX_OK : QUORVEX_E_FAIL;
  }
  if (takes_intermediate(src->pixel_format, format)) return convert_through(src, dst, format);
  if (!qva::is_known(src->pixel_format) || !qva::is_known(format)) return QUORVEX_E_UNSUPPORTED;
  // The OR has its lowest bit set when either side is odd: 4 | 3 = 7. One chroma sample covers 2 x
  // 2 pixels, so odd sizes are refused, even where only luma would be used.
  if ((qva::is_yuv(src->pixel_format) || qva::is_yuv(format)) && ((src->width | src->height) & 1))
    return QUORVEX_E_INVALID_ARG;
  if (qva::is_yuv(src->pixel_format) && format == QUORVEX_PIX_FMT_GRAY && !*dst) {
    // The luma plane is the grey picture: a view, no copy.
    quorvex_frame_t* view = quorvex_frame_ref(src);
    if (!view) return QUORVEX_E_FAIL;
    // These edits belong to the new reference alone; src must keep its format and chroma planes,
    // so quorvex_frame_ref has to return a separate frame structure.
    view->pixel_format = QUORVEX_PIX_FMT_GRAY;
    view->plane_num = 1;
    for (int p = 1; p < 4; ++p) {
      view->planes[p] = nullptr;
      view->strides[p] = 0;
    }
    *dst = view;
    return QUORVEX_OK;
  }
  bool made = false;
  int status = qva::output(dst, format, src->width, src->height, src->user_value, &made);
  if (status != QUORVEX_OK) return status;
  try {
    // Equal formats must not go to convert, whose packed table would report them as unsupported;
    // the planes are copied one by one instead.
    status = format == src->pixel_format ? QUORVEX_OK : convert(src, *dst);
    if (format == src->pixel_format) {
      std::vector<cv::Mat> in = qva::planes(src), out = qva::planes(*dst);
      for (size_t i = 0; i < in.size(); ++i) in[i].copyTo(out[i]);
    }
  } catch (const std::exception&) {
    status = QUORVEX_E_FAIL;
  }
  // An output supplied by the caller stays in place after a failure, possibly partly written.
  if (status != QUORVEX_OK) {
    qva::drop_made(dst, made);
    return status;
  }
  (*dst)->timestamp = src->timestamp;
  return QUORVEX_OK;
}
