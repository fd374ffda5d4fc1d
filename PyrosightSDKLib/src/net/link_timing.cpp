/*
 * Paces the heart-beat thread and supplies the silence limit, both shortened by one process-wide
 * scale. waitForBeat() blocks until a beat is due, and beatFinished() records the latest advance
 * whose beat has run.
 */
#include "net/link_timing.h"

#include <atomic>

#include "platform/clock.h"

namespace brx {
namespace {
std::atomic<uint32_t> g_scale{1};
}

// Zero is stored as 1 because both timers divide by the scale; a scale of 20 turns the 2000 ms
// period into 100 ms.
void setLinkTimeScale(uint32_t scale) { g_scale.store(scale == 0 ? 1 : scale); }
uint32_t linkTimeScale() { return g_scale.load(); }
uint32_t heartBeatPeriodMs() { return kHeartBeatPeriodMs / linkTimeScale(); }
uint32_t silenceLimitMs() { return kSilenceLimitMs / linkTimeScale(); }

namespace {
std::atomic<uint64_t> g_beatsFinished{0};
}

bool waitForBeat(AutoResetEvent& wake, const std::atomic<bool>& running, uint64_t* advancesSeen) {
  if (!watchClockHeld()) {
    wake.wait(static_cast<int32_t>(heartBeatPeriodMs()));
    *advancesSeen = watchClockAdvances();
    return running.load();
  }
  while (running.load() && watchClockHeld() && watchClockAdvances() == *advancesSeen) wake.wait(2);
  *advancesSeen = watchClockAdvances();
  return running.load();
}

void beatFinished(uint64_t advance) {
  // Keeps the highest advance: a failed exchange reloads seen, and the loop ends once an equal or
  // later one is stored.
  uint64_t seen = g_beatsFinished.load();
  while (seen < advance && !g_beatsFinished.compare_exchange_weak(seen, advance)) {
  }
}

uint64_t beatsFinished() { return g_beatsFinished.load(); }

}  // namespace brx
