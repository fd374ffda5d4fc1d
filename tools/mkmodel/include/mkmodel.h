// mkmodel: small, deterministic detector model containers that stand in for the missing trained model in
// tests and the demo. They are synthetic: their networks carry hand-set weights that respond to warm, compact
// blobs in 8-bit grey thermal frames (20 °C .. 40 °C on 0 .. 255); they are not trained and are not face models.
//
// A container is an ordered list of entries: "meta.json" (version, "model_type", and a statement that the
// model is synthetic), "parameters.json" (input scales, normalisation, anchors, limits, "model_files") and per
// network "<net>/rel.prototxt" (text description), "<net>/model.bin" (binary weights message or VYMF) and, where
// a variant uses one, "<net>/extra.txt". The same variant always gives the same bytes in every format.
#ifndef MKMODEL_H
#define MKMODEL_H

#include <string>
#include <vector>

namespace mkmodel {

struct Entry {
  std::string name;
  std::string bytes;
};
using Container = std::vector<Entry>;

// The label every detection of these containers carries: the pipeline's face label.
constexpr int kFaceLabel = 37017;

enum class Variant {
  Single,               // one proposal network "rpn", binary weights
  SingleVymf,           // the same network with half-precision VYMF weights and an "extra.txt" policy
  Nested,               // the single network's files inside "networks.tar" ("networks.tar|rpn" as the net name)
  Filter,               // the single network plus a "filter" network that keeps compact blobs, drops thin bars
  TwoStage,             // "rpn" (also giving its cell map as "shared_rpn_layer") and a "det" network on its proposals
  TwoStageFilter,       // the two-stage networks plus the "filter" network
  TwoStageCompressed,   // the two-stage networks with their larger weight blobs compressed (codebook, deflate)
  TwoStageBarAnchor,    // two-stage plus filter with a fourth, bar-shaped anchor and a lenient second stage: a
                        // thin warm bar is proposed and reaches the filter network, which checks every box
  NoParameters,         // no "parameters.json"
  NoProposalEntry,      // "model_files" without "rpn"
  NoScale,              // "parameters.json" without "scale"
  WeightCountOffByOne,  // the score convolution's weight blob one value short
  UnknownLayerType,     // a layer of a type the engine does not know
  VersionPart100,       // meta.json version minor 100
};

struct VariantInfo {
  Variant variant;
  const char* name;  // command-line name
  bool negative;     // meant to be refused by the loader or the detector
};
const std::vector<VariantInfo>& variants();
// False when the name is unknown.
bool variant_by_name(const std::string& name, Variant* out);

Container build(Variant variant);

enum class Format { Folder, Zip, Tar };
bool format_by_name(const std::string& name, Format* out);

// ZIP (deflated) and ustar TAR are written through libarchive with fixed times, owners and modes; a folder gets
// one file per entry (sub-folders as the names say). Writes to a temporary name and renames into place.
bool write_container(const Container& container, Format format, const std::string& path, std::string* error);
// The archive bytes of a container (ZIP or TAR); empty on failure.
std::string archive_bytes(const Container& container, Format format, std::string* error);

// A feature-model stand-in: "parameters.json" with a score remap table (-1, 0, 1 to 0, 50, 100) and a
// "feature" network "feat" (quorvex_nxr) whose output of `dimension` values has the alias `alias`.
Container feature_container(int dimension, const std::string& alias = "feat");

}  // namespace mkmodel

#endif
