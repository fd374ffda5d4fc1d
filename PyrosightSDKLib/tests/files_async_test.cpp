// The background DDT compressor on a channel that camsim streams to: results arrive in grab order and decode
// to the grabbed frames; starting twice is refused; a stop from another thread ends every thread, also while
// the callback grabs again.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "camsim/camsim.h"
#include "files_test_support.h"
#include "net_test_support.h"
#include "stream_streamer.h"

namespace {

// Runs the background DDT compressor against a simulated camera on the loopback network. SetUp
// creates the channel, starts camera and streamer and links them; startProcessing then begins
// frame processing and waits for the first frame. A grab queues the current frame with a tag, and
// the SDK later calls onCompressed, which copies tag and image into the Delivered object behind
// g_out. The tests compare that record with the grabs that were accepted, and the thread counts
// with the compressor's start and stop.
constexpr uint32_t kChannel = 22;
constexpr int W = 160, H = 120;

// m guards tags and images, which the callback fills while the test thread reads them. The two
// atomics are used without the lock.
struct Delivered {
  std::mutex m;
  std::vector<uintptr_t> tags;
  std::vector<std::vector<uint8_t>> images;
  std::atomic<int> regrabs{0};
  std::atomic<bool> regrab{false};
};
// The compression callback receives no user pointer, so it finds the running test's record here.
Delivered* g_out = nullptr;

void onCompressed(uint32_t channel, const void* image, int32_t size, void* tag) {
  if (!g_out) return;
  {
    std::lock_guard<std::mutex> g(g_out->m);
    g_out->tags.push_back(reinterpret_cast<uintptr_t>(tag));
    const uint8_t* p = static_cast<const uint8_t*>(image);
    g_out->images.emplace_back(p, p + size);
  }
  // Runs after the lock is released, so no lock of the test is held while calling back into the
  // SDK. With regrab set, one accepted grab keeps itself going: its delivery grabs the next frame
  // under the same tag.
  if (g_out->regrab.load() && BRX_GrabAndAsyncCompressDDT(channel, tag) == 1) ++g_out->regrabs;
}

std::atomic<int> g_frames{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_frames; }

class AsyncCompression : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    g_out = &out;
    // The counter outlives a test; a leftover count would let startProcessing return before this
    // test's first frame.
    g_frames = 0;
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
    camsim::Config cfg;
    cfg.address = "127.0.0.201";
    cfg.fpaWidth = cfg.videoWidth = W;
    cfg.fpaHeight = cfg.videoHeight = H;
    cam.reset(new camsim::Camera(cfg));
    std::string error;
    ASSERT_TRUE(cam->start(&error)) << error;
    camsim::StreamConfig sc;
    sc.intervalMs = 15;
    streamer.reset(new camsim::Streamer(*cam, camsim::Scene::standard(W, H), sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(cfg.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
  }
  void TearDown() override {
    // The channel goes first, while g_out still points to a live record for late callbacks. The
    // streamer was built on the camera and is therefore released before it.
    BRX_DelChannel(kChannel);
    if (streamer) streamer->stop();
    streamer.reset();
    cam.reset();
    g_out = nullptr;
  }
  void startProcessing() {
    const OutputPara para{W, H, W, H, 16, H};
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(nettest::eventually([] { return g_frames.load() > 0; }, 5000));
  }
  Delivered out;
  std::unique_ptr<camsim::Camera> cam;
  std::unique_ptr<camsim::Streamer> streamer;
};

}  // namespace

TEST_F(AsyncCompression, DeliversInGrabOrderAndStopsCleanly) {
  EXPECT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  EXPECT_EQ(BRX_SetAsyncCompressCallBack(kChannel, nullptr, 95), 1);  // nothing to stop
  const size_t threadsBefore = nettest::threadCount();
  ASSERT_EQ(BRX_SetAsyncCompressCallBack(kChannel, onCompressed, 95), 1);
  // Starting adds five threads. The count covers the whole process, so nothing else may start a
  // thread between the two readings.
  EXPECT_EQ(nettest::threadCount(), threadsBefore + 5);
  EXPECT_EQ(BRX_SetAsyncCompressCallBack(kChannel, onCompressed, 95), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  // No frame yet: the grab fails and the next one after the first frame succeeds.
  EXPECT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, reinterpret_cast<void*>(1)), 0);
  startProcessing();

  uintptr_t queued = 0;
  std::vector<uintptr_t> accepted;
  for (uintptr_t tag = 100; tag < 140; ++tag) {
    // A grab in this tight loop may be refused, so the accepted tags alone form the expected
    // order.
    if (BRX_GrabAndAsyncCompressDDT(kChannel, reinterpret_cast<void*>(tag)) == 1) accepted.push_back(tag), ++queued;
  }
  ASSERT_GE(queued, 4u);
  ASSERT_TRUE(nettest::eventually([&] {
    std::lock_guard<std::mutex> g(out.m);
    return out.tags.size() == accepted.size();
  }, 10000));
  {
    std::lock_guard<std::mutex> g(out.m);
    EXPECT_EQ(out.tags, accepted);
    for (const auto& image : out.images) {
      ASSERT_GT(image.size(), 884u);
      EXPECT_EQ(filestest::get<uint32_t>(image, 684), 1u);
      // 884 header bytes plus 160 * 120 * 2 pixel bytes: 39284.
      std::vector<uint8_t> plain(W * H * 2 + 884);
      ASSERT_EQ(BRX_DeCompressDDT(plain.data(), int32_t(plain.size()), image.data(), int32_t(image.size())),
                int32_t(plain.size()));
      // The scene's 36.5 °C face survives compression (linear coding of 8 m°C per count).
      const uint16_t raw = filestest::get<uint16_t>(plain, 884 + 2 * (size_t(H / 2) * W + W / 4));
      // 36500 m°C lies near raw 10812 (10812 * 8 - 50000 = 36496). The bound allows 40 counts, or
      // 320 m°C.
      EXPECT_NEAR(raw * 8 - 50000, 36500, 8 * 40);
    }
  }
  // A callback that grabs again while another thread stops the compressor: no deadlock, every thread ends.
  out.regrab = true;
  ASSERT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, reinterpret_cast<void*>(500)), 1);
  // Three regrabs prove that the chain is running when the stop below arrives.
  ASSERT_TRUE(nettest::eventually([&] { return out.regrabs.load() >= 3; }, 10000));
  const size_t threadsRunning = nettest::threadCount();
  EXPECT_EQ(BRX_SetAsyncCompressCallBack(kChannel, nullptr, 0), 1);
  // The threads must be gone by the time the stop returns, not some time later.
  EXPECT_EQ(nettest::threadCount(), threadsRunning - 5);
  EXPECT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
}

TEST_F(AsyncCompression, UnlinkingStopsTheCompressorAndAnUnlinkedChannelCannotStartOne) {
  // Starting needs a linked camera but no frame yet.
  ASSERT_EQ(BRX_SetAsyncCompressCallBack(kChannel, onCompressed, 80), 1);
  startProcessing();
  ASSERT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, reinterpret_cast<void*>(7)), 1);
  // The image grabbed just before may still be in work when the link goes down.
  BRX_DisLinkCamera(kChannel);
  EXPECT_EQ(BRX_GrabAndAsyncCompressDDT(kChannel, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  EXPECT_EQ(BRX_SetAsyncCompressCallBack(kChannel, onCompressed, 80), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
}
