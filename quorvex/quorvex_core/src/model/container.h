// Entry reading of model containers held in memory (ZIP and ustar TAR). Shared by the model record and the
// "outer|inner" rule; nothing here is exported.
#pragma once

#include <stdint.h>

namespace qvc {
namespace container {

enum class Kind { none, zip, tar };

// A ZIP archive starts with the local header signature, a ustar archive has its magic at byte 257; bytes
// with both or neither are no container.
Kind kind_of(const uint8_t* data, uint64_t size);

// Buffer rules shared by every container reader:
//   buffer null              -> only *size is reported (-3 for archives, as for a buffer of no capacity);
//   *buffer null             -> a fresh malloc'd buffer of the entry's size is stored there;
//   *buffer set, capacity    -> *size on entry; too small gives -3 with *size set to the entry's size.
// Entries whose claimed size the container's bytes cannot back are refused as malformed (-8).
int read_entry(Kind kind, const uint8_t* data, uint64_t size, const char* name, uint8_t** buffer, uint64_t* out_size);

// Hands out the entry's bytes under the buffer rules above.
int deliver(const uint8_t* bytes, uint64_t length, uint8_t** buffer, uint64_t* size, int size_only_status);

}  // namespace container
}  // namespace qvc
