/*
 * Keeps the map from module names to creator functions and makes modules from it. Registration
 * happens from static initialisers while the library loads; later Create looks a name up and calls
 * its creator. The map has no lock, so Register must not run at the same time as a lookup.
 */
#include "devod_log.h"
#include "module_base.h"

namespace Quorvex {
namespace Diviz {

ModuleRegistry& ModuleRegistry::Instance() {
  // A function-local static is built when first reached, so a registration works whatever order
  // the source files are initialised in. Holding it by a pointer that is never deleted keeps it
  // usable for code that runs during process exit.
  static ModuleRegistry* registry = new ModuleRegistry();
  return *registry;
}

void ModuleRegistry::Register(const std::string& name, module_creator_t creator) {
  // A duplicate is only reported, not refused: the assignment below runs either way, so the last
  // registration wins.
  if (creators_.count(name)) DEVOD_LOG(QUORVEX_LOG_ERROR, "Module %s already registered.\n", name.c_str());
  creators_[name] = creator;
}

bool ModuleRegistry::Has(const std::string& name) const { return creators_.count(name) != 0; }

ModuleBase* ModuleRegistry::Create(const std::string& name) const {
  auto it = creators_.find(name);
  // A name registered with a null creator is handled like an unknown one, though KnownTypes()
  // still lists it.
  if (it == creators_.end() || !it->second) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "Unknown module type: %s (known types: %s)\n", name.c_str(), KnownTypes().c_str());
    return nullptr;
  }
  // The caller receives a raw pointer it must take ownership of, and still has to call init() on
  // the module.
  return it->second();
}

// The order of the names follows the hash map and is unspecified, so nothing should depend on it.
std::string ModuleRegistry::KnownTypes() const {
  std::string out;
  for (const auto& entry : creators_) {
    if (!out.empty()) out += ", ";
    out += entry.first;
  }
  return out;
}

}  // namespace Diviz
}  // namespace Quorvex
