// The base of every pipeline module, and the process-wide registry that makes modules by name. Each module
// registers its creator while the library loads (DEVOD_REGISTER_MODULE in its own source file).
#ifndef DEVOD_MODULE_BASE_H
#define DEVOD_MODULE_BASE_H

#include <memory>
#include <string>
#include <unordered_map>

#include "qvon_value.h"

namespace Quorvex {
namespace Diviz {

class ModuleBase {
 public:
  // `config` is the root of the whole pipeline configuration: a module reads "modules".<its name> and the
  // "models" entries it opens itself. 0 on success, any other value is passed on unchanged.
  virtual int init(const qvon_item_ref& config) = 0;
  virtual ~ModuleBase() = default;
};

using module_creator_t = ModuleBase* (*)();
// The modules of one pipeline handle, by registry name.
using module_map = std::unordered_map<std::string, std::shared_ptr<ModuleBase>>;

class ModuleRegistry {
 public:
  // Made on first use and never destroyed.
  static ModuleRegistry& Instance();
  // A name already present is logged and its creator replaced.
  void Register(const std::string& name, module_creator_t creator);
  // A new module owned by the caller, or null (logged with the known names) for an unknown name.
  ModuleBase* Create(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every registered name joined by ", ".
  std::string KnownTypes() const;

 private:
  ModuleRegistry() = default;
  std::unordered_map<std::string, module_creator_t> creators_;
};

// Registers `creator` under `name` while the library loads.
#define DEVOD_REGISTER_MODULE(name, creator)                                                  \
  namespace {                                                                                 \
  const bool devod_registered_##creator = [] {                                                \
    ::Quorvex::Diviz::ModuleRegistry::Instance().Register(name, &creator);                    \
    return true;                                                                              \
  }();                                                                                        \
  }

}  // namespace Diviz
}  // namespace Quorvex

#endif
