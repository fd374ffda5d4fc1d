// Frames of a video file through two run-time plug-ins: a demuxer that opens the file and hands out coded
// packets, and a decoder that turns the packets of the chosen video stream into frames. Not locked: one
// thread per handle.
#ifndef DEVOD_VIDEO_DECODER_H
#define DEVOD_VIDEO_DECODER_H

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "quorvex_handles.hpp"
#include "utils/annotator.h"

namespace Quorvex {
namespace Diviz {

// The decoder's status for "give me more packets before a frame comes out".
constexpr int32_t kDecoderNeedsMore = static_cast<int32_t>(0x84B10001u);

class __attribute__((visibility("default"))) CVideoDecoder {
 public:
  CVideoDecoder() = default;
  // Init with the same arguments; the outcome is read with GetLastError.
  CVideoDecoder(const std::string& video_name, const std::string& demuxer_lib, const std::string& decoder_lib);
  ~CVideoDecoder();
  // The annotator map has one owner: a decoder is moved, never copied.
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;
  CVideoDecoder(CVideoDecoder&&) noexcept = default;
  CVideoDecoder& operator=(CVideoDecoder&&) noexcept = default;

  // 0 when both plug-ins are open, else -1 (and nothing is held). A second Init releases the first.
  int Init(const std::string& video_name, const std::string& demuxer_lib, const std::string& decoder_lib);
  // The next frame of the video stream, or an empty frame; the reason is the last error (75 when not open,
  // else the demuxer's or decoder's own status).
  Frame GetFrame();
  int GetLastError() const { return last_error_; }
  bool IsOpen() const { return static_cast<bool>(annotators_); }
  // Closes both plug-ins; the last error stays.
  void Release();

 private:
  int last_error_ = 0;
  std::unique_ptr<std::unordered_map<std::string, Annotator>> annotators_;
  int32_t video_stream_ = 0;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
