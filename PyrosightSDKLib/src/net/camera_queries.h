// Camera queries with an answer: internal temperatures, people counters, PTZ state, the temperatures of a
// rectangle measured by the camera and the camera's 32-byte status block. Each clears its answer slot to the sentinel, sends, and waits for the
// dispatcher to fill the slot (answers carry no request identifier: the latest answer of a word wins).
//
// Contract: queries need a linked camera (BRX_ERR_NOT_LINKED; the PTZ query reports missing networking the same
// way) and give BRX_ERR_TIMEOUT when no acceptable answer arrives in time; outputs stay untouched on failure.
// The status query is the exception to the link rule: a listened camera is asked too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "brx/brx_records.h"

namespace brx {

class CNetComm;

namespace word {
constexpr uint32_t kCameraTemperatures = 0x5BB5B56D;
constexpr uint32_t kPeopleCounter = 0x5BB5B582;
constexpr uint32_t kRectTemperatures = 0x5BB5B596;
constexpr uint32_t kPtzState = 0x5BB5B5A8;
// The status query; the camera may answer it under either of the two other words as well.
constexpr uint32_t kStatusBlock = 0x5BB5B570;
constexpr uint32_t kStatusBlockAlt = 0x5BB5B595;
constexpr uint32_t kStatusBlockAlt2 = 0x5BB5B5D5;
}  // namespace word

constexpr size_t kStatusBlockSize = 32;

// The dispatcher hands every answer word of the linked camera here; returns whether it was one of these.
bool dispatchQueryAnswer(uint32_t channel, uint32_t word, const uint8_t* payload, uint32_t length);

bool queryCameraTemperatures(CNetComm& net, int32_t out[4], uint32_t timeoutMs);
bool queryPeopleCounter(CNetComm& net, uint32_t index, int32_t* out, uint32_t timeoutMs);
bool queryPtzState(CNetComm& net, uint32_t query, int32_t* out, uint32_t timeoutMs);
bool queryRectTemperatures(CNetComm& net, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                           TemperatureInfo& out, uint32_t timeoutMs);
// Linked or listening. An answer counts once its third word is above 4 (the slot is armed with zeros).
bool queryStatusBlock(CNetComm& net, uint8_t (&out)[kStatusBlockSize], uint32_t timeoutMs);

}  // namespace brx
