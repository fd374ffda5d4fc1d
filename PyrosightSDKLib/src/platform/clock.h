// Millisecond tick and sleep. The tick wraps at 32 bits like the cameras' own counters; compare ticks by
// unsigned difference only.
#pragma once
#include <cstdint>

namespace brx {

uint32_t tickMs();
void sleepMs(uint32_t ms);
inline uint32_t ticksSince(uint32_t earlier) { return tickMs() - earlier; }
// The wall clock in nanoseconds, the clock the kernel stamps received datagrams with.
int64_t wallClockNs();

// The watch clock: what a link's heart beat judges silence by (the camera's last message, the stream's last
// frame). It is the tick count, unless a test holds it: then it stands still and moves only when the test
// advances it, so silence is exactly as long as the test makes it, however loaded the machine is.
uint32_t watchTickMs();
inline uint32_t watchTicksSince(uint32_t earlier) { return watchTickMs() - earlier; }
void holdWatchClock(bool held);
bool watchClockHeld();
// Moves the held clock on; returns the number of advances so far (the heart beats pace themselves by it).
uint64_t advanceWatchClock(uint32_t ms);
uint64_t watchClockAdvances();

}  // namespace brx
