/*
 * Carries one channel's raw frames through optional smoothing, masking and zoom, then measures
 * them, renders the pictures and publishes statistics as temperatures. SetUp must succeed before
 * ProcessFrame does any work, and the mask and Rerender need a processed frame. Raw statistics
 * collect in statsWork_, while published_ holds the copy in which PublishStatistics replaces raw
 * values by temperatures. The remaining methods mostly pass settings and conversions to the
 * converter under the same recursive lock, which lets them call one another.
 */
#include "proc/functions.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/functions_conversion.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "proc/fix.h"

namespace brx {

FixPara defaultFixPara() {
  FixPara p{};
  p.distance = 10.0f;
  p.emissivity = 1.0f;
  p.ambientTemp = 20.0f;
  p.humidity = 0.4f;
  p.visibility = 20.0f;
  // Equals what ComputeAtmosphericTransmittance yields for the distance, temperature, humidity and
  // visibility above.
  p.atmosphericTransmittance = 0.998619f;
  p.windowTransmittance = 1.0f;
  return p;
}

CFunctions::CFunctions() : fixPara_(defaultFixPara()) {}

CFunctions::~CFunctions() {
  RecursiveGuard g(lock_);
  Reset();
}

// Copies bytes, so the block needs no int alignment; the caller must keep offset + 4 inside it.
void CFunctions::putInt(void* block, size_t offset, int32_t v) { std::memcpy(static_cast<uint8_t*>(block) + offset, &v, 4); }

// Reads the published block, so offsets such as kMax and kMean give temperatures, not raw values.
// It takes no lock itself; the caller holds it.
int32_t CFunctions::statInt(size_t offset) const {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&published_) + offset, 4);
  return v;
}

void CFunctions::fillCamInfoEx(CamInfoEx& out) const {
  RecursiveGuard g(lock_);
  out.emissivity = fixPara_.emissivity;
  out.ambientTemp = fixPara_.ambientTemp;
  out.atmosphericTransmittance = fixPara_.atmosphericTransmittance;
  out.windowTransmittance = fixPara_.windowTransmittance;
  out.distance = fixPara_.distance;
  const ContrastSettings& cs = imageOutput_.settings();
  out.fixedMapping = cs.fixedMapping;
  out.fixedLowTemp = cs.lowTemp;
  out.fixedHighTemp = cs.highTemp;
  out.fixedLowGrey = cs.lowGrey;
  out.fixedHighGrey = cs.highGrey;
  out.autoMinSpan = cs.minSpan;
  out.autoBrightness = cs.brightness;
  out.autoContrast = cs.contrast;
  out.internalTemp = conv_.firstInternalTemp();
  out.secondTemp = conv_.secondInternalTemp();
  // Without a calibration the fields below keep whatever the caller put in them.
  if (conv_.hasCalibration()) {
    const CalibrationRecord& c = conv_.calibration();
    std::memset(out.calibrationName, 0, sizeof out.calibrationName);
    std::memcpy(out.calibrationName, c.bytes.data(), 31);
    out.calibrationValue32 = uint32_t(c.calibrationValue32());
    out.calibratedLow = c.rangeLow;
    out.calibratedHigh = c.rangeHigh;
  }
}

// Returns the stream state to not set up and frees its buffers. Fix parameters, fix mode, noise
// threshold and the gain/offset switch survive, so they carry over into the next SetUp.
void CFunctions::Reset() {
  RecursiveGuard g(lock_);
  zoomLevel_ = zoomX_ = zoomY_ = 0;
  isSetUp_ = hasFrame_ = maskOn_ = false;
  conv_.clearCalibration();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  for (auto* v : {&filteredRaw_, &scratchRaw_, &paddedRaw_, &maskReference_}) std::vector<uint16_t>().swap(*v);
  for (auto* v : {&image8_, &bytePlane_, &outputImage_, &colourBar_}) std::vector<uint8_t>().swap(*v);
  std::vector<int32_t>().swap(intPlane_);
  acc1_.release();
  acc2_.release();
  smoother1_.release();
  smoother2_.release();
  statsWork_.fill(0);
  std::memset(&published_, 0, sizeof published_);
  // The old context points into filteredRaw_, which has just been freed.
  conv_.setFrame(FrameContext{});
  imageOutput_.resetStream();
}

// Starts from a full Reset, so a refused set-up also ends the previous stream. Test isSetUp_ and
// not setup_ for success: the record is stored before it is checked, the flag is raised only at
// the end.
int CFunctions::SetUp(const ProcessingSetup& s) {
  RecursiveGuard g(lock_);
  Reset();
  conv_.resetCoding();
  setup_ = s;
  // A power of two shares no bit with its predecessor: 4 & 3 is 0, while 6 & 5 is 4 and fails.
  auto pow2In = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; };
  if (!pow2In(s.accFrames1, 4, 64) || !pow2In(s.accFrames2, 1, 64) || (s.smootherMode != 1 && s.smootherMode != 2) ||
      s.smootherDepth == 0 || s.fpaWidth < 4 || s.fpaWidth % 4 || s.fpaHeight <= 0 || s.outputWidth < 4 ||
      s.outputWidth % 4 || s.outputHeight <= 0 || s.barWidth < 4 || s.barWidth % 4 || s.barHeight <= 0 ||
      s.fpaWidth > 4096 || s.fpaHeight > 4096 || s.outputWidth > 8192 || s.outputHeight > 8192 ||
      s.barWidth > 8192 || s.barHeight > 8192)
    return fail(BRX_ERR_ARGUMENT, 0);
  const size_t w = size_t(s.fpaWidth), h = size_t(s.fpaHeight), n = w * h;
  try {
    filteredRaw_.assign(n, 0);
    scratchRaw_.assign(n, 0);
    paddedRaw_.assign((w + 8) * (h + 8), 0);
    image8_.assign(n, 0);
    intPlane_.assign(n, 0);
    bytePlane_.assign(n, 0);
    outputImage_.assign(size_t(s.outputWidth) * size_t(s.outputHeight + 3), 0);
    colourBar_.assign(size_t(s.barWidth) * size_t(s.barHeight), 0);
  } catch (const std::bad_alloc&) {
    Reset();
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  bool ok = acc1_.setUp(n, s.accFrames1) && acc2_.setUp(n, s.accFrames2);
  // Mode 2 gives depth 1, the one depth at which CSmoother alters a frame; in mode 1 this smoother
  // stays empty.
  if (ok && s.smootherMode == 2) ok = smoother1_.setUp(n, s.smootherMode - 1, false);
  if (ok && s.smootherDepth >= 2) ok = smoother2_.setUp(n, s.smootherDepth, true);
  if (!ok) {
    Reset();
    return fail(BRX_ERR_SOCKET, 0);
  }
  imageOutput_.setSizes(uint32_t(s.fpaWidth), uint32_t(s.fpaHeight), uint32_t(s.outputWidth),
                        uint32_t(s.outputHeight), uint32_t(s.barWidth), uint32_t(s.barHeight));
  // Stored fix parameters outside the model would set an argument error here; the earlier code is
  // put back because the set-up itself succeeded.
  const uint32_t keep = lastError();
  ComputeAtmosphericTransmittance(fixPara_);
  setLastError(keep);
  isSetUp_ = true;
  return 1;
}

// Builds the pictures from filteredRaw_ and raw_, then lets the image output add its values to
// statsWork_. It must therefore run before PublishStatistics, which reads the mapping limits from
// there.
void CFunctions::renderOutput(bool live) {
  const RawFrame frame{filteredRaw_.data(), uint32_t(setup_.fpaWidth), uint32_t(setup_.fpaHeight)};
  const RawStats st{uint16_t(raw_.min), uint16_t(raw_.max), raw_.mean, raw_.minPos, raw_.maxPos};
  const ImageOutput::Pictures pics{image8_.data(),     outputImage_.data(), uint32_t(setup_.outputWidth),
                                   uint32_t(setup_.outputHeight), colourBar_.data(), uint32_t(setup_.barWidth),
                                   uint32_t(setup_.barHeight)};
  imageOutput_.render(frame, st, FunctionsConversion(*this), tickMs(), live, pics);
  imageOutput_.writeStatistics(statsWork_.data());
}

// Smoothing, mask and zoom are not repeated, since filteredRaw_ already contains them; a changed
// zoom or mask shows from the next processed frame.
void CFunctions::Rerender() {
  RecursiveGuard g(lock_);
  if (!hasFrame_) return;
  renderOutput(false);
  PublishStatistics();
}

// Levels 1 to 4 magnify 2, 4, 8 and 16 times. The last two chain two stages, the second enlarging
// the output of the first, with scratchRaw_ as the window buffer.
void CFunctions::zoom() {
  const int w = setup_.fpaWidth, h = setup_.fpaHeight;
  uint16_t* p = filteredRaw_.data();
  uint16_t* win = scratchRaw_.data();
  switch (zoomLevel_) {
    case 1: zoomStage(p, w, h, zoomX_, zoomY_, 2, win); break;
    case 2: zoomStage(p, w, h, zoomX_, zoomY_, 4, win); break;
    case 3:
      zoomStage(p, w, h, zoomX_, zoomY_, 2, win);
      zoomStage(p, w, h, zoomX_, zoomY_, 4, win);
      break;
    case 4:
      zoomStage(p, w, h, zoomX_, zoomY_, 4, win);
      zoomStage(p, w, h, zoomX_, zoomY_, 4, win);
      break;
    default: break;
  }
}

// Works on a copy, so the caller's raw plane is left unchanged. Statistics are taken after mask
// and zoom and so describe the picture shown, with positions counted in the zoomed plane.
int CFunctions::ProcessFrame(const uint16_t* raw, bool noSmoothing) {
  RecursiveGuard g(lock_);
  const uint32_t start = tickMs();
  if (!isSetUp_ || !raw) return 0;
  const size_t n = filteredRaw_.size();
  std::memset(statsWork_.data() + stats::kMappingValid, 0, 12);
  putInt(statsWork_.data(), stats::kTaken, 0);
  std::memcpy(filteredRaw_.data(), raw, n * 2);
  putInt(statsWork_.data(), stats::kTaken, 1);
  putInt(statsWork_.data(), stats::kSmoothed, 0);

  if (!noSmoothing && setup_.smootherMode == 2) {
    // The noise threshold is a temperature difference, so it is converted to raw units first.
    smoother1_.step(filteredRaw_.data(), conv_.rawSpan(noiseThreshold_));
    putInt(statsWork_.data(), stats::kSmoothed, 1);
  }
  if (maskOn_ && maskReference_.size() == n)
    applyTemperatureMask(filteredRaw_.data(), maskReference_.data(), n, conv_.rawOfZero());
  zoom();

  raw_ = computeRawStatistics(filteredRaw_.data(), n);
  putInt(statsWork_.data(), stats::kMax, int32_t(raw_.max));
  putInt(statsWork_.data(), stats::kMin, int32_t(raw_.min));
  putInt(statsWork_.data(), stats::kMean, int32_t(raw_.mean));
  putInt(statsWork_.data(), stats::kStdDev, int32_t(raw_.stdDev));
  putInt(statsWork_.data(), stats::kMaxPos, int32_t(raw_.maxPos));
  putInt(statsWork_.data(), stats::kMinPos, int32_t(raw_.minPos));
  // The converter gets this frame's plane and statistics before rendering and publishing, since
  // publishing converts through it.
  FrameContext ctx;
  ctx.raw = filteredRaw_.data();
  ctx.width = setup_.fpaWidth;
  ctx.height = setup_.fpaHeight;
  ctx.zoomLevel = zoomLevel_;
  ctx.rawMax = raw_.max;
  ctx.rawMean = raw_.mean;
  conv_.setFrame(ctx);

  renderOutput(true);

  putInt(statsWork_.data(), stats::kProcessMs, int32_t(tickMs() - start));
  PublishStatistics();
  hasFrame_ = true;
  return 3;
}

// Leaves statsWork_ in raw units, so it can run again after a Rerender without converting twice.
void CFunctions::PublishStatistics() {
  RecursiveGuard g(lock_);
  std::memcpy(&published_, statsWork_.data(), sizeof published_);
  const int64_t w = setup_.fpaWidth, h = setup_.fpaHeight;
  // Index of the middle pixel: 640 x 480 gives 153600 + 320 = 153920, row 240, column 320. Mean
  // and mapping limits belong to no single pixel and are converted there without corrections; the
  // extremes use their own positions.
  const int64_t centre = w * h / 2 + w / 2;
  auto rawAt = [&](size_t off) {
    int32_t v;
    std::memcpy(&v, statsWork_.data() + off, 4);
    return uint16_t(std::clamp(v, 0, 65535));
  };
  int32_t avg = conv_.rawToTemperature(rawAt(stats::kMean), centre, false);
  conv_.setAverageTemp(avg);  // the average correction of this frame reads the new average
  const int32_t top = conv_.rawToTemperature(rawAt(stats::kMapTop), centre, false);
  int32_t mx = conv_.rawToTemperature(rawAt(stats::kMax), raw_.maxPos, true);
  const int32_t bottom = conv_.rawToTemperature(rawAt(stats::kMapBottom), centre, false);
  const int32_t mn = conv_.rawToTemperature(rawAt(stats::kMin), raw_.minPos, true);
  // Modes 2 and 3 let the ambient temperature follow the scene average or the first internal
  // temperature; 23500 m°C becomes 23.5.
  if (fixMode_ == 2) fixPara_.ambientTemp = float(avg) / 1000.0f;
  if (fixMode_ == 3) fixPara_.ambientTemp = float(conv_.firstInternalTemp()) / 1000.0f;
  int32_t sd;
  // A deviation is a difference, not a level. With radiance coding it is scaled to a radiance
  // step, 20 at shift 3 becoming 20 << 4 = 320, and turned into a temperature step around the
  // average; otherwise a shift is enough.
  if (conv_.radianceCoded())
    sd = conv_.table().temperatureStep(avg, int32_t(int64_t(raw_.stdDev) << (7 - conv_.radianceShift())));
  else
    sd = int32_t(int64_t(raw_.stdDev) << conv_.rawShift());
  // Per-pixel corrections can put the minimum above the maximum, and std::clamp needs its bounds
  // in order.
  if (mx < mn) mx = mn;
  avg = std::clamp(avg, mn, mx);
  putInt(&published_, stats::kMean, avg);
  putInt(&published_, stats::kMapTop, top);
  putInt(&published_, stats::kMax, mx);
  putInt(&published_, stats::kMapBottom, bottom);
  putInt(&published_, stats::kMin, mn);
  putInt(&published_, stats::kStdDev, sd);
}

// Takes the held filtered frame as reference for the frames that follow; switching on again
// replaces the reference. Returns the resulting state.
int CFunctions::UseTemperatureMask(bool on) {
  RecursiveGuard g(lock_);
  if (!isSetUp_ || !hasFrame_) return fail(BRX_ERR_NO_FRAME, 0);
  if (on) {
    try {
      maskReference_.resize(filteredRaw_.size());
    } catch (const std::bad_alloc&) {
      // A failed resize leaves the old reference intact, so a mask already on stays on and is
      // reported so.
      return fail(BRX_ERR_NO_MEMORY, maskOn_ ? 1 : 0);
    }
    std::copy(filteredRaw_.begin(), filteredRaw_.end(), maskReference_.begin());
    maskOn_ = true;
  } else {
    maskOn_ = false;
    std::vector<uint16_t>().swap(maskReference_);
  }
  return maskOn_ ? 1 : 0;
}

void CFunctions::SetZoom(int level, int x, int y) {
  RecursiveGuard g(lock_);
  if (level < 1 || level > 4) {
    zoomLevel_ = zoomX_ = zoomY_ = 0;
    return;
  }
  const int w = setup_.fpaWidth, h = setup_.fpaHeight, f = 1 << level;
  // Centres a window of w / f by h / f on the point and keeps it inside the frame, with room for
  // the extra columns and row zoomStage reads. Level 1 on 640 x 480 at (320, 240) gives (160,
  // 120). The mask makes the column even.
  zoomX_ = std::max(0, std::min(x - w / (2 * f), w - w / f - 2)) & ~1;
  zoomY_ = std::max(0, std::min(y - h / (2 * f), h - h / f - 1));
  zoomLevel_ = level;
}

int CFunctions::SetRawCoding(int32_t radianceShift, int32_t rawScale, int32_t rawOffset) {
  RecursiveGuard g(lock_);
  return conv_.setRawCoding(radianceShift, rawScale, rawOffset);
}

// Any outcome other than an installed record becomes 0, so the caller cannot tell the reasons
// apart.
int CFunctions::SetCalibration(const uint8_t* record) {
  RecursiveGuard g(lock_);
  return conv_.setCalibration(record) == TemperatureConverter::Install::Installed ? 1 : 0;
}

int CFunctions::SelectRadianceTable(uint32_t selector) {
  RecursiveGuard g(lock_);
  return conv_.selectRadianceTable(selector);
}

int32_t CFunctions::RawToTemperature(uint16_t raw, int64_t pixelIndex, bool withCorrections) {
  RecursiveGuard g(lock_);
  return conv_.rawToTemperature(raw, pixelIndex, withCorrections);
}

int32_t CFunctions::FixTemperature(int32_t t, float emissivity) {
  RecursiveGuard g(lock_);
  // The brx:: prefix selects the free function; without it the name would find this member.
  return brx::FixTemperature(conv_.table(), fixPara_, fixMode_, gainOffsetEnabled_, t, emissivity);
}

// Bisects over the raw range, relying on temperature not falling as raw rises, and applies the fix
// when one is active, unlike TemperatureToRaw. The loop ends with hi = lo + 1, so the result is
// lo: 100 and 101 give 201 >> 1 = 100. Targets below the range give 0, those above it 65534.
int32_t CFunctions::RawForTemperature(int32_t t) {
  RecursiveGuard g(lock_);
  const int64_t w = setup_.fpaWidth, h = setup_.fpaHeight;
  const int64_t centre = w * h / 2 + w / 2;
  int32_t lo = 0, hi = 65535;
  while (lo + 1 < hi) {
    const int32_t mid = (lo + hi) >> 1;
    int32_t f = conv_.rawToTemperature(uint16_t(mid), centre, false);
    if (fixMode_ != 0) f = FixTemperature(f, fixPara_.emissivity);
    if (f > t) hi = mid;
    else lo = mid;
  }
  return (lo + hi) >> 1;
}

int32_t CFunctions::TemperatureToRaw(int32_t t) {
  RecursiveGuard g(lock_);
  return conv_.temperatureToRaw(t);
}

int32_t CFunctions::RawSpan(int32_t dt) {
  RecursiveGuard g(lock_);
  return conv_.rawSpan(dt);
}

// The transmittance supplied in p is overwritten by the model's value, which is returned. Inputs
// the model rejects are stored all the same, with a transmittance of 1.
float CFunctions::SetFixPara(const FixPara& p, int32_t fixMode) {
  RecursiveGuard g(lock_);
  fixMode_ = fixMode;
  fixPara_ = p;
  return ComputeAtmosphericTransmittance(fixPara_);
}

void CFunctions::setInternalTemps(int32_t first, int32_t second) {
  RecursiveGuard g(lock_);
  conv_.setInternalTemps(first, second);
}

void CFunctions::latchInternalTemps() {
  RecursiveGuard g(lock_);
  conv_.latchInternalTemps();
}

void CFunctions::setLatchedInternalTemps(int32_t first, int32_t second) {
  RecursiveGuard g(lock_);
  conv_.setLatchedInternalTemps(first, second);
}

}  // namespace brx
