// A feature-model stand-in: one fully connected layer from an 8 x 8 grey patch to "feat", with a score remap
// table. Only its output's size matters to its users (dimension probes), so the weights are a fixed pattern.
#include <string>

#include "mkmodel.h"
#include "wire.h"

namespace mkmodel {

Container feature_container(int dimension, const std::string& alias) {
  constexpr int kSide = 8;
  Container c;
  c.push_back({"meta.json",
               "{\"version\": {\"major\": 1, \"minor\": 0, \"patch\": 0}, \"model_type\": \"feature\", "
               "\"synthetic\": true, \"description\": \"Synthetic feature network written by mkmodel.\"}\n"});
  c.push_back({"parameters.json",
               "{\n  \"SrcPoints\": [-1, 0, 1],\n  \"DstPoints\": [0, 50, 100],\n  \"model_files\": {\n"
               "    \"feature\": {\n      \"net\": \"feat\",\n      \"backend\": \"quorvex_nxr\",\n"
               "      \"max_batch_size\": 1,\n      \"input\": {\"data\": \"data\"},\n"
               "      \"output\": {\"" + alias + "\": \"feat\"}\n    }\n  }\n}\n"});
  c.push_back({"feat/rel.prototxt", "name: \"synthetic_feature\"\ninput: \"data\"\ninput_dim: 1\ninput_dim: 1\n"
                                    "input_dim: " + std::to_string(kSide) + "\ninput_dim: " + std::to_string(kSide) +
                                    "\nlayer { name: \"feat\" type: \"InnerProduct\" bottom: \"data\" top: \"feat\"\n"
                                    "  inner_product_param { num_output: " + std::to_string(dimension) + " } }\n"});
  Blob w{{dimension, kSide * kSide}, std::vector<float>(size_t(dimension) * kSide * kSide)};
  for (size_t i = 0; i < w.values.size(); ++i) w.values[i] = float(int(i % 7) - 3) / 64.0f;
  Blob b{{dimension}, std::vector<float>(size_t(dimension), 0.0f)};
  c.push_back({"feat/model.bin", weights_message({{"feat", "InnerProduct", {w, b}}})});
  return c;
}

}  // namespace mkmodel
