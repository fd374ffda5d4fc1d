#include "net/link_timing.h"

#include <atomic>

namespace brx {
namespace {
std::atomic<uint32_t> g_scale{1};
}

void setLinkTimeScale(uint32_t scale) { g_scale.store(scale == 0 ? 1 : scale); }
uint32_t linkTimeScale() { return g_scale.load(); }
uint32_t heartBeatPeriodMs() { return kHeartBeatPeriodMs / linkTimeScale(); }
uint32_t silenceLimitMs() { return kSilenceLimitMs / linkTimeScale(); }

}  // namespace brx
