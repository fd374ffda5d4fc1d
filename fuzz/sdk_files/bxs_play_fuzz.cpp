// A BXS recording played back in an idle channel: the header's checks, the conversion and display state it
// restores, then the first few records through the per-frame processing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "PyrosightSDK.h"
#include "channel/channel_table.h"
#include "files/bxs_format.h"
#include "files/bxt_stream.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kChannel = 6;
  static const bool made = BRX_NewChannel(kChannel) == 1;
  static MemoryFile file;
  if (!made || !file.write(data, size)) return 0;
  const int32_t frames = BRX_LocalStorageBxsPlay(kChannel, file.path(), nullptr, 0);
  if (frames > 0) {
    brx::CBxtStream& stream = *brx::slotAt(kChannel).bxtStream;
    const brx::bxs::Info& info = stream.info();
    for (int step = 0; step < 3; ++step) {
      const uint32_t at = stream.position();
      if (at >= info.frameCount) break;
      // The player ends at a damaged record; only a sound one is stepped to.
      if (!brx::bxs::frameHeaderValid(data + info.firstFrame + uint64_t(at) * info.recordSize)) break;
      if (BRX_LocalStorageBxsPopFrame(kChannel) != 1) break;
      // Once the position moves the record is being handed over; the stop below waits for that to end.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (stream.position() == at) {
        if (std::chrono::steady_clock::now() > deadline) __builtin_trap();  // a step asked for never came
        std::this_thread::yield();
      }
    }
  }
  BRX_LocalStorageBxsStop(kChannel);
  return 0;
}
