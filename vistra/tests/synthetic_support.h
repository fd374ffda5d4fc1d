// Shared by the facade's suites: the synthetic single-network container on disk for a suite's lifetime, and a
// GREY facade image of a synthetic frame.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mkmodel.h"
#include "synthframes.h"
#include "vistra.h"

namespace vistratest {

// Writes the container under a name of this process; the path, or "" (with a test failure) when it cannot.
inline std::string write_single_container(const std::string& stem) {
  const std::string path = ::testing::TempDir() + stem + "_" + std::to_string(getpid()) + ".zip";
  std::string error;
  if (!mkmodel::write_container(mkmodel::build(mkmodel::Variant::Single), mkmodel::Format::Zip, path, &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  return path;
}

struct Grey {
  vistra_image_t* image = nullptr;
  explicit Grey(const synthframes::Frame16& frame) {
    EXPECT_EQ(vistra_image_allocate(frame.width, frame.height, frame.width, VISTRA_PIXEL_GREY, &image), 0);
    const std::vector<uint8_t> grey = synthframes::to_grey8(frame);
    memcpy(image->data, grey.data(), grey.size());
  }
  ~Grey() { vistra_image_release(image); }
  Grey(const Grey&) = delete;
  Grey& operator=(const Grey&) = delete;
};

}  // namespace vistratest
