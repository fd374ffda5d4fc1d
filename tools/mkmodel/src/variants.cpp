// The containers of every variant: meta.json, parameters.json and the networks' files.
#include <cstdio>
#include <string>

#include "mkmodel.h"
#include "compact_blob_filter.h"
#include "compressed_wire.h"
#include "roi_score_net.h"
#include "warm_blob_net.h"

namespace mkmodel {
namespace {

// The input size written into the proposal network's description; the det network's map is sized
// from the kOpen values instead.
constexpr int kInputHeight = 288;
constexpr int kInputWidth = 384;

// Only the minor part varies: 0 gives version 1.0.0, 100 gives 1.100.0.
std::string meta_json(int minor) {
  return "{\n"
         "  \"version\": {\"major\": 1, \"minor\": " + std::to_string(minor) + ", \"patch\": 0},\n"
         "  \"model_type\": \"drovak\",\n"
         "  \"synthetic\": true,\n"
         "  \"description\": \"Synthetic stand-in written by mkmodel: hand-set weights that respond to warm, compact "
         "blobs in grey thermal frames. Not a trained model.\"\n"
         "}\n";
}

// %g drops trailing zeros, so 16.0 is written as "16".
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

// The defaults describe the plain single-network container, and build changes only what a variant
// needs. The thresholds are text because they are pasted into the JSON as they stand.
struct ParameterOptions {
  bool scale = true;
  bool rpn_entry = true;
  bool filter = false;
  bool det = false;
  bool bar_anchor = false;
  std::string high_threshold = "0.9";
  std::string det_threshold = "0.5";
  std::string rpn_net = "rpn";
};

// The proposal network's input at open (first scale pair) and its cell map, which the det network reads.
constexpr int kOpenHeight = 288;
// Has to stay equal to the first "scale" pair, which parameters_json writes as literal text.
constexpr int kOpenWidth = 640;
// One number for three places: the proposals kept after suppression, the det network's batch size
// and the length of its "roi" input. They have to move together, or the det network could be
// handed more proposals than it has room for.
constexpr int kKeepLimit = 50;

// Puts the JSON together by hand, so each optional part has to bring its own comma. The options
// decide which parts appear; the network files are added separately by build and must match the
// entries written here.
std::string parameters_json(const ParameterOptions& o) {
  std::string anchors;
  for (const auto& a : WarmBlobNet::anchors(o.bar_anchor)) {
    // The separator goes before each anchor but the first, so none is left at the end.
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
       "  \"rpn\": {\"rpn_pre_topk\": 300, \"rpn_aft_topk\": " + std::to_string(kKeepLimit) +
       ", \"rpn_nms\": 0.3, \"rpn_thres\": 0.5},\n";
  // Two-stage scores have class 0 as background: the blob class is entry 1. Blobs carry the face label, so the
  // pipeline and the facade treat them as faces.
  p += std::string("  \"class\": [{\"index\": ") + (o.det ? "1" : "0") + ", \"id\": " +
       std::to_string(kFaceLabel) + "}],\n";
  if (o.det)
    p += "  \"det\": {\"det_nms\": 0.5, \"det_thres\": " + o.det_threshold + ", \"det_stds\": [0.1, 0.1, 0.2, 0.2]},\n";
  if (o.filter) p += "  \"filter\": {\"det_thres_high\": " + o.high_threshold + ", \"filter_thres\": 0.6},\n";
  p += "  \"model_files\": {\n";
  // Without this entry and with the other options at their defaults, "model_files" becomes an
  // empty object that is still valid JSON.
  if (o.rpn_entry) {
    p += "    \"rpn\": {\n"
         "      \"net\": \"" + o.rpn_net + "\",\n"
         "      \"backend\": \"quorvex_nxr\",\n"
         "      \"max_batch_size\": 1,\n"
         "      \"input\": {\"data\": \"data\"},\n"
         "      \"output\": {\"bbox\": \"bbox\", \"score\": \"score\"}";
    // Offers the proposal network's "warmth" output under the name "shared_rpn_layer". It is
    // written only with det, and add_two_stage_networks asks for that output with the same
    // condition.
    if (o.det) p += ",\n      \"marked_output\": {\"shared_rpn_layer\": \"warmth\"}";
    p += "\n    }";
    // JSON allows no comma after the last member, so one is written only when a det or filter
    // entry follows.
    p += o.filter || o.det ? ",\n" : "\n";
  }
  if (o.det) {
    p += "    \"det\": {\n"
         "      \"net\": \"det\",\n"
         "      \"backend\": \"quorvex_nxr\",\n"
         "      \"max_batch_size\": " + std::to_string(kKeepLimit) + ",\n"
         "      \"input\": {\"data\": \"data\", \"roi\": \"roi\"},\n"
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

// Adds one proposal network under the folder `prefix`, which must be the name the "net" value of
// parameters.json points to. The last arguments serve the odd variants: `score_type` goes into the
// description as the layer type, and `short_weights` damages the weights.
void add_single_network(Container* c, const std::string& prefix, bool vymf, const std::string& score_type,
                        bool short_weights) {
  c->push_back({prefix + "/rel.prototxt", WarmBlobNet::description(kInputHeight, kInputWidth, score_type)});
  auto weights = WarmBlobNet::weights();
  // Only the value list gets shorter; the blob's shape stays, so the count and the shape disagree
  // by one.
  if (short_weights) weights[1].blobs[0].values.pop_back();
  // The same weights go out either way; only the file format differs, and only the VYMF form is
  // joined by "extra.txt".
  c->push_back({prefix + "/model.bin", vymf ? vymf_file(weights) : weights_message(weights)});
  if (vymf) c->push_back({prefix + "/extra.txt", "NoAlgorithm"});
}

void add_filter_network(Container* c) {
  // The batch of 8 is the "max_batch_size" that parameters_json writes for the filter.
  c->push_back({"filter/rel.prototxt", CompactBlobFilter::description(8)});
  c->push_back({"filter/model.bin", weights_message(CompactBlobFilter::weights())});
}

void add_two_stage_networks(Container* c, bool compressed, bool bar_anchor) {
  // Both networks go through the same packing step. Blobs under eight values stay plain even in
  // the compressed variant, such as the two biases of the det network's logits.
  const auto pack = [compressed](std::vector<LayerWeights> w) {
    return weights_message(compressed ? compress_weights(std::move(w)) : std::move(w));
  };
  // The same options go to the description and to the weights, so the extra output and the fourth
  // anchor appear in both or in neither.
  WarmBlobNet::Options rpn;
  rpn.warmth = true;
  rpn.bar_anchor = bar_anchor;
  c->push_back({"rpn/rel.prototxt", WarmBlobNet::description(kInputHeight, kInputWidth, "Sigmoid", rpn)});
  c->push_back({"rpn/model.bin", pack(WarmBlobNet::weights(rpn))});
  const int stride = WarmBlobNet::kStride;
  // The det network reads the cell map, not the image, so its input is the opening size divided by
  // the stride: 72 x 160 for cells of 4 x 4 pixels.
  c->push_back({"det/rel.prototxt", RoiScoreNet::description(kOpenHeight / stride, kOpenWidth / stride, kKeepLimit)});
  c->push_back({"det/model.bin", pack(RoiScoreNet::weights())});
}

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. The order is
// the one in which --list prints and --all writes; a variant that is not entered here cannot be
// chosen by name.
const std::vector<VariantInfo>& variants() {
  static const std::vector<VariantInfo> list = {
      {Variant::Single, "single", false},
      {Variant::SingleVymf, "single-vymf", false},
      {Variant::Nested, "nested", false},
      {Variant::Filter, "filter", false},
      {Variant::TwoStage, "two-stage", false},
      {Variant::TwoStageFilter, "two-stage-filter", false},
      {Variant::TwoStageCompressed, "two-stage-compressed", false},
      {Variant::TwoStageBarAnchor, "two-stage-bar-anchor", false},
      {Variant::NoParameters, "no-parameters", true},
      {Variant::NoProposalEntry, "no-proposal-entry", true},
      {Variant::NoScale, "no-scale", true},
      {Variant::WeightCountOffByOne, "weight-count-off-by-one", true},
      {Variant::UnknownLayerType, "unknown-layer-type", true},
      {Variant::VersionPart100, "version-part-100", true},
  };
  return list;
}

// Needs an exact, case-sensitive match; `out` is left untouched when there is none.
bool variant_by_name(const std::string& name, Variant* out) {
  for (const auto& v : variants()) {
    if (name == v.name) {
      *out = v.variant;
      return true;
    }
  }
  return false;
}

// meta.json always comes first. Variants that need more than the plain network add their own
// entries and return inside the switch; the rest set at most one option, leave the switch and
// share the two calls at the end.
Container build(Variant variant) {
  Container c;
  ParameterOptions options;
  c.push_back({"meta.json", meta_json(variant == Variant::VersionPart100 ? 100 : 0)});
  switch (variant) {
    case Variant::NoParameters:
      // Returns before any parameters are added; the network itself is complete.
      add_single_network(&c, "rpn", false, "Sigmoid", false);
      return c;
    case Variant::NoProposalEntry:
      // The network files are still added at the end, so only the entry that names them is absent.
      options.rpn_entry = false;
      break;
    case Variant::NoScale:
      options.scale = false;
      break;
    case Variant::Filter:
      // Must be set before parameters_json is called, as the text is made from the options at that
      // moment.
      options.filter = true;
      c.push_back({"parameters.json", parameters_json(options)});
      add_single_network(&c, "rpn", false, "Sigmoid", false);
      add_filter_network(&c);
      return c;
    case Variant::TwoStage:
    case Variant::TwoStageCompressed:
    case Variant::TwoStageFilter:
    case Variant::TwoStageBarAnchor: {
      // Also moves the class index from 0 to 1, because the two-stage score has the background in
      // front.
      options.det = true;
      options.filter = variant == Variant::TwoStageFilter || variant == Variant::TwoStageBarAnchor;
      // The bar anchor proposes a bar as a whole; the second stage, which finds it warm in only some bins,
      // keeps it at a low score, and the filter network, which re-checks every box, drops it.
      options.bar_anchor = variant == Variant::TwoStageBarAnchor;
      // A box with half its bins at +1 and half at -1 has a mean vote of 0 and logits of -3 and 3,
      // so it scores about 0.0025: over the lowered 0.0001 but far under the usual 0.5.
      if (options.bar_anchor) {
        options.det_threshold = "0.0001";
        options.high_threshold = "1.0";
      }
      c.push_back({"parameters.json", parameters_json(options)});
      add_two_stage_networks(&c, variant == Variant::TwoStageCompressed, options.bar_anchor);
      // Comes after the parameters and the two networks, in the same order as the entries in
      // "model_files".
      if (options.filter) add_filter_network(&c);
      return c;
    }
    case Variant::Nested: {
      // The part before the bar is the entry name of the inner archive, the part after it the
      // folder inside; both have to match the names used below.
      options.rpn_net = "networks.tar|rpn";
      c.push_back({"parameters.json", parameters_json(options)});
      // Only the network's files go into the inner archive; meta.json and parameters.json stay in
      // the outer container.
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
  // Each of the three tests holds for one variant only, so the others that get here receive the
  // plain network with a "Sigmoid" score. "WarmthOracle" takes the place of that layer type in the
  // description, while the weights are built as usual.
  add_single_network(&c, "rpn", variant == Variant::SingleVymf,
                     variant == Variant::UnknownLayerType ? "WarmthOracle" : "Sigmoid",
                     variant == Variant::WeightCountOffByOne);
  return c;
}

}  // namespace mkmodel
