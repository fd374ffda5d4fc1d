// The IP configuration tool: finds cameras on the local network by a broadcast enumeration word (port 33596),
// keeps their 124-byte records in a table of 256 entries by MAC address, and re-addresses one by broadcasting
// its record back with new values. No link and no channel are needed. One process-wide object serves the
// exports; tests make their own with an explicit bind address.
//
// Threads: the reply thread (started by the first enumeration) and the callers; the table is under one lock.
// The set broadcast is only ever sent by setIp, on the caller's explicit request.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "brx/brx_records.h"

namespace brx {

class CIpCfg {
 public:
  static constexpr uint16_t kPort = 33596;
  static constexpr uint32_t kEnumWord = 0x5BB5B5C1, kSetWord = 0x5BB5B5C2;
  static constexpr size_t kEntries = 256, kAnswerSize = 128;
  static constexpr uint8_t kPresent = 5;

  // Binds a broadcast-enabled UDP socket to `bindAddress` (wire form, 0 = any) and any port; without a socket
  // the requests do nothing.
  explicit CIpCfg(uint32_t bindAddress);
  ~CIpCfg();
  CIpCfg(const CIpCfg&) = delete;
  CIpCfg& operator=(const CIpCfg&) = delete;

  bool hasSocket() const { return fd_ >= 0; }
  uint32_t bindAddress() const { return bindAddress_; }
  // Sends the enumeration word to 255.255.255.255 and to the /24 broadcast of every local IPv4 address of a
  // non-loopback interface; starts the reply thread on first use.
  int enumerate();
  // Copies the present entries (whole 124-byte records, cut at `size` bytes); returns how many are present.
  int32_t terminalList(void* buffer, int32_t size);
  // Broadcasts the set word and the record; true when all 128 bytes went out.
  bool setIp(const IpCfgTerminal& record);
  // Files one received datagram (the reply thread's step; exposed for tests).
  void takeAnswer(const uint8_t* datagram, size_t size);

 private:
  void replyLoop();
  bool sendTo(const void* bytes, size_t n, uint32_t ip);

  uint32_t bindAddress_;
  int fd_ = -1;
  std::atomic<bool> running_{false};
  std::thread reply_;
  std::mutex lock_;
  IpCfgTerminal table_[kEntries];
  uint8_t present_[kEntries] = {};
};

// The process-wide tool, bound as "bindip.txt" says (any address without it).
CIpCfg& processIpCfg();

}  // namespace brx
