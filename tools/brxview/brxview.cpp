// brxview: links a thermal camera (camsim or real), processes N frames and prints per-frame statistics.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "PyrosightSDK.h"
#include "pyro_cli.h"

namespace {

const char* kHelp =
    "brxview - per-frame statistics of a thermal camera\n"
    "\n"
    "Usage: brxview --camera A [--frames N] [--channel C] [--timeout MS]\n"
    "\n"
    "Links the camera at IPv4 address A, processes N frames (default 10) and prints for each one the frame\n"
    "number, the frame's coding value, minimum, maximum and mean temperature in degrees C and the frame rate.\n"
    "Put the local address to use in bindip.txt beside the program (127.0.0.1 for camsim).\n";

// Used unless --channel names another; main accepts 1 up to BRX_CHANNEL_COUNT - 1.
constexpr uint32_t kChannel = 1;

// Shared by main and the frame callback. The mutex guards the count; wanted and start are set
// before processing begins, so the callback finds them ready.
struct State {
  std::mutex m;
  std::condition_variable cv;
  int seen = 0;
  int wanted = 10;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
State g_state;

// Reads the published statistics under the frame lock; prints outside of it.
void onFrame(uint32_t channel, int32_t internalTemp, uint32_t frameNumber, uint32_t callbackValue, int32_t dataType,
             uint64_t) {
  // Other data types are neither printed nor counted towards the wanted frames.
  if (dataType != 2) return;
  // These zeros stay when no statistics are available; such a frame still prints and counts.
  int32_t mn = 0, mx = 0, avg = 0;
  BRX_LockFrame(channel);
  if (const FrameStatisticalData* s = BRX_GetFrameStatisticalData(channel)) {
    mn = s->minTemp;
    mx = s->maxTemp;
    avg = s->avgTemp;
  }
  BRX_UnLockFrame(channel);
  std::lock_guard<std::mutex> g(g_state.m);
  // Frames can still arrive between the last wanted one and the stop in main; they are dropped
  // here so that exactly the wanted number is printed.
  if (g_state.seen >= g_state.wanted) return;
  ++g_state.seen;
  // The rate is the average since processing started, not the gap between two frames: 50 frames
  // after 2 seconds print 25.0.
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_state.start).count();
  // Temperatures arrive in thousandths of a degree, so 36500 prints as 36.500.
  std::printf("frame %u value 0x%08X min %.3f max %.3f mean %.3f internal %.3f fps %.1f\n", frameNumber,
              callbackValue, mn / 1000.0, mx / 1000.0, avg / 1000.0, internalTemp / 1000.0,
              secs > 0 ? g_state.seen / secs : 0.0);
  std::fflush(stdout);
  g_state.cv.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (pyro_cli_answer(argc, argv, "brxview", kHelp)) return 0;
  std::string camera;
  int timeoutMs = 10000;
  uint32_t channel = kChannel;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read the value
    // as an option. An option at the end of the line exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "brxview: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--camera") {
      camera = value();
    } else if (a == "--frames") {
      g_state.wanted = std::atoi(value().c_str());
    } else if (a == "--channel") {
      // Text without a number becomes 0 and a negative number wraps to a huge one, so the range
      // check after the loop turns both away.
      channel = uint32_t(std::atoi(value().c_str()));
    } else if (a == "--timeout") {
      timeoutMs = std::atoi(value().c_str());
    } else {
      std::fprintf(stderr, "brxview: unknown option %s\n%s", a.c_str(), kHelp);
      return 2;
    }
  }
  in_addr addr{};
  if (camera.empty() || inet_pton(AF_INET, camera.c_str(), &addr) != 1 || g_state.wanted <= 0 || channel == 0 ||
      channel >= BRX_CHANNEL_COUNT) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  if (!BRX_NewChannel(channel) || !BRX_Initialize(channel, nullptr)) {
    std::fprintf(stderr, "brxview: cannot start networking (0x%08X)\n", BRX_GetLastError());
    return 1;
  }
  int rc = 0;
  if (!BRX_LinkCamera(channel, addr.s_addr, 1000)) {
    std::fprintf(stderr, "brxview: cannot link %s (0x%08X)\n", camera.c_str(), BRX_GetLastError());
    rc = 1;
  } else {
    CamInfo info{};
    BRX_GetCamInfo(channel, &info, sizeof info);
    std::printf("linked %s: %s, %ux%u at %u fps\n", camera.c_str(), info.name, info.fpaWidth, info.fpaHeight,
                info.frameRate);
    const OutputPara para{int32_t(info.fpaWidth), int32_t(info.fpaHeight), int32_t(info.fpaWidth),
                          int32_t(info.fpaHeight), 24, 256};
    // Restarted here so that the time spent linking does not lower the printed frame rate.
    g_state.start = std::chrono::steady_clock::now();
    if (!BRX_StartProcessImage(channel, &para, onFrame, 2, 0)) {
      std::fprintf(stderr, "brxview: cannot start processing (0x%08X)\n", BRX_GetLastError());
      rc = 1;
    } else {
      std::unique_lock<std::mutex> l(g_state.m);
      // The count is tested before the first wait, so frames that finished earlier are not missed.
      // Waiting releases the mutex, which the callback needs to count.
      if (!g_state.cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [] { return g_state.seen >= g_state.wanted; })) {
        std::fprintf(stderr, "brxview: %d of %d frames within %d ms\n", g_state.seen, g_state.wanted, timeoutMs);
        rc = 1;
      }
      // A callback still running needs this mutex to finish; holding it across the stop could
      // block both sides if the stop waits for that callback.
      l.unlock();
      BRX_StopProcessImage(channel);
    }
    BRX_DisLinkCamera(channel);
  }
  // Teardown runs in the reverse order of the setup. A failed link or start also comes through
  // here, skipping only the steps that had nothing to undo.
  BRX_Free(channel);
  BRX_DelChannel(channel);
  return rc;
}
