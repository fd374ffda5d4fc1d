// camsim: the camera's answers to the control queries (internal temperatures, people counters, PTZ state,
// temperatures of a rectangle, the 32-byte status block). Tests set the values; the camera answers every such
// query with them.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace camsim {

namespace word {
constexpr uint32_t kCameraTemperatures = 0x5BB5B56D, kPeopleCounter = 0x5BB5B582, kRectTemperatures = 0x5BB5B596,
                   kPtzState = 0x5BB5B5A8, kStatusBlock = 0x5BB5B570;
}

class ControlAnswers {
 public:
  struct Answer {
    uint32_t word = 0;  // 0: not a control query
    std::vector<uint8_t> payload;
  };

  ControlAnswers();

  void setTemperatures(int32_t first, int32_t second, int32_t third, int32_t fourth);
  void setCounter(uint32_t index, int32_t value);  // index below 16
  void setPtzState(int32_t state);
  // The rectangle answer: minimum, maximum, average, minimum position, maximum position.
  void setRectTemperatures(int32_t minT, int32_t maxT, int32_t avgT, int32_t minPos, int32_t maxPos);

  // The status block (32 bytes, else ignored) and the word the camera answers the status query under.
  void setStatusBlock(const std::vector<uint8_t>& block, uint32_t answerWord = word::kStatusBlock);
  std::vector<uint8_t> statusBlock() const;

  // The answer to a received message (word and payload), or word 0 when it is no control query.
  Answer answerFor(const uint8_t* message, size_t size) const;

 private:
  mutable std::mutex lock_;
  int32_t temps_[4] = {36100, 35000, 0, 0};
  int32_t counters_[16] = {};
  int32_t ptz_ = 0;
  int32_t rect_[5] = {20000, 36000, 30000, 0, 0};
  std::vector<uint8_t> status_;
  uint32_t statusWord_ = word::kStatusBlock;
};

}  // namespace camsim
