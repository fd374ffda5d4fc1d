// Network set-up: reads a network's entries (descriptions, weights, policy), applies the configuration,
// loads the engine model and builds the executable network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "net_handle.h"

namespace caffe {
class NetParameter;
}

namespace quorvex_nxr {

// Entry source of a model container: hands an entry's bytes to the callback once and returns its result,
// or a failure status of its own (without calling it) when the entry cannot be read.
class ModelEntries {
 public:
  using Callback = std::function<int32_t(const uint8_t* bytes, std::size_t count)>;
  virtual ~ModelEntries() = default;
  virtual int32_t read(const std::string& entry, const Callback& callback) = 0;
};

// Entries held in memory (tests, fuzzing).
class MemoryEntries : public ModelEntries {
 public:
  std::map<std::string, std::string> files;
  int32_t read(const std::string& entry, const Callback& callback) override;
};

// Entries as files under a folder; entry names with ".." parts are refused.
class FolderEntries : public ModelEntries {
 public:
  explicit FolderEntries(std::string root) : root_(std::move(root)) {}
  int32_t read(const std::string& entry, const Callback& callback) override;

 private:
  std::string root_;
};

constexpr int32_t kEntryFileNotFound = -7;
constexpr int32_t kEntryParseFailed = 75;

// The entry callbacks of one set-up, exposed for tests and fuzzing.
struct LoadContext {
  caffe::NetParameter* description;
  caffe::NetParameter* weights;
  int32_t policy = 1;
};
int32_t onBinaryDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count);
int32_t onTextDescription(LoadContext& ctx, const uint8_t* bytes, std::size_t count);
// VYMF or binary weights (compressed blobs expanded); a malformed compressed blob empties the weights.
int32_t onWeightsFile(LoadContext& ctx, const uint8_t* bytes, std::size_t count);
int32_t onExtraText(LoadContext& ctx, const uint8_t* bytes, std::size_t count);

// Fills the handle. False when nothing usable could be read, or when the model or the network cannot be
// built (a network is never run on weights that did not load).
bool setupNetwork(NetHandle& handle, ModelEntries* entries, const std::string& name, const std::string& extra);

}  // namespace quorvex_nxr
