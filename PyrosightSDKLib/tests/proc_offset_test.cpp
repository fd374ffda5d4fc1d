// Offset registration of a current frame against a reference held in memory or stored as a file.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "offset/offset_registration.h"

using namespace brx;

namespace {

constexpr uint32_t kW = 96, kH = 72;

// A textured scene: blocky pseudo-random values, so every shift changes the edge profiles.
std::vector<uint16_t> scene(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint16_t> s(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = ((x / 3) * 73856093u) ^ ((y / 3) * 19349663u) ^ seed;
      v = v * 2654435761u;
      s[size_t{y} * w + x] = static_cast<uint16_t>(8000 + (v >> 20));
    }
  return s;
}

// The scene moved by (dx, dy): current (x, y) shows the reference at (x - dx, y - dy); uncovered parts come from
// another scene.
std::vector<uint16_t> shifted(const std::vector<uint16_t>& ref, int dx, int dy) {
  std::vector<uint16_t> other = scene(kW, kH, 777), out(ref.size());
  for (int y = 0; y < static_cast<int>(kH); ++y)
    for (int x = 0; x < static_cast<int>(kW); ++x) {
      const int sx = x - dx, sy = y - dy;
      const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int>(kW) && sy < static_cast<int>(kH);
      out[size_t(y) * kW + x] = inside ? ref[size_t(sy) * kW + sx] : other[size_t(y) * kW + x];
    }
  return out;
}

}  // namespace

TEST(OffsetRegistration, IdenticalFramesGiveZero) {
  auto ref = scene(kW, kH, 1);
  OffsetResult r = registerOffset(ref.data(), ref.data(), kW, kH);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.dy, 0);
}

TEST(OffsetRegistration, FindsShiftsInBothDirections) {
  auto ref = scene(kW, kH, 1);
  for (auto [dx, dy] : {std::pair{5, 0}, std::pair{-4, 3}, std::pair{0, -6}, std::pair{12, 9}}) {
    auto cur = shifted(ref, dx, dy);
    OffsetResult r = registerOffset(ref.data(), cur.data(), kW, kH);
    EXPECT_TRUE(r.found) << dx << "," << dy;
    EXPECT_EQ(r.dx, dx);
    EXPECT_EQ(r.dy, dy);
  }
}

TEST(OffsetRegistration, UniformSceneAndTinyFramesGiveNoShift) {
  std::vector<uint16_t> flat(size_t{kW} * kH, 9000);
  OffsetResult r = registerOffset(flat.data(), flat.data(), kW, kH);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.dy, 0);
  std::vector<uint16_t> tiny(4 * 4, 1);
  tiny[5] = 900;
  EXPECT_FALSE(registerOffset(tiny.data(), tiny.data(), 4, 4).found);
}

TEST(OffsetRegistration, ShiftsBeyondAQuarterAreRejected) {
  // Profiles of 12 values: shifts -4..3 are searched, up to 3 either way accepted.
  const int64_t p[12] = {0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0};
  int64_t q[12] = {};
  q[8] = 100;  // moved by +3
  int32_t s = 99;
  EXPECT_TRUE(profileShift(p, q, 12, &s));
  EXPECT_EQ(s, 3);
  int64_t far[12] = {};
  far[1] = 100;  // moved by -4: found, but beyond a quarter
  s = 99;
  EXPECT_FALSE(profileShift(p, far, 12, &s));
  EXPECT_EQ(s, 99);
  EXPECT_FALSE(profileShift(p, q, 2, &s));  // no search range
}

TEST(OffsetRegistration, ReferenceFileChecks) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("brx_ref_" + std::to_string(::getpid()) + ".ddt")).string();
  auto write = [&](uint32_t headerSize, uint32_t w, uint32_t h, size_t pixels) {
    std::vector<uint8_t> head(884, 0);
    std::memcpy(&head[0], &headerSize, 4);
    std::memcpy(&head[8], &w, 4);
    std::memcpy(&head[12], &h, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), head.size());
    std::vector<uint16_t> px(pixels);
    for (size_t i = 0; i < pixels; ++i) px[i] = static_cast<uint16_t>(i * 3);
    out.write(reinterpret_cast<const char*>(px.data()), px.size() * 2);
  };
  std::vector<uint16_t> frame;
  write(884, 8, 6, 48);
  ASSERT_TRUE(loadReferenceFrame(path, 8, 6, frame));
  EXPECT_EQ(frame.size(), 48u);
  EXPECT_EQ(frame[47], 141);
  EXPECT_FALSE(loadReferenceFrame(path, 8, 7, frame));  // another size
  write(884, 8, 6, 47);
  EXPECT_FALSE(loadReferenceFrame(path, 8, 6, frame));  // short
  write(880, 8, 6, 48);
  EXPECT_FALSE(loadReferenceFrame(path, 8, 6, frame));  // another header size
  std::remove(path.c_str());
  EXPECT_FALSE(loadReferenceFrame(path, 8, 6, frame));  // missing
}
