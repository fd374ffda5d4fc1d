// LayerRegistry: type name -> (layer creator, parameter creator), with a key for variants.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace hpc::nxrwrapper {

class Layer;
class LayerParameter;

using LayerCreator = Layer* (*)();
using ParameterCreator = LayerParameter* (*)();

class LayerRegistry {
 public:
  static constexpr uint64_t kLargestKey = ~uint64_t(0);

  // False (and nothing changed) when the type already has an entry under the key.
  bool add(const std::string& type, LayerCreator layer, ParameterCreator parameter, uint64_t key = 0);
  // Puts a stand-in in place of the entry under the key (tests substitute doubles for engine types).
  void replace(const std::string& type, LayerCreator layer, ParameterCreator parameter, uint64_t key = 0);
  // False when the type is unknown; the outputs are only written on success.
  bool create(const std::string& type, Layer** layer, LayerParameter** parameter, uint64_t key = 0) const;
  bool contains(const std::string& type) const { return entries_.count(type) != 0; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    LayerCreator layer;
    ParameterCreator parameter;
  };
  std::map<std::string, std::map<uint64_t, Entry>> entries_;
};

// The CPU backend's registry, filled by the registrations at library load.
LayerRegistry& cpuLayerRegistry();

// The simulator backend's registry; no layer type is added to it, so only input layers build there.
LayerRegistry& simulatorLayerRegistry();

// Registration helper for static initialisers.
template <typename L, typename P>
struct LayerTypeRegistration {
  explicit LayerTypeRegistration(const char* type) {
    cpuLayerRegistry().add(
        type, []() -> Layer* { return new L(); }, []() -> LayerParameter* { return new P(); }, 0);
  }
};

}  // namespace hpc::nxrwrapper
