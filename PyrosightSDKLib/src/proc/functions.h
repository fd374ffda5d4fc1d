// Per-channel processing object: raw frames in; filtered raw frame, statistics and temperatures out (the image
// output of the channel builds on these). Everything is guarded by one recursive lock, the second lock of
// BRX_LockFrame; every member below expects the caller to hold it or takes it itself.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "brx/brx_records.h"
#include "image/image_output.h"
#include "platform/sync.h"
#include "proc/frame_ops.h"
#include "proc/temperature_converter.h"

namespace brx {

// Fix parameters a channel starts with, and falls back to when a camera does not answer their query.
FixPara defaultFixPara();

// The processing set-up record: FPA size, output size, colour-bar size, then the accumulator frame counts and
// the two smoother settings (every caller passes 4, 1, 1, 5).
struct ProcessingSetup {
  int32_t fpaWidth = 0, fpaHeight = 0, outputWidth = 0, outputHeight = 0, barWidth = 0, barHeight = 0;
  int32_t accFrames1 = 4, accFrames2 = 1, smootherMode = 1, smootherDepth = 5;
};

// Byte offsets of the frame statistics block.
namespace stats {
constexpr size_t kTaken = 12, kMax = 24, kMin = 28, kMean = 32, kStdDev = 36, kMaxPos = 40, kMinPos = 44,
                 kMapTop = 52, kMapBottom = 56, kSmoothed = 64, kMappingValid = 68, kProcessMs = 80;
}

class CFunctions {
 public:
  CFunctions();
  ~CFunctions();
  CFunctions(const CFunctions&) = delete;
  CFunctions& operator=(const CFunctions&) = delete;

  RecursiveLock& lock() { return lock_; }

  // Writes the processing-side fields of CamInfoEx (calibration, fix parameters).
  void fillCamInfoEx(CamInfoEx& out) const;

  // Life of the per-stream state.
  int SetUp(const ProcessingSetup& setup);
  void Reset();
  bool isSetUp() const { return isSetUp_; }
  bool hasFrame() const { return hasFrame_; }
  int width() const { return setup_.fpaWidth; }
  int height() const { return setup_.fpaHeight; }

  // 3 when processed, 0 when not set up or raw is null. raw holds width x height values.
  int ProcessFrame(const uint16_t* raw, bool noSmoothing);
  void PublishStatistics();

  int UseTemperatureMask(bool on);
  bool maskOn() const { return maskOn_; }
  void SetZoom(int level, int centreX, int centreY);
  int zoomLevel() const { return zoomLevel_; }
  int zoomX() const { return zoomX_; }
  int zoomY() const { return zoomY_; }

  // Raw coding, calibration, tables and the conversions.
  int SetRawCoding(int32_t radianceShift, int32_t rawScale, int32_t rawOffset);
  int SetCalibration(const uint8_t* record);
  int SelectRadianceTable(uint32_t selector);
  int32_t RawToTemperature(uint16_t raw, int64_t pixelIndex, bool withCorrections);
  int32_t FixTemperature(int32_t t, float emissivity);
  int32_t RawForTemperature(int32_t t);
  int32_t TemperatureToRaw(int32_t t);
  int32_t RawSpan(int32_t dt);
  float SetFixPara(const FixPara& p, int32_t fixMode);
  TemperatureConverter& converter() { return conv_; }

  // Per-frame inputs from frame delivery and the link procedure.
  void setInternalTemps(int32_t first, int32_t second);
  void latchInternalTemps();
  void setLatchedInternalTemps(int32_t first, int32_t second);
  void setNoiseThreshold(int32_t milli) { noiseThreshold_ = milli; }
  void setGainOffsetEnabled(bool on) { gainOffsetEnabled_ = on; }
  void setDriftVariant(int v) { conv_.setDriftVariant(v); }
  void setAverageCorrection(int32_t refTemp, float coeff) { conv_.setAverageCorrection(refTemp, coeff); }

  // Image output (grey mapping, palette, enhancement, resampling) of the held frame and its pictures.
  ImageOutput& imageOutput() { return imageOutput_; }
  void Rerender();  // rebuilds the pictures of the held frame after a settings change
  const RawStatistics& rawStatistics() const { return raw_; }
  const ProcessingSetup& setup() const { return setup_; }
  const uint8_t* image8() const { return image8_.data(); }
  const uint8_t* outputImage() const { return outputImage_.data(); }
  const uint8_t* colourBar() const { return colourBar_.data(); }

  const FixPara& fixPara() const { return fixPara_; }
  int32_t fixMode() const { return fixMode_; }
  const uint16_t* filteredRaw() const { return hasFrame_ ? filteredRaw_.data() : nullptr; }
  const FrameStatisticalData& statistics() const { return published_; }
  FrameStatisticalData& statistics() { return published_; }
  int32_t statInt(size_t offset) const;

 private:
  static void putInt(void* block, size_t offset, int32_t v);
  void zoom();
  void renderOutput(bool live);

  mutable RecursiveLock lock_;
  FixPara fixPara_;
  int32_t fixMode_ = 0;
  bool gainOffsetEnabled_ = false;
  TemperatureConverter conv_;

  bool isSetUp_ = false, hasFrame_ = false;
  ProcessingSetup setup_;
  std::vector<uint16_t> filteredRaw_, scratchRaw_, paddedRaw_, maskReference_;
  std::vector<uint8_t> image8_, bytePlane_, outputImage_, colourBar_;
  std::vector<int32_t> intPlane_;
  int32_t noiseThreshold_ = 0;
  bool maskOn_ = false;
  int zoomLevel_ = 0, zoomX_ = 0, zoomY_ = 0;
  RawStatistics raw_;
  std::array<uint8_t, sizeof(FrameStatisticalData)> statsWork_{};
  FrameStatisticalData published_{};
  CSmoother smoother1_, smoother2_;
  CAccumulator acc1_, acc2_;
  ImageOutput imageOutput_;
};

}  // namespace brx
