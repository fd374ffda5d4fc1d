// Car plates over the analysis kit's plate annotators: the plate detector finds the box of bright bytes in
// the first plane of each vehicle's cut, the corner model returns that box's corners and the recogniser reads
// back the size of the rectified plate. What picture reaches the models is watched in the scripted suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_support.h"
#include "quorvex_plugin.h"

namespace {

using namespace analysis_support;

const char* const kModelKeys[] = {"tovar", "tessor", "textdetection", "textrecognition"};

std::string full_config() {
  return kit_config(R"("tovar": "m", "tessor": "m", "textdetection": "m", "textrecognition": "m")");
}

struct Handle {
  vistra_carplate_t* h = nullptr;
  Handle() { EXPECT_EQ(vistra_carplate_create(full_config().c_str(), &h), 0); }
  ~Handle() { vistra_carplate_destroy(h); }
};

struct Results {
  vistra_plate_result_t* r = nullptr;
  int32_t n = -1;
  ~Results() { vistra_carplate_release_result(r, n); }
};

// A 200 x 120 scene: vehicle (20, 10)-(119, 89) holds a bright 50 x 15 plate at (40, 40); vehicle
// (130, 10)-(189, 69) holds none.
Image scene() { return grey(200, 120, 30, 40, 40, 50, 15); }
const int32_t kWithPlate[4] = {20, 10, 119, 89};
const int32_t kWithout[4] = {130, 10, 189, 69};

std::vector<float> corners(const vistra_plate_t& p) { return std::vector<float>(p.key_points, p.key_points + 8); }

TEST(VistraCarplate, CreationNeedsAllFourModels) {
  for (const char* missing : kModelKeys) {
    std::string members;
    for (const char* key : kModelKeys)
      if (strcmp(key, missing) != 0) members += std::string(members.empty() ? "" : ", ") + "\"" + key + "\": \"m\"";
    vistra_carplate_t* h = nullptr;
    EXPECT_EQ(vistra_carplate_create(kit_config(members).c_str(), &h), -1) << missing;
    EXPECT_EQ(h, nullptr) << missing;
  }
  vistra_carplate_t* h = nullptr;
  const std::string unknown = full_config().insert(1, "\"colour\": \"red\", ");
  EXPECT_EQ(vistra_carplate_create(unknown.c_str(), &h), -1);
  EXPECT_EQ(vistra_carplate_create("not json", &h), -1);
  EXPECT_EQ(vistra_carplate_create(nullptr, &h), -1);
  EXPECT_EQ(vistra_carplate_create(full_config().c_str(), nullptr), -1);
  const std::string backend = full_config().insert(1, "\"backend\": \"no_such_backend\", ");
  EXPECT_EQ(vistra_carplate_create(backend.c_str(), &h), -4);
  // Plug-in files that are not there: the pipeline's own code, and no handle.
  const std::string absent = R"({"plugin_path": "/nonexistent/", "tovar": "m", "tessor": "m", "textdetection": "m",
                                 "textrecognition": "m"})";
  // (Once loaded, a plug-in is found by its name.)
  if (!quorvex_plugin_exist("tovar")) {
    h = reinterpret_cast<vistra_carplate_t*>(1);
    const int rc = vistra_carplate_create(absent.c_str(), &h);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, -1);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(vistra_carplate_destroy(nullptr), -1);
}

TEST(VistraCarplate, OneEntryPerRectangleInInputOrder) {
  Handle handle;
  Image grey_scene = scene();
  Image image = converted(grey_scene.get(), VISTRA_PIXEL_BGR);
  const int32_t rects[3][4] = {{kWithout[0], kWithout[1], kWithout[2], kWithout[3]},
                               {kWithPlate[0], kWithPlate[1], kWithPlate[2], kWithPlate[3]},
                               {kWithout[0], kWithout[1], kWithout[2], kWithout[3]}};
  Results out;
  ASSERT_EQ(vistra_carplate_detect(handle.h, image.get(), rects, 3, &out.r, &out.n), 0);
  ASSERT_EQ(out.n, 3);
  for (int i : {0, 2}) {
    EXPECT_EQ(out.r[i].plates, nullptr) << i;
    EXPECT_EQ(out.r[i].count, 0) << i;
  }
  ASSERT_EQ(out.r[1].count, 1);
  const vistra_plate_t& p = out.r[1].plates[0];
  // The detector scans the first 100 bytes of each row of the vehicle's packed cut: the plate's pixels 20 to 69
  // are its bytes 60 to 209, so the box is bytes 60 to 99 of rows 30 to 44. The corners come back as the corner
  // model gave them; the text is the size of the rectified plate, 1.1 x (40 + 40) by 1.1 x (15 + 15), even.
  EXPECT_STREQ(p.text, "88x34");
  EXPECT_FLOAT_EQ(p.score, 0.9f);
  EXPECT_EQ(corners(p), (std::vector<float>{60, 30, 100, 30, 100, 45, 60, 45}));
}

// Semi-planar pictures reach the models as they are and their plates are rectified like packed ones: here the
// detector sees the luma plane, so the box is the plate's own pixels 20 to 69.
TEST(VistraCarplate, SemiPlanarPicturesGiveTheirPlates) {
  Handle handle;
  Image grey_scene = scene();
  const int32_t rects[1][4] = {{kWithPlate[0], kWithPlate[1], kWithPlate[2], kWithPlate[3]}};
  for (int32_t type : {VISTRA_PIXEL_NV12, VISTRA_PIXEL_NV21}) {
    Image image = yuv(grey_scene.get(), type);
    Results out;
    ASSERT_EQ(vistra_carplate_detect(handle.h, image.get(), rects, 1, &out.r, &out.n), 0) << type;
    ASSERT_EQ(out.n, 1) << type;
    ASSERT_EQ(out.r[0].count, 1) << type;
    EXPECT_EQ(corners(out.r[0].plates[0]), (std::vector<float>{20, 30, 70, 30, 70, 45, 20, 45})) << type;
    EXPECT_STREQ(out.r[0].plates[0].text, "110x34") << type;
  }
}

TEST(VistraCarplate, RefusedArguments) {
  Handle handle;
  Image image = scene();
  Image tiny = grey(7, 40);
  const int32_t rects[1][4] = {{kWithPlate[0], kWithPlate[1], kWithPlate[2], kWithPlate[3]}};
  struct Case {
    const char* what;
    vistra_carplate_t* h;
    const vistra_image_t* image;
    const int32_t (*rects)[4];
    int32_t count;
    bool out, out_count;
    int rc;
  } cases[] = {
      {"null handle", nullptr, image.get(), rects, 1, true, true, -2},
      {"null image", handle.h, nullptr, rects, 1, true, true, -1},
      {"image below 8 wide", handle.h, tiny.get(), rects, 1, true, true, -1},
      {"null rectangles", handle.h, image.get(), nullptr, 1, true, true, -1},
      {"no rectangle", handle.h, image.get(), rects, 0, true, true, -1},
      {"null result", handle.h, image.get(), rects, 1, false, true, -1},
      {"null count", handle.h, image.get(), rects, 1, true, false, -1},
  };
  for (const Case& c : cases) {
    vistra_plate_result_t* r = nullptr;
    int32_t n = 0;
    EXPECT_EQ(vistra_carplate_detect(c.h, c.image, c.rects, c.count, c.out ? &r : nullptr, c.out_count ? &n : nullptr),
              c.rc)
        << c.what;
    EXPECT_EQ(r, nullptr) << c.what;
  }
  // Releasing nothing is harmless.
  EXPECT_EQ(vistra_carplate_release_result(nullptr, 3), 0);
}

}  // namespace
