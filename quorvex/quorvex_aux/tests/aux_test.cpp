// The image operations against OpenCV's own cvtColor and resize, bit for bit, for every pixel format the
// system uses, with destinations that are region views of larger frames.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "quorvex.h"
#include "quorvex_aux.h"

namespace {

// Frames need the framework's host device.
class Framework : public ::testing::Environment {
 public:
  // A fatal failure here keeps googletest from running the tests, which could not allocate their
  // frames.
  void SetUp() override { ASSERT_EQ(quorvex_init("aux-test"), 0); }
  void TearDown() override { quorvex_deinit(); }
};
// Registration happens while statics are initialised, before the tests are run. The variable
// exists just to make that call; googletest owns the environment and deletes it, so nothing here
// may.
const auto* const g_framework = ::testing::AddGlobalTestEnvironment(new Framework);

// ARGB and the 16-bit greys are left out because the helpers below do not know their pixel size;
// they have tests of their own at the end.
const uint32_t kFormats[] = {QUORVEX_PIX_FMT_GRAY,  QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_RGB24, QUORVEX_PIX_FMT_BGRA,
                             QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_NV21,  QUORVEX_PIX_FMT_YU12};

bool yuv(uint32_t f) { return f == QUORVEX_PIX_FMT_NV12 || f == QUORVEX_PIX_FMT_NV21 || f == QUORVEX_PIX_FMT_YU12; }
// Anything that is neither grey nor BGRA counts as three channels, ARGB included, so frames of
// other formats must not go through the helpers that rely on this.
int channels(uint32_t f) {
  return f == QUORVEX_PIX_FMT_GRAY ? 1 : f == QUORVEX_PIX_FMT_BGRA ? 4 : 3;
}
// Reads the four bytes of the format value as characters, for trace messages.
std::string name(uint32_t f) { return std::string(reinterpret_cast<const char*>(&f), 4); }

// A frame with padded rows filled with noise.
quorvex_frame_t* noise_frame(uint32_t f, int w, int h, unsigned seed) {
  // Each plane gets a different amount of padding, so using one plane's stride for another shows
  // up as wrong pixels. At width 36, BGR24 rows take 128 bytes, NV12 planes 60 and 44, and YU12
  // planes 60, 26 and 30.
  const int32_t strides[4] = {yuv(f) ? w + 24 : w * channels(f) + 20, yuv(f) ? (f == QUORVEX_PIX_FMT_YU12 ? w / 2 + 8 : w + 8) : 0,
                              f == QUORVEX_PIX_FMT_YU12 ? w / 2 + 12 : 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, f, w, h, strides, 0);
  // The generator is seeded by the caller, so a failing case has the same pixels on the next run.
  std::mt19937 rng(seed);
  const uint64_t size = quorvex_frame_size(frame);
  uint8_t* base = frame->planes[0];
  // One run of bytes from the first plane covers the chroma too, which relies on the planes lying
  // one after another in a single block.
  for (uint64_t i = 0; i < size; ++i) base[i] = (uint8_t)rng();
  return frame;
}

// The planes of a frame as matrices (copies with packed rows).
std::vector<cv::Mat> planes_of(const quorvex_frame_t* f) {
  std::vector<cv::Mat> out;
  const int w = f->width, h = f->height;
  if (!yuv(f->pixel_format)) {
    // The clone drops the row padding and cuts the tie to the frame, so the result stays valid
    // after the frame is freed or written again.
    out.push_back(cv::Mat(h, w, CV_8UC(channels(f->pixel_format)), f->planes[0], f->strides[0]).clone());
    return out;
  }
  out.push_back(cv::Mat(h, w, CV_8UC1, f->planes[0], f->strides[0]).clone());
  if (f->pixel_format == QUORVEX_PIX_FMT_YU12) {
    out.push_back(cv::Mat(h / 2, w / 2, CV_8UC1, f->planes[1], f->strides[1]).clone());
    out.push_back(cv::Mat(h / 2, w / 2, CV_8UC1, f->planes[2], f->strides[2]).clone());
  } else {
    out.push_back(cv::Mat(h / 2, w / 2, CV_8UC2, f->planes[1], f->strides[1]).clone());
  }
  return out;
}

// The frame in the one-block layouts OpenCV's YUV conversions use.
cv::Mat block_of(const quorvex_frame_t* f) {
  std::vector<cv::Mat> p = planes_of(f);
  const int w = f->width, h = f->height;
  // For 36x22 this is 33 rows: 22 of luma, then 11 rows of 36 bytes, which hold the 396 chroma
  // bytes.
  cv::Mat block(h * 3 / 2, w, CV_8UC1);
  p[0].copyTo(block.rowRange(0, h));
  if (f->pixel_format == QUORVEX_PIX_FMT_YU12) {
    // The chroma planes are packed without regard to the block's row length: at 36x22, U is 18x11,
    // so two of its rows share one block row and V starts 198 bytes after U. The temporary header
    // matches the plane in size and type, so copyTo writes into the block instead of allocating.
    p[1].copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h)));
    p[2].copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h) + (w / 2) * (h / 2)));
  } else {
    // The pairs are viewed as single bytes to match the type of the header over the block. With a
    // different type copyTo would give the temporary header new memory and the block would keep
    // its old contents.
    p[1].reshape(1).copyTo(cv::Mat(h / 2, w, CV_8UC1, block.ptr(h)));
  }
  return block;
}

// What OpenCV itself gives for the conversion, as the planes of the target format.
std::vector<cv::Mat> oracle(const quorvex_frame_t* src, uint32_t to) {
  const uint32_t from = src->pixel_format;
  const int w = src->width, h = src->height;
  std::vector<cv::Mat> out;
  // The luma plane already is the grey picture, so no colour arithmetic is involved.
  if (yuv(from) && to == QUORVEX_PIX_FMT_GRAY) return {planes_of(src)[0]};
  if (yuv(from) && !yuv(to)) {
    // A source that is neither NV12 nor NV21 is YU12 here, whose plane order OpenCV calls I420.
    const bool nv12 = from == QUORVEX_PIX_FMT_NV12, nv21 = from == QUORVEX_PIX_FMT_NV21;
    int code;
    if (to == QUORVEX_PIX_FMT_BGRA) code = nv12 ? cv::COLOR_YUV2BGRA_NV12 : nv21 ? cv::COLOR_YUV2BGRA_NV21 : cv::COLOR_YUV2BGRA_I420;
    else if (to == QUORVEX_PIX_FMT_RGB24) code = nv12 ? cv::COLOR_YUV2RGB_NV12 : nv21 ? cv::COLOR_YUV2RGB_NV21 : cv::COLOR_YUV2RGB_I420;
    else code = nv12 ? cv::COLOR_YUV2BGR_NV12 : nv21 ? cv::COLOR_YUV2BGR_NV21 : cv::COLOR_YUV2BGR_I420;
    cv::Mat r;
    cv::cvtColor(block_of(src), r, code);
    return {r};
  }
  // The cases left either end in a planar format or go from packed to packed. For a planar target
  // the source is first brought to separate Y, U and V and then laid out at the end, so going
  // between two planar formats just rearranges chroma samples.
  cv::Mat y, u, v;
  if (yuv(from)) {
    std::vector<cv::Mat> p = planes_of(src);
    y = p[0];
    if (from == QUORVEX_PIX_FMT_YU12) {
      u = p[1], v = p[2];
    } else {
      cv::Mat s[2];
      cv::split(p[1], s);
      // NV12 stores U first in each pair, NV21 stores V first.
      u = from == QUORVEX_PIX_FMT_NV12 ? s[0] : s[1];
      v = from == QUORVEX_PIX_FMT_NV12 ? s[1] : s[0];
    }
  } else {
    cv::Mat in = planes_of(src)[0];
    if (!yuv(to)) {
      // The last choice in each line stands for the one remaining format, so the two formats must
      // differ: BGR24 to BGR24 would wrongly select the conversion to BGRA.
      int code = -1;
      const uint32_t B = QUORVEX_PIX_FMT_BGR24, R = QUORVEX_PIX_FMT_RGB24, G = QUORVEX_PIX_FMT_GRAY,
                     A = QUORVEX_PIX_FMT_BGRA;
      if (from == B) code = to == R ? cv::COLOR_BGR2RGB : to == G ? cv::COLOR_BGR2GRAY : cv::COLOR_BGR2BGRA;
      if (from == R) code = to == B ? cv::COLOR_RGB2BGR : to == G ? cv::COLOR_RGB2GRAY : cv::COLOR_RGB2BGRA;
      if (from == A) code = to == B ? cv::COLOR_BGRA2BGR : to == R ? cv::COLOR_BGRA2RGB : cv::COLOR_BGRA2GRAY;
      if (from == G) code = to == B ? cv::COLOR_GRAY2BGR : to == R ? cv::COLOR_GRAY2RGB : cv::COLOR_GRAY2BGRA;
      cv::Mat r;
      cv::cvtColor(in, r, code);
      return {r};
    }
    // Grey is widened to BGR first, so that it can take the same route to I420 as the colour
    // formats. The clone keeps the source apart from the matrix being overwritten.
    if (from == QUORVEX_PIX_FMT_GRAY) cv::cvtColor(in.clone(), in, cv::COLOR_GRAY2BGR);
    const int code = from == QUORVEX_PIX_FMT_RGB24 ? cv::COLOR_RGB2YUV_I420
                     : from == QUORVEX_PIX_FMT_BGRA ? cv::COLOR_BGRA2YUV_I420
                                                    : cv::COLOR_BGR2YUV_I420;
    cv::Mat block;
    cv::cvtColor(in, block, code);
    // The block has the same layout as the one block_of builds. The chroma headers are made from
    // raw pointers and do not keep the block alive, so they have to be cloned before it goes out
    // of scope.
    y = block.rowRange(0, h).clone();
    u = cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h)).clone();
    v = cv::Mat(h / 2, w / 2, CV_8UC1, block.ptr(h) + (w / 2) * (h / 2)).clone();
  }
  if (to == QUORVEX_PIX_FMT_YU12) return {y, u, v};
  // The same pair order as when splitting: U first for NV12, V first for NV21.
  cv::Mat pair[2] = {to == QUORVEX_PIX_FMT_NV12 ? u : v, to == QUORVEX_PIX_FMT_NV12 ? v : u};
  cv::Mat uv;
  cv::merge(pair, 2, uv);
  return {y, uv};
}

// Size and type are compared before the pixels because cv::norm throws on matrices that do not
// match. A largest absolute difference of 0 means that all samples are equal.
bool same(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size() || a[i].type() != b[i].type() || cv::norm(a[i], b[i], cv::NORM_INF) != 0) return false;
  return true;
}

// A destination that is a region view inside a larger frame filled with a marker, to see that the call
// writes through the view's strides and nothing outside it.
struct ViewDst {
  quorvex_frame_t* outer;
  quorvex_frame_t* view;
  ViewDst(uint32_t f, int w, int h) {
    const int32_t zero[4] = {0, 0, 0, 0};
    // The view starts at (4, 2) in a frame 8 columns and 4 rows larger, which leaves a border of 4
    // columns left and right and 2 rows above and below. The offsets are even, so the view also
    // starts on a whole chroma sample.
    outer = quorvex_frame_alloc(QUORVEX_MEM_HOST, f, w + 8, h + 4, zero, 0);
    quorvex_frame_reset(outer, 0x5a);
    view = quorvex_frame_roi(outer, quorvex_rect_t{4, 2, w, h});
  }
  ~ViewDst() {
    // The view goes first, since it looks into the memory of the outer frame.
    quorvex_frame_free(&view);
    quorvex_frame_free(&outer);
  }
  // The marker survives around the view in the first plane.
  bool border_intact() const {
    cv::Mat p = planes_of(outer)[0];
    cv::Mat mask(p.size(), CV_8UC1, cv::Scalar(1));
    // The mask is 1 on the border and 0 inside the view. The comparison below yields 255 where a
    // byte differs from the marker, so the bitwise AND leaves 1 for a changed border byte and 0
    // for whatever happened inside the view.
    mask(cv::Rect(4, 2, view->width, view->height)).setTo(0);
    std::vector<cv::Mat> ch;
    // countNonZero accepts a single channel, so the channels are tested one by one.
    cv::split(p, ch);
    for (auto& c : ch) {
      cv::Mat diff = (c != 0x5a) & mask;
      if (cv::countNonZero(diff)) return false;
    }
    return true;
  }
};

// Each ordered pair of different formats is converted twice, once into a frame the call allocates
// and once into a view. At 36x22 the chroma planes are 18x11, so an odd number of chroma rows is
// covered as well.
TEST(AuxColor, EveryConversionMatchesOpenCv) {
  for (uint32_t from : kFormats) {
    quorvex_frame_t* src = noise_frame(from, 36, 22, from);
    for (uint32_t to : kFormats) {
      // Equal formats have no entry in the oracle; the next test looks at that case.
      if (to == from) continue;
      SCOPED_TRACE(name(from) + " to " + name(to));
      quorvex_frame_t* made = nullptr;
      ASSERT_EQ(quorvex_frame_cvt_color(src, &made, to), 0);
      EXPECT_EQ(made->pixel_format, to);
      EXPECT_TRUE(same(planes_of(made), oracle(src, to)));
      quorvex_frame_free(&made);

      ViewDst dst(to, 36, 22);
      ASSERT_EQ(quorvex_frame_cvt_color(src, &dst.view, to), 0);
      EXPECT_TRUE(same(planes_of(dst.view), oracle(src, to)));
      EXPECT_TRUE(dst.border_intact());
    }
    quorvex_frame_free(&src);
  }
}

// Where the wanted pixels already exist in the source, the conversion returns a new frame object
// over the same memory. Writing to such a result would therefore change the source.
TEST(AuxColor, SameFormatAndLumaGiveReferences) {
  quorvex_frame_t* nv12 = noise_frame(QUORVEX_PIX_FMT_NV12, 16, 8, 3);
  quorvex_frame_t* out = nullptr;
  ASSERT_EQ(quorvex_frame_cvt_color(nv12, &out, QUORVEX_PIX_FMT_NV12), 0);
  EXPECT_NE(out, nv12);
  EXPECT_EQ(out->planes[0], nv12->planes[0]);
  // Freeing has to leave the pointer null, or the next call would take it as a given destination.
  quorvex_frame_free(&out);
  ASSERT_EQ(quorvex_frame_cvt_color(nv12, &out, QUORVEX_PIX_FMT_GRAY), 0);
  EXPECT_EQ(out->pixel_format, QUORVEX_PIX_FMT_GRAY);
  EXPECT_EQ(out->planes[0], nv12->planes[0]);
  EXPECT_EQ(out->plane_num, 1u);
  quorvex_frame_free(&out);
  // A given output of the wrong size or format does not fit.
  const int32_t zero[4] = {0, 0, 0, 0};
  quorvex_frame_t* small = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_BGR24, 8, 8, zero, 0);
  // The format fits here and the size does not: 8x8 against a source of 16x8.
  EXPECT_EQ(quorvex_frame_cvt_color(nv12, &small, QUORVEX_PIX_FMT_BGR24), -1);
  EXPECT_EQ(quorvex_frame_cvt_color(nv12, &small, QUORVEX_PIX_FMT_RGB24), -1);
  EXPECT_EQ(quorvex_frame_cvt_color(nv12, &out, QUORVEX_PIX_FMT_GRAY16LE), -1000);
  EXPECT_EQ(quorvex_frame_cvt_color(nullptr, &out, QUORVEX_PIX_FMT_GRAY), -1);
  // Neither failed call may leave a frame behind in a null destination.
  EXPECT_EQ(out, nullptr);
  quorvex_frame_free(&small);
  quorvex_frame_free(&nv12);
}

TEST(AuxResize, EveryFormatMatchesOpenCvBilinear) {
  for (uint32_t f : kFormats) {
    SCOPED_TRACE(name(f));
    quorvex_frame_t* src = noise_frame(f, 40, 30, f + 1);
    // One size shrinks the 40x30 source and the other enlarges it. The second has a chroma height
    // of 23, so an odd plane size is scaled too.
    for (quorvex_frame_size_t size : {quorvex_frame_size_t{22, 16}, quorvex_frame_size_t{64, 46}}) {
      std::vector<cv::Mat> expected;
      for (const cv::Mat& p : planes_of(src)) {
        cv::Mat r;
        // The list is empty just for the first plane, so luma gets the full size and later planes
        // half of it: 22x16 luma goes with 11x8 chroma.
        const int s = (yuv(f) && !expected.empty()) ? 2 : 1;
        cv::resize(p, r, cv::Size(size.width / s, size.height / s), 0, 0, cv::INTER_LINEAR);
        expected.push_back(r);
      }
      quorvex_frame_t* made = nullptr;
      ASSERT_EQ(quorvex_frame_resize(src, &made, size), 0);
      EXPECT_TRUE(same(planes_of(made), expected));
      quorvex_frame_free(&made);
      ViewDst dst(f, size.width, size.height);
      ASSERT_EQ(quorvex_frame_resize(src, &dst.view, size), 0);
      EXPECT_TRUE(same(planes_of(dst.view), expected));
      EXPECT_TRUE(dst.border_intact());
    }
    quorvex_frame_free(&src);
  }
}

TEST(AuxCrop, OutsidePartIsBlackAndInsideIsCopied) {
  for (uint32_t f : kFormats) {
    SCOPED_TRACE(name(f));
    quorvex_frame_t* src = noise_frame(f, 20, 12, 9);
    quorvex_frame_t* out = nullptr;
    // The area hangs over the left and the bottom edge of the 20x12 source: its first 4 columns
    // and its last 4 rows lie outside, which leaves 8x6 pixels to copy.
    ASSERT_EQ(quorvex_frame_crop(src, &out, quorvex_rect_t{-4, 6, 12, 10}), 0);
    ASSERT_EQ(out->width, 12);
    std::vector<cv::Mat> in = planes_of(src), got = planes_of(out);
    for (size_t i = 0; i < in.size(); ++i) {
      // Used as a shift, this halves positions and sizes for chroma planes. The copied part at (4,
      // 0) of 8x6 luma pixels becomes (2, 0) of 4x3 chroma samples.
      const int s = (yuv(f) && i > 0) ? 1 : 0;
      const int black = (yuv(f) && i > 0) ? 128 : 0;
      cv::Mat inside = got[i](cv::Rect(4 >> s, 0, 8 >> s, 6 >> s));
      EXPECT_EQ(cv::norm(inside, in[i](cv::Rect(0, 6 >> s, 8 >> s, 6 >> s)), cv::NORM_INF), 0);
      cv::Mat left = got[i](cv::Rect(0, 0, 4 >> s, 10 >> s)), below = got[i](cv::Rect(0, 6 >> s, 12 >> s, 4 >> s));
      // Subtraction on 8-bit matrices saturates at 0, so each direction sees deviations to one
      // side only. A chroma value of 120 gives 0 for 120 - 128 and 8 for 128 - 120; the sum of
      // both norms is 0 just when all samples equal the fill value.
      EXPECT_EQ(cv::norm(left - cv::Scalar::all(black), cv::NORM_INF) + cv::norm(cv::Scalar::all(black) - left, cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(below - cv::Scalar::all(black), cv::NORM_INF) + cv::norm(cv::Scalar::all(black) - below, cv::NORM_INF), 0);
    }
    quorvex_frame_free(&out);
    // An area with no pixel in common with the source is refused before a destination is
    // allocated.
    EXPECT_EQ(quorvex_frame_crop(src, &out, quorvex_rect_t{40, 40, 4, 4}), -1);
    EXPECT_EQ(out, nullptr);
    quorvex_frame_free(&src);
  }
}

// Any position and size, odd ones included, in every format. Packed formats copy the area exactly; the 4:2:0
// formats, whose frames have even sizes, copy the luma from the area's own corner with the width and height
// rounded down to even, and each chroma sample of the crop is the source sample under its even luma pixel
// (half position rounded down, so an odd left edge or top row takes the chroma of the pair it starts in).
TEST(AuxCrop, OddPositionsAndSizesInEveryFormat) {
  // The list mixes odd corners, odd sizes, the whole frame and an area reaching past the left and
  // bottom edges. For 4:2:0 formats {3, 1, 7, 5} comes out as 6x4 and {5, 5, 2, 3} as 2x2.
  const quorvex_rect_t areas[] = {{3, 1, 7, 5}, {1, 2, 8, 6}, {2, 3, 9, 4}, {5, 5, 2, 3}, {0, 0, 20, 12}, {-3, 7, 9, 9}};
  for (uint32_t f : kFormats) {
    quorvex_frame_t* src = noise_frame(f, 20, 12, 4);
    ASSERT_NE(src, nullptr);
    for (const quorvex_rect_t& a : areas) {
      SCOPED_TRACE(name(f) + " at " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                   std::to_string(a.width) + "x" + std::to_string(a.height));
      quorvex_rect_t r = a;
      if (yuv(f)) {
        r.width = a.width / 2 * 2;
        r.height = a.height / 2 * 2;
      }
      quorvex_frame_t* out = nullptr;
      ASSERT_EQ(quorvex_frame_crop(src, &out, a), 0);
      ASSERT_EQ(out->width, r.width);
      ASSERT_EQ(out->height, r.height);
      const std::vector<cv::Mat> in = planes_of(src), got = planes_of(out);
      ASSERT_EQ(got.size(), in.size());
      // Bytes per pixel of the first plane: 1 for grey and for luma, 3 or 4 for the packed colour
      // formats.
      const size_t px = in[0].elemSize();
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          const int sx = r.x + x, sy = r.y + y;
          // Computed from the rounded size but the unrounded corner, since the crop never moves an
          // odd corner.
          const bool inside = sx >= 0 && sy >= 0 && sx < src->width && sy < src->height;
          for (size_t b = 0; b < px; ++b)
            ASSERT_EQ(got[0].ptr<uint8_t>(y)[x * px + b], inside ? in[0].ptr<uint8_t>(sy)[sx * px + b] : 0)
                << "luma " << x << "," << y;
        }
      for (size_t p = 1; p < in.size(); ++p) {
        const size_t cs = in[p].elemSize();
        for (int i = 0; i < got[p].rows; ++i)
          for (int j = 0; j < got[p].cols; ++j) {
            const int lx = r.x + 2 * j, ly = r.y + 2 * i;  // the source luma pixel under the sample
            // Coverage is decided by the luma pixel, not by the chroma position. With the corner
            // at x = -3, samples 0 and 1 fall on luma -3 and -1 and stay neutral; sample 2 falls
            // on luma 1 and takes source sample 0.
            const bool covered = lx >= 0 && ly >= 0 && lx < src->width && ly < src->height;
            // With the corner at x = 3, samples 0 and 1 sit on luma 3 and 5 and so take source
            // samples 1 and 2. A negative index can come out here, but it is not used because such
            // a sample is not covered.
            const int cx = static_cast<int>(std::floor(lx / 2.0)), cy = static_cast<int>(std::floor(ly / 2.0));
            for (size_t b = 0; b < cs; ++b)
              ASSERT_EQ(got[p].ptr<uint8_t>(i)[j * cs + b], covered ? in[p].ptr<uint8_t>(cy)[cx * cs + b] : 128)
                  << "plane " << p << " sample " << j << "," << i;
          }
      }
      quorvex_frame_free(&out);
    }
    // Rounded to nothing: a single column at an even position of a 4:2:0 frame.
    quorvex_frame_t* out = nullptr;
    // Width 1 rounds down to 0 in a 4:2:0 format, which is an invalid area; a packed format copies
    // the single column.
    EXPECT_EQ(quorvex_frame_crop(src, &out, quorvex_rect_t{4, 3, 1, 5}), yuv(f) ? -1 : 0);
    quorvex_frame_free(&out);
    quorvex_frame_free(&src);
  }
}

TEST(AuxWarp, InverseMapShiftsAndCarriesTimeStamp) {
  quorvex_frame_t* src = noise_frame(QUORVEX_PIX_FMT_BGR24, 24, 16, 5);
  src->timestamp = 1234;
  ViewDst dst(QUORVEX_PIX_FMT_BGR24, 10, 8);
  // The matrix takes output positions to source positions, so output (0, 0) reads source (3, 2).
  // Whole-pixel shifts need no interpolation, which is why an exact comparison with the source
  // region is possible.
  const float shift[9] = {1, 0, 3, 0, 1, 2, 0, 0, 1};
  ASSERT_EQ(quorvex_frame_warpperspective(src, dst.view, shift), 0);
  EXPECT_EQ(cv::norm(planes_of(dst.view)[0], planes_of(src)[0](cv::Rect(3, 2, 10, 8)), cv::NORM_INF), 0);
  EXPECT_EQ(dst.view->timestamp, 1234);
  EXPECT_TRUE(dst.border_intact());
  // Unlike crop and resize, the warp does not allocate its output, so a null destination is an
  // error.
  EXPECT_EQ(quorvex_frame_warpperspective(src, nullptr, shift), -1);
  quorvex_frame_free(&src);
}

// Semi-planar pictures warp plane by plane: an even shift moves the chroma samples by half as much, and
// samples from outside the source are black with neutral chroma.
TEST(AuxWarp, SemiPlanarChromaFollowsTheLumaTransform) {
  for (uint32_t f : {QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_NV21}) {
    SCOPED_TRACE(name(f));
    quorvex_frame_t* src = noise_frame(f, 24, 16, 9);
    ViewDst dst(f, 10, 8);
    // In chroma terms the shift of 4 and 2 becomes 2 and 1: output sample j sits at luma 2j + 0.5,
    // maps to 2j + 4.5, and returns to the chroma grid as j + 2.25 - 0.25 = j + 2. An odd shift
    // would land between samples and give interpolated values instead of a plain copy.
    const float shift[9] = {1, 0, 4, 0, 1, 2, 0, 0, 1};
    ASSERT_EQ(quorvex_frame_warpperspective(src, dst.view, shift), 0);
    const std::vector<cv::Mat> got = planes_of(dst.view), in = planes_of(src);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(cv::norm(got[0], in[0](cv::Rect(4, 2, 10, 8)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(got[1], in[1](cv::Rect(2, 1, 5, 4)), cv::NORM_INF), 0);
    EXPECT_TRUE(dst.border_intact());

    // A shift of 100 puts the whole output outside the 24x16 source. The same view is used again,
    // so the fill has to overwrite the pixels of the first warp.
    const float far[9] = {1, 0, 100, 0, 1, 100, 0, 0, 1};
    ASSERT_EQ(quorvex_frame_warpperspective(src, dst.view, far), 0);
    const std::vector<cv::Mat> outside = planes_of(dst.view);
    EXPECT_EQ(cv::countNonZero(outside[0]), 0);
    // The pairs are viewed as single bytes because countNonZero takes one channel.
    cv::Mat chroma = outside[1].reshape(1);
    EXPECT_EQ(cv::countNonZero(chroma != 128), 0);
    quorvex_frame_free(&src);
  }
}

TEST(AuxTensor, CropScaleNormaliseAndPad) {
  quorvex_frame_t* src = noise_frame(QUORVEX_PIX_FMT_BGR24, 32, 20, 11);
  quorvex_tensor_shape_t shape;
  // The tensor plane of 16x12 is larger than the 10x8 target, so there is padding both to the
  // right of the picture and below it.
  const uint64_t extents[4] = {1, 3, 12, 16};
  quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 4, extents);
  quorvex_tensor_t* tensor = quorvex_tensor_alloc("data", &shape, QUORVEX_MEM_HOST);
  const quorvex_rect_t region{4, 2, 20, 16};
  const quorvex_frame_size_t target{10, 8};
  const float pads[3] = {-1, -2, -3};
  quorvex_transform_param_t p{};
  p.tensor = tensor;
  p.color_type = QUORVEX_TRANSFORM_RGB;
  p.flags = QUORVEX_TRANSFORM_CROP_RESIZE;
  p.count = 1;
  // With a count of 1, the addresses of single objects serve as the arrays.
  p.frames = &src;
  p.regions = &region;
  p.target_sizes = &target;
  // Divisors that round: the tensor holds each pixel's own quotient.
  p.mean[0] = 10, p.mean[1] = 123.675f, p.mean[2] = 30;
  p.std[0] = 2, p.std[1] = 58.395f, p.std[2] = 7;
  p.pad_values = pads;
  ASSERT_EQ(quorvex_frame_transform_to_tensor(&p), 0);
  // The expected pixels are made in the transform's own order: crop, colour, then scale. Rounding
  // to 8 bits after scaling makes the order matter for an exact result.
  cv::Mat rgb, scaled;
  cv::cvtColor(planes_of(src)[0](cv::Rect(4, 2, 20, 16)), rgb, cv::COLOR_BGR2RGB);
  cv::resize(rgb, scaled, cv::Size(10, 8), 0, 0, cv::INTER_LINEAR);
  const float* data = static_cast<const float*>(tensor->data);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        // The same float operations in the same order as in the transform, so the values can be
        // compared for equality. At channel 1, x = 10 is already past the picture and holds -2.
        const float want = (y < 8 && x < 10) ? ((float)scaled.at<cv::Vec3b>(y, x)[c] - p.mean[c]) / p.std[c] : pads[c];
        // The contiguous layout puts channel 1, row 2, column 3 at (12 + 2) * 16 + 3 = 227.
        ASSERT_EQ(data[(c * 12 + y) * 16 + x], want) << c << " " << y << " " << x;
      }
  // A target 20 wide does not fit the tensor's 16 columns, and the transform refuses it instead of
  // clipping.
  const quorvex_frame_size_t too_big{20, 8};
  p.target_sizes = &too_big;
  EXPECT_EQ(quorvex_frame_transform_to_tensor(&p), -1);
  quorvex_tensor_free(&tensor);
  quorvex_frame_free(&src);
}

// A colour frame given to a grey tensor is made grey first; the equalisation flag equalises that grey
// region before it is scaled; without pad values the rest is 0.
TEST(AuxTensor, GreyPlaneWithEqualisation) {
  // NV12 to grey takes the luma plane as it is, so the expected picture can start from that plane
  // without a colour conversion.
  quorvex_frame_t* src = noise_frame(QUORVEX_PIX_FMT_NV12, 24, 16, 21);
  quorvex_tensor_shape_t shape;
  const uint64_t extents[4] = {1, 1, 10, 14};
  quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 4, extents);
  quorvex_tensor_t* tensor = quorvex_tensor_alloc("data", &shape, QUORVEX_MEM_HOST);
  const quorvex_rect_t region{0, 0, 24, 16};
  const quorvex_frame_size_t target{12, 8};
  quorvex_transform_param_t p{};
  p.tensor = tensor;
  p.color_type = QUORVEX_TRANSFORM_GREY;
  p.flags = QUORVEX_TRANSFORM_CROP_RESIZE | QUORVEX_TRANSFORM_EQUALIZE;
  p.count = 1;
  p.frames = &src;
  p.regions = &region;
  p.target_sizes = &target;
  // The parameters start zeroed, which leaves the mean at 0 and the pad values null; the divisor
  // must be set, or the transform would divide by 0. With mean 0 and divisor 1 the tensor holds
  // the scaled pixels themselves.
  p.std[0] = 1;
  ASSERT_EQ(quorvex_frame_transform_to_tensor(&p), 0);
  cv::Mat equalised, scaled;
  // Equalising after scaling would work from a different histogram and give other values, so the
  // order here has to match the transform's.
  cv::equalizeHist(planes_of(src)[0], equalised);
  cv::resize(equalised, scaled, cv::Size(12, 8), 0, 0, cv::INTER_LINEAR);
  const float* data = static_cast<const float*>(tensor->data);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 14; ++x)
      ASSERT_EQ(data[y * 14 + x], (y < 8 && x < 12) ? (float)scaled.at<uint8_t>(y, x) : 0.0f) << y << " " << x;
  // This selects a kind other than crop and resize, which is refused as unsupported.
  p.flags = 2;
  EXPECT_EQ(quorvex_frame_transform_to_tensor(&p), -1000);
  quorvex_tensor_free(&tensor);
  quorvex_frame_free(&src);
}

// ---- ARGB and the 16-bit greys.

// A packed frame of `bytes` bytes per pixel with padded rows of noise.
quorvex_frame_t* packed_noise(uint32_t f, int bytes, int w, int h, unsigned seed) {
  // noise_frame would count ARGB as 3 bytes per pixel and ask for 128-byte rows at width 36, less
  // than the 144 the pixels need; here the row is 156 bytes.
  const int32_t strides[4] = {w * bytes + 12, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, f, w, h, strides, 0);
  std::mt19937 rng(seed);
  for (uint64_t i = 0; i < quorvex_frame_size(frame); ++i) frame->planes[0][i] = (uint8_t)rng();
  return frame;
}

// The same pixels in another packed format (a copy with packed rows).
quorvex_frame_t* repacked(const cv::Mat& pixels, uint32_t f) {
  const int32_t zero[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, f, pixels.cols, pixels.rows, zero, 0);
  // The header matches the pixels in size and type, so the copy lands in the frame's memory. The
  // caller frees the frame.
  pixels.copyTo(cv::Mat(pixels.rows, pixels.cols, pixels.type(), frame->planes[0], frame->strides[0]));
  return frame;
}

cv::Mat reversed4(const cv::Mat& in) {
  cv::Mat out(in.size(), CV_8UC4);
  // Pairs of source and destination channel: 0 to 3, 1 to 2, 2 to 1, 3 to 0. The reversal undoes
  // itself, so the one helper serves for ARGB to BGRA and back.
  const int order[] = {0, 3, 1, 2, 2, 1, 3, 0};
  cv::mixChannels(&in, 1, &out, 1, order, 4);
  return out;
}

// ARGB is BGRA with its bytes reversed: to and from every format it gives what BGRA gives.
TEST(AuxColor, ArgbConvertsLikeBgraWithItsBytesReversed) {
  quorvex_frame_t* argb = packed_noise(QUORVEX_PIX_FMT_ARGB, 4, 36, 22, 41);
  argb->timestamp = 77;
  // A view of the frame's memory without a copy, so the ARGB frame must live until the crop and
  // resize checks below are done.
  const cv::Mat argb_pixels(22, 36, CV_8UC4, argb->planes[0], argb->strides[0]);
  quorvex_frame_t* bgra = repacked(reversed4(argb_pixels), QUORVEX_PIX_FMT_BGRA);
  for (uint32_t to : kFormats) {
    SCOPED_TRACE("argb to " + name(to));
    quorvex_frame_t* made = nullptr;
    ASSERT_EQ(quorvex_frame_cvt_color(argb, &made, to), 0);
    EXPECT_EQ(made->pixel_format, to);
    EXPECT_EQ(made->timestamp, 77);
    // BGRA is compared directly, as the oracle cannot convert a format to itself.
    EXPECT_TRUE(same(planes_of(made), to == QUORVEX_PIX_FMT_BGRA ? planes_of(bgra) : oracle(bgra, to)));
    quorvex_frame_free(&made);
  }
  for (uint32_t from : kFormats) {
    SCOPED_TRACE(name(from) + " to argb");
    quorvex_frame_t* src = noise_frame(from, 36, 22, from + 7);
    // The expected ARGB is the BGRA result with its bytes reversed; a BGRA source needs just the
    // reversal.
    const cv::Mat want = reversed4(from == QUORVEX_PIX_FMT_BGRA ? planes_of(src)[0] : oracle(src, QUORVEX_PIX_FMT_BGRA)[0]);
    quorvex_frame_t* made = nullptr;
    ASSERT_EQ(quorvex_frame_cvt_color(src, &made, QUORVEX_PIX_FMT_ARGB), 0);
    EXPECT_EQ(made->pixel_format, QUORVEX_PIX_FMT_ARGB);
    // planes_of would read ARGB as three channels, so the matrix is built by hand with four.
    EXPECT_EQ(cv::norm(cv::Mat(22, 36, CV_8UC4, made->planes[0], made->strides[0]), want, cv::NORM_INF), 0);
    quorvex_frame_free(&made);
    ViewDst dst(QUORVEX_PIX_FMT_ARGB, 36, 22);
    ASSERT_EQ(quorvex_frame_cvt_color(src, &dst.view, QUORVEX_PIX_FMT_ARGB), 0);
    EXPECT_EQ(cv::norm(cv::Mat(22, 36, CV_8UC4, dst.view->planes[0], dst.view->strides[0]), want, cv::NORM_INF), 0);
    quorvex_frame_free(&src);
  }
  // Crop and resize treat it as four interleaved bytes.
  quorvex_frame_t* out = nullptr;
  // The odd left edge is kept exactly, since a packed format has no chroma grid to round to.
  ASSERT_EQ(quorvex_frame_crop(argb, &out, quorvex_rect_t{3, 2, 10, 8}), 0);
  EXPECT_EQ(cv::norm(cv::Mat(8, 10, CV_8UC4, out->planes[0], out->strides[0]), argb_pixels(cv::Rect(3, 2, 10, 8)),
                     cv::NORM_INF), 0);
  quorvex_frame_free(&out);
  cv::Mat scaled;
  cv::resize(argb_pixels, scaled, cv::Size(20, 14), 0, 0, cv::INTER_LINEAR);
  ASSERT_EQ(quorvex_frame_resize(argb, &out, quorvex_frame_size_t{20, 14}), 0);
  EXPECT_EQ(cv::norm(cv::Mat(14, 20, CV_8UC4, out->planes[0], out->strides[0]), scaled, cv::NORM_INF), 0);
  quorvex_frame_free(&out);
  quorvex_frame_free(&bgra);
  quorvex_frame_free(&argb);
}

// A 16-bit grey becomes the grey of its high bytes (byte 1 of little-endian samples, byte 0 of big-endian
// ones), and through that grey every other format; nothing converts into the 16-bit greys.
TEST(AuxColor, SixteenBitGreyTakesTheHighByte) {
  for (uint32_t f : {QUORVEX_PIX_FMT_GRAY16LE, QUORVEX_PIX_FMT_GRAY16BE}) {
    quorvex_frame_t* src = packed_noise(f, 2, 36, 22, f);
    src->timestamp = 5;
    cv::Mat high;
    // Each 16-bit sample is viewed as two 8-bit channels, so taking the high byte becomes picking
    // a channel and involves no rounding.
    cv::extractChannel(cv::Mat(22, 36, CV_8UC2, src->planes[0], src->strides[0]), high,
                       f == QUORVEX_PIX_FMT_GRAY16LE ? 1 : 0);
    // Cross-checks the channel choice with a native 16-bit read, which assumes a little-endian
    // host. Bytes 0x12, 0x34 read as 0x3412: the little-endian format's high byte is 0x34, the
    // big-endian one's 0x12.
    const uint16_t sample = *reinterpret_cast<const uint16_t*>(src->planes[0]);
    EXPECT_EQ(high.at<uint8_t>(0, 0), f == QUORVEX_PIX_FMT_GRAY16LE ? sample >> 8 : sample & 0xff);
    // An ordinary grey frame with the high bytes stands in as the oracle's source, since the
    // oracle does not know the 16-bit formats.
    quorvex_frame_t* grey = repacked(high, QUORVEX_PIX_FMT_GRAY);
    for (uint32_t to : kFormats) {
      SCOPED_TRACE(name(f) + " to " + name(to));
      quorvex_frame_t* made = nullptr;
      ASSERT_EQ(quorvex_frame_cvt_color(src, &made, to), 0);
      EXPECT_EQ(made->timestamp, 5);
      EXPECT_TRUE(same(planes_of(made), to == QUORVEX_PIX_FMT_GRAY ? std::vector<cv::Mat>{high} : oracle(grey, to)));
      quorvex_frame_free(&made);
    }
    ViewDst dst(QUORVEX_PIX_FMT_GRAY, 36, 22);
    ASSERT_EQ(quorvex_frame_cvt_color(src, &dst.view, QUORVEX_PIX_FMT_GRAY), 0);
    EXPECT_TRUE(same(planes_of(dst.view), {high}));
    EXPECT_TRUE(dst.border_intact());
    quorvex_frame_t* out = nullptr;
    // The 16-bit greys are accepted as a source only; asking for one as a target must fail and
    // leave the destination null.
    EXPECT_EQ(quorvex_frame_cvt_color(grey, &out, f), -1000);
    EXPECT_EQ(out, nullptr);
    quorvex_frame_free(&grey);
    quorvex_frame_free(&src);
  }
}

}  // namespace
