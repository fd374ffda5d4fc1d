/*
 * Builds a channel's CamInfo in two steps. The register block first gives the names and type
 * words. The sizes and rates then come either from a fixed table keyed by the type word or from
 * the camera's own description answer, which is range-checked first. No state is kept between
 * calls, and the return values tell the caller whether sizes were set.
 */
#include "records/caminfo_fill.h"

#include <cstring>

#include "net/command_words.h"
#include "net/net_comm.h"

namespace brx {
namespace {

template <size_t N>
void copyText(char (&dst)[N], const char* src, size_t srcSize) {
  // The scan stops at srcSize, so the source needs no terminator. At most N - 1 bytes are copied,
  // and the zeroed rest ends the text.
  size_t n = strnlen(src, srcSize < N - 1 ? srcSize : N - 1);
  std::memset(dst, 0, N);
  std::memcpy(dst, src, n);
}

uint32_t outputRate(uint32_t rate, uint32_t divider) {
  // A divider of 0 means no division. A large one is held at 1: 50 / 60 gives 0, which becomes 1.
  uint32_t r = divider ? rate / divider : rate;
  return r ? r : 1;
}

}  // namespace

void fillFromRegister(const RegContent& reg, CamInfo& info) {
  copyText(info.name, reg.name, sizeof reg.name);
  info.typeWord = reg.typeWord;
  info.subType = reg.subType;
  copyText(info.typeName, reg.typeName, sizeof reg.typeName);
  // Only info gets the substitute 1. applyFixedSize tells 0 (ask the camera) from 1 (unknown
  // type), so it matters which value is passed on.
  if (info.typeWord == 0) {
    info.typeWord = 1;
    info.subType = 0;
    copyText(info.typeName, "BRX30", 5);
  }
}

FixedSize applyFixedSize(uint32_t typeWord, uint32_t divider, CamInfo& info) {
  uint32_t w, h;
  if (typeWord == 0x30300100 || typeWord == 0x30400100) {
    w = 384;
    h = 288;
  } else if (typeWord == 0x30600100) {
    w = 640;
    h = 480;
  } else if (typeWord == 0x3FFF0100 || typeWord == 0) {
    return FixedSize::kAskCamera;
  } else {
    return FixedSize::kUnknownType;
  }
  info.fpaWidth = info.videoWidth = w;
  info.fpaHeight = info.videoHeight = h;
  info.frameRate = 50;
  info.outputFrameRate = outputRate(50, divider);
  return FixedSize::kApplied;
}

bool applyDescription(const uint8_t* d, uint32_t divider, CamInfo& info, uint32_t& visibleWidth,
                      uint32_t& visibleHeight) {
  uint32_t fpaW = getU32(d + description::kFpaWidth), fpaH = getU32(d + description::kFpaHeight);
  uint32_t rate = getU32(d + description::kFrameRate);
  // Checked before the first write, so a refused answer leaves info as it was.
  if (fpaW < 16 || fpaW > 1280 || fpaW % 4 != 0 || fpaH < 16 || fpaH > 1024 || rate == 0 || rate > 999) return false;
  info.typeWord = getU32(d + description::kTypeWord);
  info.fpaWidth = fpaW;
  info.fpaHeight = fpaH;
  info.frameRate = rate;
  // 64-bit, so the products of two 32-bit values below cannot wrap.
  uint64_t vw = getU32(d + description::kVideoWidth), vh = getU32(d + description::kVideoHeight);
  // Aspect is compared by cross-multiplying, without rounding. For a 384x288 FPA, 640x480 passes
  // since 640 * 288 == 480 * 384, and 480x640 passes as rotated.
  bool sameAspect = vw * fpaH == vh * fpaW && vw >= fpaW && vh >= fpaH;
  bool rotated = vw * fpaW == vh * fpaH && vw >= fpaH && vh >= fpaW;
  if (sameAspect || rotated) {
    info.videoWidth = static_cast<uint32_t>(vw);
    info.videoHeight = static_cast<uint32_t>(vh);
  } else if (vw < 320 && vh < 240) {
    // A video size of 0x0 also lands here, because it fails the minimum size tests: a 384x288 FPA
    // then gives 768x576.
    info.videoWidth = 2 * fpaW;
    info.videoHeight = 2 * fpaH;
  } else {
    info.videoWidth = fpaW;
    info.videoHeight = fpaH;
  }
  info.outputFrameRate = outputRate(rate, divider);
  uint32_t visW = getU32(d + description::kVisibleWidth), visH = getU32(d + description::kVisibleHeight);
  if (visW && visH) {
    visibleWidth = visW;
    visibleHeight = visH;
  }
  return true;
}

}  // namespace brx
