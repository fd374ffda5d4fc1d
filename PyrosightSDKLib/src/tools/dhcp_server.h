// The DHCP server for camera networks without one: offers, acknowledges, refuses and frees addresses of the
// chosen adapter's /24 network, to clients whose hardware address begins E0-AA only. It binds to that adapter
// alone (SO_BINDTODEVICE) and looks only at requests that arrived on it (IP_PKTINFO).
//
// Threads: the server thread alone touches the lease table; start and stop come from one caller at a time.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "brx/brx_types.h"
#include "tools/adapter.h"

namespace brx {

class CDHCP {
 public:
  static constexpr uint32_t kOfferMs = 10000, kLeaseMs = 172800000;
  static constexpr uint32_t kLeaseSeconds = 172800, kRenewalSeconds = 86400, kRebindingSeconds = 151200;
  enum State : int32_t { kFree = 0, kOffered = 1, kBound = 2 };
  enum Notice : uint32_t { kNoticeOffered = 1, kNoticeBound = 3, kNoticeDeclined = 4, kNoticeReleased = 7 };
  struct Lease {
    int32_t inPool = 0;
    int32_t state = kFree;
    uint32_t expiry = 0;
    uint8_t mac[6] = {};
  };

  CDHCP() = default;
  ~CDHCP() { stop(); }
  CDHCP(const CDHCP&) = delete;
  CDHCP& operator=(const CDHCP&) = delete;

  // (Re)starts on the adapter found now; false with the last error set.
  bool start(BRX_HWND window);
  void stop();
  bool running() const { return running_.load(); }
  const Adapter& adapter() const { return adapter_; }
  // The lease of an entry; read only while the server is stopped (or for a glance in a test).
  Lease lease(size_t index) const { return leases_[index & 255]; }

  // Handles one request of `size` bytes in `packet` (kMaxMessage bytes of room); the server thread's step.
  void handle(uint8_t* packet, size_t size);

 private:
  void serve();
  bool inNetwork(uint32_t ip) const { return (ip & 0x00FFFFFFu) == (adapter_.address & 0x00FFFFFFu); }
  bool reply(uint8_t* packet, int type, uint32_t yiaddr);
  void notify(size_t index, uint32_t kind);
  void discover(uint8_t* p, bool hasRequested, uint32_t requested);
  void request(uint8_t* p, uint32_t address);
  void decline(const uint8_t* p, uint32_t address);
  void release(const uint8_t* p, uint32_t address);

  Adapter adapter_;
  std::string hostName_;
  BRX_Window window_{nullptr, nullptr};
  int serverFd_ = -1, replyFd_ = -1;
  std::atomic<bool> run_{false}, running_{false};
  std::thread thread_;
  Lease leases_[256];
};

CDHCP& processDhcp();

}  // namespace brx
