// Discovery answers to the IP configuration tool: datagrams of any size and content into its table, then the
// terminal list copied out into buffers of every size. Nothing is ever sent.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ip_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brx::CIpCfg tool(htonl(INADDR_LOOPBACK));
  // Datagrams: a length byte (0xFF: a whole answer of 128 bytes), then that many bytes.
  size_t at = 0;
  while (at < size) {
    size_t n = data[at] == 0xFF ? brx::CIpCfg::kAnswerSize : data[at];
    ++at;
    if (n > size - at) n = size - at;
    std::vector<uint8_t> datagram(data + at, data + at + n);
    tool.takeAnswer(datagram.data(), datagram.size());
    at += n;
  }
  const int32_t count = tool.terminalList(nullptr, 0);
  if (count < 0 || count > int32_t(brx::CIpCfg::kEntries)) __builtin_trap();
  for (int32_t room : {1, 123, 124, 125, 124 * count, 124 * count + 3}) {
    std::vector<uint8_t> out(size_t(room > 0 ? room : 1));
    if (tool.terminalList(out.data(), room) != count) __builtin_trap();
  }
  return 0;
}
