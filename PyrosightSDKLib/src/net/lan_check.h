// The LAN check behind BRX_IsLanConnected: an ICMP echo to the host's own address. Raw ICMP needs privileges,
// so the probe is a replaceable function; the default uses the kernel's unprivileged ICMP datagram socket and
// answers false where that is not allowed.
#pragma once
#include <cstdint>

namespace brx {

// One echo request to `ip` (wire form) with 32 zero data bytes; true when a reply came within timeoutMs.
using EchoProbe = bool (*)(uint32_t ip, uint32_t timeoutMs);
void setEchoProbe(EchoProbe probe);  // null restores the default
bool defaultEchoProbe(uint32_t ip, uint32_t timeoutMs);

// 0 for 0.0.0.0 and 127.0.0.1; else 1 when one of two echoes (200 ms each) is answered.
int lanCheck(uint32_t ip);

// BRX_IsLanConnected: the LAN check of the host's first address (see hostAddresses) that lies on an interface
// that is up and has a link (carrier); 0 when the host name cannot be read or resolved, when it is loopback with
// no network interface up, and when no such address has a link.
int lanConnected();

}  // namespace brx
