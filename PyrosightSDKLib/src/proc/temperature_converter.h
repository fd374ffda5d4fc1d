// Raw values to temperatures (m°C) and back for one channel: the raw coding announced with each frame, the
// calibration record's segments and the per-pixel corrections (window transmission, size of the hot spot,
// drift of the camera's internal temperatures, scene average, distance from the image centre).
// Not locked itself: CFunctions holds it under its lock.
#pragma once
#include <cstdint>

#include "proc/calibration.h"
#include "proc/radiance_tables.h"

namespace brx {

// What the corrections need to know of the frame being measured.
struct FrameContext {
  const uint16_t* raw = nullptr;  // the processed frame, width x height
  int width = 0, height = 0;
  int zoomLevel = 0;
  uint32_t rawMax = 0, rawMean = 0;  // frame statistics in raw values
  int32_t averageTemp = 0;            // the published average temperature
};

class TemperatureConverter {
 public:
  TemperatureConverter();

  // Raw coding back to its defaults: linear, scale 8, offset -50000 m°C, radiance shift 0.
  void resetCoding();
  // 1, or 0 when a linear coding's scale is not a power of two (the frame is then dropped).
  int setRawCoding(int32_t radianceShift, int32_t rawScale, int32_t rawOffset);
  // Selector 1..8 (0 means 7); 0 for a larger selector, nothing changes then.
  int selectRadianceTable(uint32_t selector);
  int tableSelector() const { return selector_; }
  const RadianceTable& table() const { return *table_; }

  enum class Install { Installed, Ignored, Refused };
  // Installs a 540-byte record. Ignored: segment count outside 1..25, the held record stays. Refused: values
  // out of range; nothing is taken over.
  Install setCalibration(const uint8_t* record);
  bool hasCalibration() const { return calPresent_; }
  void clearCalibration() { calPresent_ = false; }
  const CalibrationRecord& calibration() const { return cal_; }

  void setInternalTemps(int32_t first, int32_t second) { first_ = first, second_ = second; }
  void latchInternalTemps() { latchedFirst_ = first_, latchedSecond_ = second_; }
  void setLatchedInternalTemps(int32_t first, int32_t second) { latchedFirst_ = first, latchedSecond_ = second; }
  int32_t latchedFirstTemp() const { return latchedFirst_; }
  int32_t latchedSecondTemp() const { return latchedSecond_; }
  int32_t firstInternalTemp() const { return first_; }
  int32_t secondInternalTemp() const { return second_; }
  void setDriftVariant(int v) { driftVariant_ = v; }
  int driftVariant() const { return driftVariant_; }
  // Any reference is taken (file headers and the camera carry it unchecked); the difference to it is 64-bit.
  void setAverageCorrection(int32_t refTemp, float coeff) { avgRefTemp_ = refTemp, avgCoeff_ = coeff; }
  // The correction a camera's calibration record implies for a sensor of this width (reference below the
  // record's first temperature, at most 22 °C).
  void useDefaultAverageCorrection(int32_t fpaWidth);
  int32_t avgRefTemp() const { return avgRefTemp_; }
  float avgCoeff() const { return avgCoeff_; }

  bool radianceCoded() const { return radianceCoded_ != 0; }
  int32_t radianceShift() const { return radianceShift_; }
  int32_t rawShift() const { return rawShift_; }
  int32_t rawScale() const { return rawScale_; }
  int32_t rawOffset() const { return rawOffset_; }

  // Frame the corrections read; the hot-spot threshold is worked out again for each new frame.
  void setFrame(const FrameContext& f) { frame_ = f, thresholdValid_ = false; }
  void setAverageTemp(int32_t t) { frame_.averageTemp = t; }

  int64_t rawToRadiance(int64_t raw) const;
  int64_t radianceToRaw(int64_t v) const;
  int32_t temperatureToRaw(int32_t t) const;
  int32_t rawSpan(int32_t dt) const;
  // Temperature of a raw value by the coding alone (no calibration).
  int32_t codedTemperature(int64_t raw) const;
  int32_t rawToTemperature(uint16_t raw, int64_t pixelIndex, bool withCorrections);
  // The raw value of 0 °C in the current coding, at least 0.
  int32_t rawOfZero() const;

 private:
  bool hotSpot(int64_t p, double& radius, int64_t& background);
  uint32_t hotSpotThreshold();
  int shiftOf() const { return 7 - radianceShift_; }

  const RadianceTable* table_;
  int selector_ = 7;
  int32_t radianceCoded_ = 0, radianceShift_ = 0, rawScale_ = 8, rawShift_ = 3, rawOffset_ = -50000;
  CalibrationRecord cal_;
  bool calPresent_ = false;
  int32_t first_ = 0, second_ = 0, latchedFirst_ = 0, latchedSecond_ = 0;
  int driftVariant_ = 0;
  int32_t avgRefTemp_ = 0;
  float avgCoeff_ = 0;
  FrameContext frame_;
  bool thresholdValid_ = false;
  uint32_t threshold_ = 65535;
};

}  // namespace brx
