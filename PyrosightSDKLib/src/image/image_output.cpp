/*
 * Turns raw frames into an 8-bit picture, a resampled output picture and a colour bar, and keeps
 * the colours in their three bitmap headers up to date. Most setters only store values that the
 * next `render` reads; a palette change reaches the headers at once. Fixed mapping and isotherm
 * share one pair of temperatures, so setting either switches the other off. `render` follows a
 * strict order, because the later steps read the grey map and the 8-bit picture made by the
 * earlier ones.
 */
#include "image/image_output.h"

#include <algorithm>
#include <cstring>

#include "enhance/resample.h"

namespace brx {
namespace {

// Copies bytes, so the offset need not be aligned; the value is stored in the machine's byte
// order.
void put32(uint8_t* block, size_t offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }

}  // namespace

ImageOutput::ImageOutput() {
  std::memset(info_, 0, sizeof info_);
  for (BitmapInfo& i : info_) setBitmapSize(i, 0, 0);
  setPalette(0);
}

void ImageOutput::setSizes(uint32_t w, uint32_t h, uint32_t outW, uint32_t outH, uint32_t barW, uint32_t barH) {
  setBitmapSize(info_[0], w, h);
  setBitmapSize(info_[1], outW, outH);
  setBitmapSize(info_[2], barW, barH);
}

void ImageOutput::applyPalette(const Rgbquad* colours) {
  for (BitmapInfo& i : info_) std::memcpy(i.colors, colours, sizeof i.colors);
}

bool ImageOutput::setPalette(int32_t index) {
  Rgbquad p[256];
  if (!buildPalette(index, p)) return false;
  std::memcpy(base_, p, sizeof base_);
  paletteIndex_ = index;
  applyPalette(base_);
  isothermApplied_ = false;  // until the next mapping
  return true;
}

bool ImageOutput::setFixedMapping(int32_t lowTemp, int32_t highTemp, int32_t lowGrey, int32_t highGrey) {
  // Greys are compared after being cut to 8 bits. A high grey of 256 counts as 0 and is refused
  // for any low grey.
  if (!(lowTemp < highTemp) || (lowGrey & 255) >= (highGrey & 255)) return false;
  settings_.fixedMapping = 1;
  settings_.lowTemp = lowTemp;
  settings_.highTemp = highTemp;
  settings_.lowGrey = lowGrey & 255;
  settings_.highGrey = highGrey & 255;
  settings_.isothermOn = 0;
  return true;
}

void ImageOutput::setAutoMapping(int32_t minSpan, int32_t brightness, int32_t contrast) {
  settings_.minSpan = static_cast<uint32_t>(minSpan) < 2 ? 2 : minSpan;  // compared unsigned
  settings_.brightness = std::clamp(brightness, -100, 100);
  settings_.contrast = std::clamp(contrast, -100, 100);
  settings_.fixedMapping = 0;
  settings_.isothermOn = 0;
}

void ImageOutput::setIsotherm(int32_t low, int32_t high, uint8_t red, uint8_t green, uint8_t blue) {
  settings_.fixedMapping = 0;
  settings_.lowTemp = low;
  settings_.highTemp = high;
  // A high limit below the low one is the way to switch the isotherm off; equal limits leave it
  // on.
  settings_.isothermOn = high >= low ? 1 : 0;
  settings_.isothermColour = Rgbquad{blue, green, red, 0};
}

void ImageOutput::setDetail(int32_t level, int32_t algorithm) {
  // Levels outside 0 to 32 become 0 and are not limited to the nearest end: 33 gives 0, not 32.
  detailLevel_ = level < 0 || level > 32 ? 0 : level;
  detailAlgorithm_ = algorithm;
}

void ImageOutput::setEnhancedRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int32_t weight) {
  settings_.roiLeft = left, settings_.roiTop = top, settings_.roiRight = right, settings_.roiBottom = bottom;
  settings_.roiWeight = weight;
}

void ImageOutput::setWorkingValues(int32_t lowTemp, int32_t highTemp, int32_t lowGrey, int32_t highGrey,
                                   int32_t minSpan) {
  settings_.fixedMapping = 0;
  settings_.lowTemp = lowTemp;
  settings_.highTemp = highTemp;
  settings_.lowGrey = lowGrey;
  settings_.highGrey = highGrey;
  settings_.minSpan = minSpan;
}

bool ImageOutput::render(const RawFrame& frame, const RawStats& stats, const RawConversion& conv, uint64_t tickMs,
                         bool live, const Pictures& p) {
  const MapOutcome outcome = buildGreyMap(frame, stats, settings_, conv, tickMs, map_);
  // Colours change only when one of these two mappings was made; for other outcomes the headers
  // keep what they have.
  if (outcome == MapOutcome::Fixed || outcome == MapOutcome::Automatic) {
    int first = 0, last = 0;
    // The isotherm recolours the grey range `first` to `last` in a copy of the palette. `base_`
    // stays clean of it, so the else branch can restore the plain colours, and the flag limits
    // that to one time.
    if (outcome == MapOutcome::Automatic && settings_.isothermOn && isothermRange(settings_, map_, conv, &first, &last)) {
      Rgbquad iso[256];
      applyIsotherm(base_, first, last, settings_.isothermColour, iso);
      applyPalette(iso);
      isothermApplied_ = true;
    } else if (isothermApplied_) {
      applyPalette(base_);
      isothermApplied_ = false;
    }
  }
  // Leaves before any pixel is written, so the earlier pictures stay in place.
  if (!map_.valid) return false;
  renderImage(frame, map_, p.image8, hist256_);
  renderColourBar(p.bar, p.barW, p.barH, map_.flat);
  const DetailGate gate{true, detailLevel_, settings_.isothermOn, settings_.fixedMapping, settings_.roiWeight};
  // A flat map skips enhancement altogether.
  if (!map_.flat) {
    if (live && liveEnhancementApplies(gate))
      enhancer_.enhanceLive(frame, stats, detailLevel_, detailAlgorithm_, settings_.minSpan, conv, p.image8);
    else if (!live && heldEnhancementApplies(gate))
      enhancer_.enhanceHeld(frame, detailLevel_, detailAlgorithm_, settings_.minSpan, conv, p.image8);
  }
  // Must come last: enhancement works in place on the 8-bit picture, and the output picture is
  // scaled from that.
  resample(p.image8, frame.width, frame.height, p.output, p.outW, p.outH, scratch_);
  return true;
}

void ImageOutput::writeStatistics(uint8_t* block) const {
  put32(block, 52, map_.mapHigh);
  put32(block, 56, map_.mapLow);
  put32(block, 68, map_.valid ? 1 : 0);
  // 256 counters of four bytes fill offsets 84 to 1107.
  std::memcpy(block + 84, hist256_, sizeof hist256_);
  std::memcpy(block + 2132, map_.greyMap, sizeof map_.greyMap);
  std::memcpy(block + 3156, map_.autoHistogram, sizeof map_.autoHistogram);
}

}  // namespace brx
