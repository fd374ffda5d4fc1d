// Shared by the facade's quality and attribute suites: owned facade images with a pixel pattern, and folder
// model packages whose "parameters.json" also carries the settings of the test annotators.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "vistra.h"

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
