// Camera queries with an answer (internal temperatures, people counters, PTZ state, rectangle temperatures,
// status block).
#include "net/camera_queries.h"

#include <array>
#include <cstring>
#include <memory>

#include "brx/brx_types.h"
#include "net/answer_slot.h"
#include "net/command_words.h"
#include "net/net_comm.h"
#include "platform/last_error.h"

namespace brx {
namespace {

// The wait accepts a first value of -273149 and up; this value or anything lower counts as no
// answer yet.
constexpr int32_t kTempSentinel = -273150;
constexpr int32_t kRectSentinel = -300000;
constexpr int32_t kPtzSentinel = -831506;
constexpr uint32_t kCounters = 16;

// The answer slots of one channel.
struct QuerySlots {
  // Each capacity equals the payload length dispatchQueryAnswer accepts for that slot, so an
  // answer fills it whole and is not cut.
  AnswerSlot temperatures{16};
  AnswerSlot rect{20};
  AnswerSlot ptz{4};
  AnswerSlot status{kStatusBlockSize};
  std::array<std::unique_ptr<AnswerSlot>, kCounters> counters;
  QuerySlots() {
    // AnswerSlot has no default constructor and its mutex keeps it from being moved, so the array
    // holds pointers, all set here.
    for (auto& c : counters) c.reset(new AnswerSlot(4));
  }
};

// Queries and the dispatcher meet here by looking up the same channel number. Channels 0 to 128
// have their own entry; 129 and up fall back to entry 0. The table is built on the first call and
// outlives the links, so its references stay valid.
QuerySlots& slotsOf(uint32_t channel) {
  static std::array<QuerySlots, 129> all;
  return all[channel < all.size() ? channel : 0];
}

int32_t firstInt(const uint8_t* d) { return static_cast<int32_t>(getU32(d)); }

// The loop checks no bound: the buffer holds five words, which the rectangle query (command word
// and four corners) fills exactly. A longer query needs a larger buffer.
bool sendQuery(CNetComm& net, std::initializer_list<uint32_t> words) {
  uint8_t m[20];
  size_t n = 0;
  for (uint32_t w : words) putU32(m + n, w), n += 4;
  return net.sendToCamera(m, n, true);
}

}  // namespace

// A known word is claimed even when its length is wrong: the payload is dropped, the slot stays as
// it was and the caller goes on waiting.
bool dispatchQueryAnswer(uint32_t channel, uint32_t w, const uint8_t* payload, uint32_t length) {
  QuerySlots& s = slotsOf(channel);
  switch (w) {
    case word::kCameraTemperatures:
      if (length == 16) s.temperatures.publish(payload, 16);
      return true;
    case word::kRectTemperatures:
      if (length == 20) s.rect.publish(payload, 20);
      return true;
    case word::kPtzState:
      if (length == 4) s.ptz.publish(payload, 4);
      return true;
    case word::kStatusBlock:
    case word::kStatusBlockAlt:
    case word::kStatusBlockAlt2:
      if (length == kStatusBlockSize) s.status.publish(payload, kStatusBlockSize);
      return true;
    case word::kPeopleCounter:
      // The length test comes first so the index can be read, and the index test keeps the array
      // access in range. Index 3 with value 40 puts 40 into counters[3].
      if (length == 8 && getU32(payload) < kCounters) s.counters[getU32(payload)]->publish(payload + 4, 4);
      return true;
    default:
      return false;
  }
}

bool queryCameraTemperatures(CNetComm& net, int32_t out[4], uint32_t timeoutMs) {
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  AnswerSlot& slot = slotsOf(net.channel()).temperatures;
  uint8_t sentinel[16];
  for (int i = 0; i < 4; ++i) putU32(sentinel + 4 * i, static_cast<uint32_t>(kTempSentinel));
  // Arming must precede the send; done afterwards, it could wipe an answer that had already
  // arrived.
  slot.arm(sentinel, sizeof sentinel);
  if (!sendQuery(net, {word::kCameraTemperatures})) return false;
  uint8_t got[16];
  // The answer lands in a local first, so `out` changes only on success. A wait ended by
  // setAborted with the sentinel still in place is reported as a time-out too.
  if (!slot.wait(timeoutMs, [](const uint8_t* d, size_t) { return firstInt(d) >= kTempSentinel + 1; }, got, 16))
    return fail(BRX_ERR_TIMEOUT, false);
  for (int i = 0; i < 4; ++i) out[i] = firstInt(got + 4 * i);
  return true;
}

bool queryPeopleCounter(CNetComm& net, uint32_t index, int32_t* out, uint32_t timeoutMs) {
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  if (!out || index >= kCounters) return fail(BRX_ERR_ARGUMENT, false);
  AnswerSlot& slot = *slotsOf(net.channel()).counters[index];
  uint8_t sentinel[4];
  putU32(sentinel, 0xFFFFFFFFu);
  slot.arm(sentinel, 4);
  if (!sendQuery(net, {word::kPeopleCounter, index})) return false;
  uint8_t got[4];
  // A count of 0 is a valid answer; only all ones, read as -1, means unanswered.
  if (!slot.wait(timeoutMs, [](const uint8_t* d, size_t) { return firstInt(d) != -1; }, got, 4))
    return fail(BRX_ERR_TIMEOUT, false);
  *out = firstInt(got);
  return true;
}

bool queryPtzState(CNetComm& net, uint32_t query, int32_t* out, uint32_t timeoutMs) {
  if (!net.initialized() || !net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  if (!out) return fail(BRX_ERR_ARGUMENT, false);
  AnswerSlot& slot = slotsOf(net.channel()).ptz;
  uint8_t sentinel[4];
  putU32(sentinel, static_cast<uint32_t>(kPtzSentinel));
  slot.arm(sentinel, 4);
  if (!sendQuery(net, {word::kPtzState, query})) return false;
  uint8_t got[4];
  if (!slot.wait(timeoutMs, [](const uint8_t* d, size_t) { return firstInt(d) != kPtzSentinel; }, got, 4))
    return fail(BRX_ERR_TIMEOUT, false);
  *out = firstInt(got);
  return true;
}

bool queryRectTemperatures(CNetComm& net, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                           TemperatureInfo& out, uint32_t timeoutMs) {
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, false);
  AnswerSlot& slot = slotsOf(net.channel()).rect;
  uint8_t sentinel[4];
  putU32(sentinel, static_cast<uint32_t>(kRectSentinel));
  slot.arm(sentinel, 4);
  if (!sendQuery(net, {word::kRectTemperatures, left, top, right, bottom})) return false;
  uint8_t got[20];
  if (!slot.wait(timeoutMs, [](const uint8_t* d, size_t) { return firstInt(d) != kRectSentinel; }, got, 20))
    return fail(BRX_ERR_TIMEOUT, false);
  // Only the first word was tested, but publish replaces the slot whole, so the other four belong
  // to the same answer.
  out.minTemp = firstInt(got);
  out.maxTemp = firstInt(got + 4);
  out.avgTemp = firstInt(got + 8);
  out.minPos = firstInt(got + 12);
  out.maxPos = firstInt(got + 16);
  return true;
}

bool queryStatusBlock(CNetComm& net, uint8_t (&out)[kStatusBlockSize], uint32_t timeoutMs) {
  if (!net.linked() && !net.listening()) return fail(BRX_ERR_NOT_LINKED, false);
  AnswerSlot& slot = slotsOf(net.channel()).status;
  slot.arm();
  if (!sendQuery(net, {word::kStatusBlock, net.boundCommandPort()})) return false;
  uint8_t got[kStatusBlockSize];
  // The comparison is signed: 5 is accepted, while 4 or a value with the top bit set keeps the
  // wait going.
  if (!slot.wait(timeoutMs, [](const uint8_t* d, size_t) { return firstInt(d + 8) > 4; }, got, sizeof got))
    return fail(BRX_ERR_TIMEOUT, false);
  std::memcpy(out, got, sizeof got);
  return true;
}

}  // namespace brx
