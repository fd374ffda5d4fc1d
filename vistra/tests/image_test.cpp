/*
 * Checks the image calls of the library against OpenCV, hand-computed bytes and expected return
 * codes. Most tests allocate a source with make, fill it with seeded noise, run one call and
 * compare the result through view, which wraps pixels without copying them. For conversion, crop
 * and resize the caller allocates the destination first, and its size and type say what is wanted;
 * a mismatch is refused with -1. Other calls allocate the result themselves, and an Image holder
 * then takes it over.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "image_internal.h"
#include "vistra.h"

namespace {

// Pairs vistra_image_release with images from vistra_image_allocate and with those the library
// returns through an out pointer.
struct ImageDeleter {
  void operator()(vistra_image_t* image) const { vistra_image_release(image); }
};
using Image = std::unique_ptr<vistra_image_t, ImageDeleter>;

// EXPECT is used because ASSERT needs a function returning void. After a failed allocation the
// holder is empty.
Image make(int32_t w, int32_t h, int32_t stride, int32_t type) {
  vistra_image_t* image = nullptr;
  EXPECT_EQ(vistra_image_allocate(w, h, stride, type, &image), 0);
  return Image(image);
}

// Fills an image's whole block with seeded noise.
void fill(vistra_image_t* image, uint32_t seed) {
  std::mt19937 rng(seed);
  // The library's own block size is used because stride * height would leave out the chroma rows
  // that follow the first plane in types such as NV12.
  const int64_t size = vistra::image_block_size(image->pixel_type, image->stride, image->height);
  for (int64_t i = 0; i < size; ++i) image->data[i] = uint8_t(rng());
}

// The caller names the OpenCV type and the number of rows; the image's stride is passed on so that
// row padding is skipped.
cv::Mat view(const vistra_image_t* image, int type, int rows) {
  return cv::Mat(rows, image->width * (type == CV_8UC3 ? 1 : 1), type, image->data, size_t(image->stride));
}

// The call is given no buffer size, so the caller must provide enough room. The expected text has
// to change together with the library's version.
TEST(VistraImage, VersionTextAndNullBuffer) {
  char text[256];
  EXPECT_EQ(vistra_version(text), 0);
  EXPECT_STREQ(text, "4.2.0");
  EXPECT_EQ(vistra_version(nullptr), -1);
}

TEST(VistraImage, AllocationStridesAndRefusals) {
  // A stride of 0, or one too short for a row, is replaced by the row's bytes rounded up to a
  // multiple of 64: 100 gives 128, 10 BGR pixels (30 bytes) give 64, 33 GREY16 pixels (66 bytes)
  // give 128. A sufficient stride is kept. Refused are sizes below 1, an unknown type, odd sides
  // for the types with halved chroma, and 65536 x 65536 x 4 bytes, which is 2^34 and would wrap to
  // 0 in 32 bits.
  struct Case {
    int32_t w, h, stride, type, code, expect_stride;
  } cases[] = {
      {100, 10, 0, VISTRA_PIXEL_GREY, 0, 128},   {100, 10, 100, VISTRA_PIXEL_GREY, 0, 100},
      {100, 10, 99, VISTRA_PIXEL_GREY, 0, 128},  {10, 10, 0, VISTRA_PIXEL_BGR, 0, 64},
      {20, 10, 200, VISTRA_PIXEL_BGRA, 0, 200},  {33, 8, 0, VISTRA_PIXEL_GREY16, 0, 128},
      {0, 10, 0, VISTRA_PIXEL_GREY, -1, 0},      {10, -1, 0, VISTRA_PIXEL_GREY, -1, 0},
      {10, 10, 0, 7, -1, 0},                     {11, 10, 0, VISTRA_PIXEL_NV12, -1, 0},
      {10, 11, 0, VISTRA_PIXEL_YU12, -1, 0},     {65536, 65536, 0, VISTRA_PIXEL_BGRA, -1, 0},
  };
  for (const Case& c : cases) {
    vistra_image_t* image = nullptr;
    EXPECT_EQ(vistra_image_allocate(c.w, c.h, c.stride, c.type, &image), c.code) << c.w << "x" << c.h;
    if (c.code == 0) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->stride, c.expect_stride);
      EXPECT_EQ(image->time_sec, 0);
    } else {
      EXPECT_EQ(image, nullptr);
    }
    // In the refused cases this passes null, which release must accept.
    vistra_image_release(image);
  }
  EXPECT_EQ(vistra_image_allocate(8, 8, 0, 0, nullptr), -1);
  vistra_image_release(nullptr);
}

TEST(VistraImage, UsabilityTest) {
  Image image = make(16, 16, 0, VISTRA_PIXEL_BGR);
  EXPECT_EQ(vistra::image_check(image.get()), 0);
  // A copy of the struct shares the pixels with the original, which stays the owner, so the copies
  // are changed freely and not released. Each check starts from a fresh copy to break one field at
  // a time.
  vistra_image_t copy = *image;
  copy.width = 7;
  EXPECT_EQ(vistra::image_check(&copy), -1);
  copy = *image;
  // One byte short of a row: 16 BGR pixels need 48.
  copy.stride = 16 * 3 - 1;
  EXPECT_EQ(vistra::image_check(&copy), -1);
  copy = *image;
  copy.data = nullptr;
  EXPECT_EQ(vistra::image_check(&copy), -1);
  copy = *image;
  copy.pixel_type = 9;
  EXPECT_EQ(vistra::image_check(&copy), -1);
}

TEST(VistraImage, FrameWrapperPlanesAndTime) {
  Image image = make(64, 32, 80, VISTRA_PIXEL_YU12);
  image->time_sec = 3000;
  image->time_usec = 7;
  quorvex_frame_t* frame = vistra::image_to_frame(image.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->plane_num, 3u);
  EXPECT_EQ(frame->strides[0], 80);
  EXPECT_EQ(frame->strides[1], 40);
  // The chroma planes have half the stride and half the rows: the first starts at byte 80 * 32 =
  // 2560, the second 40 * 16 = 640 bytes later. The planes point into the image, so it must
  // outlive the frame.
  EXPECT_EQ(frame->planes[1], image->data + 80 * 32);
  EXPECT_EQ(frame->planes[2], image->data + 80 * 32 + 40 * 16);
  // Seconds * 1000000 + microseconds; 3000 s is chosen so that the result no longer fits a signed
  // 32-bit integer.
  EXPECT_EQ(frame->user_value, 3000000007ull);
  EXPECT_EQ(vistra::image_frame_free(frame), 0);
  EXPECT_EQ(vistra::image_frame_free(nullptr), -1);
}

TEST(VistraImage, FrameToImageCopiesRowsIntoTheImageLayout) {
  // An NV12 frame whose planes have different strides must land in the image's own layout.
  uint8_t y[32 * 16], uv[48 * 8];
  for (size_t i = 0; i < sizeof y; ++i) y[i] = uint8_t(i);
  for (size_t i = 0; i < sizeof uv; ++i) uv[i] = uint8_t(200 - i);
  quorvex_frame_t frame{};
  frame.pixel_format = QUORVEX_PIX_FMT_NV12;
  frame.width = 16;
  frame.height = 16;
  frame.plane_num = 2;
  frame.strides[0] = 32;
  frame.strides[1] = 48;
  frame.planes[0] = y;
  frame.planes[1] = uv;
  vistra_image_t* out = nullptr;
  ASSERT_EQ(vistra::frame_to_image(&frame, &out), 0);
  Image image(out);
  EXPECT_EQ(image->pixel_type, VISTRA_PIXEL_NV12);
  EXPECT_EQ(image->stride, 32);
  // Only the 16 bytes of picture in each row are compared, not the padding. The chroma rows are
  // read at 48 bytes in the frame and at 32 in the image.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(memcmp(image->data + r * 32, y + r * 32, 16), 0);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(memcmp(image->data + 32 * 16 + r * 32, uv + r * 48, 16), 0) << r;
}

TEST(VistraImage, BgraShortcutsAreBitExact) {
  Image src = make(40, 20, 0, VISTRA_PIXEL_BGRA);
  fill(src.get(), 1);
  Image bgr = make(40, 20, 0, VISTRA_PIXEL_BGR);
  Image grey = make(40, 20, 0, VISTRA_PIXEL_GREY);
  ASSERT_EQ(vistra_image_color_convert(src.get(), bgr.get()), 0);
  ASSERT_EQ(vistra_image_color_convert(src.get(), grey.get()), 0);
  cv::Mat s = view(src.get(), CV_8UC4, 20), expect_bgr;
  cv::cvtColor(s, expect_bgr, cv::COLOR_BGRA2BGR);
  EXPECT_EQ(cv::norm(view(bgr.get(), CV_8UC3, 20), expect_bgr, cv::NORM_INF), 0);
  for (int r = 0; r < 20; ++r)
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = src->data + r * src->stride + 4 * x;
      // The fixed-point formula is written out because its weights sum to 16374 rather than 16384,
      // so the result can lie one below an exactly weighted grey: 255 * 16374 >> 14 is 254.
      ASSERT_EQ(grey->data[r * grey->stride + x], (p[0] * 1858 + p[1] * 9617 + p[2] * 4899) >> 14);
    }
  // White gives 254: the weights sum to 16374.
  memset(src->data, 255, size_t(src->stride) * 20);
  ASSERT_EQ(vistra_image_color_convert(src.get(), grey.get()), 0);
  EXPECT_EQ(grey->data[0], 254);
}

TEST(VistraImage, ConversionsMatchOpenCv) {
  struct Case {
    int32_t src_type, dst_type, cv_src, cv_dst, code;
  } cases[] = {
      {VISTRA_PIXEL_BGR, VISTRA_PIXEL_GREY, CV_8UC3, CV_8UC1, cv::COLOR_BGR2GRAY},
      {VISTRA_PIXEL_GREY, VISTRA_PIXEL_BGR, CV_8UC1, CV_8UC3, cv::COLOR_GRAY2BGR},
      {VISTRA_PIXEL_BGR, VISTRA_PIXEL_BGRA, CV_8UC3, CV_8UC4, cv::COLOR_BGR2BGRA},
  };
  for (const Case& c : cases) {
    Image src = make(36, 24, 0, c.src_type);  // stride padded to 64 bytes
    fill(src.get(), 7);
    Image dst = make(36, 24, 0, c.dst_type);
    ASSERT_EQ(vistra_image_color_convert(src.get(), dst.get()), 0);
    cv::Mat expect;
    cv::cvtColor(view(src.get(), c.cv_src, 24), expect, c.code);
    EXPECT_EQ(cv::norm(view(dst.get(), c.cv_dst, 24), expect, cv::NORM_INF), 0) << c.src_type << "->" << c.dst_type;
  }
  Image small = make(36, 24, 0, VISTRA_PIXEL_GREY);
  Image other = make(36, 26, 0, VISTRA_PIXEL_GREY);
  // The heights differ, 24 against 26; a conversion does not scale.
  EXPECT_EQ(vistra_image_color_convert(small.get(), other.get()), -1);
}

TEST(VistraImage, CropAndResizeMatchOpenCv) {
  Image src = make(64, 48, 0, VISTRA_PIXEL_BGR);
  fill(src.get(), 3);
  src->time_sec = 5;
  Image dst = make(20, 10, 0, VISTRA_PIXEL_BGR);
  // Right and bottom are exclusive: 31 - 11 = 20 and 31 - 21 = 10, exactly the destination's size.
  vistra_rect_t rect{11, 21, 31, 31};
  ASSERT_EQ(vistra_image_crop(src.get(), &rect, dst.get()), 0);
  EXPECT_EQ(dst->time_sec, 5);
  cv::Mat s = view(src.get(), CV_8UC3, 48);
  EXPECT_EQ(cv::norm(view(dst.get(), CV_8UC3, 10), s(cv::Rect(11, 21, 20, 10)), cv::NORM_INF), 0);
  // In turn: left below 0, right past 64, bottom past 48, one column wider than the destination,
  // and no width at all. The first three have the right size, so only their position can be the
  // reason.
  const vistra_rect_t refused[] = {{-1, 0, 19, 10}, {50, 0, 70, 10}, {0, 40, 20, 50}, {0, 0, 21, 10}, {5, 5, 5, 15}};
  for (const vistra_rect_t& r : refused) EXPECT_EQ(vistra_image_crop(src.get(), &r, dst.get()), -1);
  EXPECT_EQ(vistra_image_crop(src.get(), nullptr, dst.get()), -1);

  Image scaled = make(32, 20, 0, VISTRA_PIXEL_BGR);
  ASSERT_EQ(vistra_image_resize(src.get(), scaled.get()), 0);
  cv::Mat expect;
  cv::resize(s, expect, cv::Size(32, 20), 0, 0, cv::INTER_LINEAR);
  // Interpolation may round differently, so one grey level of difference is allowed, while the
  // crop above must match exactly.
  EXPECT_LE(cv::norm(view(scaled.get(), CV_8UC3, 20), expect, cv::NORM_INF), 1);
  Image grey = make(32, 20, 0, VISTRA_PIXEL_GREY);
  EXPECT_EQ(vistra_image_resize(src.get(), grey.get()), -1);
}

TEST(VistraImage, TemperaturePictureOfAMatrix) {
  std::vector<uint16_t> matrix(640 * 512);
  // The values run from 29000 to 29699 and repeat. Only the type and size of the picture are
  // checked, not its pixels.
  for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = uint16_t(29000 + i % 700);
  vistra_image_t* image = nullptr;
  ASSERT_EQ(vistra_temperature_make_image(matrix.data(), 0, 640, 512, 640, &image), 0);
  Image owned(image);
  EXPECT_EQ(image->pixel_type, VISTRA_PIXEL_GREY);
  EXPECT_EQ(image->width, 640);
  EXPECT_EQ(image->height, 512);
  vistra_image_t* none = nullptr;
  EXPECT_EQ(vistra_temperature_make_image(matrix.data(), 3, 640, 512, 640, &none), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(vistra_temperature_make_image(matrix.data(), 0, 640, 512, 640, nullptr), -1);
}

}  // namespace
