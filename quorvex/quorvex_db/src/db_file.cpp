/*
 * Saves and restores a FeatureStore as one checksummed binary image. WriteDbFile streams the
 * header and the live records through a Writer, which adds the CRC last; ReadDbFile loads the
 * whole file into memory for ParseDbImage, which verifies the CRC before it uses the header
 * fields. Slot numbers are not saved: records are inserted in file order, so a loaded store has
 * slots from 0 without gaps.
 */
#include "db_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "vector_ops.h"

namespace Quorvex {
namespace DB {
namespace {

constexpr char kMagic[8] = {'Q', 'V', 'F', 'E', 'A', 'T', 'D', 'B'};
constexpr uint32_t kFormatVersion = 1;
// Eight magic bytes and four 32-bit numbers: 8 + 4 * 4 = 24.
constexpr size_t kHeaderSize = 24;
constexpr size_t kTrailerSize = 4;

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: bytes 1,
// 2, 0, 0 give 1 + 2 * 256 = 513.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// zlib takes the length as a uInt, so a large input goes through in pieces of at most 2^30 bytes;
// chaining them gives the same CRC as one pass.
uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
  while (size > 0) {
    const uInt piece = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    crc = static_cast<uint32_t>(crc32(crc, data, piece));
    data += piece;
    size -= piece;
  }
  return crc;
}

// Buffered writes to a descriptor with the running checksum.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) { buffer_.reserve(kChunk); }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    Bytes(b, 4);
  }
  // The first failed write clears ok_ and turns later calls into no-ops, so a caller may keep
  // writing and test only Finish.
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0 && ok_) {
      // At least 1 here, because a full buffer is flushed as soon as it fills; a zero would loop
      // forever.
      const size_t n = std::min(size, kChunk - buffer_.size());
      buffer_.insert(buffer_.end(), p, p + n);
      p += n;
      size -= n;
      if (buffer_.size() == kChunk) Flush();
    }
  }
  void Floats(const float* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &v[i], 4);
      U32(bits);
    }
  }
  // The checksum of everything written so far, then the checksum itself.
  bool Finish() {
    Flush();
    uint8_t b[4];
    PutU32(b, crc_);
    // Written past the buffer, since Flush would count these four bytes into the checksum.
    return ok_ && WriteAll(b, 4);
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  void Flush() {
    if (!ok_ || buffer_.empty()) return;
    crc_ = Crc(crc_, buffer_.data(), buffer_.size());
    ok_ = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  bool WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      // A write may accept only part of the data, so the loop goes on after the bytes taken.
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  int fd_;
  bool ok_ = true;
  uint32_t crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  std::vector<uint8_t> buffer_;
};

std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a.db" gives "/", and "data/a.db" gives "data".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool ParseDbImage(const uint8_t* data, size_t size, FeatureStore* store) {
  store->Clear();
  if (!data || size < kHeaderSize + kTrailerSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  const size_t body = size - kTrailerSize;
  if (Crc(static_cast<uint32_t>(crc32(0, nullptr, 0)), data, body) != GetU32(data + body)) return false;
  const uint32_t version = GetU32(data + 8);
  const uint32_t dimension = GetU32(data + 12);
  const uint32_t count = GetU32(data + 16);
  const uint32_t flags = GetU32(data + 20);
  if (version != kFormatVersion || flags != 0 || dimension > INT32_MAX) return false;
  if (count > 0 && dimension == 0) return false;
  // Every record takes at least its two numbers and its values: a count that cannot fit is refused before
  // anything is sized by it.
  const uint64_t least = 8 + 4 * static_cast<uint64_t>(dimension);
  size_t at = kHeaderSize;
  // At dimension 128 a record takes at least 8 + 512 = 520 bytes, so 5200 bytes after the header
  // allow a count of up to 10. Dividing avoids the overflow that count * least could run into.
  if (count > (body - at) / least) return false;

  FeatureStore loaded;
  // An empty database has no dimension yet, whatever the header says: the next feature added sets it.
  loaded.set_dimension(count > 0 ? dimension : 0);
  std::vector<float> values(count > 0 ? dimension : 0);  // with records, the size check above bounds it
  for (uint32_t r = 0; r < count; ++r) {
    if (body - at < 8) return false;
    const uint32_t feature_version = GetU32(data + at);
    const uint32_t id_length = GetU32(data + at + 4);
    at += 8;
    // The id length is compared first so that the subtraction after it cannot wrap below zero.
    if (id_length > body - at || (body - at - id_length) / 4 < dimension) return false;
    std::string id(reinterpret_cast<const char*>(data + at), id_length);
    at += id_length;
    for (uint32_t i = 0; i < dimension; ++i, at += 4) {
      const uint32_t bits = GetU32(data + at);
      std::memcpy(&values[i], &bits, 4);
    }
    uint32_t existing;
    // Values must meet the same conditions as in Add. A repeated id would leave two live slots
    // with only one of them in the index.
    if (!AllFinite(values.data(), dimension) || SquaredLength(values.data(), dimension) == 0.0 ||
        loaded.Find(id, &existing))
      return false;
    loaded.Insert(id, values.data(), feature_version);
  }
  // Bytes left over mean that the count and the records disagree.
  if (at != body) return false;
  *store = std::move(loaded);
  return true;
}

FileRead ReadDbFile(const std::string& path, FeatureStore* store) {
  store->Clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is told apart because Init starts an empty database for it but fails on one it
  // cannot open.
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kUnreadable;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::kUnreadable;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // The file may have become shorter since fstat gave its size.
  if (got != bytes.size()) return FileRead::kUnreadable;
  return ParseDbImage(bytes.data(), bytes.size(), store) ? FileRead::kLoaded : FileRead::kCorrupt;
}

bool WriteDbFile(const std::string& path, const FeatureStore& store) {
  // Being in the same directory keeps the rename within one file system, where it replaces the old
  // file in a single step.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  Writer w(fd);
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kFormatVersion);
  w.U32(store.dimension());
  w.U32(store.count());
  w.U32(0);
  for (uint32_t s = 0; s < store.slot_end(); ++s) {
    if (!store.live(s)) continue;
    const std::string& id = store.id(s);
    w.U32(store.version(s));
    w.U32(static_cast<uint32_t>(id.size()));
    w.Bytes(id.data(), id.size());
    w.Floats(store.values(s), store.dimension());
  }
  bool ok = w.Finish() && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when ok is already false.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself becomes durable only with the directory; a false from here still leaves the
  // new file in place.
  return SyncDirectory(ParentDirectory(path));
}

}  // namespace DB
}  // namespace Quorvex
