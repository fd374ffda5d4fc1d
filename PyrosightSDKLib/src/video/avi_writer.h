// A RIFF AVI writer for one video stream: uncompressed 24-bit frames, every one a key frame, or compressed
// frames (H.264) with the key frames the compressor made marked in the indexes. The first RIFF segment carries
// the headers, the legacy index and an OpenDML standard index; once a segment would pass the segment limit
// (1 GiB) the file goes on in 'AVIX' segments, each with its own standard index, found through the super index
// in the stream header, so long recordings stay readable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brx {

class AviWriter {
 public:
  static constexpr uint64_t kSegmentLimit = uint64_t(1) << 30;
  static constexpr uint32_t kMaxSegments = 256;  // entries reserved in the super index

  struct Format {
    uint32_t width = 0, height = 0;  // frame size; rows are bottom-up BGR, each padded to 4 bytes
    // rate / scale frames per second, held as the fraction itself so that a rate such as 25/2 is exact.
    uint32_t rate = 1, scale = 1;
    const char* streamName = "";
    // FourCC of the compressed frames (stream handler and picture compression), 0 for uncompressed DIBs.
    uint32_t codec = 0;
  };

  static constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
  }

  AviWriter() = default;
  ~AviWriter();  // closes (and completes) an open file
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates the file and writes its headers; `segmentLimit` is for tests that need many segments.
  bool open(const std::string& path, const Format& format, uint64_t segmentLimit = kSegmentLimit);
  bool isOpen() const { return fd_ >= 0; }
  // Bytes of one uncompressed frame (the padded DIB size).
  size_t frameBytes() const { return frameBytes_; }
  // Appends one uncompressed frame of frameBytes() bytes, a key frame; false on a write error or when the file
  // cannot grow further (the file stays complete up to the frame before).
  bool writeFrame(const uint8_t* dib);
  // Appends one compressed frame of `bytes` bytes (0: the frame before repeats), `key` when it decodes alone.
  bool writeCompressed(const uint8_t* data, size_t bytes, bool key);
  // Appends an empty chunk, compressed or not: players show the frame before for one more period.
  bool writeRepeat() { return writeRepeats(1); }
  // Appends `count` empty chunks in few writes (a long gap in a camera's frames is many periods).
  bool writeRepeats(uint64_t count);
  // Completes indexes and headers and closes; false when finishing failed.
  bool close();
  uint32_t frames() const { return totalFrames_; }
  uint32_t segments() const { return uint32_t(superIndex_.size()) + (segmentOpen_ ? 1 : 0); }

 private:
  struct Entry {
    uint64_t offset;  // of the chunk data
    uint32_t size;
    bool key;
  };
  struct SegmentIndex {
    uint64_t offset;  // of the ix00 chunk
    uint32_t size, frames;
  };
  bool put(const void* bytes, size_t n);
  bool putAt(uint64_t offset, const void* bytes, size_t n);
  bool writeChunk(const uint8_t* data, size_t bytes, bool key);
  // A chunk of `chunk` bytes at `at`, with the segment's indexes after it, would pass the segment limit.
  bool segmentFullFor(uint64_t at, uint64_t chunk) const;
  bool beginSegment();
  bool endSegment();

  int fd_ = -1;
  bool failed_ = false;
  uint64_t pos_ = 0, limit_ = kSegmentLimit;
  Format format_;
  size_t frameBytes_ = 0;
  uint32_t chunkId_ = 0;  // 00db for uncompressed frames, 00dc for compressed ones
  uint32_t totalFrames_ = 0, firstSegmentFrames_ = 0;
  // Offsets patched at the end.
  uint64_t avihFramesAt_ = 0, strhLengthAt_ = 0, dmlhFramesAt_ = 0, indxAt_ = 0;
  // The segment being written.
  bool segmentOpen_ = false, firstSegment_ = true;
  uint64_t riffAt_ = 0, moviAt_ = 0;
  std::vector<Entry> entries_;
  std::vector<SegmentIndex> superIndex_;
};

}  // namespace brx
