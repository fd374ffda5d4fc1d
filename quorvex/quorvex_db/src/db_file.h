// The database file, little-endian throughout:
//   "QVFEATDB", u32 format version (1), u32 dimension, u32 count, u32 flags (0),
//   count records {u32 feature version, u32 id length, the id's bytes, dimension f32 values},
//   u32 CRC-32 (zlib) of every byte before it.
// The reader accepts only a whole, consistent file: right size, matching checksum, unique ids, finite values.
// The dimension of a file without records is not kept.
#ifndef QUORVEX_DB_FILE_H
#define QUORVEX_DB_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "feature_store.h"

namespace Quorvex {
namespace DB {

enum class FileRead { kLoaded, kMissing, kUnreadable, kCorrupt };

// Fills an empty store from the file; the store is left empty unless the whole file was good.
FileRead ReadDbFile(const std::string& path, FeatureStore* store);
bool ParseDbImage(const uint8_t* data, size_t size, FeatureStore* store);

// A temporary file beside path, written, synced and renamed over it; the old file stays whole until then.
bool WriteDbFile(const std::string& path, const FeatureStore& store);

}  // namespace DB
}  // namespace Quorvex

#endif
