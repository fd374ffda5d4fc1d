/*
 * Loads one network's description from the model, creates the network on the named backend and
 * resolves aliases to blob names for later tensor access. Construction runs LoadEntry, settles the
 * configuration text, then runs Create; a failure in either leaves the handle empty, and the
 * methods that reach the backend test it first. Tensors leave as shared references that free
 * themselves, and device outputs can be mirrored into a cache of host tensors owned by the caller.
 */
#include "neural_network.h"

#include <cstring>

#include "drovak_log.h"
#include "quorvex_plugin.h"
#include "qvon.h"

namespace drovak {
namespace {

// The backend fills five words; room is left for more.
struct PropertyWords {
  // Properties() reads only words[3]; the array starts zeroed, so a word the backend leaves alone
  // reads as 0.
  int32_t words[16];
};

// Each alias goes into its own kind's map and the joint one. A later section overwrites the same
// alias in the joint map, so for GetTensor a marked output wins over an output, and an output over
// an input.
void add_aliases(const qvon_t* entry, const char* key, std::map<std::string, std::string>* kind,
                 std::map<std::string, std::string>* all) {
  const qvon_t* map = qvon_get_object_item(entry, key);
  if (!map || !qvon_is_object(map)) return;
  for (const qvon_t* m = qvon_child(map); m; m = qvon_next(m)) {
    const char* alias = qvon_key(m);
    const std::string name = alias ? alias : "";
    const char* blob = qvon_is_string(m) ? qvon_get_string(m) : nullptr;
    if (!blob || !*blob) {
      DROVAK_WRN("Empty tensor name key: %s !\n", name.c_str());
      continue;
    }
    (*kind)[name] = blob;
    (*all)[name] = blob;
  }
}

}  // namespace

// The deleter gives back exactly one reference, so the caller must not free the tensor itself
// after handing it over.
Tensor adopt_tensor(quorvex_tensor_t* tensor) {
  if (!tensor) return {};
  return Tensor(tensor, [](quorvex_tensor_t* t) { quorvex_tensor_free(&t); });
}

std::string read_model_text(quorvex_model_t* model, const char* name) {
  const uint64_t size = quorvex_model_file_size(model, name);
  if (size == 0) return {};
  std::string text(size, '\0');
  uint64_t got = size;
  if (quorvex_model_get_file(model, name, text.data(), &got) != 0) return {};
  // The text is cut to the size reported by the read, which may differ from the size asked for
  // first.
  text.resize(got);
  return text;
}

// LoadEntry's status is not needed here: on failure the net and backend names stay empty and
// Create stops on them.
NeuralNetwork::NeuralNetwork(quorvex_model_t* model, const std::string& name, const std::string& config) {
  LoadEntry(model, name);
  config_ = config;
  // The comparison is exact: with a batch size of 8, "" and "{}" both become {"max_batch_size":8},
  // while any other text is passed on unchanged.
  if ((config_.empty() || config_ == "{}") && batch_size_ != 0) {
    config_ = "{\"max_batch_size\":" + std::to_string(batch_size_) + "}";
  }
  Create(model, config_);
}

int NeuralNetwork::LoadEntry(quorvex_model_t* model, const std::string& name) {
  const std::string text = read_model_text(model, "parameters.json");
  if (text.empty()) {
    DROVAK_ERR("Malformed model, can not find meta.json!\n");
    return -10;
  }
  qvon_t* doc = qvon_parse(text.c_str());
  if (!doc) {
    DROVAK_ERR("Model config parse failed!\n");
    return -10;
  }
  const qvon_t* entry = qvon_get_object_item(qvon_get_object_item(doc, "model_files"), name.c_str());
  if (!entry) {
    DROVAK_ERR("Model config %s key is not exist!\n", name.c_str());
    qvon_deep_delete(&doc);
    return -10;
  }
  // Old values are dropped only once the new entry has been found, so a failed reload keeps the
  // earlier description.
  inputs_.clear();
  outputs_.clear();
  marked_.clear();
  all_.clear();
  net_.clear();
  backend_.clear();
  batch_size_ = 0;
  if (const char* s = qvon_get_string(qvon_get_object_item(entry, "net"))) net_ = s;
  if (const char* s = qvon_get_string(qvon_get_object_item(entry, "backend"))) backend_ = s;
  if (const qvon_t* b = qvon_get_object_item(entry, "max_batch_size"))
    batch_size_ = static_cast<uint32_t>(qvon_get_int(b));
  add_aliases(entry, "input", &inputs_, &all_);
  add_aliases(entry, "output", &outputs_, &all_);
  add_aliases(entry, "marked_output", &marked_, &all_);
  qvon_deep_delete(&doc);
  return 0;
}

void NeuralNetwork::Create(quorvex_model_t* model, const std::string& config) {
  if (net_.empty() || backend_.empty()) {
    DROVAK_ERR("Malfromed model file, net and backend not set!\n");
    return;
  }
  // An existing network is kept, so loading another entry and calling Create again does not
  // replace it.
  if (handle_) return;
  quorvex_nn_t* nn = quorvex_nn_create(backend_.c_str(), model, net_.c_str(), config.c_str());
  if (!nn) {
    DROVAK_ERR("Create model failed!\n");
    return;
  }
  handle_ = NetworkHandle(nn, [](quorvex_nn_t* n) { quorvex_nn_destroy(&n); });
  // Marked outputs are requested by blob name, the map's value, not by alias.
  for (const auto& m : marked_) quorvex_nn_extend_output(nn, m.second.c_str());
}

Tensor NeuralNetwork::GetTensor(const std::string& alias) const {
  const auto it = all_.find(alias);
  if (it == all_.end() || !handle_) return {};
  quorvex_tensor_t* t = nullptr;
  if (quorvex_nn_get_tensor(handle_.get(), it->second.c_str(), &t) != 0) {
    quorvex_tensor_free(&t);
    return {};
  }
  return adopt_tensor(t);
}

// Only input aliases are translated; an output's alias would be taken as a blob name.
bool NeuralNetwork::ReshapeInput(const std::string& alias, const quorvex_tensor_shape_t& shape) {
  const auto it = inputs_.find(alias);
  const std::string& blob = it != inputs_.end() ? it->second : alias;
  return handle_ && quorvex_nn_reshape(handle_.get(), blob.c_str(), &shape) == 0;
}

void* NeuralNetwork::TensorData(const std::string& blob) const {
  if (!handle_) return nullptr;
  quorvex_tensor_t* t = nullptr;
  if (quorvex_nn_get_tensor(handle_.get(), blob.c_str(), &t) != 0 || !t) {
    quorvex_tensor_free(&t);
    return nullptr;
  }
  void* data = quorvex_tensor_raw_pointer(t);  // the network's own memory outlives the reference
  quorvex_tensor_free(&t);
  return data;
}

// Counts from the data address, not the buffer start: data 1024 bytes into a 4096-byte buffer
// leaves 3072. An address outside the buffer gives 0, which makes the callers' capacity checks
// fail for a non-empty shape.
uint64_t tensor_bytes_held(const quorvex_tensor_t& t) {
  if (!t.buffer || !t.data || !t.buffer->data) return 0;
  const auto* start = static_cast<const uint8_t*>(t.buffer->data);
  const auto* data = static_cast<const uint8_t*>(t.data);
  const uint64_t size = quorvex_buffer_size(t.buffer);
  if (data < start || static_cast<uint64_t>(data - start) > size) return 0;
  return size - static_cast<uint64_t>(data - start);
}

Tensor host_output_tensor(const NeuralNetwork& net, const std::string& alias, HostOutputCache* cache) {
  Tensor t = net.GetTensor(alias);
  if (!t) return {};
  // A copy never reads more than the source holds.
  if (tensor_bytes_held(*t) < quorvex_tensor_capacity(&t->shape)) return {};
  const uint32_t type = quorvex_tensor_mem_type(t.get());
  const char* device = quorvex_device_get_name();
  if (type == QUORVEX_MEM_HOST || (type == QUORVEX_MEM_DEVICE && device && std::strcmp(device, "cuda") == 0)) return t;
  if (!cache) return {};
  // The cached tensor is shared with earlier callers: the next call for this alias overwrites what
  // they hold.
  Tensor& host = (*cache)[alias];
  if (!host) {
    host = adopt_tensor(quorvex_tensor_alloc(alias.c_str(), &t->shape, QUORVEX_MEM_HOST));
  } else if (quorvex_tensor_reshape(host.get(), &t->shape) != 0) {
    host.reset();
  }
  if (!host || quorvex_tensor_copy(t.get(), host.get()) != 0) {
    // The entry is erased so that no stale or empty host tensor stays under the alias.
    cache->erase(alias);
    return {};
  }
  return host;
}

int32_t NeuralNetwork::Properties() const {
  PropertyWords p{};
  const int32_t status =
      handle_ ? quorvex_nn_get_properties(handle_.get(), reinterpret_cast<quorvex_nn_properties*>(&p)) : -1;
  if (status != 0) {
    DROVAK_ERR("NeuralNetwork::Properties() failed, error code: %d.\n", status);
    return -1;
  }
  return p.words[3];
}

}  // namespace drovak
