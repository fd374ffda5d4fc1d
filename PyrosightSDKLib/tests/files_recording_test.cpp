// Recordings of a live channel that camsim streams to: a .bxs file plays back the very frames recorded, with
// the recorded rate's pacing and seeks; an AVI recording is read by ffprobe with the expected rate, size and
// frame count, and plays for the time it ran; the AVI writer's OpenDML segments stay readable past the segment
// limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "files/bxs_format.h"
#include "files/bxt_stream.h"
#include "files_live_support.h"
#include "files_test_support.h"
#include "h264_source.h"
#include "files/bmp2avi.h"
#include "video/avi_writer.h"

using namespace filestest;

namespace {

constexpr uint32_t kLive = 24, kPlayer = 25;
constexpr int W = 160, H = 120;

struct Seen {
  std::mutex m;
  std::vector<uint32_t> numbers;
  std::map<uint32_t, std::vector<uint16_t>> pixels;
  std::vector<int32_t> temps;
};
Seen* g_seen = nullptr;
std::atomic<int> g_live{0};

void onLive(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_live; }
void onPlayed(uint32_t channel, int32_t temp, uint32_t number, uint32_t value, int32_t type, uint64_t user) {
  if (!g_seen) return;
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(user, 9u);
  const uint16_t* raw = BRX_GetFilteredRaw(channel);
  std::lock_guard<std::mutex> g(g_seen->m);
  g_seen->numbers.push_back(number);
  g_seen->temps.push_back(temp);
  if (raw) g_seen->pixels[number].assign(raw, raw + W * H);
}

// Runs a command and returns its standard output.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Probe {
  int width = 0, height = 0, frames = 0;
  std::string rate;
};
Probe probe(const std::string& file) {
  Probe p;
  const std::string out = run(std::string(BRX_FFPROBE) +
                              " -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + file + "'");
  char rate[32] = {};
  if (std::sscanf(out.c_str(), "%d,%d,%31[^,],%d", &p.width, &p.height, rate, &p.frames) == 4) p.rate = rate;
  return p;
}

// ffprobe's duration of a file, in seconds (0 when it has none).
double duration(const std::string& file) {
  return std::atof(run(std::string(BRX_FFPROBE) + " -v error -show_entries format=duration -of csv=p=0 '" + file +
                       "'").c_str());
}

// The time (seconds) and key flag of every packet of the video stream, in order.
struct Packet {
  double time;
  bool key;
};
std::vector<Packet> packets(const std::string& file) {
  std::vector<Packet> list;
  const std::string out = run(std::string(BRX_FFPROBE) + " -v error -select_streams v:0 -show_entries "
                              "packet=dts_time,flags -of csv=p=0 '" + file + "'");
  for (size_t at = 0; at < out.size();) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    const size_t comma = line.find(',');
    if (comma != std::string::npos) list.push_back({std::atof(line.c_str()), line[comma + 1] == 'K'});
    at = end + 1;
  }
  return list;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    g_live = 0;
    ASSERT_EQ(BRX_NewChannel(kPlayer), 1);
    live.start(kLive, "127.0.0.202", W, H, 20);
    const OutputPara para{W, H, W, H, 16, H};
    ASSERT_EQ(BRX_StartProcessImage(kLive, &para, onLive, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(nettest::eventually([] { return g_live.load() > 0; }, 5000));
  }
  void TearDown() override {
    for (uint32_t c : {kLive, kPlayer}) BRX_DelChannel(c);
    live.stop();
    g_seen = nullptr;
  }
  Seen seen;
  TempDir dir;
  LiveCamera live;
};

}  // namespace

TEST(BxsPacing, FollowsTheRecordedRate) {
  struct Case {
    uint32_t fps, skip, interval;
  } cases[] = {{25, 0, 40}, {200, 1, 10}, {1000, 9, 10}, {100, 0, 10}, {1, 0, 1000}, {0, 0, 1000}};
  for (const Case& c : cases) {
    const brx::bxs::Pacing p = brx::bxs::pacingOf(c.fps);
    EXPECT_EQ(p.skip, c.skip) << c.fps;
    EXPECT_EQ(p.intervalMs, c.interval) << c.fps;
  }
}

TEST_F(Recording, BxsPlaysBackTheRecordedFramesAndSeeks) {
  CamInfo info;
  BRX_GetCamInfo(kLive, &info, sizeof info);
  EXPECT_EQ(BRX_LocalStorageBxsPlay(kLive, dir.wide("x.bxs").c_str(), onPlayed, 0), 0);  // a linked channel
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  ASSERT_EQ(BRX_LocalStorageBxsRecord(kLive, dir.wide("rec.bxs").c_str(), 3), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_LocalStorageBxsRecord(kLive, dir.wide("again.bxs").c_str(), 3), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  const int startAt = g_live.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_live.load() >= startAt + 16; }, 10000));
  BRX_LocalStorageBxsStop(kLive);
  const int liveFrames = g_live.load() - startAt;

  const auto file = readFile(dir.file("rec.bxs"));
  ASSERT_GT(file.size(), 1048u);
  const size_t record = size_t(W) * H * 2 + 64;
  EXPECT_EQ(get<uint32_t>(file, 0), 1048u);
  EXPECT_EQ(get<uint32_t>(file, 4), 0x10100u);
  EXPECT_EQ(get<uint32_t>(file, 84), record);
  EXPECT_EQ(get<uint32_t>(file, 88), 0u);
  EXPECT_EQ(get<uint32_t>(file, 92), uint32_t(W));
  EXPECT_EQ(get<int32_t>(file, 108), int32_t(info.outputFrameRate / 3.0 + 0.5));
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 48), "camsim");
  ASSERT_EQ((file.size() - 1048) % record, 0u);
  const size_t frames = (file.size() - 1048) / record;
  // Every third frame, give or take the one in flight at the stop.
  EXPECT_NEAR(double(frames), liveFrames / 3.0, 1.5);
  ASSERT_GE(frames, 4u);

  // The recorded pixels are those camsim sent, frame by frame number.
  const auto sent = live.streamer->sent();
  std::map<uint32_t, std::vector<uint16_t>> byId;
  for (const auto& s : sent) byId[s.id] = s.pixels;
  std::vector<uint32_t> recordedNumbers;
  for (size_t k = 0; k < frames; ++k) {
    const size_t at = 1048 + k * record;
    EXPECT_EQ(get<uint32_t>(file, at), 64u);
    EXPECT_EQ(get<uint32_t>(file, at + 4), 0x10100u);
    const uint32_t number = get<uint32_t>(file, at + 36);
    recordedNumbers.push_back(number);
    ASSERT_TRUE(byId.count(number)) << number;
    EXPECT_EQ(0, std::memcmp(file.data() + at + 64, byId[number].data(), size_t(W) * H * 2)) << number;
  }

  const size_t threads = nettest::threadCount();
  ASSERT_EQ(BRX_LocalStorageBxsPlay(kPlayer, dir.wide("rec.bxs").c_str(), onPlayed, 9), int32_t(frames));
  EXPECT_EQ(BRX_IsProcessingImage(kPlayer), 1);
  EXPECT_EQ(BRX_LocalStorageBxsPlay(kPlayer, dir.wide("rec.bxs").c_str(), onPlayed, 9), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  auto delivered = [&](size_t n) {
    return nettest::eventually([&] {
      std::lock_guard<std::mutex> g(seen.m);
      return seen.numbers.size() >= n;
    }, 5000);
  };
  for (size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(BRX_LocalStorageBxsPopFrame(kPlayer), 1) << k;
    ASSERT_TRUE(delivered(k + 1)) << k;
  }
  EXPECT_EQ(BRX_LocalStorageBxsPopFrame(kPlayer), 0);  // the end: playback does not loop
  {
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.numbers, recordedNumbers);
    for (uint32_t n : recordedNumbers) EXPECT_EQ(seen.pixels[n], byId[n]) << n;
  }
  ASSERT_EQ(BRX_LocalStorageBxsSeekFrame(kPlayer, 1000), 1);  // beyond the end: the last frame
  ASSERT_TRUE(delivered(frames + 1));
  ASSERT_EQ(BRX_LocalStorageBxsSeekFrame(kPlayer, -5), 1);  // before the start: the first
  ASSERT_TRUE(delivered(frames + 2));
  {
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.numbers[frames], recordedNumbers.back());
    EXPECT_EQ(seen.numbers[frames + 1], recordedNumbers.front());
  }
  // A played-back frame saves like any other: the DDT carries the frame's values.
  std::vector<uint8_t> ddt(W * H * 2 + 1036);
  EXPECT_GT(BRX_SaveDDT2Buffer(kPlayer, ddt.data(), int32_t(ddt.size())), 0);
  BRX_LocalStorageBxsStop(kPlayer);
  EXPECT_EQ(BRX_IsProcessingImage(kPlayer), 0);
  EXPECT_EQ(nettest::threadCount(), threads);
  EXPECT_EQ(BRX_LocalStorageBxsPopFrame(kPlayer), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
}

TEST_F(Recording, BxsHeadersThatDoNotFitTheFileAreRefused) {
  ASSERT_EQ(BRX_LocalStorageBxsRecord(kLive, dir.wide("rec.bxs").c_str(), 1), 1);
  const int startAt = g_live.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_live.load() >= startAt + 6; }, 10000));
  BRX_StopProcessImage(kLive);  // ends the recording too
  auto file = readFile(dir.file("rec.bxs"));
  const size_t record = size_t(W) * H * 2 + 64;
  file.resize(1048 + 5 * record);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int32_t frames;
  } cases[] = {{"five records", 0, 1048, 5},      {"record size one byte off", 84, uint32_t(record + 1), 0},
               {"width outside", 92, 2000, 0},     {"no raw scale", 100, 0, 0},
               {"rate zero", 108, 0, 0},           {"header count above the file", 88, 50, 5}};
  for (const Case& c : cases) {
    auto bytes = file;
    put<uint32_t>(bytes, c.offset, c.value);
    writeFile(dir.file("case.bxs"), bytes);
    EXPECT_EQ(BRX_LocalStorageBxsPlay(kPlayer, dir.wide("case.bxs").c_str(), nullptr, 0), c.frames) << c.what;
    if (c.frames == 0) {
      EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE) << c.what;
    }
    BRX_LocalStorageBxsStop(kPlayer);
  }
  file.resize(1048 + record - 1);
  writeFile(dir.file("short.bxs"), file);
  EXPECT_EQ(BRX_LocalStorageBxsPlay(kPlayer, dir.wide("short.bxs").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
}

TEST_F(Recording, PlaybackAtAHighRateSkipsRecordsBetweenDeliveries) {
  ASSERT_EQ(BRX_LocalStorageBxsRecord(kLive, dir.wide("rec.bxs").c_str(), 1), 1);
  const int startAt = g_live.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_live.load() >= startAt + 8; }, 10000));
  BRX_LocalStorageBxsStop(kLive);
  auto file = readFile(dir.file("rec.bxs"));
  put<int32_t>(file, 108, 200);
  writeFile(dir.file("fast.bxs"), file);
  const size_t record = size_t(W) * H * 2 + 64;
  const int32_t frames = int32_t((file.size() - 1048) / record);
  ASSERT_EQ(BRX_LocalStorageBxsPlay(kPlayer, dir.wide("fast.bxs").c_str(), onPlayed, 9), frames);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(BRX_LocalStorageBxsPopFrame(kPlayer), 1);
    ASSERT_TRUE(nettest::eventually([&] {
      std::lock_guard<std::mutex> g(seen.m);
      return seen.numbers.size() >= size_t(k + 1);
    }, 5000));
  }
  std::lock_guard<std::mutex> g(seen.m);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(seen.numbers[k], get<uint32_t>(file, 1048 + size_t(2 * k) * record + 36)) << k;
}

TEST_F(Recording, AviOfTheLiveChannelReadsBackWithRateSizeAndFrameCount) {
  CamInfo info;
  BRX_GetCamInfo(kLive, &info, sizeof info);
  EXPECT_EQ(BRX_LocalStorageAviStart(kLive, L"", 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  ASSERT_EQ(BRX_LocalStorageAviStart(kLive, dir.wide("live.avi").c_str(), 5), 1);
  EXPECT_EQ(BRX_LocalStorageAviStart(kLive, dir.wide("again.avi").c_str(), 5), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  const int startAt = g_live.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_live.load() >= startAt + 26; }, 10000));
  BRX_LocalStorageAviStop(kLive);
  const int liveFrames = g_live.load() - startAt;
  const Probe p = probe(dir.file("live.avi"));
  EXPECT_EQ(p.width, W);
  EXPECT_EQ(p.height, H);
  // The exact rate, output rate / 5, as ffprobe reduces it.
  const uint32_t common = std::gcd(info.outputFrameRate, 5u);
  EXPECT_EQ(p.rate, std::to_string(info.outputFrameRate / common) + "/" + std::to_string(5 / common));
  EXPECT_NEAR(p.frames, liveFrames / 5.0, 1.5);
  EXPECT_GE(p.frames, 4);
}

TEST(AviWriter, SegmentsPastTheLimitStayReadable) {
  TempDir dir;
  brx::AviWriter w;
  brx::AviWriter::Format f;
  f.width = 32;
  f.height = 24;
  f.rate = 7;
  f.streamName = "Brennix Thermal Video";
  const uint64_t limit = 64 * 1024;  // stands in for 1 GiB: some 27 frames per segment
  ASSERT_TRUE(w.open(dir.file("long.avi"), f, limit));
  const size_t bytes = w.frameBytes();
  ASSERT_EQ(bytes, 32u * 3 * 24);
  const int frames = 200;
  std::vector<uint8_t> dib(bytes);
  for (int i = 0; i < frames; ++i) {
    std::fill(dib.begin(), dib.end(), uint8_t(i));
    ASSERT_TRUE(w.writeFrame(dib.data())) << i;
  }
  EXPECT_GE(w.segments(), 7u);
  ASSERT_TRUE(w.close());
  const auto file = readFile(dir.file("long.avi"));
  // Every segment stays within the limit.
  size_t at = 0, segments = 0;
  while (at + 12 <= file.size()) {
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(file.data() + at), 4), "RIFF") << at;
    const uint32_t size = get<uint32_t>(file, at + 4);
    EXPECT_LE(size + 8u, limit);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + at + 8), 4), segments == 0 ? "AVI " : "AVIX");
    at += 8 + size;
    ++segments;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_EQ(segments, size_t(w.segments()));

  const Probe p = probe(dir.file("long.avi"));
  EXPECT_EQ(p.width, 32);
  EXPECT_EQ(p.height, 24);
  EXPECT_EQ(p.rate, "7/1");
  EXPECT_EQ(p.frames, frames);
  // Decoded back, frame i is filled with the value i: nothing lost or reordered across segments.
  const std::string raw = run(std::string(BRX_FFMPEG) + " -v error -i '" + dir.file("long.avi") +
                              "' -f rawvideo -pix_fmt bgr24 -");
  ASSERT_EQ(raw.size(), bytes * frames);
  for (int i = 0; i < frames; ++i) EXPECT_EQ(uint8_t(raw[size_t(i) * bytes + 5]), uint8_t(i)) << i;
}

namespace {
// 32x24 at 10 frames a second, H.264 chunks or uncompressed frames.
brx::AviWriter::Format smallFormat(bool compressed) {
  brx::AviWriter::Format f;
  f.width = 32;
  f.height = 24;
  f.rate = 10;
  f.codec = compressed ? brx::AviWriter::fourcc("H264") : 0;
  return f;
}
}  // namespace

// Repeats (empty chunks) are periods of the file in every segment: past the segment limit the file still plays
// for all its periods and holds only the frames written, compressed or not.
TEST(AviWriter, RepeatsPastTheSegmentLimitKeepTheTime) {
  TempDir dir;
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed chunks" : "uncompressed frames");
    brx::AviWriter w;
    const std::string path = dir.file("repeats.avi");
    ASSERT_TRUE(w.open(path, smallFormat(compressed), compressed ? 2048 : 16 * 1024));
    // Compressed: the key frame of a tiny H.264 stream, written again and again.
    camsim::H264Source source(32, 24, 1);
    const std::vector<uint8_t> unit = source.next();
    std::vector<uint8_t> dib(w.frameBytes(), 0x40);
    int frames = 0, periods = 0;
    for (int i = 0; i < 120; ++i, ++periods) {
      if (i % 3 == 2) {
        ASSERT_TRUE(w.writeRepeat()) << i;
        continue;
      }
      ASSERT_TRUE(compressed ? w.writeCompressed(unit.data(), unit.size(), true) : w.writeFrame(dib.data())) << i;
      ++frames;
    }
    EXPECT_GE(w.segments(), 3u);
    ASSERT_TRUE(w.close());
    EXPECT_NEAR(duration(path), periods / 10.0, 1e-6);
    EXPECT_EQ(int(packets(path).size()), frames);
  }
}

// A long gap is written as one run of repeats: the file is byte for byte the one of the same repeats written one
// at a time, across segment ends, compressed or not.
TEST(AviWriter, ARunOfRepeatsIsTheFileOfRepeatsWrittenOneByOne) {
  TempDir dir;
  camsim::H264Source source(32, 24, 1);
  const std::vector<uint8_t> unit = source.next();
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed chunks" : "uncompressed frames");
    std::vector<uint8_t> files[2];
    for (const bool atOnce : {false, true}) {
      brx::AviWriter w;
      const std::string path = dir.file(atOnce ? "at-once.avi" : "one-by-one.avi");
      ASSERT_TRUE(w.open(path, smallFormat(compressed), 16 * 1024));
      std::vector<uint8_t> dib(w.frameBytes(), 0x40);
      const auto frame = [&] {
        return compressed ? w.writeCompressed(unit.data(), unit.size(), true) : w.writeFrame(dib.data());
      };
      for (const uint64_t run : {uint64_t(1), uint64_t(5000), uint64_t(3), uint64_t(9000)}) {
        ASSERT_TRUE(frame());
        if (atOnce) {
          ASSERT_TRUE(w.writeRepeats(run));
        } else {
          for (uint64_t i = 0; i < run; ++i)
            ASSERT_TRUE(compressed ? w.writeCompressed(nullptr, 0, false) : w.writeRepeat()) << i;
        }
      }
      ASSERT_TRUE(frame());
      EXPECT_GE(w.segments(), 4u);
      ASSERT_TRUE(w.close());
      EXPECT_NEAR(duration(path), (4 + 1 + 5000 + 3 + 9000 + 1) / 10.0, 1e-6);
      files[atOnce] = readFile(path);
    }
    EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " and " << files[1].size() << " bytes";
  }
}

// A divider that does not divide the camera's rate: the file states the exact rate, so that players keep
// its timing (an integer rate of 12 for 25 / 2 plays 4 % slow).
TEST(AviRecorder, DividedRateIsStatedExactly) {
  const struct {
    uint32_t outputRate;
    int32_t divider;
    const char* rate;  // as ffprobe reduces it
  } cases[] = {{25, 1, "25/1"}, {25, 2, "25/2"}, {25, 3, "25/3"}, {25, 4, "25/4"},
               {24, 4, "6/1"},  {3, 5, "3/5"},   {25, 0, "25/1"}, {0, 2, "1/1"}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outputRate) + " fps / " + std::to_string(c.divider));
    brx::CBmp2Avi avi;
    const std::string path = dir.file("divided.avi");
    ASSERT_TRUE(avi.start(path, 16, 8, c.outputRate, c.divider));
    brx::BitmapInfoHeader header{};
    header.biWidth = 16;
    header.biHeight = 8;
    header.biBitCount = 24;
    const std::vector<uint8_t> picture(16 * 3 * 8, 0x40);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(avi.writeFrame24(picture.data(), picture.size(), header)) << i;
    avi.stop();
    const Probe p = probe(path);
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.frames, 12 / std::max(c.divider, 1));
  }
}

namespace {
// ffprobe's view of a file's video stream: its codec and FourCC, and per packet 'K' (key frame) or '_'.
struct Coding {
  std::string codec, tag, keys;
};
Coding coding(const std::string& file) {
  Coding c;
  const std::string stream = run(std::string(BRX_FFPROBE) + " -v error -select_streams v:0 -show_entries "
                                 "stream=codec_name,codec_tag_string -of csv=p=0 '" + file + "'");
  const size_t comma = stream.find(',');
  if (comma != std::string::npos) {
    c.codec = stream.substr(0, comma);
    c.tag = stream.substr(comma + 1, stream.find_first_of("\r\n", comma) - comma - 1);
  }
  const std::string packets = run(std::string(BRX_FFPROBE) + " -v error -select_streams v:0 -show_entries "
                                  "packet=flags -of csv=p=0 '" + file + "'");
  for (size_t at = 0; at < packets.size(); at = packets.find('\n', at) + 1) {
    c.keys += packets[at] == 'K' ? 'K' : '_';
    if (packets.find('\n', at) == std::string::npos) break;
  }
  return c;
}

// Picture k of a recording: a triangle wave moving across the frame, through a palette of smooth colours.
std::vector<uint8_t> movingPicture(uint32_t w, uint32_t h, int k) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int v = int((x + y / 2 + uint32_t(3 * k)) % 256);
      px[size_t(y) * w + x] = uint8_t(v < 128 ? 2 * v : 511 - 2 * v);
    }
  return px;
}
}  // namespace

// A recording is H.264 in the file (FourCC H264) with a key frame every second of its rate, and its frames
// decode to the pictures handed in; a size the encoder cannot code records uncompressed, exactly.
TEST(AviRecorder, CompressesToH264WithAKeyFrameEverySecond) {
  const struct {
    uint32_t w, h, outputRate;
    int32_t divider;
    const char* codec;
    size_t keyEvery;
  } cases[] = {{160, 120, 25, 1, "h264", 25}, {160, 120, 25, 5, "h264", 5}, {640, 512, 25, 1, "h264", 25},
               {160, 120, 3, 5, "h264", 1},   {161, 120, 25, 1, "rawvideo", 1}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.outputRate) +
                 " fps / " + std::to_string(c.divider));
    brx::BitmapInfo info{};
    brx::setBitmapSize(info, c.w, c.h);
    for (int i = 0; i < 256; ++i) info.colors[i] = {uint8_t(i), uint8_t(i * 3 / 4), uint8_t(255 - i), 0};
    const std::string path = dir.file("h264.avi");
    brx::CBmp2Avi avi;
    ASSERT_TRUE(avi.start(path, c.w, c.h, c.outputRate, c.divider));
    const int handed = 60 * c.divider, frames = 60;
    std::vector<std::vector<uint8_t>> written;
    // Each frame on time at the camera's rate: encoding here runs at the machine's pace, and a file fed faster
    // than its rate drops what comes early.
    const auto first = brx::CBmp2Avi::Clock::now();
    for (int k = 0; k < handed; ++k) {
      const std::vector<uint8_t> px = movingPicture(c.w, c.h, k);
      const auto arrival = first + std::chrono::microseconds(int64_t(k) * 1000000 / c.outputRate);
      ASSERT_TRUE(avi.writeFrame(px.data(), info, arrival)) << k;
      if ((k + 1) % c.divider == 0) written.push_back(px);
    }
    avi.stop(first + std::chrono::microseconds(int64_t(handed - 1) * 1000000 / c.outputRate));
    const Coding got = coding(path);
    EXPECT_EQ(got.codec, c.codec);
    EXPECT_EQ(got.tag, std::string(c.codec) == "h264" ? "H264" : "[0][0][0][0]");
    std::string keys;
    for (int k = 0; k < frames; ++k) keys += size_t(k) % c.keyEvery == 0 ? 'K' : '_';
    EXPECT_EQ(got.keys, keys);
    EXPECT_EQ(probe(path).frames, frames);

    // Decoded (top row first), each frame is the picture handed in (bottom row first) through the palette:
    // exactly when uncompressed, within a few levels per colour when compressed.
    const std::string raw = run(std::string(BRX_FFMPEG) + " -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -");
    const size_t bytes = size_t(c.w) * c.h * 3;
    ASSERT_EQ(raw.size(), bytes * frames);
    double worst = 0;
    for (int k = 0; k < frames; ++k) {
      uint64_t error = 0;
      for (uint32_t y = 0; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x) {
          const brx::Rgbquad& q = info.colors[written[size_t(k)][size_t(c.h - 1 - y) * c.w + x]];
          const uint8_t* d = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(k) * bytes + (size_t(y) * c.w + x) * 3;
          error += uint64_t(std::abs(d[0] - q.blue) + std::abs(d[1] - q.green) + std::abs(d[2] - q.red));
        }
      worst = std::max(worst, double(error) / double(bytes));
    }
    if (std::string(c.codec) == "rawvideo")
      EXPECT_EQ(worst, 0.0);
    else
      EXPECT_LT(worst, 4.0) << "mean difference per colour sample in the worst frame";
  }
}


// A file of a fixed rate from frames that do not come at that rate: where the arrivals show periods missing
// (a camera slower than it says, frames lost, a silent spell, the time until the stop), empty chunks repeat the
// frame before, and where a camera is faster than it says the frames that would run a period ahead are dropped,
// so the file plays as long as the recording ran; a frame that came late or a few frames held up and delivered
// together add no time. Key frames fall on the first frame of each second of the file.
TEST(AviRecorder, PlaysForTheTimeThatPassed) {
  using Clock = brx::CBmp2Avi::Clock;
  struct Case {
    const char* what;
    uint32_t outputRate;
    int32_t divider;
    std::vector<double> arrivals;  // seconds after the first frame
    double stopAt;
    int written;  // frames the file holds
  };
  std::vector<Case> cases;
  {
    Case c{"115 frames in 20 s of a camera that says 25 a second", 25, 1, {}, 20.0, 115};
    for (int k = 0; k < 115; ++k) c.arrivals.push_back(k * 20.0 / 115);
    cases.push_back(c);
  }
  {
    Case c{"5 a second, every third frame lost", 5, 1, {}, 60.0, 200};
    for (int k = 0; k < 300; ++k)
      if (k % 3 != 2) c.arrivals.push_back(k * 0.2);
    cases.push_back(c);
  }
  {
    // A frame that comes late holds up the ones behind it.
    Case c{"25 a second, late frames and frames held up together", 25, 1, {}, 10.0, 250};
    for (int k = 0; k < 250; ++k) {
      double t = k * 0.04;
      if (k % 7 == 3) t += 0.07;                                       // late by more than a period
      if (k % 50 >= 20 && k % 50 < 23) t = (k - k % 50 + 23) * 0.04;  // three held up by three periods
      if (k >= 160 && k < 170) t = 170 * 0.04;                         // ten by ten periods
      c.arrivals.push_back(c.arrivals.empty() ? t : std::max(t, c.arrivals.back()));
    }
    cases.push_back(c);
  }
  {
    // Faster than it says: the frames a whole period early are dropped (28 of 509; kept, the file played 63.6 s).
    Case c{"8.47 a second from a camera that says 8, for 60 s", 8, 1, {}, 60.0, 481};
    for (int k = 0; k < 509; ++k) c.arrivals.push_back(k / 8.47);
    cases.push_back(c);
  }
  {
    Case c{"33.3 a second from a camera that says 33, for 20 s", 33, 1, {}, 20.0, 661};
    for (int k = 0; k < 666; ++k) c.arrivals.push_back(k / 33.3);
    cases.push_back(c);
  }
  {
    Case c{"25 a second divided by 5, silent for 2 s", 25, 5, {}, 10.0, 40};
    for (int k = 0; k < 250; ++k)
      if (k < 100 || k >= 150) c.arrivals.push_back(k * 0.04);
    cases.push_back(c);
  }
  TempDir dir;
  for (const uint32_t w : {160u, 161u}) {  // H.264, and a width it cannot code: uncompressed
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (w == 160 ? ", H.264" : ", uncompressed"));
      const uint32_t h = 120;
      brx::BitmapInfo info{};
      brx::setBitmapSize(info, w, h);
      for (int i = 0; i < 256; ++i) info.colors[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
      const std::string path = dir.file("timed.avi");
      brx::CBmp2Avi avi;
      ASSERT_TRUE(avi.start(path, w, h, c.outputRate, c.divider));
      const Clock::time_point t0 = Clock::now();
      auto at = [&](double seconds) {
        return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      };
      for (size_t k = 0; k < c.arrivals.size(); ++k) {
        const std::vector<uint8_t> px = movingPicture(w, h, int(k));
        ASSERT_TRUE(avi.writeFrame(px.data(), info, at(c.arrivals[k]))) << k;
      }
      avi.stop(at(c.stopAt));
      const double period = double(c.divider) / c.outputRate;
      // The file ends with the last whole period before the stop.
      EXPECT_NEAR(duration(path), c.stopAt, 2 * period);
      const std::vector<Packet> list = packets(path);
      EXPECT_EQ(int(list.size()), c.written);
      if (w != 160) continue;
      // Every second of the file that has frames starts with a key frame, and has no other.
      int keys = 0, seconds = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        const bool firstOfSecond = i == 0 || int(list[i].time + 1e-6) != int(list[i - 1].time + 1e-6);
        EXPECT_EQ(list[i].key, firstOfSecond) << "packet " << i << " at " << list[i].time << " s";
        keys += list[i].key, seconds += firstOfSecond;
      }
      EXPECT_EQ(keys, seconds);
    }
  }
}

// A camera of 5 frames a second that loses every other frame on the way: its recording plays as long as it
// ran, not for the frames it holds over the rate.
TEST(AviOfASlowCamera, PlaysForTheTimeItRan) {
  constexpr uint32_t kChannel = 28;
  TempDir dir;
  LiveCamera live;
  live.start(kChannel, "127.0.0.205", W, H, 200,
             [](uint32_t frame, size_t piece) { return frame % 2 == 1 && piece == 0; });
  const OutputPara para{W, H, W, H, 16, H};
  g_live = 0;
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onLive, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(nettest::eventually([] { return g_live.load() > 0; }, 5000));
  CamInfo info;
  BRX_GetCamInfo(kChannel, &info, sizeof info);
  EXPECT_EQ(info.outputFrameRate, 5u);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(BRX_LocalStorageAviStart(kChannel, dir.wide("slow.avi").c_str(), 1), 1);
  const int startAt = g_live.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_live.load() >= startAt + 8; }, 20000));
  BRX_LocalStorageAviStop(kChannel);
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const int frames = g_live.load() - startAt;
  BRX_DelChannel(kChannel);
  live.stop();
  const std::string file = dir.file("slow.avi");
  EXPECT_NEAR(probe(file).frames, frames, 1.0);
  // The first frame comes up to two periods after the start (one lost), the file ends with the last whole
  // period before the stop.
  const double played = duration(file);
  EXPECT_GT(played, ran - 0.7) << frames << " frames";
  EXPECT_LT(played, ran + 0.05) << frames << " frames";
}

namespace {
std::atomic<int> g_video{0};
void onVideoOrThermal(uint32_t, int32_t, uint32_t, uint32_t, int32_t type, uint64_t) {
  if (type == 4) ++g_video;
}
}  // namespace

TEST(AviOfVideo, DecodeOnlyChannelRecordsEveryDecodedPicture) {
  constexpr uint32_t kChannel = 26;
  TempDir dir;
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  const OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_StartDecodeVideo(kChannel, &para, onVideoOrThermal, 0), 1);
  ASSERT_EQ(BRX_LocalStorageAviStart(kChannel, dir.wide("decoded.avi").c_str(), 1), 1);
  camsim::H264Source source(W, H, 10);
  ASSERT_TRUE(source.ok());
  g_video = 0;
  for (int i = 0; i < 20; ++i) {
    const std::vector<uint8_t> unit = source.next();
    ASSERT_EQ(BRX_DecodeVideoFrame(kChannel, unit.data(), int32_t(unit.size())), 1) << i;
  }
  BRX_LocalStorageAviStop(kChannel);
  BRX_DelChannel(kChannel);
  EXPECT_EQ(g_video.load(), 20);
  const Probe p = probe(dir.file("decoded.avi"));
  EXPECT_EQ(p.width, W);
  EXPECT_EQ(p.height, H);
  EXPECT_EQ(p.rate, "25/1");
  EXPECT_EQ(p.frames, 20);
}

TEST(AviOfVideo, StreamWithBothKindsRecordsOnlyTheVideoFrames) {
  constexpr uint32_t kChannel = 27;
  constexpr int VW = 320, VH = 240;  // not the thermal size, so the file tells which frames it holds
  TempDir dir;
  nettest::pinToLoopback();
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
  camsim::Config cfg;
  cfg.address = "127.0.0.180";
  cfg.fpaWidth = W, cfg.fpaHeight = H, cfg.videoWidth = VW, cfg.videoHeight = VH;
  camsim::Camera cam(cfg);
  ASSERT_TRUE(cam.start());
  camsim::StreamConfig sc;
  sc.intervalMs = 40;
  sc.videoKeyInterval = 5;
  camsim::Streamer streamer(cam, camsim::Scene::standard(W, H), sc);
  ASSERT_TRUE(streamer.start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(cfg.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
  const OutputPara para{W, H, VW, VH, 16, VH};
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onVideoOrThermal, 6, 0), 1) << std::hex << BRX_GetLastError();
  g_video = 0;
  ASSERT_TRUE(nettest::eventually([] { return g_video.load() > 0; }, 5000));
  ASSERT_EQ(BRX_LocalStorageAviStart(kChannel, dir.wide("both.avi").c_str(), 1), 1);
  const int startAt = g_video.load();
  ASSERT_TRUE(nettest::eventually([&] { return g_video.load() >= startAt + 10; }, 10000));
  BRX_LocalStorageAviStop(kChannel);
  const int videoFrames = g_video.load() - startAt;
  BRX_StopProcessImage(kChannel);
  BRX_DelChannel(kChannel);
  streamer.stop();
  const Probe p = probe(dir.file("both.avi"));
  EXPECT_EQ(p.width, VW);
  EXPECT_EQ(p.height, VH);
  EXPECT_NEAR(p.frames, videoFrames, 1.0);  // a frame may land between the last count and the stop
}
