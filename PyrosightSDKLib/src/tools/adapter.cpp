/*
 * Picks the network interface to serve and gathers its properties from several kernel sources.
 * findAdapter() takes name, address and mask from getifaddrs(), then uses the chosen name and
 * index to look up the gateway in /proc/net/route, the hardware type by ioctl and the address
 * lifetime over netlink. Those three lookups report trouble as 0 or false, so only the interface
 * search itself can make findAdapter() fail.
 */
#include "tools/adapter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "brx/brx_types.h"

namespace brx {
namespace {

// Whether the address carries no lifetime (set by hand or by configuration, not leased by a DHCP client).
bool addressIsPermanent(int index, uint32_t address) {
  // Dumps the kernel's IPv4 addresses over netlink and looks for the entry with this index and
  // address. A socket or send that fails gives false, the same answer as a leased address.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  struct {
    nlmsghdr h;
    ifaddrmsg m;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = RTM_GETADDR;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.m.ifa_family = AF_INET;
  bool permanent = false;
  if (::send(fd, &req, sizeof req, 0) == ssize_t(sizeof req)) {
    alignas(nlmsghdr) char buf[16384];
    bool done = false;
    while (!done) {
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) break;
      size_t n = size_t(got);
      for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        const ifaddrmsg* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        if (int(m->ifa_index) != index) continue;
        uint32_t flags = m->ifa_flags, local = 0;
        int len = int(IFA_PAYLOAD(h));
        for (const rtattr* a = IFA_RTA(m); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
          // On a point-to-point link IFA_ADDRESS is the peer, so IFA_LOCAL wins in either order:
          // it overwrites an address read earlier, and a nonzero local keeps IFA_ADDRESS out.
          if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) == 4) std::memcpy(&local, RTA_DATA(a), 4);
          if (a->rta_type == IFA_ADDRESS && local == 0 && RTA_PAYLOAD(a) == 4) std::memcpy(&local, RTA_DATA(a), 4);
          if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) == 4) std::memcpy(&flags, RTA_DATA(a), 4);
        }
        // Compared only after the attributes are read, because IFA_FLAGS may follow the address
        // and replaces the 8-bit flags of the header.
        if (local == address) permanent = (flags & IFA_F_PERMANENT) != 0;
      }
    }
  }
  ::close(fd);
  return permanent;
}

uint32_t defaultGateway(const std::string& name) {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gw;
    if (!(f >> iface >> dest >> gw) || iface != name || dest != "00000000") continue;
    return uint32_t(std::strtoul(gw.c_str(), nullptr, 16));  // printed as the wire-form word
  }
  return 0;
}

// Asked of the interface itself: /sys shows the interfaces of the namespace it was mounted in.
bool isEthernet(const std::string& name) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq r{};
  // The zeroed ifreq and the limit of IFNAMSIZ - 1 keep the name terminated.
  std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const bool ok = ::ioctl(fd, SIOCGIFHWADDR, &r) == 0 && r.ifr_hwaddr.sa_family == ARPHRD_ETHER;
  ::close(fd);
  return ok;
}

}  // namespace

bool findAdapter(Adapter& out, uint32_t& error) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    error = BRX_ERR_SOCKET;
    return false;
  }
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
        !(i->ifa_flags & IFF_UP))
      continue;
    // Copied into a string because ifa_name dies with freeifaddrs().
    out.name = i->ifa_name;
    out.index = int(if_nametoindex(i->ifa_name));
    out.address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    out.mask = i->ifa_netmask ? reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr : 0;
    found = true;
  }
  ::freeifaddrs(list);
  if (!found) {
    error = BRX_ERR_HOST_NAME;
    return false;
  }
  out.gateway = defaultGateway(out.name);
  out.ethernet = isEthernet(out.name);
  out.staticAddress = addressIsPermanent(out.index, out.address);
  return true;
}

}  // namespace brx
