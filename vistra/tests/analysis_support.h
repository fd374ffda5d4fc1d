// Images, key points, creation texts and model packages for the suites of the facade's analysis functions,
// which run over the analysis kit's annotators (tests/plugins/analysis_kit, in ANALYSIS_KIT_DIR) and the
// face-quality kit's. `analysis_support` serves the car-plate, liveness and verifier suites; `analysistest`
// the quality and attribute suites (images drawn by a pixel function, folder packages whose
// "parameters.json" also carries the test annotators' settings).
#ifndef VISTRA_TESTS_ANALYSIS_SUPPORT_H
#define VISTRA_TESTS_ANALYSIS_SUPPORT_H

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vistra.h"

namespace analysis_support {

struct ImageDeleter {
  void operator()(vistra_image_t* image) const { vistra_image_release(image); }
};
using Image = std::unique_ptr<vistra_image_t, ImageDeleter>;

// A creation text: the kit's folder as "plugin_path" followed by the given members.
inline std::string kit_config(const std::string& members) {
  return "{\"plugin_path\": \"" + std::string(ANALYSIS_KIT_DIR) + "/\", " + members + "}";
}

inline Image allocate(int32_t w, int32_t h, int32_t type) {
  vistra_image_t* made = nullptr;
  EXPECT_EQ(vistra_image_allocate(w, h, 0, type, &made), 0);
  return Image(made);
}

// A grey image of `value` with one rectangle of `bright`.
inline Image grey(int32_t w, int32_t h, uint8_t value = 30, int32_t l = 0, int32_t t = 0, int32_t rw = 0,
                  int32_t rh = 0, uint8_t bright = 220) {
  Image image = allocate(w, h, VISTRA_PIXEL_GREY);
  for (int32_t y = 0; y < h; ++y) memset(image->data + int64_t(y) * image->stride, value, size_t(w));
  for (int32_t y = t; y < t + rh; ++y) memset(image->data + int64_t(y) * image->stride + l, bright, size_t(rw));
  return image;
}

// The image converted to another pixel type by the facade.
inline Image converted(const vistra_image_t* image, int32_t type) {
  Image out = allocate(image->width, image->height, type);
  EXPECT_EQ(vistra_image_color_convert(image, out.get()), 0);
  return out;
}

// NV12 or NV21 with the grey image as its luma and neutral chroma.
inline Image yuv(const vistra_image_t* grey_image, int32_t type) {
  Image out = allocate(grey_image->width, grey_image->height, type);
  for (int32_t y = 0; y < grey_image->height; ++y)
    memcpy(out->data + int64_t(y) * out->stride, grey_image->data + int64_t(y) * grey_image->stride,
           size_t(grey_image->width));
  memset(out->data + int64_t(out->stride) * out->height, 128, size_t(out->stride) * size_t(out->height / 2));
  return out;
}

// `n` key points on a w x h grid whose top-left is (x0, y0).
inline std::vector<float> face_points(int n, float x0, float y0, float w = 20.0f, float h = 24.0f) {
  std::vector<float> p;
  for (int i = 0; i < n; ++i) {
    p.push_back(x0 + w * float(i % 5) / 4.0f);
    p.push_back(y0 + h * float(i / 5) / float((n - 1) / 5 > 0 ? (n - 1) / 5 : 1));
  }
  return p;
}

inline std::vector<float> unit(std::vector<float> v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  for (float& x : v) x = float(x / sqrt(s));
  return v;
}

inline std::vector<float> values(const vistra_feature_t* f) {
  return f && f->data ? std::vector<float>(f->data, f->data + f->dimension) : std::vector<float>();
}

inline void expect_near(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " [" << i << "]";
}

}  // namespace analysis_support

namespace analysistest {

// A facade image owned by the test; `pixel(x, y)` gives the grey value of every byte of the pixel.
struct Image {
  vistra_image_t* image = nullptr;
  Image(int32_t width, int32_t height, int32_t type, const std::function<uint8_t(int, int)>& pixel) {
    EXPECT_EQ(vistra_image_allocate(width, height, 0, type, &image), 0);
    if (!image) return;
    const int channels = type == VISTRA_PIXEL_BGR ? 3 : type == VISTRA_PIXEL_BGRA ? 4 : 1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) image->data[size_t(y) * image->stride + size_t(x) * channels + c] = pixel(x, y);
  }
  Image(int32_t width, int32_t height, int32_t type, uint8_t value)
      : Image(width, height, type, [value](int, int) { return value; }) {}
  ~Image() { vistra_image_release(image); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  operator const vistra_image_t*() const { return image; }
};

// A folder package of this process holding meta.json and the given parameters.json; its "folder://" path.
inline std::string package(const std::string& name, const std::string& parameters) {
  const std::string dir = ::testing::TempDir() + "vistra_analysis_" + std::to_string(getpid()) + "_" + name;
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "t"})";
  std::ofstream(dir + "/parameters.json") << parameters;
  return "folder://" + dir;
}

}  // namespace analysistest

#endif
