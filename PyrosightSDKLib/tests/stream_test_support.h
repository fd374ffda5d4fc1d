// Shared set-up of the stream tests against camsim: a channel without a window, and a camera with a picture of
// a given size whose streamer sends its standard scene once the host asks for a stream.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "net/link_timing.h"
#include "net_test_support.h"
#include "stream_streamer.h"

namespace streamtest {

inline void openChannel(uint32_t channel) {
  ASSERT_EQ(BRX_NewChannel(channel), 1);
  ASSERT_EQ(BRX_Initialize(channel, nullptr), 1) << std::hex << BRX_GetLastError();
}

struct StreamingCamera {
  std::unique_ptr<camsim::Camera> cam;
  std::unique_ptr<camsim::Streamer> streamer;

  // Starts camsim with `cfg` and a w x h picture and makes its streamer; the caller starts the streamer.
  ::testing::AssertionResult startCamera(camsim::Config cfg, int w, int h, const camsim::StreamConfig& sc) {
    cfg.fpaWidth = cfg.videoWidth = w;
    cfg.fpaHeight = cfg.videoHeight = h;
    cam.reset(new camsim::Camera(cfg));
    std::string error;
    if (!cam->start(&error)) return ::testing::AssertionFailure() << error;
    streamer.reset(new camsim::Streamer(*cam, camsim::Scene::standard(w, h), sc));
    return ::testing::AssertionSuccess();
  }
  // The streamer goes before its camera.
  void stopCamera() {
    if (streamer) streamer->stop();
    streamer.reset();
    cam.reset();
  }
};

// A channel whose link comes back quickly: the link timers `scale` times faster (10: a heart beat every 200 ms,
// the link lost after 2 s of silence), automatic reconnection on, its reconnect reports going to `log`.
inline void openReconnectingChannel(uint32_t channel, nettest::ReconnectLog& log, uint32_t scale = 10) {
  nettest::pinToLoopback();
  brx::setLinkTimeScale(scale);
  BRX_EnableAutoReConnect(1);
  openChannel(channel);
  BRX_SetReConnectCallBack(channel, &nettest::ReconnectLog::callback, reinterpret_cast<uint64_t>(&log));
}
// Deletes the channel, then its camera, and puts the process-wide link settings back.
inline void closeReconnectingChannel(uint32_t channel, StreamingCamera& camera) {
  BRX_DelChannel(channel);
  camera.stopCamera();
  BRX_EnableAutoReConnect(1);
  brx::setLinkTimeScale(1);
}

}  // namespace streamtest
