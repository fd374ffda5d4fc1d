// A camsim camera streaming a standard scene and a channel linked to it, for the tests of recordings and
// background compression.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "camsim/camsim.h"
#include "net_test_support.h"
#include "stream_streamer.h"

namespace filestest {

struct LiveCamera {
  std::unique_ptr<camsim::Camera> cam;
  std::unique_ptr<camsim::Streamer> streamer;

  // Starts the camera on `address` (w x h, a frame every intervalMs, the rate it reports) and links `channel`
  // (created here) to it. `dropPiece` loses stream pieces on the way.
  void start(uint32_t channel, const char* address, int w, int h, uint32_t intervalMs,
             std::function<bool(uint32_t frame, size_t piece)> dropPiece = {}) {
    nettest::pinToLoopback();
    ASSERT_EQ(BRX_NewChannel(channel), 1);
    ASSERT_EQ(BRX_Initialize(channel, nullptr), 1);
    camsim::Config cfg;
    cfg.address = address;
    cfg.fpaWidth = cfg.videoWidth = uint32_t(w);
    cfg.fpaHeight = cfg.videoHeight = uint32_t(h);
    cfg.frameRate = (1000 + intervalMs / 2) / intervalMs;
    cam.reset(new camsim::Camera(cfg));
    std::string error;
    ASSERT_TRUE(cam->start(&error)) << error;
    camsim::StreamConfig sc;
    sc.intervalMs = intervalMs;
    sc.dropPiece = std::move(dropPiece);
    streamer.reset(new camsim::Streamer(*cam, camsim::Scene::standard(w, h), sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(channel, nettest::ip(address), 1000), 1) << std::hex << BRX_GetLastError();
  }
  void stop() {
    if (streamer) streamer->stop();
    streamer.reset();
    cam.reset();
  }
};

}  // namespace filestest
