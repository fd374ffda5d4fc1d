/*
 * Maps a type name and a key to a pair of creator functions, which create() calls to make new
 * objects. Each registry is a function-local static built on first use, so static initialisers in
 * other source files can register types whatever order they run in.
 */
#include "nxrwrapper/layerregistry.h"

namespace hpc::nxrwrapper {

bool LayerRegistry::add(const std::string& type, LayerCreator layer, ParameterCreator parameter, uint64_t key) {
  auto& keys = entries_[type];
  if (keys.count(key)) return false;
  keys[key] = Entry{layer, parameter};
  return true;
}

void LayerRegistry::replace(const std::string& type, LayerCreator layer, ParameterCreator parameter,
                            uint64_t key) {
  entries_[type][key] = Entry{layer, parameter};
}

bool LayerRegistry::create(const std::string& type, Layer** layer, LayerParameter** parameter,
                           uint64_t key) const {
  auto it = entries_.find(type);
  if (it == entries_.end() || it->second.empty()) return false;
  const auto& keys = it->second;
  auto entry = keys.end();
  if (key != kLargestKey) entry = keys.find(key);
  // Both kLargestKey and a key without an entry end up here, at the highest key: with keys 0 and
  // 2, asking for 1 gives entry 2.
  if (entry == keys.end()) entry = std::prev(keys.end());
  if (layer) *layer = entry->second.layer ? entry->second.layer() : nullptr;
  if (parameter) *parameter = entry->second.parameter ? entry->second.parameter() : nullptr;
  return true;
}

LayerRegistry& cpuLayerRegistry() {
  static LayerRegistry registry;
  return registry;
}

LayerRegistry& simulatorLayerRegistry() {
  static LayerRegistry registry;
  return registry;
}

}  // namespace hpc::nxrwrapper
