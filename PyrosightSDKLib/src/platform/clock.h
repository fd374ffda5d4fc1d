// Millisecond tick and sleep. The tick wraps at 32 bits like the cameras' own counters; compare ticks by
// unsigned difference only.
#pragma once
#include <cstdint>

namespace brx {

uint32_t tickMs();
void sleepMs(uint32_t ms);
inline uint32_t ticksSince(uint32_t earlier) { return tickMs() - earlier; }

}  // namespace brx
