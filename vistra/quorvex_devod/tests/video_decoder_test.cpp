// The video decoder handle over the scripted demuxer and decoder: which stream is decoded, how packets
// are pulled until a frame comes, how the plug-ins' statuses come back, and the C functions' checks.
#include <unistd.h>

#include <fstream>

#include "api/devod_api_c.h"
#include "api/video_decoder.h"
#include "devod_test_support.h"

using Quorvex::Diviz::CVideoDecoder;

namespace {

// The status expected once a script has no packets left. The literal's top bit is set, so the cast
// gives a negative int, the type GetLastError is compared in.
constexpr int kEnd = static_cast<int>(0x84B10003u);

// Each test writes its own demuxer scripts through script(), and they stay on disk until the test
// is over. A script can therefore be opened several times, as the repeated Init calls below do.
class VideoDecoderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
  }
  // A demuxer script file; its path.
  std::string script(const std::string& json) {
    // The process id keeps parallel runs apart and the number of files so far keeps the scripts of
    // one test apart. The path must be recorded in files_ on each call, or the next script would
    // get the same name and overwrite this one.
    std::string path = "/tmp/devod_video_" + std::to_string(getpid()) + "_" + std::to_string(files_.size()) + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a decoder reads it.
    std::ofstream(path) << json;
    files_.push_back(path);
    return path;
  }
  static std::string demuxer() { return devodtest::beside_program("demuxer.qvp"); }
  static std::string decoder() { return devodtest::beside_program("decoder.qvp"); }
  // An invalid frame gives -1, which is not among the fills the scripts use, so a missing frame
  // fails the comparison instead of dereferencing null.
  static int fill_of(const Quorvex::Frame& f) { return f.IsValid() ? f.get()->planes[0][0] : -1; }

  std::vector<std::string> files_;
};

TEST_F(VideoDecoderTest, DecodesTheLastVideoStreamAndDropsOtherPackets) {
  struct Case {
    const char* streams;
    const char* packets;
    std::vector<int> fills;  // frames in order, then the end
  } cases[] = {
      // Stream 1 is the video stream: packets of stream 0 never reach the decoder (it refuses them).
      {R"([{"type": 1}, {"type": 0, "index": 1}])",
       R"([{"stream_id": 0, "fill": 99}, {"stream_id": 1, "fill": 5}, {"stream_id": 0, "fill": 98},
           {"stream_id": 1, "fill": 6}])",
       {5, 6}},
      // Two video streams: the later one wins.
      {R"([{"type": 0, "index": 0}, {"type": 2}, {"type": 0, "index": 2}])",
       R"([{"stream_id": 0, "fill": 1}, {"stream_id": 2, "fill": 7}, {"stream_id": 1, "fill": 3}])", {7}},
      // Packets the decoder keeps back are pulled within one call.
      {R"([{"type": 0, "index": 0, "codecpar": {"width": 24, "height": 10}}])",
       R"([{"stream_id": 0, "partial": true}, {"stream_id": 0, "partial": true}, {"stream_id": 0, "fill": 42}])",
       {42}},
      // A description without a type is no video stream.
      {R"([{"index": 0}, {"type": 0, "index": 1}])", R"([{"stream_id": 0, "fill": 9}, {"stream_id": 1, "fill": 8}])",
       {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streams);
    CVideoDecoder v(script(std::string(R"({"streams": )") + c.streams + R"(, "packets": )" + c.packets + "}"),
                    demuxer(), decoder());
    // A constructor has no return code, so a failed open could only be seen through the last
    // error.
    ASSERT_EQ(v.GetLastError(), 0);
    for (int fill : c.fills) {
      Quorvex::Frame f = v.GetFrame();
      EXPECT_EQ(v.GetLastError(), 0);
      EXPECT_EQ(fill_of(f), fill);
    }
    // One call more than there are expected frames. In the first case 99 is skipped before 5 and
    // 98 before 6, so the third call finds nothing left; in the second, the trailing packet of
    // stream 1 is passed over on the way to the end.
    EXPECT_FALSE(v.GetFrame().IsValid());
    EXPECT_EQ(v.GetLastError(), kEnd);
  }
  // Declared outside the block so that the decoder is already destroyed when the frame is read.
  Quorvex::Frame sized;
  {
    CVideoDecoder v(script(R"({"streams": [{"type": 0, "codecpar": {"width": 24, "height": 10}}],
                               "packets": [{"stream_id": 0, "fill": 1}]})"),
                    demuxer(), decoder());
    sized = v.GetFrame();
  }
  // The frame outlives the decoder that made it.
  ASSERT_TRUE(sized.IsValid());
  // The size is the one in the stream's codecpar, so it also shows that the stream description
  // reaches the decoder.
  EXPECT_EQ(sized.get()->width, 24);
  EXPECT_EQ(sized.get()->height, 10);
}

// Demuxer and decoder codes must come through unchanged whatever their sign, such as -77 and 12.
// In the third case the kept-back packet makes GetFrame pull again, and the -3 of the second
// packet ends that same call.
TEST_F(VideoDecoderTest, PlugInStatusesBecomeTheLastError) {
  struct Case {
    const char* packets;
    int status;
  } cases[] = {
      {R"([{"stream_id": 0, "demux_status": -77}])", -77},
      {R"([{"stream_id": 0, "decode_status": 12}])", 12},
      {R"([{"stream_id": 0, "partial": true}, {"stream_id": 0, "decode_status": -3}])", -3},
      {R"([])", kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packets);
    CVideoDecoder v(script(std::string(R"({"streams": [{"type": 0}], "packets": )") + c.packets + "}"), demuxer(),
                    decoder());
    // Opening must succeed first, so that the status checked below can only come from GetFrame.
    ASSERT_EQ(v.GetLastError(), 0);
    EXPECT_FALSE(v.GetFrame().IsValid());
    EXPECT_EQ(v.GetLastError(), c.status);
  }
}

TEST_F(VideoDecoderTest, FailedInitHoldsNothingAndCanBeRepeated) {
  const std::string good = script(R"({"streams": [{"type": 0}], "packets": [{"stream_id": 0, "fill": 4}]})");
  struct Case {
    std::string file, demuxer_lib, decoder_lib;
    bool logs_err;
  } cases[] = {
      {"/nonexistent/video.json", demuxer(), decoder(), true},
      {script(R"({"open_fail": true})"), demuxer(), decoder(), true},
      {script(R"({"streams": [{"type": 1}], "packets": []})"), demuxer(), decoder(), false},
      {script(R"({"streams": [{"type": 0, "decoder_open_fail": true}]})"), demuxer(), decoder(), false},
  };
  // One object goes through all the failures, so anything left over from one case would disturb
  // the next.
  CVideoDecoder v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.demuxer_lib + " " + c.decoder_lib);
    devodtest::log_text().clear();
    EXPECT_EQ(v.Init(c.file, c.demuxer_lib, c.decoder_lib), -1);
    EXPECT_FALSE(v.IsOpen());
    // Checked both ways: the first two cases must log the line, while a script without a video
    // stream or with a refused decoder must return -1 without it.
    EXPECT_EQ(devodtest::log_text().find("err errcode: -1\n") != std::string::npos, c.logs_err);
    EXPECT_FALSE(v.GetFrame().IsValid());
    EXPECT_EQ(v.GetLastError(), 75);
  }
  // After the failures the same object opens from last error 0.
  ASSERT_EQ(v.Init(good, demuxer(), decoder()), 0);
  devodtest::pointcuts();
  EXPECT_EQ(fill_of(v.GetFrame()), 4);
  const std::string traced = devodtest::pointcuts();
  EXPECT_NE(traced.find("[API] CVideoDecoder Quorvex::Diviz::CVideoDecoder::GetFrame"), std::string::npos) << traced;

  devodtest::log_text().clear();
  // Init on an object that is already open is no failure: it returns 0 and only logs. The single
  // Release below is then enough to close it, and GetFrame gives the same 75 as after a failed
  // Init.
  ASSERT_EQ(v.Init(good, demuxer(), decoder()), 0);
  EXPECT_NE(devodtest::log_text().find("double init!\n"), std::string::npos);
  v.Release();
  EXPECT_FALSE(v.GetFrame().IsValid());
  EXPECT_EQ(v.GetLastError(), 75);
}

TEST_F(VideoDecoderTest, CFunctionsCheckInFixedOrder) {
  const std::string good = script(R"({"streams": [{"type": 0}], "packets": [{"stream_id": 0, "fill": 3},
                                      {"stream_id": 0, "demux_status": -9}]})");
  devod_video_handle_t h = nullptr;
  devodtest::log_text().clear();
  // With every argument null, the code tells which check runs first: -2 for the handle pointer,
  // ahead of the -1 for the video name.
  EXPECT_EQ(devod_video_create(nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_NE(devodtest::log_text().find("handle errcode: -2\n"), std::string::npos);
  EXPECT_EQ(devod_video_create(nullptr, demuxer().c_str(), decoder().c_str(), &h), -1);
  EXPECT_NE(devodtest::log_text().find("video_name errcode: -1\n"), std::string::npos);
  EXPECT_EQ(devod_video_create("/nonexistent/video.json", demuxer().c_str(), decoder().c_str(), &h), -1);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(devod_video_create(good.c_str(), demuxer().c_str(), decoder().c_str(), &h), 0);
  ASSERT_NE(h, nullptr);

  quorvex_frame_t* frame = nullptr;
  EXPECT_EQ(devod_video_get_frame(nullptr, &frame), -2);
  EXPECT_EQ(devod_video_get_frame(h, nullptr), -1);
  // The output must point to a null frame pointer. A pointer that is already set is refused and
  // left as it was, so a frame the caller still holds is not overwritten.
  quorvex_frame_t dummy{};
  quorvex_frame_t* taken = &dummy;
  devodtest::log_text().clear();
  EXPECT_EQ(devod_video_get_frame(h, &taken), -1);
  EXPECT_NE(devodtest::log_text().find("frame && !*frame errcode: -1\n"), std::string::npos);
  EXPECT_EQ(taken, &dummy);

  ASSERT_EQ(devod_video_get_frame(h, &frame), 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->planes[0][0], 3);
  quorvex_frame_free(&frame);
  // The second packet's -9 gets here only because quorvex_frame_free reset the pointer to null;
  // otherwise the check on the output would answer -1 first.
  EXPECT_EQ(devod_video_get_frame(h, &frame), -9);
  EXPECT_EQ(frame, nullptr);

  EXPECT_EQ(devod_video_release(nullptr), -2);
  EXPECT_EQ(devod_video_release(h), 0);
}

}  // namespace
