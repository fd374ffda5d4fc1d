// H.264 units for the simulated camera's video channel: a moving test pattern encoded by OpenH264 at run time
// (Constrained Baseline, so every decoder gives the same pixels). Each unit is one access unit in Annex B; key
// pictures carry their sequence and picture parameter sets in the same unit.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace camsim {

class H264Source {
 public:
  // Width and height even; a key picture every `keyInterval` pictures.
  H264Source(int width, int height, int keyInterval = 25);
  ~H264Source();
  H264Source(const H264Source&) = delete;
  H264Source& operator=(const H264Source&) = delete;

  bool ok() const { return encoder_ != nullptr; }
  // The next access unit (empty when the encoder failed or skipped the picture).
  std::vector<uint8_t> next();
  // The I420 picture the next call to next() encodes.
  std::vector<uint8_t> pattern(int index) const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  int index_ = 0;
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
};

// The NAL units of an Annex-B unit, each with its own 4-byte start code.
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& unit);

}  // namespace camsim
