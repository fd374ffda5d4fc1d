// A DDT file of any shape: the container trailer and section record, the header's sizes and offsets, the
// compressed pixel block, then the whole load into a channel without a camera.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PyrosightSDK.h"
#include "files/channel_files.h"
#include "files/ddt_format.h"
#include "files/file_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kChannel = 5;
  static const bool made = BRX_NewChannel(kChannel) == 1;
  if (!made) return 0;
  brx::MemorySource file(data, size);
  std::vector<uint8_t> image;
  if (!brx::ddt::readImage(file, image) || image.size() <= brx::ddt::kHeaderSize) return 0;
  std::vector<uint8_t> plain(std::min<size_t>(image.size() * 8 + 4096, brx::ddt::kMaxFileBytes));
  const brx::ddt::Result r = brx::ddt::decompress(plain.data(), plain.size(), image.data(), image.size());
  const std::vector<uint8_t>& load = r.bytes ? plain : image;
  OutputPara para{16, 8, 16, 8, 16, 8};
  BRX_LoadBufferedDDT(kChannel, &para, load.data(), int32_t(r.bytes ? r.bytes : load.size()), nullptr, 0);
  return 0;
}
