// ZIP entries through libarchive from memory, ustar TAR entries by our own header scan.
#include "container.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "quorvex_status.h"

namespace qvc {
namespace container {

namespace {

// Recognises a ZIP or ustar container by its leading bytes and extracts one named entry from
// memory. read_entry dispatches on the kind: the TAR path walks the headers itself and passes the
// bytes it finds to deliver, while the ZIP path inflates through libarchive straight into the
// target and applies the same buffer rules itself. Sizes stated inside the container are checked
// against the bytes present before anything is copied or allocated.
constexpr uint64_t kTarBlock = 512;
constexpr uint64_t kUstarOffset = 257;
// DEFLATE cannot expand input by more than about 1032:1; a claimed size beyond that cannot be real.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool has_zip_signature(const uint8_t* d, uint64_t n) {
  return n >= 4 && d[0] == 'P' && d[1] == 'K' && d[2] == 3 && d[3] == 4;
}

bool has_ustar_magic(const uint8_t* d, uint64_t n) {
  // The magic ends at byte 262, so shorter input is rejected before it is compared.
  return n >= kUstarOffset + 5 && memcmp(d + kUstarOffset, "ustar", 5) == 0;
}

uint64_t tar_size_field(const uint8_t* header) {
  uint64_t value = 0;
  // Reads eleven octal digits and skips other characters: "00000001750" gives 512 + 448 + 40 =
  // 1000. Eleven digits stay below 2^33, so the rounding in read_tar cannot overflow.
  for (int i = 124; i < 135; ++i) {
    const uint8_t c = header[i];
    if (c >= '0' && c <= '7') value = value * 8 + (uint64_t)(c - '0');
  }
  return value;
}

int read_tar(const uint8_t* data, uint64_t size, const char* name, uint8_t** buffer, uint64_t* out_size) {
  const size_t name_len = strlen(name);
  uint64_t offset = 0;
  while (offset + kTarBlock <= size) {
    const uint8_t* header = data + offset;
    // A block without the magic, such as the zero blocks that close an archive, ends the search.
    if (memcmp(header + kUstarOffset, "ustar", 5) != 0) return QUORVEX_E_FILE_NOT_FOUND;
    const uint64_t length = tar_size_field(header);
    const uint64_t body = offset + kTarBlock;
    // The zero after the name makes this a full match, so "a" does not find "ab". The limit of 99
    // keeps that zero inside the 100-byte name field.
    if (name_len >= 1 && name_len <= 99 && memcmp(header, name, name_len) == 0 && header[name_len] == 0) {
      // The loop condition guarantees body <= size, so this subtraction cannot wrap.
      if (length > size - body) return QUORVEX_E_MALFORMED_FILE;
      return deliver(data + body, length, buffer, out_size, QUORVEX_E_OUT_OF_MEMORY);
    }
    // Bodies are padded to whole blocks: 1000 bytes occupy 1024, 512 stay 512 and 0 stays 0.
    const uint64_t padded = (length + kTarBlock - 1) / kTarBlock * kTarBlock;
    if (padded > size - body) return QUORVEX_E_FILE_NOT_FOUND;
    offset = body + padded;
  }
  return QUORVEX_E_FILE_NOT_FOUND;
}

// Frees the libarchive handle on every return path of read_zip.
struct ArchiveReader {
  struct archive* a = archive_read_new();
  ~ArchiveReader() {
    if (a) archive_read_free(a);
  }
};

int read_zip(const uint8_t* data, uint64_t size, const char* name, uint8_t** buffer, uint64_t* out_size) {
  ArchiveReader reader;
  if (!reader.a) return QUORVEX_E_OUT_OF_MEMORY;
  archive_read_support_format_zip(reader.a);
  if (archive_read_open_memory(reader.a, data, (size_t)size) != ARCHIVE_OK) return QUORVEX_E_FAIL;
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.a, &entry);
    // The end of the archive also lands here, since its code is neither OK nor WARN.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return QUORVEX_E_FILE_NOT_FOUND;
    const char* path = archive_entry_pathname(entry);
    if (path && strcasecmp(path, name) == 0) break;
  }
  if (!archive_entry_size_is_set(entry)) return QUORVEX_E_MALFORMED_FILE;
  const la_int64_t claimed = archive_entry_size(entry);
  // An empty ZIP entry is reported as not found, whereas an empty TAR entry is delivered with size
  // 0.
  if (claimed <= 0) return QUORVEX_E_FILE_NOT_FOUND;
  const uint64_t length = (uint64_t)claimed;
  // For a 1000-byte container a claim of 1033031 still passes, as the division gives 1000, while
  // 1033032 gives 1001 and is refused.
  if (length / kMaxDeflateRatio > size) return QUORVEX_E_MALFORMED_FILE;
  if (!buffer) {
    *out_size = length;
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  if (*buffer && *out_size < length) {
    *out_size = length;
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  uint8_t* target = *buffer;
  const bool fresh = target == nullptr;
  if (fresh) {
    target = static_cast<uint8_t*>(malloc((size_t)length));
    if (!target) return QUORVEX_E_OUT_OF_MEMORY;
  }
  uint64_t got = 0;
  bool failed = false;
  while (got < length) {
    const la_ssize_t n = archive_read_data(reader.a, target + got, (size_t)(length - got));
    // Zero means the data ended before the recorded size was reached.
    if (n <= 0) {
      failed = true;
      break;
    }
    got += (uint64_t)n;
  }
  // An entry that inflates to more than its recorded size is as broken as one that gives less.
  uint8_t extra;
  if (!failed && archive_read_data(reader.a, &extra, 1) != 0) failed = true;
  if (failed) {
    // Only a buffer allocated here is freed; the caller's own buffer remains theirs, possibly
    // partly overwritten.
    if (fresh) free(target);
    return QUORVEX_E_UNZIP;
  }
  *buffer = target;
  *out_size = length;
  return QUORVEX_OK;
}

}  // namespace

Kind kind_of(const uint8_t* data, uint64_t size) {
  if (!data) return Kind::none;
  const bool zip = has_zip_signature(data, size);
  const bool tar = has_ustar_magic(data, size);
  if (zip && !tar) return Kind::zip;
  if (tar && !zip) return Kind::tar;
  return Kind::none;
}

int deliver(const uint8_t* bytes, uint64_t length, uint8_t** buffer, uint64_t* size, int size_only_status) {
  if (!buffer) {
    *size = length;
    return size_only_status;
  }
  if (*buffer) {
    if (*size < length) {
      *size = length;
      return QUORVEX_E_OUT_OF_MEMORY;
    }
    if (length) memcpy(*buffer, bytes, (size_t)length);
    *size = length;
    return QUORVEX_OK;
  }
  // At least one byte is requested, so an empty entry still yields a non-null pointer to free.
  uint8_t* fresh = static_cast<uint8_t*>(malloc(length ? (size_t)length : 1));
  if (!fresh) return QUORVEX_E_OUT_OF_MEMORY;
  if (length) memcpy(fresh, bytes, (size_t)length);
  *buffer = fresh;
  *size = length;
  return QUORVEX_OK;
}

int read_entry(Kind kind, const uint8_t* data, uint64_t size, const char* name, uint8_t** buffer, uint64_t* out_size) {
  if (!name || !out_size) return QUORVEX_E_INVALID_ARG;
  switch (kind) {
    case Kind::tar:
      return read_tar(data, size, name, buffer, out_size);
    case Kind::zip:
      return read_zip(data, size, name, buffer, out_size);
    case Kind::none:
      break;
  }
  return QUORVEX_E_MALFORMED_FILE;
}

}  // namespace container
}  // namespace qvc
