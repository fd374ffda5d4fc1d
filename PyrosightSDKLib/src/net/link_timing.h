// The heart-beat period and the silence limit of a link. Tests speed both up through a process-wide scale so a
// link loss and its relink take a second instead of half a minute; the scale divides real waits only.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace brx {

constexpr uint32_t kHeartBeatPeriodMs = 2000;
constexpr uint32_t kSilenceLimitMs = 20000;

// 1 (the default) is real speed; n makes both timers n times shorter.
void setLinkTimeScale(uint32_t scale);
uint32_t linkTimeScale();

uint32_t heartBeatPeriodMs();
uint32_t silenceLimitMs();

// Heart-beat pacing. A beat comes after the period, or early when `wake` is set; while a test holds the watch
// clock (platform/clock.h), each advance of it is one beat instead. False once `running` is clear.
bool waitForBeat(AutoResetEvent& wake, const std::atomic<bool>& running, uint64_t* advancesSeen);
// A heart beat has run its whole body for the advance it waited for; tests with one channel wait for this.
void beatFinished(uint64_t advance);
uint64_t beatsFinished();

}  // namespace brx
