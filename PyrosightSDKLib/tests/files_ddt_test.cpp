// DDT images: the code curve, saving and loading a channel's frame (buffer, bare file, snapshot container), the
// 12-bit JPEG compression and the refusal of truncated or corrupt images.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "channel/channel_table.h"
#include "decode/stream_header.h"
#include "delivery/frame_delivery.h"
#include "files/ddt_format.h"
#include "files_test_support.h"

using namespace filestest;

namespace {

// Tests DDT images from the raw-to-code curve up to whole files. The fixture loads one synthetic
// frame into a channel; tests then save it to a buffer or file, load altered copies, or compress
// and restore it, checking header fields by byte offset. Raw counts become temperatures as raw * 8
// - 50000 in m°C, and the error bounds rest on that. One test plays the decode thread by hand to
// show that a snapshot can't mix two frames. Loads replace the channel's state, so later steps in
// a test see what the last good load left.
constexpr uint32_t kChannel = 21;
constexpr uint32_t W = 384, H = 288;

// restored differs from raw where several raw values share a code.
struct CurveCase {
  uint16_t raw, code, restored;
};

}  // namespace

TEST(DdtCodeCurve, MapsRawValuesToTwelveBitCodesAndBack) {
  // The points show the step per code: (14384 - 3520) / 4 = 2716 codes from 55 to 2771, then on
  // average 16 counts per code up to 25600 (701 codes, to 3472) and 64 above that (623 codes, to
  // 4095). Inside a step the fraction is lost: 14387 comes back as 14384.
  const CurveCase cases[] = {{3519, 55, 3520},   {14387, 2771, 14384}, {25603, 3472, 25600},
                             {40000, 3697, 40000}, {65535, 4095, 65472}, {0, 0, 0}};
  for (const CurveCase& c : cases) {
    EXPECT_EQ(brx::ddt::codeOfRaw(c.raw), c.code) << c.raw;
    EXPECT_EQ(brx::ddt::rawOfCode(c.code), c.restored) << c.raw;
  }
  // Middle band: every 4 raw counts keep their own code; the curve never decreases.
  for (uint32_t raw = 3520; raw <= 14384; raw += 4) EXPECT_EQ(brx::ddt::rawOfCode(brx::ddt::codeOfRaw(raw)), raw);
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and the loop
  // would not end.
  for (uint32_t raw = 1; raw < 65536; ++raw)
    ASSERT_LE(brx::ddt::codeOfRaw(uint16_t(raw - 1)), brx::ddt::codeOfRaw(uint16_t(raw))) << raw;
}

// pixels and image hold the same frame, once as raw values and once as a complete DDT image, so a
// test can compare against either.
class DdtChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    pixels = scene(W, H);
    image = makeDdt(W, H, pixels);
    loadInto(kChannel, image);
  }
  void TearDown() override { BRX_DelChannel(kChannel); }
  std::vector<uint16_t> pixels;
  std::vector<uint8_t> image;
  TempDir dir;
};

TEST_F(DdtChannel, SavesTheFrameIntoABufferWithItsHeader) {
  // The save asks for 1036 bytes beyond the pixels although it writes 884: 222220 bytes of room
  // for an image of 222068. One byte less is refused.
  std::vector<uint8_t> buf(W * H * 2 + 1036);
  EXPECT_EQ(BRX_SaveDDT2Buffer(kChannel, buf.data(), int32_t(buf.size() - 1)), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  ASSERT_EQ(BRX_SaveDDT2Buffer(kChannel, buf.data(), int32_t(buf.size())), 222068);
  EXPECT_EQ(get<uint32_t>(buf, 0), 884u);
  EXPECT_EQ(get<uint32_t>(buf, 4), 0x10002u);
  EXPECT_EQ(get<uint32_t>(buf, 8), W);
  // Scale and offset of the linear coding, followed by the internal temperature in m°C.
  EXPECT_EQ(get<int32_t>(buf, 16), 8);
  EXPECT_EQ(get<int32_t>(buf, 20), -50000);
  EXPECT_EQ(get<int32_t>(buf, 24), 30000);
  EXPECT_EQ(get<int64_t>(buf, 112), 1700000000);
  EXPECT_STREQ(reinterpret_cast<const char*>(buf.data() + 80), "filecam");
  EXPECT_EQ(get<int32_t>(buf, 700), 3);
  EXPECT_FLOAT_EQ(get<float>(buf, 708), 0.95f);
  EXPECT_EQ(get<int32_t>(buf, 748), 6);
  EXPECT_EQ(get<uint32_t>(buf, 684), 0u);
  // Latched temperatures taken from the frame values when the image carried none.
  EXPECT_EQ(get<int32_t>(buf, 876), 30000);
  // The latched pair sits in reverse order: the value of offset 24 is repeated at 876 and that of
  // offset 28 at 872.
  EXPECT_EQ(get<int32_t>(buf, 872), 31000);
  EXPECT_EQ(0, std::memcmp(buf.data() + 884, pixels.data(), pixels.size() * 2));
}

namespace {

// A live temperature frame of the stream as the decode thread hands it over: header, then the raw values.
std::vector<uint8_t> liveFrame(const std::vector<uint16_t>& px, int32_t internal, int32_t second, uint32_t number) {
  std::vector<uint8_t> f(brx::kFrameHeaderBytes + px.size() * 2, 0);
  auto at = [&](size_t off, uint32_t v) { brx::storeU32(f.data() + off, v); };
  at(brx::hdr::kMagic, brx::kFrameMagic);
  at(brx::hdr::kPayloadSize, uint32_t(px.size() * 2));
  at(brx::hdr::kDataType, 2);
  at(brx::hdr::kWidth, W);
  at(brx::hdr::kHeight, H);
  at(brx::hdr::kRawScale, 8);
  at(brx::hdr::kRawOffset, uint32_t(-50000));
  at(brx::hdr::kFlags, 2);
  at(brx::hdr::kInternalTemp, uint32_t(internal));
  at(brx::hdr::kSecondTemp, uint32_t(second));
  at(brx::hdr::kFrameNumber, number);
  std::memcpy(f.data() + brx::kFrameHeaderBytes, px.data(), px.size() * 2);
  return f;
}

// True once the thread sleeps in a futex wait, that is on a lock; false when the bound passes first.
bool waitsOnALock(long tid, int boundMs) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(path);
    long number = -1;
    // While the thread is running, the file holds a word instead of a number, the extraction fails
    // and the loop looks again. A blocked thread's entry begins with its system call number.
    if (in >> number && number == SYS_futex) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace

// A snapshot taken while the next frame arrives is one frame whole: the internal temperatures in its header
// belong to its pixels, not to the frame that is waiting for the processing lock.
TEST_F(DdtChannel, ACaptureWhileALiveFrameWaitsHoldsOneFramesValuesAndPixels) {
  brx::ChannelSlot& s = brx::slotAt(kChannel);
  // No camera is linked, so the slot is put by hand into the state in which a live frame is
  // accepted.
  s.dataType = brx::kDataTemperature;
  s.processing = 1;
  // A failed ASSERT returns from the test at once; the destructor still ends the processing state
  // before TearDown deletes the channel.
  struct Idle {
    brx::ChannelSlot& s;
    ~Idle() { s.processing = 0; }
  } idle{s};
  // One flat 25 °C picture, so its pixels can't be confused with the loaded scene.
  const std::vector<uint16_t> next(size_t(W) * H, rawOf(25000));
  const auto frame = liveFrame(next, 33000, 34000, 5);
  std::vector<uint8_t> held(W * H * 2 + 1036), after(held.size());

  BRX_LockFrame(kChannel);  // as the GUI thread's snapshot holds it
  std::atomic<long> tid{0};
  std::thread decode([&] {
    // Published before the delivery, because the test thread needs the id to watch this thread
    // block.
    tid = long(syscall(SYS_gettid));
    brx::deliverLiveFrame(kChannel, frame.data());
  });
  while (tid.load() == 0) std::this_thread::yield();
  // The result is kept and asserted after the join. An ASSERT here would return with the lock held
  // and destroy a joinable thread, which ends the process.
  const bool waiting = waitsOnALock(tid.load(), 10000);
  const int32_t heldBytes = BRX_SaveDDT2Buffer(kChannel, held.data(), int32_t(held.size()));
  BRX_UnLockFrame(kChannel);
  // The join makes sure that the live frame has been taken in before the second save.
  decode.join();
  ASSERT_TRUE(waiting) << "the frame never reached the processing lock";
  ASSERT_EQ(heldBytes, int32_t(W * H * 2 + 884));
  // The waiting frame carries 33000 and 34000; finding either here would mean that its header
  // values were stored ahead of its pixels.
  EXPECT_EQ(get<int32_t>(held, 24), 30000);
  EXPECT_EQ(get<int32_t>(held, 28), 31000);
  EXPECT_EQ(get<int64_t>(held, 112), 1700000000);
  EXPECT_EQ(0, std::memcmp(held.data() + 884, pixels.data(), pixels.size() * 2)) << "the loaded frame's pixels";

  ASSERT_GT(BRX_SaveDDT2Buffer(kChannel, after.data(), int32_t(after.size())), 0);
  EXPECT_EQ(get<int32_t>(after, 24), 33000);
  EXPECT_EQ(get<int32_t>(after, 28), 34000);
  EXPECT_EQ(0, std::memcmp(after.data() + 884, next.data(), next.size() * 2)) << "the live frame's pixels";
}

TEST_F(DdtChannel, LoadingAnotherSizeRewritesTheOutputParameters) {
  const auto small = makeDdt(160, 120, scene(160, 120));
  OutputPara para{W, H, W, H, 24, 256};
  // para is input and output: the request for 384x288 with a 24x256 bar comes back as 160x120 with
  // a 16x120 bar.
  ASSERT_EQ(BRX_LoadBufferedDDT(kChannel, &para, small.data(), int32_t(small.size()), nullptr, 0), 1);
  EXPECT_EQ(para.fpaWidth, 160);
  EXPECT_EQ(para.fpaHeight, 120);
  EXPECT_EQ(para.imageWidth, 160);
  EXPECT_EQ(para.imageHeight, 120);
  EXPECT_EQ(para.colorBarWidth, 16);
  EXPECT_EQ(para.colorBarHeight, 120);
  CamInfo info;
  BRX_GetCamInfo(kChannel, &info, sizeof info);
  EXPECT_EQ(info.fpaWidth, 160u);
  EXPECT_STREQ(info.name, "filecam");
  EXPECT_STREQ(info.typeName, "T384");
}

TEST_F(DdtChannel, OlderVersionsKeepTheChannelsDisplayAndFixValues) {
  FixPara fix;
  ASSERT_EQ(BRX_GetFixPara(kChannel, &fix), 1);
  EXPECT_FLOAT_EQ(fix.emissivity, 0.95f);  // restored from the 0x10002 image
  EXPECT_FLOAT_EQ(fix.distance, 2.0f);
  auto older = makeDdt(W, H, pixels, 0x10001);
  // The 0.5 is there to be ignored: a 0x10001 image doesn't supply the emissivity, so the 0.95
  // from SetUp's 0x10002 image stays.
  put<float>(older, 708, 0.5f);
  OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_LoadBufferedDDT(kChannel, &para, older.data(), int32_t(older.size()), nullptr, 0), 1);
  ASSERT_EQ(BRX_GetFixPara(kChannel, &fix), 1);
  EXPECT_FLOAT_EQ(fix.emissivity, 0.95f);
  std::vector<uint8_t> buf(W * H * 2 + 1036);
  ASSERT_GT(BRX_SaveDDT2Buffer(kChannel, buf.data(), int32_t(buf.size())), 0);
  // The palette behaves the same way: 3 is still the value of the first image.
  EXPECT_EQ(get<int32_t>(buf, 700), 3);
}

// Each case spoils one property of a good image, so the error code can be tied to it. Length,
// version and dimensions give the argument error; header size and scale give BRX_ERR_SOCKET.
TEST_F(DdtChannel, RefusesBadImages) {
  OutputPara para{W, H, W, H, 16, H};
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t error;
  };
  std::vector<Bad> cases;
  auto truncated = image;
  truncated.pop_back();
  cases.push_back({"one byte short", truncated, BRX_ERR_ARGUMENT});
  auto version = image;
  put<uint32_t>(version, 4, 0x10004);
  cases.push_back({"unknown version", version, BRX_ERR_ARGUMENT});
  auto header = image;
  put<uint32_t>(header, 0, 880);
  cases.push_back({"header size", header, BRX_ERR_SOCKET});
  auto huge = image;
  // 0x80000000 squared is 2^62, which is 0 in 32-bit arithmetic. A size check done in 32 bits
  // would expect no pixels at all and let the image through.
  put<uint32_t>(huge, 8, 0x80000000u);
  put<uint32_t>(huge, 12, 0x80000000u);
  cases.push_back({"size beyond any sensor", huge, BRX_ERR_ARGUMENT});
  auto coding = image;
  put<int32_t>(coding, 16, 7);
  cases.push_back({"scale not a power of two", coding, BRX_ERR_SOCKET});
  for (const Bad& b : cases) {
    EXPECT_EQ(BRX_LoadBufferedDDT(kChannel, &para, b.bytes.data(), int32_t(b.bytes.size()), nullptr, 0), 0)
        << b.what;
    EXPECT_EQ(BRX_GetLastError(), b.error) << b.what;
  }
  // The image is good here; the request for a picture 382 pixels wide is what gets refused.
  OutputPara odd{W, H, 382, H, 16, H};
  EXPECT_EQ(BRX_LoadBufferedDDT(kChannel, &odd, image.data(), int32_t(image.size()), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST_F(DdtChannel, FilesRoundTripBareAndInsideAContainer) {
  ASSERT_EQ(BRX_SaveDDT(kChannel, dir.wide("shot.ddt").c_str()), 1);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"shot.ddt"});  // no temporary left behind
  const auto saved = readFile(dir.file("shot.ddt"));
  ASSERT_EQ(saved.size(), size_t(W * H * 2 + 884));

  // A snapshot container: some JPEG bytes, the section record, the image, a trailer pointing at the record.
  std::vector<uint8_t> box(1000, 0xAB);
  // Resulting layout: filler 0 to 999, the 136-byte record at 1000, the image at 1136, the
  // 152-byte trailer at 223204, end at 223356. The record holds the image size, the trailer the
  // record's offset.
  const size_t record = box.size();
  box.resize(record + 136, 0);
  put<uint32_t>(box, record, 0x5BB5B55B);
  put<uint32_t>(box, record + 4, uint32_t(saved.size()));
  box.insert(box.end(), saved.begin(), saved.end());
  const size_t trailer = box.size();
  box.resize(trailer + 152, 0);
  put<uint32_t>(box, trailer, 0x5BB5B57B);
  put<int32_t>(box, trailer + 4, int32_t(record));
  writeFile(dir.file("snap.jpg"), box);

  int calls = 0;
  // A lambda without captures is needed for the function pointer, so the static leads it to this
  // run's counter.
  static int* s_calls;
  s_calls = &calls;
  auto cb = [](uint32_t ch, int32_t t, uint32_t, uint32_t, int32_t type, uint64_t user) {
    EXPECT_EQ(ch, kChannel);
    EXPECT_EQ(t, 30000);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(user, 77u);
    ++*s_calls;
  };
  for (const char* name : {"shot.ddt", "snap.jpg"}) {
    // Built anew for each file, because a load may rewrite it.
    OutputPara para{W, H, W, H, 16, H};
    ASSERT_EQ(BRX_LoadDDT(kChannel, &para, dir.wide(name).c_str(), cb, 77), 1) << name;
    const uint16_t* raw = BRX_GetFilteredRaw(kChannel);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), raw)) << name;
  }
  // One callback per successful load, whether the image was bare or in a container.
  EXPECT_EQ(calls, 2);

  // A trailer whose record is not a section: the file is a bare image from its first byte (and this one is not).
  auto notSection = box;
  // The loader then reads the header size from the filler, which is 0xABABABAB and not 884.
  put<uint32_t>(notSection, record, 0x12345678);
  writeFile(dir.file("bad1.jpg"), notSection);
  OutputPara para{W, H, W, H, 16, H};
  EXPECT_EQ(BRX_LoadDDT(kChannel, &para, dir.wide("bad1.jpg").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);  // bytes 0..3 are no 884-byte header
  // A section that claims more bytes than the file holds, or a record offset outside the file.
  auto longSection = box;
  // 1136 + 223068 = 224204, past the file's end at 223356. Adding less than the trailer's 152
  // bytes would not reach beyond the file.
  put<uint32_t>(longSection, record + 4, uint32_t(saved.size() + 1000));
  writeFile(dir.file("bad2.jpg"), longSection);
  EXPECT_EQ(BRX_LoadDDT(kChannel, &para, dir.wide("bad2.jpg").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
  auto outside = box;
  // The first offset outside the file: 223356, one past its last byte.
  put<int32_t>(outside, trailer + 4, int32_t(box.size()));
  writeFile(dir.file("bad3.jpg"), outside);
  EXPECT_EQ(BRX_LoadDDT(kChannel, &para, dir.wide("bad3.jpg").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_LoadDDT(kChannel, &para, dir.wide("missing.ddt").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
}

TEST_F(DdtChannel, SaveFailuresLeaveNothingBehind) {
  EXPECT_EQ(BRX_SaveDDT(kChannel, dir.wide("no/such/folder.ddt").c_str()), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
  // An empty name gets a different error from a folder that doesn't exist.
  EXPECT_EQ(BRX_SaveDDT(kChannel, L""), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  EXPECT_TRUE(dir.entries().empty());
  // A new channel under the same number holds no frame, so there is nothing to save.
  BRX_DelChannel(kChannel);
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  EXPECT_EQ(BRX_SaveDDT(kChannel, dir.wide("x.ddt").c_str()), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
}

TEST_F(DdtChannel, CompressionIsATwelveBitGreyJpegWithinItsQualitysError) {
  std::vector<uint8_t> packed(image.size());
  const int32_t n = BRX_CompressDDT(packed.data(), int32_t(packed.size()), image.data(), int32_t(image.size()), 95);
  ASSERT_GT(n, 884);
  packed.resize(size_t(n));
  EXPECT_EQ(get<uint32_t>(packed, 684), 1u);
  const uint32_t length = get<uint32_t>(packed, 688);
  // The stream length at 688 is a multiple of 4, and header plus stream make up the whole result.
  EXPECT_EQ(length % 4, 0u);
  EXPECT_EQ(size_t(n), length + 884u);
  const FrameMarker sof = findFrameMarker(packed.data() + 884, length);
  // Baseline JPEG (0xC0) stops at 8 bits per sample; 12-bit samples need the extended process.
  EXPECT_EQ(sof.marker, 0xC1);  // extended sequential
  EXPECT_EQ(sof.precision, 12);
  EXPECT_EQ(sof.components, 1);
  EXPECT_EQ(sof.width, int(W));
  EXPECT_EQ(sof.height, int(H));

  std::vector<uint8_t> restored(image.size());
  ASSERT_EQ(BRX_DeCompressDDT(restored.data(), int32_t(restored.size()), packed.data(), n), int32_t(image.size()));
  // Restoring resets the flag and the stream length, so the result counts as an uncompressed image
  // again. The 684 bytes before them must match the original exactly.
  EXPECT_EQ(get<uint32_t>(restored, 684), 0u);
  EXPECT_EQ(get<uint32_t>(restored, 688), 0u);
  EXPECT_EQ(0, std::memcmp(restored.data(), image.data(), 684));
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(get<uint16_t>(restored, 884 + 2 * i)) - int(pixels[i])));
  // 32 raw counts are 8 codes in the middle band, or 256 m°C; the temperature checks below use the
  // same bound.
  EXPECT_LE(worst, 4 * 8);  // a few codes of 4 counts at quality 95

  // The restored image loads and measures like the original, within that error (8 m°C per count).
  loadInto(kChannel, restored);
  const auto temps = temperatures(kChannel, pixels.size());
  const size_t centre = size_t(H / 2) * W + W / 2;
  EXPECT_NEAR(temps[centre], 36500, 8 * 32);
  // The background rises by 10 °C across the width: at column 10 it is 20000 + 100000 / 384 =
  // 20260 m°C.
  EXPECT_NEAR(temps[size_t(10) * W + 10], 20000 + 10000 * 10 / int(W), 8 * 32);
}

TEST_F(DdtChannel, CompressionArgumentsAndQualityBounds) {
  std::vector<uint8_t> a(image.size()), b(image.size());
  const int32_t low = BRX_CompressDDT(a.data(), int32_t(a.size()), image.data(), int32_t(image.size()), 0);
  const int32_t fifty = BRX_CompressDDT(b.data(), int32_t(b.size()), image.data(), int32_t(image.size()), 50);
  ASSERT_GT(low, 0);
  // Quality 0 stands for 50, down to the last byte. Further down, 200 is held at 100.
  EXPECT_EQ(low, fifty);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), size_t(low)));
  const int32_t high = BRX_CompressDDT(a.data(), int32_t(a.size()), image.data(), int32_t(image.size()), 200);
  EXPECT_EQ(high, BRX_CompressDDT(b.data(), int32_t(b.size()), image.data(), int32_t(image.size()), 100));
  EXPECT_GT(high, low);

  // Already compressed, not compressed, too little room, a corrupt stream.
  std::vector<uint8_t> packed(image.size());
  const int32_t n = BRX_CompressDDT(packed.data(), int32_t(packed.size()), image.data(), int32_t(image.size()), 90);
  ASSERT_GT(n, 0);
  // The flag at offset 684 decides: a compressed image can't be compressed again, and a plain one
  // can't be restored.
  EXPECT_EQ(BRX_CompressDDT(a.data(), int32_t(a.size()), packed.data(), n, 90), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_DeCompressDDT(a.data(), int32_t(a.size()), image.data(), int32_t(image.size())), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_CompressDDT(a.data(), 2000, image.data(), int32_t(image.size()), 90), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_MEMORY);
  // The output must hold the whole plain image; one byte less is refused.
  EXPECT_EQ(BRX_DeCompressDDT(a.data(), int32_t(a.size() - 1), packed.data(), n), 0);
  auto corrupt = packed;
  // Trimmed to the n bytes in use, so the damage lands in the stream and not in unused space.
  corrupt.resize(size_t(n));
  // The first 700 bytes of the stream stay intact; after that one byte in 37 is altered. The call
  // must fail and not return a damaged picture.
  for (size_t i = 884 + 700; i < corrupt.size(); i += 37) corrupt[i] ^= 0x5A;
  EXPECT_EQ(BRX_DeCompressDDT(a.data(), int32_t(a.size()), corrupt.data(), n), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  auto cut = packed;
  // A stream of n bytes behind the 884-byte header would need n + 884 bytes, but the call passes
  // n.
  put<uint32_t>(cut, 688, uint32_t(n));  // claims more than the buffer holds
  EXPECT_EQ(BRX_DeCompressDDT(a.data(), int32_t(a.size()), cut.data(), n), 0);
}

// The known mode with good pointers gives -101; an unknown mode or a null input gives -100. The
// last call shows that the null pointer is reported even when the mode is known.
TEST(DdtReserved, ConvertFa2MdtConvertsNothing) {
  int in = 0, out = 0;
  EXPECT_EQ(BRX_ConvertFA2MDT(BRX_UNDERARM_FOREHEAD_MODE, &in, &out), -101);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  EXPECT_EQ(BRX_ConvertFA2MDT(1, &in, &out), -100);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_ConvertFA2MDT(BRX_UNDERARM_FOREHEAD_MODE, nullptr, &out), -100);
}
