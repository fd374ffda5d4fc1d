// camsim: the camera's memory card. The storage commands change what the card holds or records; nothing is
// answered. Tests read the state (and the camera's message log for the bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace camsim {

namespace word {
constexpr uint32_t kSdBxt = 0x5BB5B586, kSdBmp = 0x5BB5B587, kSdBxsStart = 0x5BB5B588, kSdBxsStop = 0x5BB5B589,
                   kSdAviStart = 0x5BB5B58A, kSdAviStop = 0x5BB5B58B, kSdStorage = 0x5BB5B5D4,
                   kSdTypeTwo = 0x5BB5B5B1;
}

class SdCard {
 public:
  struct State {
    uint32_t bxtPictures = 0, bmpPictures = 0, typeTwo = 0;
    bool bxsRecording = false, aviRecording = false;
    std::vector<uint32_t> storageTypes;  // the types of the generic storage command, in order
  };
  // Takes one received message; true when it was a card command.
  bool apply(const uint8_t* message, size_t size);
  State state() const;

 private:
  mutable std::mutex lock_;
  State state_;
};

}  // namespace camsim
