/*
 * Keeps the picture counters and recording flags of the memory card, changed by messages whose
 * first four bytes are the command word. One lock covers apply() and state(), so a reader gets a
 * copy that no command is halfway through changing.
 */
#include "sd_card.h"

#include <cstring>

namespace camsim {

bool SdCard::apply(const uint8_t* m, size_t n) {
  if (n < 4) return false;
  uint32_t w;
  std::memcpy(&w, m, 4);
  std::lock_guard<std::mutex> g(lock_);
  switch (w) {
    case word::kSdBxt: ++state_.bxtPictures; return true;
    case word::kSdBmp: ++state_.bmpPictures; return true;
    case word::kSdTypeTwo: ++state_.typeTwo; return true;
    case word::kSdBxsStart: state_.bxsRecording = true; return true;
    case word::kSdBxsStop: state_.bxsRecording = false; return true;
    case word::kSdAviStart: state_.aviRecording = true; return true;
    case word::kSdAviStop: state_.aviRecording = false; return true;
    case word::kSdStorage:
      // A storage message too short to carry a type still counts as a card command, but records
      // nothing.
      if (n >= 8) {
        uint32_t type;
        std::memcpy(&type, m + 4, 4);
        state_.storageTypes.push_back(type);
      }
      return true;
    default: return false;
  }
}

SdCard::State SdCard::state() const {
  std::lock_guard<std::mutex> g(lock_);
  return state_;
}

}  // namespace camsim
