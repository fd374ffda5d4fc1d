/*
 * Produces the two halves of a small classifier: a text description with average pooling, an inner
 * product and a softmax, and the weights that go with it. Both halves repeat the same layer names
 * and order, and the grid of 6 x 6 cells follows from the side and cell constants, so a change in
 * one has to be made in the other.
 */
#include "compact_blob_filter.h"

namespace mkmodel {

std::string CompactBlobFilter::description(int batch) {
  std::string d;
  d += "name: \"synthetic_compact_blob_filter\"\n";
  d += "input: \"data\"\ninput_dim: " + std::to_string(batch) + "\ninput_dim: 1\ninput_dim: " +
       std::to_string(kSide) + "\ninput_dim: " + std::to_string(kSide) + "\n";
  d += "layer { name: \"cells\" type: \"Pooling\" bottom: \"data\" top: \"cells\"\n"
       "  pooling_param { pool: AVE kernel_size: " + std::to_string(kCell) + " stride: " + std::to_string(kCell) +
       " } }\n";
  d += "layer { name: \"logits\" type: \"InnerProduct\" bottom: \"cells\" top: \"logits\"\n"
       "  inner_product_param { num_output: 2 } }\n";
  d += "layer { name: \"score\" type: \"Softmax\" bottom: \"logits\" top: \"score\" }\n";
  return d;
}

std::vector<LayerWeights> CompactBlobFilter::weights() {
  constexpr int n = kSide / kCell;  // 6
  // Row 0 (values 0 to 35) feeds logit 0, row 1 (36 to 71) feeds logit 1.
  Blob w{{2, n * n}, std::vector<float>(2 * n * n, 0.f)};
  const int centre_count = 4, border_count = n * n - (n - 2) * (n - 2);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const bool centre = (y == 2 || y == 3) && (x == 2 || x == 3);
      const bool border = y == 0 || x == 0 || y == n - 1 || x == n - 1;
      // The weights sum to zero, so an evenly lit crop leaves only the bias. A middle at 200 over
      // a border at 0 gives 0.05 x 200 - 4 = 6 for logit 1 and -6 for logit 0; the two are equal
      // at a difference of 80.
      const float v = centre ? kGain / centre_count : border ? -kGain / border_count : 0.f;
      w.values[n * n + y * n + x] = v;  // logit 1: compact blob
      w.values[y * n + x] = -v;         // logit 0: anything else
    }
  }
  Blob b{{2}, {-kBias, kBias}};
  return {{"cells", "Pooling", {}}, {"logits", "InnerProduct", {w, b}}, {"score", "Softmax", {}}};
}

}  // namespace mkmodel
