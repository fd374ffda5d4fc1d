// BITMAPINFO, colour output through the palette and BMP files.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "image/bitmap.h"

using namespace brx;
namespace fs = std::filesystem;

namespace {

// Tests the bitmap header, the conversion of 8-bit pixels through a palette, and the saving of BMP
// files. The header and conversion tests work in memory only. The file tests share this fixture,
// which gives each one an empty folder, a complete header with colour table and an 8 x 4 image, so
// they can count directory entries to detect stray files.
class BmpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir = fs::temp_directory_path() / ("brx_bmp_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    buildPalette(2, info.colors);
    setBitmapSize(info, 8, 4);
    // 8 * 4 = 32 pixels, the largest being 31 * 7 = 217, so no value wraps and all differ. A width
    // of 8 also needs no row padding.
    for (int i = 0; i < 32; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A file that cannot be opened comes back as an empty vector, so callers see it as a wrong size
  // or content.
  std::vector<uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  size_t filesIn(const fs::path& d) { return static_cast<size_t>(std::distance(fs::directory_iterator(d), {})); }
  fs::path dir;
  BitmapInfo info;
  uint8_t pixels[32];
};

TEST(Bitmap, HeaderFields) {
  BitmapInfo info;
  // With every byte preset to 0xAB, a header field that setBitmapSize failed to write could not
  // pass as zero.
  std::memset(&info, 0xAB, sizeof info);
  setBitmapSize(info, 640, 512);
  EXPECT_EQ(info.header.biSize, 40u);
  EXPECT_EQ(info.header.biWidth, 640);
  EXPECT_EQ(info.header.biHeight, 512);
  EXPECT_EQ(info.header.biPlanes, 1);
  EXPECT_EQ(info.header.biBitCount, 8);
  EXPECT_EQ(info.header.biCompression, 0u);
  EXPECT_EQ(info.header.biSizeImage, 0u);
  EXPECT_EQ(info.header.biClrUsed, 0u);
  EXPECT_EQ(info.header.biClrImportant, 0u);
}

TEST(Bitmap, Rgb24OrderAndRgb32) {
  Rgbquad pal[256];
  buildPalette(8, pal);  // jet: entry 0 is (0, 0, 127), entry 255 (131, 0, 0)
  const uint8_t px[2] = {0, 255};
  uint8_t rgb[6], bgr[6];
  toRgb24(px, 2, pal, false, rgb);
  toRgb24(px, 2, pal, true, bgr);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{0, 0, 127, 131, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{127, 0, 0, 0, 0, 131}));
  uint32_t argb[2];
  toRgb32(px, 2, pal, argb);
  // The top byte is 0xFF, full alpha, although the palette's reserved byte is 0.
  EXPECT_EQ(argb[0], 0xFF00007Fu);
  EXPECT_EQ(argb[1], 0xFF830000u);
  // White hot: three equal bytes per pixel.
  buildPalette(0, pal);
  const uint8_t grey[1] = {77};
  toRgb24(grey, 1, pal, false, rgb);
  EXPECT_EQ(rgb[0], 77);
  EXPECT_EQ(rgb[1], 77);
  EXPECT_EQ(rgb[2], 77);
}

TEST_F(BmpFileTest, WritesHeaderInfoAndPixels) {
  const fs::path p = dir / "a.bmp";
  ASSERT_TRUE(saveBmpFile(p.string(), info, pixels, sizeof pixels));
  std::vector<uint8_t> b = read(p);
  // 14 bytes of file header, 40 of info header and 256 * 4 = 1024 of colours make 1078; the 32
  // pixels follow.
  ASSERT_EQ(b.size(), 1078u + 32u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  uint32_t size, offset;
  // Copied out because the size field starts at byte 2, which is not aligned for a uint32_t.
  std::memcpy(&size, &b[2], 4);
  std::memcpy(&offset, &b[10], 4);
  EXPECT_EQ(size, 1110u);
  EXPECT_EQ(offset, 1078u);
  EXPECT_EQ(b[6] | b[7] | b[8] | b[9], 0);
  EXPECT_EQ(0, std::memcmp(&b[14], &info, 1064));
  EXPECT_EQ(0, std::memcmp(&b[1078], pixels, 32));
  EXPECT_EQ(filesIn(dir), 1u);  // no temporary left beside it
}

TEST_F(BmpFileTest, ReplacesAnExistingFile) {
  const fs::path p = dir / "a.bmp";
  // The unnamed stream closes at the end of this statement, so the old text is on disk before the
  // save.
  std::ofstream(p) << "old contents";
  ASSERT_TRUE(saveBmpFile(p.string(), info, pixels, sizeof pixels));
  EXPECT_EQ(read(p).size(), 1110u);
}

TEST_F(BmpFileTest, FailureInAMissingFolderLeavesNothing) {
  EXPECT_FALSE(saveBmpFile((dir / "missing" / "a.bmp").string(), info, pixels, sizeof pixels));
  // Zero entries also shows that the missing folder was not created.
  EXPECT_EQ(filesIn(dir), 0u);
  EXPECT_FALSE(saveBmpFile("", info, pixels, sizeof pixels));
}

TEST_F(BmpFileTest, WriteFailureKeepsTheOldFileAndNoPartialOne) {
  const fs::path p = dir / "a.bmp";
  std::ofstream(p) << "old contents";
  // A file-size limit below the bitmap makes the write fail half-way.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ ends the process by default; ignored, it lets the write return an error instead.
  auto prev = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 600 lies inside the 1110-byte file. Only the soft limit drops, so it can be raised again
  // without privileges.
  small.rlim_cur = 600;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = saveBmpFile(p.string(), info, pixels, sizeof pixels);
  // Limit and signal handler are restored before any check, so a failing expectation cannot leave
  // them in force.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, prev);
  EXPECT_FALSE(ok);
  std::vector<uint8_t> b = read(p);
  EXPECT_EQ(std::string(b.begin(), b.end()), "old contents");
  EXPECT_EQ(filesIn(dir), 1u);
}

}  // namespace
