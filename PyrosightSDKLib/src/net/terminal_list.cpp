/*
 * Keeps a table of the cameras that answer enumeration, keyed by sender address. An answer
 * inserts, updates or merely refreshes a record, and each ageing round takes one off its lifetime,
 * so a camera that falls silent drops out on the third round. Queries copy values out under the
 * lock, because an insertion or removal can move the records in memory.
 */
#include "net/terminal_list.h"

#include <algorithm>
#include <cstring>

#include "net/command_words.h"

namespace brx {

bool acceptedCameraType(uint32_t t) {
  return t == 0x30300100 || t == 0x30400100 || t == 0x30600100 || t == 0x32100100 || t == 0x32300100 ||
         t == 0x3FFF0100;
}

// Returns kFound for a new camera, kUpdated for a changed one, and kNone for an unchanged one or
// when the list is full; changedOut is written only in the first two cases.
TerminalList::Change TerminalList::addOrUpdate(uint32_t sender, const uint8_t* payload, TerminalInfo* changedOut) {
  char name[32];
  std::memcpy(name, payload + 4, 32);
  name[31] = 0;
  uint32_t controller = getU32(payload + kEnumControllerOffset);
  // Bit 0 is multicasting, bit 1 tcp and bit 2 the further flag, so a value of 3 sets the first
  // two.
  uint8_t flags = payload[46] & 0x07;
  bool multicasting = flags & 1;

  std::lock_guard<std::mutex> g(lock_);
  auto it = std::find_if(records_.begin(), records_.end(), [&](const TerminalInfo& t) { return t.address == sender; });
  Change change;
  if (it == records_.end()) {
    if (records_.size() >= kMaxTerminals) return Change::kNone;
    // The first larger address marks the insertion point; with none larger the record goes to the
    // end.
    auto pos = std::find_if(records_.begin(), records_.end(), [&](const TerminalInfo& t) { return t.address > sender; });
    it = records_.insert(pos, TerminalInfo{});
    change = Change::kFound;
  } else if (std::memcmp(it->name, name, 32) == 0 && it->controller == controller &&
             (it->multicasting != 0) == multicasting) {
    // The same name, controller and multicasting state only restart the lifetime.
    it->lifetime = 3;
    return Change::kNone;
  } else {
    change = Change::kUpdated;
  }
  TerminalInfo& t = *it;
  std::memcpy(t.name, name, 32);
  t.typeWord = getU32(payload);
  t.address = sender;
  t.controller = controller;
  t.value40 = getU32(payload + 40);
  t.value44 = static_cast<uint16_t>(payload[44] | payload[45] << 8);
  t.tcp = (flags >> 1) & 1;
  t.furtherFlag = (flags >> 2) & 1;
  t.multicasting = multicasting ? 1 : 0;
  t.lifetime = 3;
  if (changedOut) *changedOut = t;
  return change;
}

std::vector<TerminalInfo> TerminalList::age() {
  std::vector<TerminalInfo> removed;
  std::lock_guard<std::mutex> g(lock_);
  // Runs from the back, so that an erase does not shift records still to be visited.
  for (size_t i = records_.size(); i-- > 0;) {
    TerminalInfo& t = records_[i];
    // The old value is tested: 3 and 2 drop to 2 and 1, while 1 removes the record.
    if (t.lifetime-- <= 1) {
      removed.push_back(t);
      records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return removed;
}

bool TerminalList::find(uint32_t ip, TerminalInfo* out) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& t : records_) {
    if (t.address == ip) {
      if (out) *out = t;
      return true;
    }
  }
  return false;
}

// An index holds only until the next insertion or removal; a false return leaves both outputs
// untouched.
bool TerminalList::addressAt(uint32_t index, uint32_t* ip, bool* tcp) const {
  std::lock_guard<std::mutex> g(lock_);
  if (index >= records_.size()) return false;
  *ip = records_[index].address;
  *tcp = records_[index].tcp != 0;
  return true;
}

uint32_t TerminalList::count() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<uint32_t>(records_.size());
}

void TerminalList::setController(uint32_t ip, uint32_t controller) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto& t : records_) {
    if (t.address == ip) t.controller = controller;
  }
}

void TerminalList::clearControllerOf(uint32_t ip) { setController(ip, 0); }

uint32_t TerminalList::copyOut(void* buffer, uint32_t size) const {
  std::lock_guard<std::mutex> g(lock_);
  uint32_t n = static_cast<uint32_t>(records_.size());
  if (buffer && size && n) {
    // With two 60-byte records a buffer of 90 bytes gets one and a half, and the return value is
    // still 2.
    size_t bytes = std::min<size_t>(size_t(n) * sizeof(TerminalInfo), size);
    std::memcpy(buffer, records_.data(), bytes);
  }
  return n;
}

void TerminalList::clear() {
  std::lock_guard<std::mutex> g(lock_);
  records_.clear();
}

}  // namespace brx
