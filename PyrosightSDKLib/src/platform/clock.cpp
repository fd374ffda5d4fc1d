/*
 * Supplies ticks, wall time and sleep, plus a watch clock that reads g_heldTick instead of the
 * running tick while it is held.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace brx {

uint32_t tickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t wallClockNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
std::atomic<bool> g_held{false};
std::atomic<uint32_t> g_heldTick{0};
std::atomic<uint64_t> g_advances{0};
}  // namespace

uint32_t watchTickMs() { return g_held.load() ? g_heldTick.load() : tickMs(); }

void holdWatchClock(bool held) {
  // The tick is stored before the flag, so a reader that finds the clock newly held does not get
  // an old tick.
  if (held) g_heldTick.store(tickMs());
  g_held.store(held);
}

bool watchClockHeld() { return g_held.load(); }

uint64_t advanceWatchClock(uint32_t ms) {
  g_heldTick.fetch_add(ms);
  // Counted after the time has moved, so whoever sees the new count also sees the new tick.
  return g_advances.fetch_add(1) + 1;
}

uint64_t watchClockAdvances() { return g_advances.load(); }

}  // namespace brx
