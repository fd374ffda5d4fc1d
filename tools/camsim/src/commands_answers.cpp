/*
 * Holds the values a test has set and turns them into little-endian payloads when a query arrives.
 * The setters and answerFor() may run on different threads, so they share one mutex. A query is
 * recognised by its first word, and its length is checked before any argument behind that word is
 * read.
 */
#include "commands_answers.h"

namespace camsim {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Lays out each value low byte first, whatever the host's byte order: 36150 (0x8D36) becomes 36 8D
// 00 00.
std::vector<uint8_t> words(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  return out;
}

}  // namespace

// A known default block: every byte differs, and the third word (25) marks it as a real answer.
ControlAnswers::ControlAnswers() : status_(words({0x03020100, 0x07060504, 25, 36150, 35020, 31000, 290, 0x1F1E1D1C})) {}

void ControlAnswers::setStatusBlock(const std::vector<uint8_t>& block, uint32_t answerWord) {
  if (block.size() != 32) return;
  std::lock_guard<std::mutex> g(lock_);
  status_ = block;
  statusWord_ = answerWord;
}

std::vector<uint8_t> ControlAnswers::statusBlock() const {
  std::lock_guard<std::mutex> g(lock_);
  return status_;
}

void ControlAnswers::setTemperatures(int32_t first, int32_t second, int32_t third, int32_t fourth) {
  std::lock_guard<std::mutex> g(lock_);
  temps_[0] = first, temps_[1] = second, temps_[2] = third, temps_[3] = fourth;
}

// An index of 16 or more is dropped without a sign to the caller.
void ControlAnswers::setCounter(uint32_t index, int32_t value) {
  std::lock_guard<std::mutex> g(lock_);
  if (index < 16) counters_[index] = value;
}

void ControlAnswers::setPtzState(int32_t state) {
  std::lock_guard<std::mutex> g(lock_);
  ptz_ = state;
}

void ControlAnswers::setRectTemperatures(int32_t minT, int32_t maxT, int32_t avgT, int32_t minPos, int32_t maxPos) {
  std::lock_guard<std::mutex> g(lock_);
  rect_[0] = minT, rect_[1] = maxT, rect_[2] = avgT, rect_[3] = minPos, rect_[4] = maxPos;
}

// The lock is held while the payload is built, so an answer cannot mix values from before and
// after a setter call. A message that is too short for its query leaves the word at 0, just as an
// unknown one does.
ControlAnswers::Answer ControlAnswers::answerFor(const uint8_t* m, size_t n) const {
  Answer a;
  if (n < 4) return a;
  std::lock_guard<std::mutex> g(lock_);
  switch (le32(m)) {
    case word::kCameraTemperatures:
      a = {word::kCameraTemperatures, words({temps_[0], temps_[1], temps_[2], temps_[3]})};
      break;
    case word::kPeopleCounter:
      if (n >= 8 && le32(m + 4) < 16)
        a = {word::kPeopleCounter, words({int32_t(le32(m + 4)), counters_[le32(m + 4)]})};
      break;
    case word::kPtzState:
      if (n >= 8) a = {word::kPtzState, words({ptz_})};
      break;
    case word::kRectTemperatures:
      if (n >= 20) a = {word::kRectTemperatures, words({rect_[0], rect_[1], rect_[2], rect_[3], rect_[4]})};
      break;
    case word::kStatusBlock:
      // The answer's word is settable and may differ from the word of the query.
      if (n >= 8) a = {statusWord_, status_};
      break;
    default:
      break;
  }
  return a;
}

}  // namespace camsim
