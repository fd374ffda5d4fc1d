// The cameras found by enumeration: at most 128 records in ascending order of their address read as a
// little-endian number, each with a lifetime of enumeration rounds. Every access takes the list's lock.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "brx/brx_records.h"

namespace brx {

constexpr size_t kMaxTerminals = 128;
constexpr size_t kEnumAnswerPayload = 48;
constexpr size_t kEnumControllerOffset = 36;  // the host that linked the camera; 0 = none

// Type words an enumeration answer must carry.
bool acceptedCameraType(uint32_t typeWord);

class TerminalList {
 public:
  enum class Change { kNone, kFound, kUpdated };

  // Takes one enumeration answer (48 payload bytes, already checked) from `sender`.
  Change addOrUpdate(uint32_t sender, const uint8_t* payload, TerminalInfo* changedOut);
  // One enumeration round: lowers every lifetime and removes the records that run out; returns them.
  std::vector<TerminalInfo> age();

  bool find(uint32_t ip, TerminalInfo* out) const;
  // The address of record `index` when it exists.
  bool addressAt(uint32_t index, uint32_t* ip, bool* tcp) const;
  uint32_t count() const;
  void setController(uint32_t ip, uint32_t controller);
  void clearControllerOf(uint32_t ip);
  // Copies min(60 * count, size) bytes under the lock and returns the count.
  uint32_t copyOut(void* buffer, uint32_t size) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<TerminalInfo> records_;
};

}  // namespace brx
