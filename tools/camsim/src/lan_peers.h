// camsim's peers for the network-tool tests, which run only inside network namespaces the tests create: the
// camera's IP-configuration responder (enumeration answer, set request) and a DHCP client. Both refuse to run
// in the machine's own network namespace.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace camsim {

// True when this thread's network namespace is not the one of process 1 and holds nothing but loopback and
// veth ends (the namespaces the tests make).
bool inPrivateNetworkNamespace();

// Answers the enumeration word 0x5BB5B5C1 on UDP 0.0.0.0:33596 with its 124-byte record, and takes a set
// request (0x5BB5B5C2 with a record of its own MAC) as its new record.
class IpCfgResponder {
 public:
  struct Record {
    uint8_t mac[6] = {0xE0, 0xAA, 1, 2, 3, 4};
    std::string name = "camsim";
    int32_t serial = 4711;
    int32_t dhcp = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;  // wire form
    uint32_t firmware1 = 0x00030001, firmware2 = 0x00020005;
    int32_t upTime = 3725;
  };
  explicit IpCfgResponder(Record r) : record_(std::move(r)) {}
  // Serves until `seconds` pass or stop(); false when not in a private namespace or the port cannot be bound.
  bool serve(int seconds, std::string* error);
  void stop() { running_ = false; }
  Record record() const;
  int setRequests() const { return sets_.load(); }

 private:
  mutable std::mutex lock_;
  Record record_;
  std::atomic<bool> running_{true};
  std::atomic<int> sets_{0};
};

// A DHCP client on UDP port 68 of one interface: discover, request, decline and release as RFC 2131 has them.
class DhcpClient {
 public:
  struct Reply {
    int type = 0;  // option 53; 0 when nothing came
    uint32_t yiaddr = 0, xid = 0;
    uint32_t mask = 0, router = 0, server = 0, lease = 0, renewal = 0, rebinding = 0;  // options 1, 3, 54, 51, 58, 59
    std::vector<int> optionOrder;
    size_t size = 0;
    uint16_t fromPort = 0;
  };
  DhcpClient(const std::string& interface, const uint8_t mac[6]);
  ~DhcpClient();
  bool open(std::string* error);
  Reply discover(uint32_t requested, int timeoutMs);
  Reply request(uint32_t address, uint32_t server, int timeoutMs);
  bool release(uint32_t address, uint32_t server);
  bool decline(uint32_t address, uint32_t server);

 private:
  bool send(int type, uint32_t ciaddr, uint32_t requested, uint32_t server);
  Reply await(int timeoutMs);

  std::string interface_;
  uint8_t mac_[6];
  int fd_ = -1;
  uint32_t xid_ = 0x1A2B3C00;
};

}  // namespace camsim
