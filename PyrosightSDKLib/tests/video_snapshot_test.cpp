// Video snapshots and the save dialog hook: the completion rules of a chosen name, the BMP of a decoded video
// picture, a cancelled or missing dialog, and an AVI start whose file name comes from the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "dialog/save_dialog.h"
#include "dialog_test_support.h"
#include "files_test_support.h"
#include "h264_source.h"

namespace {

using Bytes = std::vector<uint8_t>;

using dialogtest::DialogScript;
using dialogtest::scriptedDialog;

void noFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) {}

class VideoSnapshot : public ::testing::Test {
 protected:
  static constexpr uint32_t kChannel = 9;
  static constexpr int W = 160, H = 120;
  void SetUp() override {
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    const OutputPara para{W, H, W, H, 16, H};
    ASSERT_EQ(BRX_StartDecodeVideo(kChannel, &para, noFrame, 0), 1);
  }
  void TearDown() override {
    BRX_SetSaveDialogHook(nullptr, 0);
    BRX_StopProcessImage(kChannel);
    BRX_DelChannel(kChannel);
  }
  void decodePictures(int n) {
    camsim::H264Source source(W, H, 10);
    for (int i = 0; i < n; ++i) {
      const Bytes unit = source.next();
      ASSERT_EQ(BRX_DecodeVideoFrame(kChannel, unit.data(), int32_t(unit.size())), 1);
    }
  }
  filestest::TempDir dir;
};

TEST(SaveDialogCompletion, RulesForAChosenName) {
  using brx::completeWhenNoDot;
  using brx::completeWhenNoThreeLetterExtension;
  EXPECT_EQ(completeWhenNoThreeLetterExtension(L"shot", L"ddt"), L"shot.ddt");
  EXPECT_EQ(completeWhenNoThreeLetterExtension(L"x.raw", L"ddt"), L"x.raw");
  EXPECT_EQ(completeWhenNoThreeLetterExtension(L"x.jpeg", L"ddt"), L"x.jpeg.ddt");
  EXPECT_EQ(completeWhenNoDot(L"shot", L"bmp"), L"shot.bmp");
  EXPECT_EQ(completeWhenNoDot(L"my.shot", L"bmp"), L"my.shot");
}

TEST_F(VideoSnapshot, WritesTheDecodedPictureAsA24BitBmp) {
  decodePictures(3);
  ASSERT_EQ(BRX_SaveBMP(kChannel, 7, dir.wide("given.bmp").c_str()), 1);  // the picture number is not used
  const Bytes file = filestest::readFile(dir.file("given.bmp"));
  ASSERT_EQ(file.size(), size_t(W) * H * 3 + 54);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(filestest::get<uint32_t>(file, 2), file.size());
  EXPECT_EQ(filestest::get<uint32_t>(file, 10), 54u);
  Bytes copy(40 + size_t(W) * H * 3);
  ASSERT_EQ(BRX_GetOutputVideoData_copy(kChannel, copy.data(), int32_t(copy.size())), 1);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), file.begin() + 14));  // header and pixels as the SDK holds them
}

TEST_F(VideoSnapshot, EmptyPathAsksTheDialogWithATimeStampedName) {
  decodePictures(2);
  DialogScript script;
  script.answer = dir.wide("shot");
  BRX_SetSaveDialogHook(scriptedDialog, reinterpret_cast<uint64_t>(&script));
  ASSERT_EQ(BRX_SaveBMP(kChannel, 0, L""), 1);
  EXPECT_EQ(script.extension, L"bmp");
  EXPECT_EQ(script.filter, L"Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||");
  EXPECT_TRUE(std::regex_match(std::string(script.defaultName.begin(), script.defaultName.end()),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)")));
  EXPECT_EQ(filestest::readFile(dir.file("shot.bmp")).size(), size_t(W) * H * 3 + 54);

  // Cancelled, and without any dialog: 0 and no error code, nothing written.
  script.answer.clear();
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_SaveBMP(kChannel, 0, L""), 0);
  EXPECT_EQ(BRX_GetLastError(), 0u);
  BRX_SetSaveDialogHook(nullptr, 0);
  EXPECT_EQ(BRX_SaveBMP(kChannel, 0, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), 0u);
  EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(VideoSnapshot, AviStartTakesItsNameFromTheDialog) {
  DialogScript script;
  script.answer = dir.wide("clip");
  BRX_SetSaveDialogHook(scriptedDialog, reinterpret_cast<uint64_t>(&script));
  ASSERT_EQ(BRX_LocalStorageAviStart(kChannel, L"", 1), 1);
  EXPECT_EQ(script.extension, L"avi");
  EXPECT_EQ(script.filter, L"AVI Files(*.avi)|*.avi|All Files(*.*)|*.*||");
  EXPECT_TRUE(script.defaultName.empty());
  decodePictures(4);
  BRX_LocalStorageAviStop(kChannel);
  // The four pictures are in the file: the length in its stream header.
  const std::vector<uint8_t> clip = filestest::readFile(dir.file("clip.avi"));
  const auto strh = std::search(clip.begin(), clip.end(), "strh", "strh" + 4);
  ASSERT_NE(strh, clip.end());
  EXPECT_EQ(filestest::get<uint32_t>(clip, size_t(strh - clip.begin()) + 40), 4u);
  // A cancelled dialog fails the start as a dialog failure.
  script.answer.clear();
  EXPECT_EQ(BRX_LocalStorageAviStart(kChannel, L"", 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
}

}  // namespace
