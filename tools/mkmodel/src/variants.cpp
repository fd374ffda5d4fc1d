// The containers of every variant: meta.json, parameters.json and the networks' files.
#include <cstdio>
#include <string>

#include "mkmodel.h"
#include "compact_blob_filter.h"
#include "warm_blob_net.h"

namespace mkmodel {
namespace {

constexpr int kInputHeight = 288;
constexpr int kInputWidth = 384;

std::string meta_json(int minor) {
  return "{\n"
         "  \"version\": {\"major\": 1, \"minor\": " + std::to_string(minor) + ", \"patch\": 0},\n"
         "  \"model_type\": \"drovak\",\n"
         "  \"synthetic\": true,\n"
         "  \"description\": \"Synthetic stand-in written by mkmodel: hand-set weights that respond to warm, compact "
         "blobs in grey thermal frames. Not a trained model.\"\n"
         "}\n";
}

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

struct ParameterOptions {
  bool scale = true;
  bool rpn_entry = true;
  bool filter = false;
  std::string rpn_net = "rpn";
};

std::string parameters_json(const ParameterOptions& o) {
  std::string anchors;
  for (const auto& a : WarmBlobNet::anchors()) {
    if (!anchors.empty()) anchors += ", ";
    anchors += "[" + number(a[0]) + ", " + number(a[1]) + ", " + number(a[2]) + ", " + number(a[3]) + "]";
  }
  std::string p = "{\n";
  // The second pair doubles a 384 x 288 frame so that faces below the smallest anchor are found there.
  if (o.scale) p += "  \"scale\": [[288, 640], [576, 1280]],\n";
  p += "  \"resize_type\": \"default\",\n"
       "  \"inputimage_format\": \"GREY\",\n"
       "  \"image_mean\": [0],\n"
       "  \"image_std\": [1],\n"
       "  \"stride\": [" + std::to_string(WarmBlobNet::kStride) + "],\n"
       "  \"anchors\": [" + anchors + "],\n"
       "  \"all_in_one\": true,\n"
       "  \"rpn_output_name\": [[\"bbox\", \"score\"]],\n"
       "  \"rpn\": {\"rpn_pre_topk\": 300, \"rpn_aft_topk\": 50, \"rpn_nms\": 0.3, \"rpn_thres\": 0.5},\n"
       "  \"class\": [{\"index\": 0, \"id\": 1}],\n";
  if (o.filter) p += "  \"filter\": {\"det_thres_high\": 0.9, \"filter_thres\": 0.6},\n";
  p += "  \"model_files\": {\n";
  if (o.rpn_entry) {
    p += "    \"rpn\": {\n"
         "      \"net\": \"" + o.rpn_net + "\",\n"
         "      \"backend\": \"quorvex_nxr\",\n"
         "      \"max_batch_size\": 1,\n"
         "      \"input\": {\"data\": \"data\"},\n"
         "      \"output\": {\"bbox\": \"bbox\", \"score\": \"score\"}\n"
         "    }";
    p += o.filter ? ",\n" : "\n";
  }
  if (o.filter) {
    p += "    \"filter\": {\n"
         "      \"net\": \"filter\",\n"
         "      \"backend\": \"quorvex_nxr\",\n"
         "      \"max_batch_size\": 8,\n"
         "      \"input\": {\"data\": \"data\"},\n"
         "      \"output\": {\"score\": \"score\"}\n"
         "    }\n";
  }
  p += "  }\n}\n";
  return p;
}

void add_single_network(Container* c, const std::string& prefix, bool vymf, const std::string& score_type,
                        bool short_weights) {
  c->push_back({prefix + "/rel.prototxt", WarmBlobNet::description(kInputHeight, kInputWidth, score_type)});
  auto weights = WarmBlobNet::weights();
  if (short_weights) weights[1].blobs[0].values.pop_back();
  c->push_back({prefix + "/model.bin", vymf ? vymf_file(weights) : weights_message(weights)});
  if (vymf) c->push_back({prefix + "/extra.txt", "NoAlgorithm"});
}

}  // namespace

const std::vector<VariantInfo>& variants() {
  static const std::vector<VariantInfo> list = {
      {Variant::Single, "single", false},
      {Variant::SingleVymf, "single-vymf", false},
      {Variant::Nested, "nested", false},
      {Variant::Filter, "filter", false},
      {Variant::NoParameters, "no-parameters", true},
      {Variant::NoProposalEntry, "no-proposal-entry", true},
      {Variant::NoScale, "no-scale", true},
      {Variant::WeightCountOffByOne, "weight-count-off-by-one", true},
      {Variant::UnknownLayerType, "unknown-layer-type", true},
      {Variant::VersionPart100, "version-part-100", true},
  };
  return list;
}

bool variant_by_name(const std::string& name, Variant* out) {
  for (const auto& v : variants()) {
    if (name == v.name) {
      *out = v.variant;
      return true;
    }
  }
  return false;
}

Container build(Variant variant) {
  Container c;
  ParameterOptions options;
  c.push_back({"meta.json", meta_json(variant == Variant::VersionPart100 ? 100 : 0)});
  switch (variant) {
    case Variant::NoParameters:
      add_single_network(&c, "rpn", false, "Sigmoid", false);
      return c;
    case Variant::NoProposalEntry:
      options.rpn_entry = false;
      break;
    case Variant::NoScale:
      options.scale = false;
      break;
    case Variant::Filter:
      options.filter = true;
      c.push_back({"parameters.json", parameters_json(options)});
      add_single_network(&c, "rpn", false, "Sigmoid", false);
      c.push_back({"filter/rel.prototxt", CompactBlobFilter::description(8)});
      c.push_back({"filter/model.bin", weights_message(CompactBlobFilter::weights())});
      return c;
    case Variant::Nested: {
      options.rpn_net = "networks.tar|rpn";
      c.push_back({"parameters.json", parameters_json(options)});
      Container inner;
      add_single_network(&inner, "rpn", false, "Sigmoid", false);
      std::string error;
      c.push_back({"networks.tar", archive_bytes(inner, Format::Tar, &error)});
      return c;
    }
    default:
      break;
  }
  c.push_back({"parameters.json", parameters_json(options)});
  add_single_network(&c, "rpn", variant == Variant::SingleVymf,
                     variant == Variant::UnknownLayerType ? "WarmthOracle" : "Sigmoid",
                     variant == Variant::WeightCountOffByOne);
  return c;
}

}  // namespace mkmodel
