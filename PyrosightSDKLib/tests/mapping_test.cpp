// Infrared-to-visible mapping and the underarm estimate against worked vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "mapping/coord_mapping.h"
#include "mapping/underarm.h"

using namespace brx;

namespace {

std::vector<uint8_t> block(int32_t offX, int32_t offY, float scale, float rotation, float pd, float px, float py) {
  std::vector<uint8_t> b(kRegistrationBlockSize, 0xEE);  // unused bytes are not read
  std::memcpy(&b[0], &offX, 4);
  std::memcpy(&b[4], &offY, 4);
  std::memcpy(&b[8], &scale, 4);
  std::memcpy(&b[20], &rotation, 4);
  std::memcpy(&b[28], &pd, 4);
  std::memcpy(&b[32], &px, 4);
  std::memcpy(&b[36], &py, 4);
  return b;
}

const PictureSizes kSizes{384, 288, 1280, 720};

}  // namespace

TEST(CoordMapping, ParsesTheBlock) {
  auto b = block(-3, 7, 0.5f, 0.01f, 5.0f, 10.0f, -4.0f);
  Registration r = parseRegistration(b.data());
  EXPECT_EQ(r.offsetX, -3);
  EXPECT_EQ(r.offsetY, 7);
  EXPECT_FLOAT_EQ(r.scale, 0.5f);
  EXPECT_FLOAT_EQ(r.rotation, 0.01f);
  EXPECT_FLOAT_EQ(r.parallaxDistance, 5.0f);
  EXPECT_FLOAT_EQ(r.parallaxX, 10.0f);
  EXPECT_FLOAT_EQ(r.parallaxY, -4.0f);
}

TEST(CoordMapping, UsableScaleAndVisiblePicture) {
  Registration r;
  for (float s : {0.009f, 10.5f, 0.0f, -1.0f}) {
    r.scale = s;
    EXPECT_FALSE(registrationUsable(r, 1280, 720)) << s;
  }
  for (float s : {0.01f, 1.0f, 10.0f}) {
    r.scale = s;
    EXPECT_TRUE(registrationUsable(r, 1280, 720)) << s;
  }
  EXPECT_FALSE(registrationUsable(r, 0, 720));
  EXPECT_FALSE(registrationUsable(r, 1280, 0));
}

TEST(CoordMapping, CentreMapsToTheOffsetCentre) {
  Registration r = parseRegistration(block(10, -6, 0.5f, 0, 0, 0, 0).data());
  int32_t x = 0, y = 0;
  irToVisible(r, kSizes, 192, 144, 0, &x, &y);
  EXPECT_EQ(x, 640 - 10);
  EXPECT_EQ(y, 360 + 6);
  visibleToIr(r, kSizes, 630, 366, 0, &x, &y);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 144);
}

struct MapCase {
  const char* what;
  int32_t offX, offY;
  float scale, rotation, pd, px, py;
  int32_t irX, irY;
  float distance;
  int32_t visX, visY;
};

class IrToVisible : public ::testing::TestWithParam<MapCase> {};

TEST_P(IrToVisible, Vector) {
  const MapCase& c = GetParam();
  Registration r = parseRegistration(block(c.offX, c.offY, c.scale, c.rotation, c.pd, c.px, c.py).data());
  int32_t x = 0, y = 0;
  irToVisible(r, kSizes, c.irX, c.irY, c.distance, &x, &y);
  EXPECT_EQ(x, c.visX);
  EXPECT_EQ(y, c.visY);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, IrToVisible,
    ::testing::Values(
        // X = 100 thermal pixels right of centre = 200 visible pixels.
        MapCase{"scale", 10, -6, 0.5f, 0, 0, 0, 0, 292, 144, 0, 830, 366},
        // Negative results truncate toward zero: -443.501 gives -443.
        MapCase{"negative", 700, 0, 0.5f, 0, 0, 0, 0, 0, 144, 0, -443, 360},
        // Rotation couples the axes: Y = -0.01 * 200.
        MapCase{"rotation", 10, -6, 0.5f, 0.01f, 0, 0, 0, 292, 144, 0, 830, 364},
        // Parallax at 2 m of a 5 m registration: k = -0.3, X -= 3, Y += 1.2 (thermal).
        MapCase{"parallax", 10, -6, 0.5f, 0, 5.0f, 10.0f, -4.0f, 192, 144, 2.0f, 624, 368},
        // Distances below 0.1 m count as 0.1 m: k = -9.8.
        MapCase{"near", 0, 0, 1.0f, 0, 5.0f, 1.0f, 0, 192, 144, 0.05f, 630, 360},
        // A registration distance of 0.1 m or less switches the correction off.
        MapCase{"no parallax", 0, 0, 1.0f, 0, 0.1f, 10.0f, 10.0f, 192, 144, 2.0f, 640, 360}),
    [](const ::testing::TestParamInfo<MapCase>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(CoordMapping, VisibleToIrInvertsWithParallaxAndRotation) {
  Registration r = parseRegistration(block(10, -6, 0.5f, 0, 5.0f, 10.0f, -4.0f).data());
  int32_t x = 0, y = 0;
  // T = 624 - 640 + 10 = -6, U = 368 - 360 - 6 = 2: X = -3 + 3 = 0, Y = 1 - 1.2 = -0.2.
  visibleToIr(r, kSizes, 624, 368, 2.0f, &x, &y);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 144);  // 143.8 + 0.499 truncates to 144
  r.rotation = 0.01f;
  r.parallaxDistance = 0;
  // T = 200, U = 0: X = 200 * 0.5 = 100, Y = 0.01 * 200 * 0.5 = 1.
  visibleToIr(r, kSizes, 830, 366, 0, &x, &y);
  EXPECT_EQ(x, 292);
  EXPECT_EQ(y, 145);
}

TEST(UnderArm, ModelOffsets) {
  EXPECT_EQ(modelAmbientOffset(621, 384, 40000), 28000);
  for (uint32_t m : {620u, 321u, 210u, 150u, 143u, 170u, 120u}) EXPECT_EQ(modelAmbientOffset(m, 384, 40000), 30000);
  for (uint32_t m : {340u, 320u, 211u, 140u, 130u, 160u, 100u}) EXPECT_EQ(modelAmbientOffset(m, 640, 40000), 32000);
  EXPECT_EQ(modelAmbientOffset(330, 640, 40000), 34000);
  // Other models go by the picture width; the number is compared as a whole text.
  EXPECT_EQ(modelAmbientOffset(6210, 640, 40000), 30000);
  EXPECT_EQ(modelAmbientOffset(62, 639, 40000), 32000);
}

TEST(UnderArm, AmbientReference) {
  // O = 34000 >= B: B becomes min(O, L).
  EXPECT_EQ(ambientReference({330, 640, 40000, 30000, 20000}), 30000);
  EXPECT_EQ(ambientReference({330, 640, 40000, 36000, 20000}), 34000);
  // O below B: B stays, limited to 15000..40000.
  EXPECT_EQ(ambientReference({330, 640, 20000, 30000, 36000}), 36000);
  EXPECT_EQ(ambientReference({330, 640, 20000, 30000, 45000}), 40000);
  // What a bad channel without a reference measures: everything 1, the reference 15000.
  EXPECT_EQ(ambientReference({0, 0, 1, 1, 1}), 15000);
}

struct EstimateCase {
  int32_t forehead, reference, expected;
};
// Names each case after its inputs, so every one is its own ctest entry.
void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.forehead << "_from_" << c.reference; }

class UnderArmEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(UnderArmEstimate, Vector) {
  EXPECT_EQ(estimateUnderArm(GetParam().forehead, GetParam().reference), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Vectors, UnderArmEstimate,
                         ::testing::Values(EstimateCase{36000, 25000, 37364},  // linear top piece
                                           EstimateCase{30000, 28000, 29500},  // close to the reference: f
                                           EstimateCase{33000, 20000, 36292},  // cubic, pulled halfway up
                                           EstimateCase{35000, 25000, 36713},
                                           EstimateCase{34000, 22000, 36427},
                                           EstimateCase{29000, 20000, 35877},  // integer piece
                                           EstimateCase{25000, 15000, 24500},  // below the band
                                           EstimateCase{43000, 15000, 42500},  // above the band
                                           EstimateCase{38000, 30000, 38340}));  // warm ambient: * 0.09
