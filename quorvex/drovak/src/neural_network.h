// One network of the model's "model_files" list (in "parameters.json"), created on its backend plug-in and
// reached by alias. It always exists once constructed; success shows only as a present network handle.
#ifndef DROVAK_NEURAL_NETWORK_H
#define DROVAK_NEURAL_NETWORK_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "quorvex_model.h"
#include "quorvex_nn.h"
#include "quorvex_tensor.h"

namespace drovak {

using NetworkHandle = std::shared_ptr<quorvex_nn_t>;
using Tensor = std::shared_ptr<quorvex_tensor_t>;

// Wraps a tensor reference the caller hands over (null stays empty).
Tensor adopt_tensor(quorvex_tensor_t* tensor);

class NeuralNetwork {
 public:
  NeuralNetwork(quorvex_model_t* model, const std::string& name, const std::string& config);

  int LoadEntry(quorvex_model_t* model, const std::string& name);  // 0, or -10
  void Create(quorvex_model_t* model, const std::string& config);
  // The tensor behind an alias; empty when the entry does not declare the alias or the network lacks the blob.
  Tensor GetTensor(const std::string& alias) const;
  void* TensorData(const std::string& blob) const;
  // Reshapes the input blob behind an alias (the alias itself when the entry does not declare it).
  bool ReshapeInput(const std::string& alias, const quorvex_tensor_shape_t& shape);
  // The batch limit, -1 for no limit (also when the query fails, after its log line).
  int32_t Properties() const;

  const std::string& net() const { return net_; }
  const std::string& backend() const { return backend_; }
  uint32_t batch_size() const { return batch_size_; }
  const std::map<std::string, std::string>& inputs() const { return inputs_; }
  const std::map<std::string, std::string>& outputs() const { return outputs_; }
  const std::map<std::string, std::string>& marked_outputs() const { return marked_; }
  const std::map<std::string, std::string>& aliases() const { return all_; }
  quorvex_nn_t* handle() const { return handle_.get(); }
  // The configuration text the network was (or would be) created with.
  const std::string& config_text() const { return config_; }

 private:
  std::string net_;
  std::string backend_;
  uint32_t batch_size_ = 0;
  std::map<std::string, std::string> inputs_;
  std::map<std::string, std::string> outputs_;
  std::map<std::string, std::string> marked_;
  std::map<std::string, std::string> all_;
  std::string config_;
  NetworkHandle handle_;
};

// The bytes of memory from a tensor's data address to the end of its buffer (0 without memory).
uint64_t tensor_bytes_held(const quorvex_tensor_t& tensor);

// Host copies of a network's outputs that live in device memory, by alias; each follows the shape of its
// latest copy and lives as long as the map.
using HostOutputCache = std::map<std::string, Tensor>;

// The output behind an alias in memory the CPU can read: the network's own tensor when it is in host memory
// (or in device memory of a "cuda" binding), else the cache's host tensor for the alias, refreshed from it on
// every call. Empty when the network has no such output, its shape outgrows its memory or the copy fails.
Tensor host_output_tensor(const NeuralNetwork& net, const std::string& alias, HostOutputCache* cache);

// The entry's bytes as text; empty when missing.
std::string read_model_text(quorvex_model_t* model, const char* name);

}  // namespace drovak

#endif
