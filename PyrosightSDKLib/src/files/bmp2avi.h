// The AVI recorder of one channel: what the channel shows, every divider-th frame, as 24-bit pictures (8-bit
// pictures go through their palette; decoded video frames are 24-bit already), compressed to H.264 with a key
// frame every second where the encoder takes the size, else uncompressed. One lock guards the writer; frames
// come from the stream or play thread, start and stop from the callers.
#pragma once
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
  static constexpr const char* kStreamName = "Brennix Thermal Video";

  bool recording() const;
  // Opens the file for pictures of w x h at exactly `outputRate` / divider frames per second (an unknown
  // output rate of 0 records at 1; a divider below 1 counts as 1). False when the file cannot be made.
  bool start(const std::string& path, uint32_t w, uint32_t h, uint32_t outputRate, int32_t divider,
             uint64_t segmentLimit = AviWriter::kSegmentLimit);
  // Hands over one 8-bit picture of the started size with its palette. True when skipped by the divider or
  // written; false on a write error (the caller stops the recording then).
  bool writeFrame(const uint8_t* pixels, const BitmapInfo& info);
  // The same for a 24-bit bottom-up picture of `bytes` bytes (|bit count x height x width / 8| of `header`).
  bool writeFrame24(const uint8_t* pixels, size_t bytes, const BitmapInfoHeader& header);
  void stop();

 private:
  bool write(const uint8_t* dib);

  mutable std::mutex lock_;
  AviWriter writer_;
  H264Encoder encoder_;
  std::vector<uint8_t> unit_;
  int32_t divider_ = 1, counter_ = 0;
  std::vector<uint8_t> frame_;
};

}  // namespace brx
