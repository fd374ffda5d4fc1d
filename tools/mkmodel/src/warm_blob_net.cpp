#include "warm_blob_net.h"

namespace mkmodel {
namespace {

// Per anchor: centre size and ring width in cells.
struct AnchorCells {
  int centre;
  int ring;
};
constexpr AnchorCells kCells[WarmBlobNet::kAnchors] = {{6, 2}, {9, 2}, {12, 3}};

int offset_of(const AnchorCells& a) { return (WarmBlobNet::kKernel - (a.centre + 2 * a.ring)) / 2; }

}  // namespace

std::array<std::array<float, 4>, WarmBlobNet::kAnchors> WarmBlobNet::anchors() {
  std::array<std::array<float, 4>, kAnchors> out{};
  for (int a = 0; a < kAnchors; ++a) {
    // Output cell (0, 0) reads input cells from -kPad on; the anchor's centre square starts after offset and ring.
    const float x1 = static_cast<float>((offset_of(kCells[a]) + kCells[a].ring - kPad) * kStride);
    const float size = static_cast<float>(kCells[a].centre * kStride);
    out[a] = {x1, x1, x1 + size - 1, x1 + size - 1};
  }
  return out;
}

std::string WarmBlobNet::description(int height, int width, const std::string& score_type) {
  std::string d;
  d += "name: \"synthetic_warm_blob_rpn\"\n";
  d += "input: \"data\"\ninput_dim: 1\ninput_dim: 1\ninput_dim: " + std::to_string(height) +
       "\ninput_dim: " + std::to_string(width) + "\n";
  d += "layer { name: \"cells\" type: \"Pooling\" bottom: \"data\" top: \"cells\"\n"
       "  pooling_param { pool: AVE kernel_size: " + std::to_string(kStride) + " stride: " + std::to_string(kStride) +
       " } }\n";
  d += "layer { name: \"evidence\" type: \"Convolution\" bottom: \"cells\" top: \"evidence\"\n"
       "  convolution_param { num_output: " + std::to_string(kAnchors) + " kernel_size: " + std::to_string(kKernel) +
       " pad: " + std::to_string(kPad) + " } }\n";
  d += "layer { name: \"score\" type: \"" + score_type + "\" bottom: \"evidence\" top: \"score\" }\n";
  // Kernel 2 with pad 1 gives the box map the score map's size (the detector indexes both alike).
  d += "layer { name: \"bbox\" type: \"Convolution\" bottom: \"cells\" top: \"bbox\"\n"
       "  convolution_param { num_output: " + std::to_string(4 * kAnchors) + " kernel_size: 2 pad: 1 } }\n";
  return d;
}

std::vector<LayerWeights> WarmBlobNet::weights() {
  const int k2 = kKernel * kKernel;
  Blob ev{{kAnchors, 1, kKernel, kKernel}, std::vector<float>(static_cast<size_t>(kAnchors) * k2, 0.f)};
  for (int a = 0; a < kAnchors; ++a) {
    const AnchorCells& c = kCells[a];
    const int o = offset_of(c), span = c.centre + 2 * c.ring;
    const int centre_count = c.centre * c.centre, ring_count = span * span - centre_count;
    for (int y = o; y < o + span; ++y) {
      for (int x = o; x < o + span; ++x) {
        const bool centre = y >= o + c.ring && y < o + c.ring + c.centre && x >= o + c.ring && x < o + c.ring + c.centre;
        ev.values[static_cast<size_t>(a) * k2 + y * kKernel + x] =
            centre ? kGain / static_cast<float>(centre_count) : -kGain / static_cast<float>(ring_count);
      }
    }
  }
  Blob ev_bias{{kAnchors}, std::vector<float>(kAnchors, kBias)};
  Blob box{{4 * kAnchors, 1, 2, 2}, std::vector<float>(4 * kAnchors * 4, 0.f)};
  Blob box_bias{{4 * kAnchors}, std::vector<float>(4 * kAnchors, 0.f)};
  return {{"cells", "Pooling", {}}, {"evidence", "Convolution", {ev, ev_bias}}, {"score", "Sigmoid", {}},
          {"bbox", "Convolution", {box, box_bias}}};
}

}  // namespace mkmodel
