// Local address settings read from the SDK's address files: "bindip.txt" pins the command socket to one
// address, "enumip.txt" lists extra enumeration targets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brx/brx_channel.h"

namespace brx {

constexpr size_t kMaxEnumTargets = 32;

// Folder of the running executable, with a trailing '/'; empty when it cannot be found.
std::string executableFolder();

// "%u.%u.%u.%u" at the start of `text`, each number below 256; 0 when absent. Wire form (first octet lowest).
uint32_t parseLeadingAddress(const std::string& text);

// The appointed address of a "bindip.txt" text: more than 6 bytes that begin with an address; else 0.
uint32_t parseBindIp(const std::string& text);

// The addresses of an "enumip.txt" text, one per line, at most 32.
std::vector<uint32_t> parseEnumIp(const std::string& text);

// The environment variable that names the folder of the address files, for a program whose own folder is not
// the user's (an installed program lives in a system folder).
constexpr const char* kAddressFolderVariable = BRX_CONFIG_DIR_VARIABLE;

// The folder of the address files, with a trailing '/': the one BRX_CONFIG_DIR names when it is set and not
// empty, else the running executable's; empty when neither is known.
std::string addressFileFolder();

// Reads up to `limit` bytes of an address file in addressFileFolder(); empty when missing.
std::string readAddressFile(const char* fileName, size_t limit);

// One address this host counts as its own, with the broadcast address of its network (both wire form).
struct LocalAddress {
  uint32_t ip = 0;
  uint32_t broadcast = 0;
};

// The addresses a client without an appointed address works with. `resolved` is false when the host name gives
// no IPv4 address. The host name's addresses come first, each with its a.b.c.255 broadcast; where that name
// gives a loopback address (127.0.1.1 on a stock Debian host) it says nothing about the LAN, and the up,
// non-loopback IPv4 interfaces are taken instead, each with its own broadcast address. `noLan` is set when the
// name is loopback and no such interface exists: the list then keeps the loopback addresses, which reach only
// cameras on this host.
struct HostAddresses {
  bool resolved = false;
  bool noLan = false;
  std::vector<LocalAddress> list;
};
HostAddresses hostAddresses(const char* hostName);

// The up, non-loopback IPv4 interfaces in the system's order; with `withLink` only those that also have a link
// (carrier). Enumeration takes an interface whose cable is out too: it may be plugged in later.
std::vector<LocalAddress> interfaceAddresses(bool withLink = false);

// The address this host sends from to `ip`:`port` (wire form), as the routing table chooses it; `bound` when the
// sending socket is pinned to an address. 0 when no route leads there.
uint32_t sourceAddressFor(uint32_t ip, uint16_t port, uint32_t bound);

// Dotted text of a wire-form address.
std::string ipText(uint32_t ip);

}  // namespace brx
