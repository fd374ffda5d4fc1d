/*
 * Writes raw frames to a file or plays such a file back one requested frame at a time; one object
 * does not do both at once. Recording runs from startRecording through writeFrame to stop.
 * Playback needs open, then startPlaying, after which seek and pop only raise a request that the
 * player thread serves. position_ is shared by both uses: frames written so far, or the next
 * record to read.
 */
#include "files/bxt_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "brx/brx_types.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"

namespace brx {

CBxtStream::~CBxtStream() { stop(); }

bool CBxtStream::startRecording(const std::string& path, const uint8_t (&header)[bxs::kHeaderSize]) {
  std::lock_guard<std::mutex> g(lock_);
  if (recording_ || playing_ || path.empty()) return false;
  // A recording grows in place: what was written before a failure stays readable.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  if (!writeAllTo(fd_, header, sizeof header)) {
    closeFile();
    return false;
  }
  position_ = 0;
  recording_ = true;
  return true;
}

void CBxtStream::writeFrame(const uint8_t (&frameHeader)[bxs::kFrameHeaderSize], const uint16_t* pixels,
                            size_t count) {
  std::lock_guard<std::mutex> g(lock_);
  if (!recording_) return;
  // A failed write ends the recording. A partly written last record does no harm to playback,
  // since readInfo counts whole records only.
  if (!writeAllTo(fd_, frameHeader, sizeof frameHeader) || !writeAllTo(fd_, pixels, count * 2)) {
    recording_ = false;
    closeFile();
    return;
  }
  ++position_;
}

uint32_t CBxtStream::open(const std::string& path, uint8_t (&header)[bxs::kHeaderSize]) {
  std::lock_guard<std::mutex> g(lock_);
  if (recording_ || playing_) return fail(BRX_ERR_BUSY, 0u);
  // Filled locally and copied to info_ only after the checks and the allocation have succeeded.
  bxs::Info info;
  if (!source_.open(path) || !source_.readAt(0, header, sizeof header) ||
      !bxs::readInfo(header, source_.size(), info)) {
    source_.close();
    return fail(BRX_ERR_FILE, 0u);
  }
  try {
    record_.assign(info.recordSize, 0);
  } catch (const std::bad_alloc&) {
    source_.close();
    return fail(BRX_ERR_NO_MEMORY, 0u);
  }
  info_ = info;
  pacing_ = bxs::pacingOf(info.frameRate);
  position_ = 0;
  return info.frameCount;
}

bool CBxtStream::startPlaying(FrameHandler handler) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!source_.isOpen() || playing_) return false;
    handler_ = std::move(handler);
    // A request or signal left from an earlier playback would otherwise deliver a frame nobody
    // asked for.
    stepRequested_ = false;
    wake_.reset();
    playing_ = true;
  }
  if (player_.start([this](const std::atomic<bool>& running) { play(running); })) return true;
  std::lock_guard<std::mutex> g(lock_);
  playing_ = false;
  source_.close();
  return false;
}

// Wakes at each interval or signal, but delivers only when a step was requested. The request is a
// flag, not a count, so several pops before the thread gets to them yield one frame.
void CBxtStream::play(const std::atomic<bool>& running) {
  while (running.load()) {
    wake_.wait(int32_t(pacing_.intervalMs));
    if (!running.load()) return;
    if (!stepRequested_.exchange(false)) continue;
    {
      std::lock_guard<std::mutex> g(lock_);
      const uint32_t pos = position_.load();
      if (pos >= info_.frameCount) continue;  // playback does not loop
      // Computed in 64 bits, as recordings can pass 4 GB. Record 10 at 640 x 480, with the first
      // frame at 1048, starts at 1048 + 10 * 614464 = 6145688.
      if (!source_.readAt(uint64_t(info_.firstFrame) + uint64_t(pos) * info_.recordSize, record_.data(),
                          record_.size()) ||
          !bxs::frameHeaderValid(record_.data()))
        return;  // a damaged record ends playback
      // With a skip of 1, record 5 is followed by record 7; the cap makes the end exactly
      // frameCount, which pop tests for.
      position_ = std::min<uint32_t>(pos + 1 + pacing_.skip, info_.frameCount);
    }
    // Called without lock_, so the handler may itself call seek or pop. record_ stays valid
    // meanwhile, since open refuses to replace it during playback.
    if (handler_) handler_(record_.data());
  }
}

bool CBxtStream::seek(int32_t frame) {
  std::lock_guard<std::mutex> g(lock_);
  if (!playing_) return false;
  // Negative frames go to the first record and frames past the end to the last one.
  position_ = frame > 0 ? std::min<uint32_t>(uint32_t(frame), info_.frameCount - 1) : 0;
  if (position_ < info_.frameCount) {
    stepRequested_ = true;
    wake_.set();
  }
  return true;
}

bool CBxtStream::pop() {
  std::lock_guard<std::mutex> g(lock_);
  if (!playing_ || position_ >= info_.frameCount) return false;
  stepRequested_ = true;
  wake_.set();
  return true;
}

// The player is joined before lock_ is taken, because play needs that lock to finish its step;
// only then can the source and handler be released. Calling it when idle is harmless.
void CBxtStream::stop() {
  if (playing_) {
    player_.requestStop();
    wake_.set();
    player_.join();
  }
  std::lock_guard<std::mutex> g(lock_);
  playing_ = false;
  recording_ = false;
  source_.close();
  closeFile();
  handler_ = nullptr;
  position_ = 0;
}

void CBxtStream::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a second call does not close a number that may since belong
  // to another file.
  fd_ = -1;
}

}  // namespace brx
