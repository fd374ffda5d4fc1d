// Contrast mapping: the raw-to-grey map of a frame (automatic histogram-based, or a fixed three-piece mapping
// between two temperatures), the rendering of the 8-bit picture and its histogram, the colour bar, the isotherm
// band, the grey level of a temperature and the approximate grey-to-temperature table.
//
// Contract: a raw value v maps to greyMap[mapIndex(v)], mapIndex(v) = ((v - mapLow) * K) >> 22 with
// K = (1023 << 22) / (mapHigh - mapLow) in unsigned 32-bit arithmetic (K = 0 when the bounds are equal, so every
// value maps to index 0). Values outside the bounds are clamped to them first, so an index is always 0..1023.
// Everything works on the caller's buffers and the state record below; nothing locks.
#pragma once
#include <cstdint>

#include "image/palette.h"
#include "image/raw_frame.h"

namespace brx {

// Settings the callers change (defaults are those of a new processing object).
struct ContrastSettings {
  int32_t fixedMapping = 0;  // 1 fixed, 0 automatic
  int32_t lowTemp = 0;       // m°C; also the isotherm band
  int32_t highTemp = 0;
  int32_t lowGrey = 0;       // 0..255
  int32_t highGrey = 0;
  int32_t minSpan = 0;       // whole °C, automatic mapping
  int32_t brightness = 0;    // -100..100
  int32_t contrast = 0;      // -100..100
  int32_t quantileFloor = 0; // keeps the automatic pivot at or above the 75 % quantile
  int32_t isothermOn = 0;
  Rgbquad isothermColour{0, 255, 0, 0};
  // Enhanced region (inclusive), counted `roiWeight` extra times in the automatic histogram; weight 0 = off.
  uint32_t roiLeft = 0, roiTop = 0, roiRight = 0, roiBottom = 0;
  int32_t roiWeight = 0;
};

// The map of the current frame and the automatic mapping's memory between frames.
struct GreyMapState {
  uint16_t mapLow = 0;
  uint16_t mapHigh = 0;
  bool flat = false;          // the frame had one raw value only
  bool valid = false;         // a map exists
  uint8_t greyMap[1024] = {};
  uint32_t autoHistogram[1024] = {};  // the automatic mapping's (smoothed) histogram
  int32_t curve[1024] = {};
  // Damping memory of the previous automatic map.
  bool haveMemory = false;
  uint64_t tickMs = 0;
  int32_t memContrast = 0, memBrightness = 0, memPivotIndex = 0, memPivotGrey = 0;
  uint32_t memMaxRaw = 0, memMinRaw = 0, memMeanRaw = 0;
};

enum class MapOutcome { Flat, Automatic, Fixed, Unchanged };

uint32_t mapIndexFactor(uint16_t mapLow, uint16_t mapHigh);
inline uint32_t mapIndexOf(uint32_t v, uint16_t mapLow, uint16_t mapHigh, uint32_t k) {
  if (v < mapLow) v = mapLow;
  if (v > mapHigh) v = mapHigh;
  return ((v - mapLow) * k) >> 22;
}

// Smallest raw span of the automatic mapping after the contrast adjustment, at least 128.
int32_t autoSpan(const ContrastSettings& s, const RawConversion& conv);

// Builds the map of one frame (steps of the flat frame, fixed map or automatic map with its damping).
// `tickMs` is the millisecond tick of the frame. A fixed mapping with unusable bounds keeps the previous map.
MapOutcome buildGreyMap(const RawFrame& frame, const RawStats& stats, const ContrastSettings& s,
                        const RawConversion& conv, uint64_t tickMs, GreyMapState& st);

// image8 := greyMap of every pixel (128 everywhere for a flat frame); hist256 (may be null) counts index >> 2.
void renderImage(const RawFrame& frame, const GreyMapState& st, uint8_t* image8, uint32_t* hist256);

// Colour bar of `height` rows: row r holds ((r * m) >> 16) & 255, m = 0xFF0000 / (height - 1); 128 when flat.
void renderColourBar(uint8_t* bar, uint32_t width, uint32_t height, bool flat);

// Palette entries the isotherm band covers: [first, last]; false when the band is empty.
bool isothermRange(const ContrastSettings& s, const GreyMapState& st, const RawConversion& conv, int* first,
                   int* last);
// `out` := `base` with entries first..last replaced by the colour.
void applyIsotherm(const Rgbquad base[256], int first, int last, Rgbquad colour, Rgbquad out[256]);

// Grey level of temperature T: 256 above the map or the frame's maximum raw, 0 below the map.
int32_t greyOfTemperature(int32_t temperature, const GreyMapState& st, uint16_t frameMaxRaw,
                          const RawConversion& conv);

// 256 temperatures, one per grey level; tb and tt are the temperatures at the bottom and top of the map.
void greyToTemperatureTable(const ContrastSettings& s, const GreyMapState& st, int32_t tb, int32_t tt,
                            int32_t out[256]);

// Effective weight of an enhanced region of m = regionPixels in a frame of n = framePixels: 0 when the region is
// more than 4/5 of the frame, else n * min(strength, 4096) / m, at most (2^31 - 1 - n) / m. 64-bit throughout.
int32_t enhancedRegionWeight(uint32_t framePixels, uint32_t regionPixels, int32_t strength);

}  // namespace brx
