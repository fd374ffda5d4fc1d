/*
 * Lends a model entry's bytes to the caller's callback: read passes the callback's address through
 * the C call as the user pointer, and forward casts it back and returns its result.
 */
#include "container_entries.h"

#include "quorvex_model.h"

namespace quorvex_nxr {

namespace {
int forward(void* user, const void* data, uint64_t size) {
  const auto* callback = static_cast<const ModelEntries::Callback*>(user);
  return (*callback)(static_cast<const uint8_t*>(data), static_cast<std::size_t>(size));
}
}  // namespace

int32_t ContainerEntries::read(const std::string& entry, const Callback& callback) {
  return quorvex_model_run_cb_with_file(model_, entry.c_str(), nullptr, forward, const_cast<Callback*>(&callback));
}

}  // namespace quorvex_nxr
