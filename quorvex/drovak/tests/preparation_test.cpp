// Input sizes of the scale pairs and the stages' target sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "image_preparation.h"
#include "quorvex_frame.h"

using namespace drovak;

// The pair is {320, 640}. "default" enlarges 160x120 until the short side is 320 (ratio 120 / 320
// = 0.375, width 426.67 cut to 426), shrinks 1920x1080 to the long side of 640, and leaves 640x480
// alone. "fix_range" scales that same 640x480 down to a short side of 320, but 2000x400 would then
// be 1600 wide, so the long side decides. Names are case-sensitive: "Default" resizes nothing.
TEST(ComputeResize, EveryResizeType) {
  struct Case {
    const char* type;
    int32_t w, h;
    int32_t out_w, out_h;
    float inverse;
  } cases[] = {
      {"default", 160, 120, 426, 320, 0.375f},   {"default", 1920, 1080, 640, 360, 3.f},
      {"default", 640, 480, 640, 480, 1.f},      {"fix_range", 640, 480, 426, 320, 1.5f},
      {"fix_range", 2000, 400, 640, 128, 3.125f}, {"fix_width", 1280, 721, 640, 360, 2.f},
      {"none", 333, 111, 333, 111, 1.f},         {"", 333, 111, 333, 111, 1.f},
      {"Default", 160, 120, 160, 120, 1.f},
  };
  for (const auto& c : cases) {
    DetectorParameters p;
    p.scale_pairs = {{320, 640}};
    p.resize_type = c.type;
    ResizeResult r;
    ASSERT_TRUE(compute_resize(p, 0, c.w, c.h, &r)) << c.type;
    EXPECT_EQ(r.width, c.out_w) << c.type << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.out_h) << c.type << " " << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(r.inverse_ratio, c.inverse) << c.type << " " << c.w << "x" << c.h;
  }
  DetectorParameters p;
  p.scale_pairs = {{1, 1}};
  p.resize_type = "default";
  ResizeResult r;
  // The height of 1000 has to shrink to 1, so the width comes to 0.001.
  ASSERT_TRUE(compute_resize(p, 0, 1, 1000, &r));
  EXPECT_EQ(r.width, 1);  // truncates to 0, becomes 1
  EXPECT_EQ(r.height, 1);
  EXPECT_FALSE(compute_resize(p, 1, 10, 10, &r));  // no such pair
  EXPECT_FALSE(compute_resize(p, 0, 0, 10, &r));
}

TEST(TargetSizes, SingleNetworkAndFilterRules) {
  // A frame that fits the 640x640 input keeps its size; at 800 wide it no longer fits and the
  // whole input size is the target, without regard to aspect.
  const TargetSize unscaled = single_network_target(true, 384, 288, 640, 640, 1);
  EXPECT_TRUE(unscaled.unscaled);
  EXPECT_EQ(unscaled.width, 384);
  EXPECT_EQ(unscaled.height, 288);
  const TargetSize whole = single_network_target(true, 800, 288, 640, 640, 1);
  EXPECT_FALSE(whole.unscaled);
  EXPECT_EQ(whole.width, 640);
  EXPECT_EQ(whole.height, 640);
  // Here the aspect is kept and the longer side fills the input: 400 to 640 is 1.6, so 300 becomes
  // 480.
  const TargetSize kept = single_network_target(false, 400, 300, 640, 640, 0);
  EXPECT_EQ(kept.width, 640);
  EXPECT_EQ(kept.height, 480);
  const TargetSize tall = single_network_target(false, 300, 400, 640, 640, 0);
  EXPECT_EQ(tall.width, 480);
  EXPECT_EQ(tall.height, 640);
  // The longer side becomes 48 and the other follows in proportion, rounded.
  const TargetSize wide = filter_target(100, 30);
  EXPECT_EQ(wide.width, 48);
  EXPECT_EQ(wide.height, 14);  // lround(14.4)
  const TargetSize high = filter_target(30, 100);
  EXPECT_EQ(high.width, 14);
  EXPECT_EQ(high.height, 48);
}

// The mean byte of the first plane, rows advanced by its stride (padding never counts), in whole levels.
TEST(DarkFrames, MeanOfThePlaneAgainstTheThreshold) {
  uint8_t pixels[16];
  for (int y = 0; y < 2; ++y) {
    std::memset(pixels + y * 8, 255, 8);  // padding bright
    std::memset(pixels + y * 8, 10, 4);
  }
  // The visible bytes sum to 81 over 8 pixels. Counting the padding too would raise the mean to
  // about 132, and threshold 11 would no longer call the frame dark.
  pixels[0] = 11;  // mean 10.125: 10 in whole levels
  quorvex_frame_t header;
  std::memset(&header, 0, sizeof(header));
  header.pixel_format = QUORVEX_PIX_FMT_GRAY;
  header.width = 4;
  header.height = 2;
  header.strides[0] = 8;
  header.planes[0] = pixels;
  const quorvex_frame_t* frame = &header;
  struct Case {
    int32_t threshold;
    bool dark;
  };
  // Dark means strictly below the threshold: a mean of 10 is not dark at 10 but is at 11, and a
  // threshold of 0 can never be met.
  for (const Case& c : {Case{10, false}, Case{11, true}, Case{0, false}, Case{255, true}})
    EXPECT_EQ(is_dark_image(frame, c.threshold), c.dark) << c.threshold;
  EXPECT_FALSE(is_dark_image(nullptr, 255));
}
