// One OpenH264 decoder per channel 0..32, with the wait-for-key state machine that keeps a fresh decoder from
// being fed pictures it cannot decode. No lock: each entry is used only by the one thread decoding its channel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/h264_sps.h"

class ISVCDecoder;

namespace brx {

constexpr int kVideoDecoderCount = 33;
constexpr size_t kParameterSetCacheBytes = 256;

enum class KeyState : int { WaitingForParameterSet = 0, ParameterSetGiven = 1, WaitingForKey = 2, Decoding = 3 };

// Result codes of the pool's operations.
enum : int {
  kVideoOk = 0,
  kVideoBadIndex = 1,
  kVideoNoDecoder = 2,       // Close/Decode: no decoder open
  kVideoAlreadyOpen = 3,
  kVideoCreateFailed = 4,
  kVideoInitFailed = 5,
  kVideoNullArgument = 6,
  kVideoSkipped = 7,         // waiting for a parameter set or a key picture
  kVideoDecodeFailed = 8,
  kVideoNoPicture = 9,       // the decoder holds the picture back
};

int OpenVideoDecoder(int index);
int CloseVideoDecoder(int index);
// Decodes one unit; on kVideoOk `output` holds the picture as I420 (Y, U, V planes, tightly packed) and its size
// is in `width` and `height`. `capacity` bounds what is written: a bigger picture fails with kVideoDecodeFailed.
int DecodeVideoUnit(int index, const uint8_t* unit, size_t length, uint8_t* output, size_t capacity,
                    int* width, int* height);

KeyState VideoKeyState(int index);
// Bytes of the kept parameter-set unit (0 when none fits the cache).
size_t VideoParameterSetLength(int index);
// The sample range the entry's latest parameter set states (Unstated before one, or when it states none).
// Read by the thread that converts the entry's pictures, which may be another than the decoding one.
SampleRange VideoSampleRange(int index);

}  // namespace brx
