/*
 * Turns arriving pictures into AVI frames at a fixed rate: the two frame writers thin them by the
 * divider, check their size, ask place where they fall on the time line and hand them to write,
 * which encodes them or stores them raw. place measures an arrival against the number of frames in
 * the file, so filled periods and written pictures count alike. start resets the time line, whose
 * origin is the first frame placed; pictures handed over while no file is open are passed over
 * without an error.
 */
#include "files/bmp2avi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace brx {

bool CBmp2Avi::recording() const {
  std::lock_guard<std::mutex> g(lock_);
  return writer_.isOpen();
}

bool CBmp2Avi::start(const std::string& path, uint32_t w, uint32_t h, uint32_t outputRate, int32_t divider,
                     uint64_t segmentLimit) {
  std::lock_guard<std::mutex> g(lock_);
  if (writer_.isOpen()) return false;
  divider_ = divider < 1 ? 1 : divider;
  counter_ = 0;
  AviWriter::Format f;
  f.width = w;
  f.height = h;
  // The exact rate, output rate / divider, rather than its integer part: 25 fps with divider 2 plays at 12.5.
  f.rate = outputRate == 0 ? 1 : outputRate;
  f.scale = outputRate == 0 ? 1 : uint32_t(divider_);
  f.streamName = kStreamName;
  rate_ = f.rate, scale_ = f.scale;
  // A key frame every second: every (output rate / divider)-th period, at least every frame.
  keyInterval_ = std::max<uint32_t>(1, outputRate / uint32_t(divider_));
  started_ = false;
  lastKeySecond_ = 0;
  lags_.clear();
  if (encoder_.open(w, h, double(f.rate) / f.scale)) f.codec = AviWriter::fourcc("H264");
  if (!writer_.open(path, f, segmentLimit)) return encoder_.close(), false;
  try {
    frame_.assign(writer_.frameBytes(), 0);
  } catch (const std::bad_alloc&) {
    writer_.close();
    encoder_.close();
    return false;
  }
  return true;
}

// At 25 / 2 frames per second, 2 s after the first frame is 2 * 25 / 2 = period 25.
double CBmp2Avi::periodsAt(Clock::time_point t) const {
  const double seconds = std::chrono::duration<double>(t - origin_).count();
  return seconds * rate_ / scale_;
}

bool CBmp2Avi::repeat(uint64_t periods) { return writer_.writeRepeats(periods); }

CBmp2Avi::Placed CBmp2Avi::place(Clock::time_point arrival) {
  if (!started_) {
    started_ = true;
    origin_ = lastArrival_ = arrival;
    return Placed::kWrite;
  }
  const double at = periodsAt(arrival);
  const bool spaced = at - periodsAt(lastArrival_) >= 0.5;
  lastArrival_ = arrival;
  // A frame in its place has a lag near 0. With 10 frames written (periods 0 to 9), an arrival at
  // 12.1 lags by 2.1.
  lags_.push_back({at - double(writer_.frames()), spaced});
  if (lags_.size() > kLagsKept) lags_.erase(lags_.begin());
  double least = lags_.back().periods, most = least;
  size_t seen = 0;
  // Walks back from the newest lag until three spaced frames are seen. Bunched frames in between
  // still widen least and most, so a single one that is on time prevents a fill.
  for (auto i = lags_.rbegin(); i != lags_.rend() && seen < kLagFrames; ++i) {
    least = std::min(least, i->periods);
    most = std::max(most, i->periods);
    seen += i->spaced ? 1 : 0;
  }
  if (seen < kLagFrames) return Placed::kWrite;
  // A camera faster than it says: the file runs a whole period ahead of the time that passed.
  if (most <= -1) {
    // The dropped frame does not lengthen the file, so its lag is not kept for later decisions.
    lags_.pop_back();
    return Placed::kDrop;
  }
  if (least < 1) return Placed::kWrite;
  const double missing = std::floor(least);
  // The fill lengthens the file, so the kept lags shrink with it, or the same gap would be filled
  // again: 2.1, 2.4 and 2.2 give 2 periods and leave 0.1, 0.4 and 0.2.
  for (Lag& lag : lags_) lag.periods -= missing;
  return repeat(uint64_t(missing)) ? Placed::kWrite : Placed::kFailed;
}

bool CBmp2Avi::write(const uint8_t* dib) {
  if (!encoder_.isOpen()) return writer_.writeFrame(dib);
  const uint64_t period = writer_.frames();
  const uint64_t second = period / keyInterval_;
  // Compares seconds rather than testing for a multiple, since repeats can jump over the boundary:
  // with an interval of 12, going from period 23 to 26 still asks for a key frame.
  const bool wantKey = period == 0 || second != lastKeySecond_;
  bool key = false;
  try {
    const int64_t timeMs = int64_t(double(period) * 1000.0 * scale_ / rate_);
    if (!encoder_.encode(dib, timeMs, wantKey, unit_, key)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Moves on only when a key frame really came out; otherwise the next frame asks again.
  if (key) lastKeySecond_ = second;
  return writer_.writeCompressed(unit_.data(), unit_.size(), key);
}

bool CBmp2Avi::writeFrame(const uint8_t* pixels, const BitmapInfo& info, Clock::time_point arrival) {
  std::lock_guard<std::mutex> g(lock_);
  if (!writer_.isOpen()) return true;
  if (++counter_ < divider_) return true;
  counter_ = 0;
  const uint32_t w = uint32_t(info.header.biWidth);
  const uint32_t h = uint32_t(info.header.biHeight < 0 ? -info.header.biHeight : info.header.biHeight);
  // Rows are padded to 4 bytes: a width of 81 gives 243 bytes, rounded up to 244.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  if (!pixels || info.header.biBitCount != 8 || stride * h != frame_.size()) return false;
  if (const Placed p = place(arrival); p != Placed::kWrite) return p == Placed::kDrop;
  for (uint32_t y = 0; y < h; ++y) toRgb24(pixels + size_t(y) * w, w, info.colors, true, frame_.data() + y * stride);
  return write(frame_.data());
}

bool CBmp2Avi::writeFrame24(const uint8_t* pixels, size_t bytes, const BitmapInfoHeader& header,
                            Clock::time_point arrival) {
  std::lock_guard<std::mutex> g(lock_);
  if (!writer_.isOpen()) return true;
  if (++counter_ < divider_) return true;
  counter_ = 0;
  // Widened before negating, as the lowest 32-bit value has no positive counterpart.
  const uint32_t w = uint32_t(header.biWidth < 0 ? -int64_t(header.biWidth) : header.biWidth);
  const uint32_t h = uint32_t(header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight);
  const size_t row = size_t(w) * 3, stride = (row + 3) & ~size_t(3);
  if (!pixels || header.biBitCount != 24 || stride * h != frame_.size() || bytes < row * h) return false;
  if (const Placed p = place(arrival); p != Placed::kWrite) return p == Placed::kDrop;
  // A width that is a multiple of 4 needs no padding, so the caller's buffer is written without a
  // copy.
  if (stride == row) return write(pixels);
  for (uint32_t y = 0; y < h; ++y) std::memcpy(frame_.data() + y * stride, pixels + y * row, row);
  return write(frame_.data());
}

void CBmp2Avi::stop(Clock::time_point at) {
  std::lock_guard<std::mutex> g(lock_);
  // The last frame is shown for its own period; the periods after it that passed until now are missing.
  if (writer_.isOpen() && started_ && writer_.frames() > 0) {
    // With 10 frames written and a stop at 12.4, floor(2.4) = 2 repeats are added; this has to
    // come before the close.
    const double missing = std::floor(periodsAt(at) - double(writer_.frames()));
    if (missing >= 1) repeat(uint64_t(missing));
  }
  writer_.close();
  encoder_.close();
  std::vector<uint8_t>().swap(frame_);
  std::vector<uint8_t>().swap(unit_);
  counter_ = 0;
}

}  // namespace brx
