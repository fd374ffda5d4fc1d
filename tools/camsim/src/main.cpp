// camsim: runs one simulated camera on a loopback address until interrupted (or for --seconds).
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "camsim/camsim.h"
#include "cli.h"
#include "pyro_cli.h"

namespace {

// The handler does no more than set a flag, since little else is allowed inside a signal handler;
// the main loop reads it between sleeps.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char* kHelp =
    "camsim - a simulated Pyrosight thermal camera for demos and by-hand runs\n"
    "\n"
    "Usage: camsim [options]\n"
    "\n"
    "Serves the camera's command protocol on UDP (and with --tcp also TCP) port 33596 of one loopback\n"
    "address. It answers enumeration, the link request, the login, the heart beat and the record queries,\n"
    "and prints every message it receives (word and length; never a digest).\n"
    "\n"
    "Options:\n"
    "  --address A      loopback address to serve on (default 127.0.0.2; 127.0.0.1 is the SDK's own)\n"
    "  --port P         command port (default 33596)\n"
    "  --tcp            accept a TCP command connection\n"
    "  --fixed-ports    answer from the command port (default: from a port of the system's choice)\n"
    "  --name N         camera name (default camsim)\n"
    "  --type 0xT       type word (default 0x3FFF0100)\n"
    "  --link-user U --link-password P   require these link credentials\n"
    "  --auth-user U --auth-password P --auth-id N   require this login (TCP only)\n"
    "  --silent         answer nothing (the SDK loses the link after 20 s)\n"
    "  --seconds S      stop after S seconds (default: run until Ctrl-C)\n"
    "  --help           this text\n"
    "\n"
    "Example: start a camera on 127.0.0.5 that takes TCP links\n"
    "  camsim --address 127.0.0.5 --tcp --name lobby\n"
    "then let the SDK find it: put \"127.0.0.1\" in bindip.txt and \"127.0.0.5\" in enumip.txt beside the\n"
    "program that uses the SDK, and link it with BRX_LinkCamera(channel, address of 127.0.0.5, 1000).\n";

}  // namespace

// Reads the options into a Config, starts the camera, then prints its messages until a signal or
// the time limit. The status is 0 after a normal run, 1 when the camera cannot start and 2 for bad
// arguments.
int main(int argc, char** argv) {
  camsim::Config config;
  bool silent = false;
  int seconds = 0;
  // Runs before the option loop, so a command line answered here is never checked for unknown
  // options.
  if (pyro_cli_answer(argc, argv, "camsim", kHelp)) return 0;
  camsim::cli::Options options("camsim", argc, argv);
  std::string a;
  while (options.next(&a)) {
    if (a == "--address") {
      config.address = options.value();
    } else if (a == "--port") {
      config.port = static_cast<uint16_t>(options.unsignedValue());
    } else if (a == "--tcp") {
      config.tcp = true;
    } else if (a == "--fixed-ports") {
      config.fixedSourcePorts = true;
    } else if (a == "--name") {
      config.name = options.value();
    } else if (a == "--type") {
      // Base 0 lets the prefix choose the notation, so 0x3FFF0100 is read as hexadecimal and plain
      // digits as decimal.
      config.typeWord = static_cast<uint32_t>(options.unsignedValue(0));
    } else if (a == "--link-user") {
      config.linkUser = options.value();
    } else if (a == "--link-password") {
      config.linkPassword = options.value();
    } else if (a == "--auth-user") {
      config.authUser = options.value();
    } else if (a == "--auth-password") {
      config.authPassword = options.value();
    } else if (a == "--auth-id") {
      config.authId = options.intValue();
    } else if (a == "--silent") {
      silent = true;
    } else if (a == "--seconds") {
      seconds = options.intValue();
    } else {
      std::fprintf(stderr, "camsim: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // Checked after the loop, so it is the final address that counts when --address is given twice,
  // and before the camera exists, so nothing is opened on a refused address.
  camsim::cli::requireLoopback("camsim", config.address);
  camsim::Camera camera(config);
  // Set before start(), so that a silent camera has no moment in which it could answer.
  camera.setSilent(silent);
  std::string error;
  if (!camera.start(&error)) {
    std::fprintf(stderr, "camsim: cannot serve on %s: %s\n", config.address.c_str(), error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("camsim: camera \"%s\" on %s port %u%s\n", config.name.c_str(), config.address.c_str(), config.port,
              config.tcp ? " (UDP and TCP)" : " (UDP)");
  // Output to a pipe or file is buffered in blocks; the flush lets a waiting script see at once
  // that the camera is up.
  std::fflush(stdout);
  // The number of log entries already printed. It outlives each pass of the loop, so every pass
  // prints only the entries added since the one before. This relies on the log growing at its end.
  size_t shown = 0;
  // One tick is a sleep of 100 ms, so --seconds 5 gives 50 ticks; printing time comes on top. With
  // 0 only a signal ends the loop, and a negative number ends it before the first tick.
  for (int tick = 0; !g_stop && (seconds == 0 || tick < seconds * 10); ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto log = camera.messages();
    for (; shown < log.size(); ++shown) {
      const auto& m = log[shown];
      // Only the word and the length are printed, not the bytes, since a login message may carry a
      // digest.
      std::printf("%s from %s:%u word 0x%08X, %zu bytes\n", m.tcp ? "tcp" : "udp", camsim::ipText(m.fromIp).c_str(),
                  m.fromPort, m.word, m.bytes.size());
    }
    std::fflush(stdout);
  }
  // Messages that came in after the last pass are not printed.
  camera.stop();
  return 0;
}
