// The facade's image codecs through the stand-in plug-ins (OpenCV inside) and its video source through the
// scripted demuxer and decoder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits.h>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "vistra.h"

namespace {

// Checks the image codecs against OpenCV and the video source against a scripted stream. The
// fixture opens one decoder and one encoder for each test and keeps its files in a folder named
// after the process; paths asked from file() are remembered and removed afterwards. view() lays a
// matrix over a facade image without copying, which lets picture() draw into it and the tests
// compare pixels directly. Refusals are checked by return code and often by the exact text on
// stderr. The video test writes a JSON script in place of a real stream and rewrites it for each
// status it tries.
struct ImageDeleter {
  void operator()(vistra_image_t* image) const { vistra_image_release(image); }
};
using Image = std::unique_ptr<vistra_image_t, ImageDeleter>;

std::string beside_program(const std::string& file) {
  char exe[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string path = n > 0 ? std::string(exe, size_t(n)) : std::string();
  // For "/a/b/test" this keeps "/a/b/". If the link could not be read the path is empty, rfind
  // gives npos, npos + 1 wraps to 0 and the bare file name is returned.
  return path.substr(0, path.rfind('/') + 1) + file;
}

// The matrix shares the image's memory, so the image must outlive it. The stride is passed on
// because rows may be padded. Types other than BGR are seen as one byte per pixel, which for NV12
// would be the luma plane only.
cv::Mat view(const vistra_image_t* image) {
  const int type = image->pixel_type == VISTRA_PIXEL_BGR ? CV_8UC3 : CV_8UC1;
  return cv::Mat(image->height, image->width, type, image->data, size_t(image->stride));
}

// A smooth picture with some edges, as JPEG is meant for.
Image picture(int32_t w, int32_t h, int32_t type) {
  vistra_image_t* made = nullptr;
  EXPECT_EQ(vistra_image_allocate(w, h, 0, type, &made), 0);
  cv::Mat m = view(made);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = m.ptr(y) + x * m.elemSize();
      // The slopes are smooth and the 16-pixel checkerboard adds the edges: in row 0 of the first
      // channel x 15 gives 45 and x 16 gives 48 + 60 = 108. Sums above 255 wrap round.
      for (size_t c = 0; c < m.elemSize(); ++c) p[c] = uint8_t((x * 3 + y * 2 + int(c) * 40 + ((x / 16 + y / 16) % 2) * 60) % 256);
    }
  return Image(made);
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests of one process share
    // the name, so each has to remove the folder when it ends.
    dir_ = "/tmp/vistra_codec_" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    ASSERT_EQ(vistra_imdecoder_create(R"({"decode_lib": "hidecoder"})", &decoder_), 0);
    ASSERT_EQ(vistra_imencoder_create(R"({"encode_lib": "hiencoder"})", &encoder_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vistra_imdecoder_destroy(decoder_), 0);
    EXPECT_EQ(vistra_imencoder_destroy(encoder_), 0);
    // The files must go first, as rmdir removes only an empty folder. A file that was never
    // created just makes unlink fail, which is ignored.
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // Only records the path for removal; the caller creates the file.
  std::string file(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::vector<uint8_t> encode(const vistra_image_t* image, int quality) {
    uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(vistra_imencoder_encode(encoder_, image, &data, &length, quality), 0);
    std::vector<uint8_t> bytes(data, data + length);
    // The encoder's buffer belongs to the caller and is released with free. After a failed call
    // data is still null and length 0, which gives an empty vector.
    free(data);
    return bytes;
  }

  std::string dir_;
  std::vector<std::string> files_;
  vistra_imdecoder_t* decoder_ = nullptr;
  vistra_imencoder_t* encoder_ = nullptr;
};

TEST_F(CodecTest, JpegRoundTripMatchesOpenCv) {
  for (int32_t type : {VISTRA_PIXEL_BGR, VISTRA_PIXEL_GREY}) {
    SCOPED_TRACE(type);
    Image original = picture(96, 64, type);
    const std::vector<uint8_t> bytes = encode(original.get(), 90);
    // The same bytes OpenCV makes of the same picture, and the same pixels back.
    std::vector<uint8_t> expected;
    ASSERT_TRUE(cv::imencode(".jpg", view(original.get()), expected, {cv::IMWRITE_JPEG_QUALITY, 90}));
    EXPECT_EQ(bytes, expected);

    vistra_image_t* decoded = nullptr;
    ASSERT_EQ(vistra_imdecoder_decode(decoder_, bytes.data(), int32_t(bytes.size()), &decoded), 0);
    Image back(decoded);
    ASSERT_EQ(back->pixel_type, type);
    ASSERT_EQ(back->width, 96);
    ASSERT_EQ(back->height, 64);
    const cv::Mat oracle = cv::imdecode(expected, cv::IMREAD_UNCHANGED);
    // JPEG loses detail, so the decoded pixels must equal OpenCV's decoding exactly, while the
    // original only has to be close, above 20 dB.
    EXPECT_EQ(cv::norm(view(back.get()), oracle, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::PSNR(view(back.get()), view(original.get())), 20.0);

    // Through a file: the same pixels again.
    const std::string path = file(type == VISTRA_PIXEL_BGR ? "colour.jpg" : "grey.JPEG");
    // The two names also try a lower-case ".jpg" and an upper-case ".JPEG" ending.
    ASSERT_EQ(vistra_imencoder_write(encoder_, original.get(), path.c_str(), 90), 0);
    vistra_image_t* read = nullptr;
    ASSERT_EQ(vistra_imdecoder_read(decoder_, path.c_str(), &read), 0);
    Image from_file(read);
    EXPECT_EQ(cv::norm(view(from_file.get()), oracle, cv::NORM_INF), 0.0);
  }
  // A lower quality gives fewer bytes.
  Image original = picture(96, 64, VISTRA_PIXEL_BGR);
  EXPECT_LT(encode(original.get(), 20).size(), encode(original.get(), 95).size());
}

TEST_F(CodecTest, CodecNamesAndConfigurations) {
  // Codec names are case-sensitive and tied to their direction: the encoder's name is refused by
  // the decoder and the reverse. A name that is no string, such as 7, reads as empty, so its
  // message starts with a space.
  struct Case {
    bool decoder;
    const char* config;
    int code;
    const char* message;
  } cases[] = {
      {true, R"({"decode_lib": "HIDECODER"})", -1, "HIDECODER is not supported\n"},
      {true, R"({"decode_lib": "hiencoder"})", -1, "hiencoder is not supported\n"},
      {true, R"({"encode_lib": "hidecoder"})", -1, "config lost \"decode_lib\"\n"},
      {true, R"(["hidecoder"])", -1, "config lost \"decode_lib\"\n"},
      {true, R"({"decode_lib": )", -1, "Failed to parse config\n"},
      {true, nullptr, -1, "config and handle cannot be NULL\n"},
      {false, R"({"encode_lib": "hidecoder"})", -1, "hidecoder is not supported\n"},
      {false, R"({"encode_lib": 7})", -1, " is not supported\n"},
      {false, R"({})", -1, "config lost \"encode_lib\"\n"},
      {false, nullptr, -1, "handle and config cannot be NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "null");
    ::testing::internal::CaptureStderr();
    int rc;
    if (c.decoder) {
      // Any non-null value will do: it shows that a refused creation clears the handle. For a null
      // config the handle is not checked.
      vistra_imdecoder_t* h = reinterpret_cast<vistra_imdecoder_t*>(this);
      rc = vistra_imdecoder_create(c.config, &h);
      if (c.config) {
        EXPECT_EQ(h, nullptr);
      }
    } else {
      vistra_imencoder_t* h = reinterpret_cast<vistra_imencoder_t*>(this);
      rc = vistra_imencoder_create(c.config, &h);
      if (c.config) {
        EXPECT_EQ(h, nullptr);
      }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(rc, c.code);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(vistra_imdecoder_destroy(nullptr), -1);
  EXPECT_EQ(vistra_imencoder_destroy(nullptr), -1);
  // The two destroy calls word their messages differently, and the text holds both in call order.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "decoder handle cannot be NULL\nhandle cannot be NULL\n");
}

TEST_F(CodecTest, ReadingFilesAndBytes) {
  const std::string empty = file("empty.jpg");
  std::ofstream(empty).close();
  const std::string fifo = file("pipe.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string garbage = file("garbage.jpeg");
  std::ofstream(garbage) << "not a picture at all";
  // Unlike "photo.png", this name gets as far as being opened, so ".png" at the end does not rule
  // it out when "jpeg" stands earlier in the name.
  const std::string missing_but_named = dir_ + "/photo.jpeg.png";
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_ + "/photo.png", "the image format is not supported\n"},
      {missing_but_named, "Can't open " + missing_but_named + "\n"},
      {empty, "handle ,image and buf cannot be NULL,len should be biger than 0\ndecoder image " + empty + " err \n"},
      {garbage, "decoder image err, ret = -1\ndecoder image " + garbage + " err \n"},
      // A pipe is refused at once: it cannot be sized, and reading it could block.
      {fifo, fifo + " is not a seekable file below 2 GiB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    vistra_image_t* image = nullptr;
    ::testing::internal::CaptureStderr();
    // For the empty and the garbage file two lines are expected, one about the bytes and one
    // naming the file.
    EXPECT_EQ(vistra_imdecoder_read(decoder_, c.path.c_str(), &image), -4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(image, nullptr);
  }
  vistra_image_t* image = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(vistra_imdecoder_read(decoder_, nullptr, &image), -1);
  const uint8_t byte = 0xFF;
  // Decoding answers -4 to a length of 0 and also to a null handle, whereas reading a null path
  // gives -1.
  EXPECT_EQ(vistra_imdecoder_decode(decoder_, &byte, 0, &image), -4);
  EXPECT_EQ(vistra_imdecoder_decode(nullptr, &byte, 1, &image), -4);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(CodecTest, WritingRefusals) {
  Image original = picture(32, 32, VISTRA_PIXEL_BGR);
  const std::string nowhere = dir_ + "/no/such/folder/out.jpg";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(vistra_imencoder_write(encoder_, original.get(), nowhere.c_str(), 80), -4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't open " + nowhere + "\n");

  uint8_t* data = nullptr;
  int32_t length = 0;
  // A plain copy of the struct that shares the pixels. It is not owned by an Image, so they are
  // released once, through the original.
  vistra_image_t tiny = *original;
  tiny.width = 4;  // below the facade's smallest image
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(vistra_imencoder_encode(encoder_, &tiny, &data, &length, 80), -1);
  EXPECT_EQ(vistra_imencoder_encode(encoder_, original.get(), nullptr, &length, 80), -1);
  EXPECT_EQ(vistra_imencoder_write(encoder_, nullptr, nowhere.c_str(), 80), -1);
  // Three calls are refused but only two lines are written.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "handle , image and buf cannot be NULL\nhandle and image cannot be NULL\n");
  EXPECT_EQ(data, nullptr);
  // A picture in another layout is converted by the encoder first.
  vistra_image_t* nv12 = nullptr;
  ASSERT_EQ(vistra_image_allocate(32, 32, 0, VISTRA_PIXEL_NV12, &nv12), 0);
  Image yuv(nv12);
  ASSERT_EQ(vistra_image_color_convert(original.get(), yuv.get()), 0);
  EXPECT_FALSE(encode(yuv.get(), 80).empty());
}

TEST(VistraVideoSource, ReadsFramesUntilTheEnd) {
  const std::string script = "/tmp/vistra_video_" + std::to_string(getpid()) + ".json";
  std::ofstream(script) << R"({"streams": [{"type": 1}, {"type": 0, "index": 1, "codecpar": {"width": 32, "height": 16}}],
    "packets": [{"stream_id": 0}, {"stream_id": 1, "fill": 11}, {"stream_id": 1, "partial": true},
                {"stream_id": 1, "fill": 12}]})";
  // The decoder plug-in is given by its full path next to the test program, so the working
  // directory does not matter.
  const std::string config = R"({"uri": ")" + script + R"(", "decode_lib": ")" + beside_program("decoder.qvp") + "\"}";
  vistra_decoder_t* source = nullptr;
  ASSERT_EQ(vistra_decoder_create(config.c_str(), &source), 0);
  // Four packets give two frames: the one of stream 0, whose type is 1, and the partial one yield
  // no image of their own.
  for (int fill : {11, 12}) {
    vistra_image_t* image = nullptr;
    ASSERT_EQ(vistra_decoder_read(source, &image), 0);
    ASSERT_NE(image, nullptr);
    Image frame(image);
    EXPECT_EQ(frame->pixel_type, VISTRA_PIXEL_GREY);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 16);
    // The last pixel of the last row, found through the stride, so a frame copied with the wrong
    // row length would show.
    EXPECT_EQ(frame->data[frame->stride * 15 + 31], fill);
  }
  // Starts non-null to prove that the end of the stream clears it. The end is not an error: the
  // code is 0 and the image null.
  vistra_image_t* image = reinterpret_cast<vistra_image_t*>(&source);
  EXPECT_EQ(vistra_decoder_read(source, &image), 0);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(vistra_decoder_read(nullptr, &image), -2);
  EXPECT_EQ(vistra_decoder_read(source, nullptr), -1);
  EXPECT_EQ(vistra_decoder_destroy(source), 0);
  EXPECT_EQ(vistra_decoder_destroy(nullptr), -1);

  // The pipeline's read failure is a failure; any other status reads as no frame.
  struct Case {
    const char* status;
    int code;
  } statuses[] = {{"2226192386", -4}, {"-5", 0}};
  // 2226192386 is 0x84b10002, the single code that vistra_decoder_read turns into -4. With -5 the
  // caller sees the same as at the end of the stream.
  for (const Case& c : statuses) {
    // Overwrites the script at the same path, so the config stays valid. The temporary stream
    // closes at the end of the statement, before the decoder opens the file.
    std::ofstream(script) << R"({"streams": [{"type": 0}], "packets": [{"stream_id": 0, "demux_status": )" << c.status
                          << "}]}";
    ASSERT_EQ(vistra_decoder_create(config.c_str(), &source), 0);
    EXPECT_EQ(vistra_decoder_read(source, &image), c.code);
    EXPECT_EQ(image, nullptr);
    vistra_decoder_destroy(source);
  }

  struct Refusal {
    std::string config;
    int code;
    const char* message;
  } refusals[] = {
      {R"({"uri": "/nonexistent.json", "decode_lib": "decoder.qvp"})", -4, ""},
      {R"({"uri": "x"})", -1, "config lost \"uri\" or \"decode_lib\"\n"},
      {R"([1, 2])", -1, "config lost \"uri\" or \"decode_lib\"\n"},
      {R"({"uri": )", -1, "Failed to parse config\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.config);
    source = reinterpret_cast<vistra_decoder_t*>(&image);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vistra_decoder_create(r.config.c_str(), &source), r.code);
    // The pipeline's own log may come first.
    const std::string written = ::testing::internal::GetCapturedStderr();
    // Compares only the tail of the output. Taking the smaller length keeps the start from going
    // below 0 when less was written than expected; an empty message matches anything.
    EXPECT_EQ(written.substr(written.size() - std::min(written.size(), strlen(r.message))), r.message);
    // The -1 refusals return before the handle is touched, so only a -4 is expected to clear it.
    if (r.code == -4) {
      EXPECT_EQ(source, nullptr);
    }
  }
  EXPECT_EQ(vistra_decoder_create(nullptr, &source), -1);
  unlink(script.c_str());
}

}  // namespace
