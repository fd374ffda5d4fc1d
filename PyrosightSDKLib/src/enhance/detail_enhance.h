// Detail (local-contrast) enhancement of the 8-bit picture, guided by the raw frame it was mapped from.
//
// Live frames: with algorithm 0 a bilateral base layer of the raw frame lifts edges (any level above 0 acts the
// same); with another algorithm the accumulating local contrast at strength 8 * min(level, 4). Held frames
// (re-rendered after a settings change): strength 8 * level; algorithm 0 the accumulating form, another the centre
// form. The enhancer owns its working planes (sized to the frame, kept between calls); it changes only `image8`.
#pragma once
#include <cstdint>
#include <vector>

#include "image/raw_frame.h"

namespace brx {

struct DetailGate {
  bool mappingValid = false;
  int32_t level = 0;       // 0..32, 0 off
  int32_t isothermOn = 0;
  int32_t fixedMapping = 0;
  int32_t roiWeight = 0;
};
// Whether the live enhancement runs: mapping valid, level > 0, no isotherm, automatic mapping, no enhanced region.
bool liveEnhancementApplies(const DetailGate& g);
// Whether the held-frame enhancement runs: mapping valid, level != 0, and no isotherm or the fixed mapping.
bool heldEnhancementApplies(const DetailGate& g);

class DetailEnhancer {
 public:
  // The live form. `minSpan` is the automatic mapping's smallest span in whole °C.
  void enhanceLive(const RawFrame& frame, const RawStats& stats, int32_t level, int32_t algorithm, int32_t minSpan,
                   const RawConversion& conv, uint8_t* image8);
  // The held-frame form.
  void enhanceHeld(const RawFrame& frame, int32_t level, int32_t algorithm, int32_t minSpan,
                   const RawConversion& conv, uint8_t* image8);

  // The forms themselves; `strength` a, threshold t = (a * RawSpan(minSpan * 1000) * 2) >> 8.
  void bilateralLift(const RawFrame& frame, const RawStats& stats, int32_t minSpan, const RawConversion& conv,
                     uint8_t* image8);
  void accumulatingContrast(const RawFrame& frame, int64_t strength, int64_t threshold, uint8_t* image8);
  void centreContrast(const RawFrame& frame, int64_t strength, int64_t threshold, uint8_t* image8);

  // The bilateral base layer: raw - 7 x 7 bilateral mean + 32768, clamped (border pixels repeated).
  void baseLayer(const RawFrame& frame, const RawStats& stats, std::vector<uint16_t>& out);

 private:
  std::vector<uint16_t> padded_;
  std::vector<float> rangeByDifference_;
  std::vector<uint16_t> base_;
  std::vector<uint8_t> grey_;
  std::vector<uint8_t> smooth_;
  std::vector<int32_t> acc_;
};

}  // namespace brx
