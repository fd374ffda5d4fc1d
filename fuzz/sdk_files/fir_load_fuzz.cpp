// A FIR file loaded into an idle channel: the header's checks, the fix values it carries, the conversion of
// every pixel to raw values and back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PyrosightSDK.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kChannel = 8;
  static const bool made = BRX_NewChannel(kChannel) == 1;
  static MemoryFile file;
  if (!made || !file.write(data, size)) return 0;
  OutputPara para{16, 8, 16, 8, 16, 8};
  if (BRX_LoadFIR(kChannel, &para, file.path(), nullptr, 0) != 1) return 0;
  std::vector<int32_t> temps(size_t(para.fpaWidth) * size_t(para.fpaHeight));
  BRX_GetTemperatureData(kChannel, temps.data(), int32_t(temps.size() * 4), 1);
  return 0;
}
