// The image output of one channel: contrast settings, the grey map of the current frame, the palette and the three
// bitmaps' headers (FPA picture, output picture, colour bar), detail enhancement and resampling. The processing
// object owns one and calls `render` for every frame (and again when a setting changes on a held frame); the
// output exports read and change it. Not locked itself: the owner's lock guards it.
#pragma once
#include <cstdint>
#include <vector>

#include "enhance/detail_enhance.h"
#include "image/bitmap.h"
#include "image/contrast_map.h"

namespace brx {

class ImageOutput {
 public:
  ImageOutput();

  // Bitmap header sizes of the three pictures.
  void setSizes(uint32_t w, uint32_t h, uint32_t outW, uint32_t outH, uint32_t barW, uint32_t barH);

  struct Pictures {
    uint8_t* image8;       // FPA size
    uint8_t* output;       // outW x outH
    uint32_t outW, outH;
    uint8_t* bar;          // barW x barH
    uint32_t barW, barH;
  };
  // Grey map, 8-bit picture, colour bar, isotherm palette, detail enhancement (live or held form) and resampling.
  // Returns whether the mapping is valid.
  bool render(const RawFrame& frame, const RawStats& stats, const RawConversion& conv, uint64_t tickMs, bool live,
              const Pictures& p);
  // Writes the mapping fields of the statistics block: raw top and bottom (52, 56), mapping valid (68), the
  // 256-bin histogram (84), the grey map (2132) and the automatic histogram (3156).
  void writeStatistics(uint8_t* block) const;

  // Settings (each returns false and changes nothing on a bad argument).
  bool setPalette(int32_t index);  // 0..13
  int32_t palette() const { return paletteIndex_; }
  bool setFixedMapping(int32_t lowTemp, int32_t highTemp, int32_t lowGrey, int32_t highGrey);
  void setAutoMapping(int32_t minSpan, int32_t brightness, int32_t contrast);
  void setIsotherm(int32_t low, int32_t high, uint8_t red, uint8_t green, uint8_t blue);
  void setDetail(int32_t level, int32_t algorithm);
  void setEnhancedRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int32_t weight);
  // Working values of a link or a file load: automatic mapping, the fixed range and greys, the smallest span.
  void setWorkingValues(int32_t lowTemp, int32_t highTemp, int32_t lowGrey, int32_t highGrey, int32_t minSpan);
  void setQuantileFloor(bool on) { settings_.quantileFloor = on ? 1 : 0; }
  // Per-stream state that does not survive a stop: the enhanced region's weight.
  void resetStream() { settings_.roiWeight = 0; }

  const ContrastSettings& settings() const { return settings_; }
  const GreyMapState& map() const { return map_; }
  int32_t detailLevel() const { return detailLevel_; }
  int32_t detailAlgorithm() const { return detailAlgorithm_; }
  const BitmapInfo& imageInfo() const { return info_[0]; }
  const BitmapInfo& outputInfo() const { return info_[1]; }
  const BitmapInfo& barInfo() const { return info_[2]; }

 private:
  void applyPalette(const Rgbquad* colours);

  ContrastSettings settings_;
  GreyMapState map_;
  uint32_t hist256_[256] = {};
  int32_t paletteIndex_ = 0;
  Rgbquad base_[256];
  bool isothermApplied_ = false;
  BitmapInfo info_[3];
  int32_t detailLevel_ = 0, detailAlgorithm_ = 0;
  DetailEnhancer enhancer_;
  std::vector<uint8_t> scratch_;
};

}  // namespace brx
