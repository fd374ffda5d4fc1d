// How a channel's CamInfo is filled from the camera's register block and, for newer cameras, from its
// description answer. Pure functions: the link worker does the asking.
#pragma once
#include <cstdint>

#include "brx/brx_records.h"

namespace brx {

// Cameras older than this protocol version have fixed picture sizes chosen by their type word.
constexpr uint32_t kDescribedCameraVersion = 0x02030100;

// Name, type word, sub-type and type name from the register block (type word 0 reads as 1, 0, "BRX30").
void fillFromRegister(const RegContent& reg, CamInfo& info);

enum class FixedSize { kApplied, kAskCamera, kUnknownType };
// Fixed sizes of older cameras by type word; 0 and 0x3FFF0100 go on to ask the camera.
FixedSize applyFixedSize(uint32_t typeWord, uint32_t divider, CamInfo& info);

// Type word, FPA and video size and frame rate from a 256-byte description answer; false when the values are
// out of range. Visible size is written only when both its values are non-zero.
bool applyDescription(const uint8_t* description, uint32_t divider, CamInfo& info, uint32_t& visibleWidth,
                      uint32_t& visibleHeight);

}  // namespace brx
