/*
 * Builds the AVI headers in memory, with zeros where later totals belong, streams frame chunks
 * behind them and patches the totals in at the end. Frames go through writeChunk or writeRepeats,
 * which ask segmentFullFor whether to end the segment and begin another, and note each chunk in
 * entries_. endSegment turns entries_ into the indexes on disk and close fills in the header
 * counts, so a file is complete only after close. Bytes are written by put at pos_; its first
 * error sets failed_, which blocks further writing until the next open.
 */
#include "video/avi_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/le_bytes.h"

namespace brx {
namespace {

constexpr uint32_t fourcc(const char (&s)[5]) { return AviWriter::fourcc(s); }

// A growing little-endian byte block.
struct Block {
  std::vector<uint8_t> b;
  // Copies the value as it lies in memory, so the little-endian layout comes from the host's own
  // byte order.
  void u32(uint32_t v) { append(&v, 4); }
  void u16(uint16_t v) { append(&v, 2); }
  void u64(uint64_t v) { append(&v, 8); }
  void tag(const char (&s)[5]) { u32(fourcc(s)); }
  void append(const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  size_t size() const { return b.size(); }
};

constexpr uint32_t kIndexChunkHeader = 32;  // ix00: fcc, size, longs/entry, sub type, type, count, id, base, reserved

}  // namespace

AviWriter::~AviWriter() { close(); }

// Loops because pwrite may take fewer bytes than asked. An interrupted call is retried; another
// error or a zero result sets failed_, and later calls then return false at once.
bool AviWriter::put(const void* bytes, size_t n) {
  if (failed_) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, off_t(pos_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return !(failed_ = true);
    p += w;
    n -= size_t(w);
    pos_ += uint64_t(w);
  }
  return true;
}

// Borrows pos_ to patch bytes already written and restores it even on failure, so appending goes
// on where it left off.
bool AviWriter::putAt(uint64_t offset, const void* bytes, size_t n) {
  const uint64_t keep = pos_;
  pos_ = offset;
  const bool ok = put(bytes, n);
  pos_ = keep;
  return ok;
}

// An open file is completed first, even when the new size is then refused. An existing file at the
// path is truncated.
bool AviWriter::open(const std::string& path, const Format& format, uint64_t segmentLimit) {
  close();
  if (format.width == 0 || format.height == 0 || format.width > 16384 || format.height > 16384) return false;
  format_ = format;
  if (format_.rate == 0) format_.rate = 1;
  if (format_.scale == 0) format_.scale = 1;
  // Rows are rounded up to 4 bytes: width 5 needs 15 bytes and takes 16.
  frameBytes_ = size_t((format.width * 3 + 3) & ~3u) * format.height;
  limit_ = segmentLimit;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  failed_ = false;
  pos_ = 0;
  totalFrames_ = firstSegmentFrames_ = 0;
  firstSegment_ = true;
  superIndex_.clear();

  const uint32_t w = format_.width, h = format_.height;
  Block hdrl;
  hdrl.tag("LIST");
  hdrl.u32(0);  // size, set below
  hdrl.tag("hdrl");
  hdrl.tag("avih");
  hdrl.u32(56);
  // Microseconds per frame, capped to the 32-bit field: rate 25 and scale 2 give 80000.
  hdrl.u32(uint32_t(std::min<uint64_t>(1000000ull * format_.scale / format_.rate, 0xFFFFFFFFu)));
  hdrl.u32(uint32_t(std::min<uint64_t>(uint64_t(frameBytes_) * format_.rate / format_.scale, 0xFFFFFFFFu)));
  hdrl.u32(0);
  hdrl.u32(0x10);  // has an index
  // Still relative to the hdrl block: 36 here, and 48 in the file once the 12 bytes of RIFF header
  // are added below.
  avihFramesAt_ = hdrl.size();
  hdrl.u32(0);  // frames in the first segment
  hdrl.u32(0);
  hdrl.u32(1);
  hdrl.u32(uint32_t(frameBytes_));
  hdrl.u32(w);
  hdrl.u32(h);
  hdrl.zeros(16);
  chunkId_ = format_.codec ? fourcc("00dc") : fourcc("00db");
  Block strl;
  strl.tag("LIST");
  strl.u32(0);
  strl.tag("strl");
  strl.tag("strh");
  strl.u32(56);
  strl.tag("vids");
  strl.u32(format_.codec);  // handler
  strl.u32(0);
  strl.u16(0);
  strl.u16(0);
  strl.u32(0);
  strl.u32(format_.scale);
  strl.u32(format_.rate);
  strl.u32(0);
  const size_t lengthInStrl = strl.size();
  strl.u32(0);      // length in frames
  strl.u32(w * h);  // suggested buffer size
  strl.u32(0xFFFFFFFFu);
  strl.u32(0);
  strl.u16(0);
  strl.u16(0);
  strl.u16(uint16_t(w));
  strl.u16(uint16_t(h));
  strl.tag("strf");
  strl.u32(40);
  strl.u32(40);
  strl.u32(w);
  strl.u32(h);
  strl.u16(1);
  strl.u16(24);
  strl.u32(format_.codec);
  strl.u32(format_.codec ? w * h * 3 : uint32_t(frameBytes_));
  strl.zeros(16);
  const size_t indxInStrl = strl.size();
  strl.tag("indx");
  // 24 + 16 * 256 = 4120 bytes. All entries are reserved now because the headers cannot grow once
  // frames follow them.
  strl.u32(24 + 16 * kMaxSegments);
  strl.u16(4);
  strl.append("\0\0", 2);  // sub type 0, type 0 (index of indexes)
  strl.u32(0);             // entries in use
  strl.u32(chunkId_);
  strl.zeros(12);
  strl.zeros(16 * kMaxSegments);
  const size_t nameLength = std::strlen(format_.streamName) + 1;
  strl.tag("strn");
  strl.u32(uint32_t(nameLength));
  strl.append(format_.streamName, nameLength);
  // The pad byte keeps the next chunk at an even offset. The strn size leaves it out, while the
  // strl size set below includes it.
  if (nameLength & 1) strl.zeros(1);
  brx::putAt<uint32_t>(strl.b.data(), 4, uint32_t(strl.size() - 8));
  const size_t strlAt = hdrl.size();
  hdrl.append(strl.b.data(), strl.size());
  hdrl.tag("LIST");
  hdrl.u32(4 + 8 + 248);
  hdrl.tag("odml");
  hdrl.tag("dmlh");
  hdrl.u32(248);
  const size_t dmlhInHdrl = hdrl.size();
  hdrl.u32(0);
  hdrl.zeros(244);
  brx::putAt<uint32_t>(hdrl.b.data(), 4, uint32_t(hdrl.size() - 8));

  Block riff;
  riff.tag("RIFF");
  riff.u32(0);
  riff.tag("AVI ");
  const uint64_t hdrlAt = riff.size();
  riff.append(hdrl.b.data(), hdrl.size());
  avihFramesAt_ += hdrlAt;
  strhLengthAt_ = hdrlAt + strlAt + lengthInStrl;
  indxAt_ = hdrlAt + strlAt + indxInStrl;
  dmlhFramesAt_ = hdrlAt + dmlhInHdrl;
  // failed_ is set by now, so close() only releases the descriptor and tries no indexes or
  // patches.
  if (!put(riff.b.data(), riff.size())) return close(), false;
  riffAt_ = 0;
  // The first segment's movi list follows the headers.
  Block movi;
  movi.tag("LIST");
  movi.u32(0);
  movi.tag("movi");
  moviAt_ = pos_;
  entries_.clear();
  segmentOpen_ = true;
  if (!put(movi.b.data(), movi.size())) return close(), false;
  return true;
}

bool AviWriter::beginSegment() {
  // Each ended segment takes one super index entry, so a segment without a free entry could not be
  // found by readers.
  if (superIndex_.size() >= kMaxSegments) return false;
  Block b;
  b.tag("RIFF");
  b.u32(0);
  b.tag("AVIX");
  riffAt_ = pos_;
  b.tag("LIST");
  b.u32(0);
  // Points at the LIST tag, 12 bytes into the segment, as in the first segment: the size field is
  // then at moviAt_ + 4 and the movi tag at moviAt_ + 8.
  moviAt_ = pos_ + b.size() - 8;
  b.tag("movi");
  entries_.clear();
  firstSegment_ = false;
  segmentOpen_ = true;
  return put(b.b.data(), b.size());
}

bool AviWriter::endSegment() {
  if (!segmentOpen_) return true;
  // Cleared before any write, so a segment whose ending failed is not ended a second time by
  // close().
  segmentOpen_ = false;
  // The segment's standard index, inside its movi list.
  Block ix;
  const uint64_t base = moviAt_;
  ix.tag("ix00");
  ix.u32(uint32_t(kIndexChunkHeader - 8 + 8 * entries_.size()));
  ix.u16(2);
  ix.append("\0\1", 2);  // sub type 0, type 1 (index of chunks)
  ix.u32(uint32_t(entries_.size()));
  ix.u32(chunkId_);
  ix.u64(base);
  ix.u32(0);
  for (const Entry& e : entries_) {
    // Counted from the movi LIST tag to the frame data: the first frame comes after 12 bytes of
    // list header and 8 of chunk header, so its value is 20.
    ix.u32(uint32_t(e.offset - base));
    ix.u32(e.size | (e.key ? 0 : 0x80000000u));  // bit 31 set: not a key frame
  }
  const uint64_t ixAt = pos_;
  if (!put(ix.b.data(), ix.size())) return false;
  superIndex_.push_back({ixAt, uint32_t(ix.size()), uint32_t(entries_.size())});
  // Taken after ix00 is written and before idx1, so the list size covers the standard index but
  // not the legacy one.
  uint32_t moviSize = uint32_t(pos_ - moviAt_ - 8);
  if (!putAt(moviAt_ + 4, &moviSize, 4)) return false;
  if (firstSegment_) {
    // The legacy index of the first segment, for readers without OpenDML.
    Block idx;
    idx.tag("idx1");
    idx.u32(uint32_t(16 * entries_.size()));
    const uint64_t moviTag = moviAt_ + 8;
    for (const Entry& e : entries_) {
      idx.u32(chunkId_);
      idx.u32(e.key ? 0x10 : 0);  // AVIIF_KEYFRAME
      // Here the offset runs from the movi tag to the chunk header, not to the data: the first
      // frame, 20 above, becomes 20 - 8 - 8 = 4.
      idx.u32(uint32_t(e.offset - 8 - moviTag));
      idx.u32(e.size);
    }
    if (!put(idx.b.data(), idx.size())) return false;
    // Kept apart from totalFrames_ because the avih header counts the first segment alone.
    firstSegmentFrames_ = uint32_t(entries_.size());
  }
  uint32_t riffSize = uint32_t(pos_ - riffAt_ - 8);
  return putAt(riffAt_ + 4, &riffSize, 4);
}

bool AviWriter::writeFrame(const uint8_t* dib) {
  if (format_.codec || !dib) return false;
  return writeChunk(dib, frameBytes_, true);
}

bool AviWriter::writeCompressed(const uint8_t* data, size_t bytes, bool key) {
  if (!format_.codec || (bytes > 0 && !data)) return false;
  return writeChunk(data, bytes, key);
}

// The limit is tested before a chunk is written, since the indexes must still fit behind it. An
// empty segment is never full, so a chunk larger than the limit still gets written instead of
// opening segments without end.
bool AviWriter::segmentFullFor(uint64_t at, uint64_t chunk) const {
  // Room for this chunk, the segment's indexes and their headers, inside the segment limit.
  const uint64_t indexes = kIndexChunkHeader + 8 * (entries_.size() + 1) + (firstSegment_ ? 8 + 16 * (entries_.size() + 1) : 0);
  return segmentOpen_ && !entries_.empty() && at - riffAt_ + chunk + indexes > limit_;
}

bool AviWriter::writeRepeats(uint64_t count) {
  if (fd_ < 0 || failed_) return false;
  // The chunk headers are gathered and written a block at a time; a segment's end writes what it holds first.
  constexpr size_t kBlockChunks = 4096;
  std::vector<uint32_t> block;
  block.reserve(2 * size_t(std::min<uint64_t>(count, kBlockChunks)));
  const auto flush = [&] {
    const bool ok = block.empty() || put(block.data(), 4 * block.size());
    block.clear();
    return ok;
  };
  for (uint64_t i = 0; i < count; ++i) {
    // Headers still waiting in the block count as written, at 4 bytes a word: 3 waiting chunks are
    // 6 words, so the next starts at pos_ + 24.
    uint64_t at = pos_ + 4 * block.size();
    if (segmentFullFor(at, 8)) {
      // The flush must come first, because endSegment places its index at pos_, where the waiting
      // headers belong. After the switch, pos_ is the new segment's first free byte.
      if (!flush() || !endSegment() || !beginSegment()) return false;
      at = pos_;
    }
    block.push_back(chunkId_);
    block.push_back(0);
    // Noted before its bytes reach the file. If the later flush fails, failed_ keeps close() from
    // writing an index that lists it.
    entries_.push_back({at + 8, 0, false});
    ++totalFrames_;
    if (block.size() >= 2 * kBlockChunks && !flush()) return false;
  }
  return flush();
}

bool AviWriter::writeChunk(const uint8_t* data, size_t bytes, bool key) {
  if (fd_ < 0 || failed_) return false;
  // The index keeps sizes below 2 GiB (bit 31 marks frames that are not key frames).
  if (bytes >= 0x80000000u) return false;
  // A 7-byte frame is stored as an 8-byte header saying 7, the data and one zero byte, 16 bytes in
  // all.
  const size_t pad = bytes & 1;  // chunks start at even offsets
  if (segmentFullFor(pos_, 8 + bytes + pad) && !(endSegment() && beginSegment())) return false;
  const uint32_t header[2] = {chunkId_, uint32_t(bytes)};
  const uint64_t dataAt = pos_ + 8;
  const uint8_t zero = 0;
  if (!put(header, sizeof header) || (bytes > 0 && !put(data, bytes)) || (pad && !put(&zero, 1))) return false;
  // Added only once the whole chunk is written, so the indexes do not list a partial frame.
  entries_.push_back({dataAt, uint32_t(bytes), key});
  ++totalFrames_;
  return true;
}

bool AviWriter::close() {
  if (fd_ < 0) return true;
  // Must run before the patches below: it sets firstSegmentFrames_ and adds the last super index
  // entry. After a write error it is skipped along with the patches, but the descriptor is still
  // closed.
  bool ok = !failed_ && endSegment();
  const uint32_t first = firstSegmentFrames_ ? firstSegmentFrames_ : totalFrames_;
  ok = ok && putAt(avihFramesAt_, &first, 4) && putAt(strhLengthAt_, &totalFrames_, 4) &&
       putAt(dmlhFramesAt_, &totalFrames_, 4);
  const uint32_t used = uint32_t(superIndex_.size());
  ok = ok && putAt(indxAt_ + 12, &used, 4);
  for (uint32_t i = 0; ok && i < used; ++i) {
    uint8_t e[16];
    brx::putAt<uint64_t>(e, 0, superIndex_[i].offset);
    brx::putAt<uint32_t>(e, 8, superIndex_[i].size);
    brx::putAt<uint32_t>(e, 12, superIndex_[i].frames);
    // Entries start after the 32 bytes of fixed indx fields, 16 bytes each: entry 2 goes to
    // indxAt_ + 64.
    ok = putAt(indxAt_ + 32 + 16 * uint64_t(i), e, sizeof e);
  }
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  segmentOpen_ = false;
  return ok;
}

}  // namespace brx
