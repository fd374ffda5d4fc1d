// The heart-beat period and the silence limit of a link. Tests speed both up through a process-wide scale so a
// link loss and its relink take a second instead of half a minute; the scale divides real waits only.
#pragma once
#include <cstdint>

namespace brx {

constexpr uint32_t kHeartBeatPeriodMs = 2000;
constexpr uint32_t kSilenceLimitMs = 20000;

// 1 (the default) is real speed; n makes both timers n times shorter.
void setLinkTimeScale(uint32_t scale);
uint32_t linkTimeScale();

uint32_t heartBeatPeriodMs();
uint32_t silenceLimitMs();

}  // namespace brx
