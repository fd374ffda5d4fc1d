// camsim-stream: a simulated camera that also streams its synthetic scene (for demos and brxview runs).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "camsim/camsim.h"
#include "cli.h"
#include "pyro_cli.h"
#include "crossing_log.h"
#include "screening_scene.h"
#include "stream_streamer.h"

namespace {
// Of a type that a signal handler may write; the handler only sets it, and the loop in main() does
// the actual shutdown.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
const char* kHelp =
    "camsim-stream - a simulated thermal camera that streams a scene with known temperatures\n"
    "\n"
    "Usage: camsim-stream [--address A] [--width W --height H] [--coding C] [--tcp-stream] [--scene S]\n"
    "                     [--frame-ms M] [--name N] [--serial NUMBER] [--seconds S] [--crossings FILE]\n"
    "                     [--restart-after-ms MS [--restart-forgets-link]] [--fixed-ports] [--tcp]\n"
    "\n"
    "Scenes: \"standard\" (default): 22 C background, faces at 36.5 and 37.2 C, a 60 C spot.\n"
    "\"people\": five people (warm faces over warm bodies) walking through the picture every 400 frames, on\n"
    "paths that cross and cover each other; foreheads at 34.3 to 35.0 C, one at 38.8 C.\n"
    "Codings 0 to 4 and 6 to 8. --frame-ms: time from one frame to the next, 1 to 1000 (default 20; 40 gives 25\n"
    "frames per second, held however long a frame takes to make and send); the camera reports the rate it\n"
    "streams at, 1000 / M frames per second rounded.\n"
    "--crossings FILE (people scene): one JSON line per passer who left the picture, appended to FILE as it\n"
    "happens: camera, walker, loop, face temperature (m C), feverish, first and last frame, frames fully visible\n"
    "and covered by a nearer person, and the time it ended (ms since the epoch).\n"
    "--restart-after-ms MS: the camera restarts MS ms after it started (once): its stream stops while its\n"
    "command side goes on answering the heart beat, and it streams again when asked for a stream; with\n"
    "--restart-forgets-link it also forgets the link and streams again only after a new link request.\n"
    "--fixed-ports: UDP answers leave from the command port 33596 and stream pieces from the stream port 33597\n"
    "(default: from ports of the system's choice).\n"
    "--tcp: also accept a TCP command connection on port 33596 (announced in the enumeration answer); the command\n"
    "side is otherwise UDP only.\n"
    "Several cameras run side by side on distinct loopback addresses (127.0.0.2, 127.0.0.3, ...).\n";
}  // namespace

// Checks the options first, then starts the camera, then the streamer, and waits until a signal or
// the time limit. Returns 2 for options it rejects, 1 when the camera, the crossings file or the
// stream port cannot be opened, and 0 after a normal run.
int main(int argc, char** argv) {
  camsim::Config config;
  camsim::StreamConfig sc;
  // 0 seconds means no time limit, and a negative restartAfterMs means no restart.
  int width = 384, height = 288, seconds = 0, restartAfterMs = -1;
  bool restartForgetsLink = false;
  // Kept in the wide type until its range is checked, so that narrowing cannot turn a huge number
  // into an accepted one.
  unsigned long frameMs = sc.intervalMs;
  std::string scene = "standard", crossings;
  sc.keepSent = 0;  // runs for hours
  if (pyro_cli_answer(argc, argv, "camsim-stream", kHelp)) return 0;
  camsim::cli::Options options("camsim-stream", argc, argv);
  std::string a;
  while (options.next(&a)) {
    if (a == "--address") {
      config.address = options.value();
    } else if (a == "--width") {
      width = options.intValue();
    } else if (a == "--height") {
      height = options.intValue();
    } else if (a == "--coding") {
      sc.coding = static_cast<uint32_t>(options.unsignedValue());
    } else if (a == "--tcp-stream") {
      // The streamer's kind and the camera's transport are set together, so both sides use the
      // same one.
      sc.kind = camsim::StreamKind::kTcpCameraListens;
      config.streamTransport = 1;
    } else if (a == "--scene") {
      scene = options.value();
    } else if (a == "--frame-ms") {
      frameMs = options.unsignedValue();
    } else if (a == "--name") {
      config.name = options.value();
    } else if (a == "--serial") {
      config.serialNumber = static_cast<uint32_t>(options.unsignedValue());
    } else if (a == "--seconds") {
      seconds = options.intValue();
    } else if (a == "--crossings") {
      crossings = options.value();
    } else if (a == "--restart-after-ms") {
      restartAfterMs = options.intValue();
    } else if (a == "--restart-forgets-link") {
      restartForgetsLink = true;
    } else if (a == "--fixed-ports") {
      config.fixedSourcePorts = true;
    } else if (a == "--tcp") {
      config.tcp = true;
    } else {
      std::fprintf(stderr, "camsim-stream: unknown option %s\n%s", a.c_str(), kHelp);
      return 2;
    }
  }
  camsim::cli::requireLoopback("camsim-stream", config.address);
  // Has to come before the casts to unsigned and before people(), which sizes its backdrop from
  // these numbers: a negative width would turn into a huge one.
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "camsim-stream: a frame of %dx%d cannot be streamed\n", width, height);
    return 2;
  }
  if (frameMs < 1 || frameMs > 1000) {
    std::fprintf(stderr, "camsim-stream: --frame-ms %lu is not 1 to 1000\n", frameMs);
    return 2;
  }
  // At least 1 after the check above, which the division below relies on. Adding half the interval
  // rounds to the nearest rate: 30 ms gives 1015 / 30 = 33, and 1000 ms still gives 1.
  sc.intervalMs = uint32_t(frameMs);
  // The camera's reported rate is the one it streams at (whole frames per second, as its description holds it).
  config.frameRate = (1000 + sc.intervalMs / 2) / sc.intervalMs;
  if (scene != "standard" && scene != "people") {
    std::fprintf(stderr, "camsim-stream: unknown scene %s\n", scene.c_str());
    return 2;
  }
  // The log is built from the walkers of the people scene, so its lines would not describe the
  // standard picture.
  if (!crossings.empty() && scene != "people") {
    std::fprintf(stderr, "camsim-stream: --crossings needs --scene people\n");
    return 2;
  }
  config.fpaWidth = config.videoWidth = uint32_t(width);
  config.fpaHeight = config.videoHeight = uint32_t(height);
  camsim::Camera camera(config);
  std::string error;
  if (!camera.start(&error)) {
    std::fprintf(stderr, "camsim-stream: %s\n", error.c_str());
    return 1;
  }
  // Built for either scene, because the log below takes it; without --crossings the log is never
  // opened or fed.
  const camsim::ScreeningScene people = camsim::ScreeningScene::people(width, height);
  camsim::CrossingLog log(people, config.address);
  if (!crossings.empty()) {
    if (!log.open(crossings)) {
      std::fprintf(stderr, "camsim-stream: cannot write %s\n", crossings.c_str());
      return 1;
    }
    // Must be set before `sc` is handed to the streamer below. The callback holds a reference to
    // `log`, which is declared ahead of the streamer and therefore destroyed after it.
    sc.frameSent = [&log](uint32_t id) { log.frameSent(id); };
  }
  camsim::Streamer streamer(camera, scene == "people" ? people.asScene() : camsim::Scene::standard(width, height), sc);
  if (!streamer.start()) {
    std::fprintf(stderr, "camsim-stream: cannot open the stream port\n");
    return 1;
  }
  // Both signals end the loop below, so that the two stop() calls still run.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("camsim-stream on %s, %dx%d, coding %u, scene %s, %u frames a second\n", config.address.c_str(), width,
              height, sc.coding, scene.c_str(), config.frameRate);
  // Output to a pipe or file is normally held back in a buffer; flushing lets a program that waits
  // for this line see it at once.
  std::fflush(stdout);
  // The steady clock keeps the time limit and the restart unaffected by changes to the system
  // time.
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::seconds(seconds);
  // Starts out true when no restart was asked for, so one flag covers both "not wanted" and
  // "already done".
  bool restarted = restartAfterMs < 0;
  while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
    // Signal, time limit and restart are noticed only between these sleeps, so each can come about
    // 50 ms late: a restart asked for at 120 ms happens near 150.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!restarted && std::chrono::steady_clock::now() >= begin + std::chrono::milliseconds(restartAfterMs)) {
      // Set so that later rounds, which also lie past the restart time, do not restart the camera
      // again.
      restarted = true;
      camera.restart(restartForgetsLink);
      std::printf("camsim-stream: camera restarted%s\n", restartForgetsLink ? ", link forgotten" : "");
      std::fflush(stdout);
    }
  }
  // Stopped in the reverse order of starting: the streamer was built on the camera, so it ends
  // while the camera is still running.
  streamer.stop();
  camera.stop();
  return 0;
}
