// The network adapter the DHCP server serves: the first interface that is up, not loopback and carries an IPv4
// address, with that address, its mask, the interface's default gateway, whether it is Ethernet and whether the
// address is static (configured, not leased: no lifetime).
#pragma once
#include <cstdint>
#include <string>

namespace brx {

struct Adapter {
  std::string name;
  int index = 0;
  uint32_t address = 0, mask = 0, gateway = 0;  // wire form
  bool ethernet = false, staticAddress = false;
};

// False with the SDK's error code in `error` (BRX_ERR_HOST_NAME when no interface has an address,
// BRX_ERR_SOCKET when the interface list cannot be read).
bool findAdapter(Adapter& out, uint32_t& error);

}  // namespace brx
