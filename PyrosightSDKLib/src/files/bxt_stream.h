// The temperature-stream (.bxs) recorder and player of one channel: the open file, the recording, and the
// play thread that reads one record per requested step, paced by the recorded rate.
//
// Idle, recording or playing, never two at once. One lock guards the file, the position and the flags; the
// live stream thread (recording), the play thread and the callers (seek, pop, stop) take it. Frames are handed
// to the channel outside the lock, on the play thread. stop() waits for the play thread, so it must not be
// called from the frame handler.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/bxs_format.h"
#include "files/file_source.h"
#include "platform/sync.h"
#include "platform/worker.h"

namespace brx {

class CBxtStream {
 public:
  // Called on the play thread with one record: its 64-byte frame header followed by the raw values.
  using FrameHandler = std::function<void(const uint8_t* record)>;

  CBxtStream() = default;
  ~CBxtStream();
  CBxtStream(const CBxtStream&) = delete;
  CBxtStream& operator=(const CBxtStream&) = delete;

  bool recording() const { return recording_.load(); }
  bool playing() const { return playing_.load(); }

  // ---- recording ----
  // Creates the file and writes the header; false (nothing recording) when either fails.
  bool startRecording(const std::string& path, const uint8_t (&header)[bxs::kHeaderSize]);
  // Appends one record; a write error ends the recording.
  void writeFrame(const uint8_t (&frameHeader)[bxs::kFrameHeaderSize], const uint16_t* pixels, size_t count);
  uint32_t framesWritten() const { return position_.load(); }

  // ---- playback ----
  // Opens a file and reads its header; BRX_ERR_FILE (0 frames) when it cannot be opened or fails the checks.
  uint32_t open(const std::string& path, uint8_t (&header)[bxs::kHeaderSize]);
  // Starts the play thread on the file opened last; false when it cannot start (the file is closed).
  bool startPlaying(FrameHandler handler);
  bool seek(int32_t frame);  // false when not playing
  bool pop();                // false when not playing or at the end
  const bxs::Info& info() const { return info_; }
  const bxs::Pacing& pacing() const { return pacing_; }
  uint32_t position() const { return position_.load(); }

  // Ends playback (joining the play thread) or recording; the position returns to 0.
  void stop();

 private:
  void play(const std::atomic<bool>& running);
  void closeFile();

  std::mutex lock_;
  int fd_ = -1;           // recording
  FileSource source_;     // playback
  std::atomic<bool> recording_{false}, playing_{false}, stepRequested_{false};
  std::atomic<uint32_t> position_{0};
  bxs::Info info_;
  bxs::Pacing pacing_;
  std::vector<uint8_t> record_;
  FrameHandler handler_;
  AutoResetEvent wake_;
  Worker player_;
};

}  // namespace brx
