/*
 * Writes the description and the weights of the second-stage network, which takes a feature map
 * and a list of proposals. The pooled bins feed two branches: one through a shift, tanh and inner
 * product to the softmax score, the other straight to the box values. Layer names, order and sizes
 * in the two functions have to agree, because the weights refer to layers by name.
 */
#include "roi_score_net.h"

#include <cstdio>

namespace mkmodel {

std::string RoiScoreNet::description(int feature_height, int feature_width, int rois) {
  std::string d;
  d += "name: \"synthetic_warm_blob_det\"\n";
  d += "input: \"data\"\ninput_dim: 1\ninput_dim: 1\ninput_dim: " + std::to_string(feature_height) +
       "\ninput_dim: " + std::to_string(feature_width) + "\n";
  d += "input: \"roi\"\ninput_dim: " + std::to_string(rois) + "\ninput_dim: 5\ninput_dim: 1\ninput_dim: 1\n";
  d += "layer { name: \"pooled\" type: \"ROIPooling\" bottom: \"data\" bottom: \"roi\" top: \"pooled\"\n"
       "  roi_pooling_param { pooled_h: " + std::to_string(kPooled) + " pooled_w: " + std::to_string(kPooled) +
       " spatial_scale: 0.25 } }\n";
  // Power computes scale x value + shift, here value / 15 - 2: a warmth of 30 gives 0 and 60 gives
  // 2. Nine digits are enough to restore a float exactly.
  char affine[96];
  std::snprintf(affine, sizeof(affine), "power: 1 scale: %.9g shift: %.9g", 1.0 / kSoftness,
                -kThreshold / kSoftness);
  d += "layer { name: \"shifted\" type: \"Power\" bottom: \"pooled\" top: \"shifted\"\n"
       "  power_param { " + std::string(affine) + " } }\n";
  d += "layer { name: \"votes\" type: \"TanH\" bottom: \"shifted\" top: \"votes\" }\n";
  d += "layer { name: \"logits\" type: \"InnerProduct\" bottom: \"votes\" top: \"logits\"\n"
       "  inner_product_param { num_output: 2 } }\n";
  d += "layer { name: \"score\" type: \"Softmax\" bottom: \"logits\" top: \"score\" }\n";
  d += "layer { name: \"bbox\" type: \"InnerProduct\" bottom: \"pooled\" top: \"bbox\"\n"
       "  inner_product_param { num_output: " + std::to_string(kBoxValues) + " } }\n";
  return d;
}

std::vector<LayerWeights> RoiScoreNet::weights() {
  constexpr int n = kPooled * kPooled;
  Blob w{{2, n}, std::vector<float>(2 * n, 0.f)};
  for (int i = 0; i < n; ++i) {
    // Sixteen votes of +1 give logit 1 = 6 - 3 = 3 and logit 0 = -3, a score of about 0.998. With
    // twelve bins at +1 and four at -1 the mean is 0.5, both logits are 0 and the score is 0.5.
    w.values[n + i] = kGain / n;  // logit 1: warm throughout
    w.values[i] = -kGain / n;     // logit 0: background
  }
  Blob b{{2}, {kGain * kQuorum, -kGain * kQuorum}};
  // Zero weights and bias make the box output zero for any input, so proposals are not moved.
  Blob box{{kBoxValues, n}, std::vector<float>(static_cast<size_t>(kBoxValues) * n, 0.f)};
  Blob box_bias{{kBoxValues}, std::vector<float>(kBoxValues, 0.f)};
  return {{"pooled", "ROIPooling", {}}, {"shifted", "Power", {}}, {"votes", "TanH", {}},
          {"logits", "InnerProduct", {w, b}}, {"score", "Softmax", {}},
          {"bbox", "InnerProduct", {box, box_bias}}};
}

}  // namespace mkmodel
