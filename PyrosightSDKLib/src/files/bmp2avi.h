// The AVI recorder of one channel: what the channel shows, every divider-th frame, as 24-bit pictures (8-bit
// pictures go through their palette; decoded video frames are 24-bit already), compressed to H.264 with a key
// frame every second where the encoder takes the size, else uncompressed. One lock guards the writer; frames
// come from the stream or play thread, start and stop from the callers.
//
// The file has a fixed rate (the camera's declared output rate / divider), yet a camera may deliver fewer
// frames than it declares, or lose some: the recorder keeps the time that passed. Each written frame has its
// place on the file's time line by its arrival; where the arrivals show frame periods missing, empty chunks
// (players show the frame before once more) fill them, and at the stop up to the stop. A period counts as
// missing only once three frames in a row show it, not counting frames that came on the heels of the one before:
// frames held up on the way and then delivered together (a late frame is one of them) add nothing. Likewise a
// frame is dropped where three frames in a row show the file a whole period ahead of the time that passed (a
// camera faster than it says), so the file keeps its stated rate and plays as long as the recording ran; frames
// handed over together (a caller decoding as fast as it can) are all written. Key frames are placed by the time
// line: the first frame of each second of it.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "video/avi_writer.h"
#include "video/h264_encoder.h"

namespace brx {

class CBmp2Avi {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr const char* kStreamName = "Brennix Thermal Video";

  bool recording() const;
  // Opens the file for pictures of w x h at exactly `outputRate` / divider frames per second (an unknown
  // output rate of 0 records at 1; a divider below 1 counts as 1). False when the file cannot be made.
  bool start(const std::string& path, uint32_t w, uint32_t h, uint32_t outputRate, int32_t divider,
             uint64_t segmentLimit = AviWriter::kSegmentLimit);
  // Hands over one 8-bit picture of the started size with its palette, arrived at `arrival`. True when skipped
  // by the divider or as too early, or written; false on a write error (the caller stops the recording then).
  bool writeFrame(const uint8_t* pixels, const BitmapInfo& info, Clock::time_point arrival = Clock::now());
  // The same for a 24-bit bottom-up picture of `bytes` bytes (|bit count x height x width / 8| of `header`).
  bool writeFrame24(const uint8_t* pixels, size_t bytes, const BitmapInfoHeader& header,
                    Clock::time_point arrival = Clock::now());
  // Ends the recording at `at`: the periods missing since the last frame are filled first.
  void stop(Clock::time_point at = Clock::now());

 private:
  // Frames that came at least half a period after the one before, whose lag on the time line must all show a
  // period missing (with the frames between them) before it is filled.
  static constexpr size_t kLagFrames = 3;
  // Lags kept: a longer run of frames delivered together fills nothing.
  static constexpr size_t kLagsKept = 64;
  // Where a frame arriving at `arrival` goes: written after the periods missing before it are filled, dropped
  // as too early, or nowhere since the fill failed to write.
  enum class Placed { kWrite, kDrop, kFailed };
  Placed place(Clock::time_point arrival);
  bool repeat(uint64_t periods);
  bool write(const uint8_t* dib);
  // The position of `t` on the file's time line, in frame periods from the first frame.
  double periodsAt(Clock::time_point t) const;

  mutable std::mutex lock_;
  AviWriter writer_;
  H264Encoder encoder_;
  std::vector<uint8_t> unit_;
  int32_t divider_ = 1, counter_ = 0;
  std::vector<uint8_t> frame_;
  // The time line: rate / scale frames per second from the first frame written, a key frame each
  // `keyInterval_` periods.
  uint32_t rate_ = 1, scale_ = 1, keyInterval_ = 1;
  bool started_ = false;
  Clock::time_point origin_;
  uint64_t lastKeySecond_ = 0;
  Clock::time_point lastArrival_;
  // How far the last frames arrived behind their place in the file, in periods, and whether each came at least
  // half a period after the one before (newest last).
  struct Lag {
    double periods;
    bool spaced;
  };
  std::vector<Lag> lags_;
};

}  // namespace brx
