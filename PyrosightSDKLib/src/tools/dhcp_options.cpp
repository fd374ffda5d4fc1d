/*
 * Walks the options of a DHCP message once and collects the values the server acts on; a repeated
 * option overwrites the earlier value.
 */
#include "tools/dhcp_options.h"

#include <cstring>

namespace brx {
namespace dhcp {

Options scanOptions(const uint8_t* m, size_t n) {
  Options o;
  if (!m) return o;
  size_t i = kOptionsAt;
  while (i < n) {
    const uint8_t code = m[i];
    if (code == 0) {
      ++i;
      continue;
    }
    // A code in the very last byte has no length byte to read.
    if (code == 255 || i + 1 >= n) break;
    const size_t len = m[i + 1];
    if (i + 2 + len > n) break;  // an option running past the message ends the scan
    const uint8_t* v = m + i + 2;
    if (code == 53 && len >= 1) o.type = v[0];
    if (code == 50 && len == 4) o.hasRequested = true, std::memcpy(&o.requested, v, 4);
    if (code == 54 && len == 4) o.hasServer = true, std::memcpy(&o.server, v, 4);
    i += 2 + len;
  }
  return o;
}

}  // namespace dhcp
}  // namespace brx
