// The detector's plug-in face: exported names, the descriptor and the annotator operations table.
#include <cstring>

#include "detector_instance.h"
#include "quorvex_annotator.h"
#include "quorvex_build_info.h"
#include "quorvex_plugin.h"
#include "request_processing.h"
#include "schemas.h"

namespace {

// Fills the two operation slots that need no work here and reports success with 0.
int32_t drovak_noop(void*, void*) { return 0; }

void* drovak_open(void*, const char* config) { return drovak::open_instance(config); }

// The handle must be the one drovak_open returned; it is cast back without a check.
int32_t drovak_process(void* handle, qvon_t* request, qvon_t** response) {
  return drovak::process_request(static_cast<drovak::DetectorInstance*>(handle), request, response);
}

void drovak_close(void* handle) {
  if (handle) drovak::close_instance(static_cast<drovak::DetectorInstance*>(handle));
}

// No per-environment state exists, so a non-null marker is returned. It must never be
// dereferenced, and drovak_uninstall ignores it.
void* drovak_install(quorvex_env_t*) { return reinterpret_cast<void*>(static_cast<uintptr_t>(1)); }
void drovak_uninstall(void*) {}

// The initialiser is positional: schemas first, then the operations, so the order must follow the
// struct's fields.
const quorvex_annotator_ops_t kOps = {drovak::kConfigSchema, drovak::kRequestSchema, drovak::kResultSchema,
                                      drovak_open,           drovak_noop,            drovak_process,
                                      drovak_noop,           drovak_close};

// Static storage keeps the descriptor's address valid after registration returns.
quorvex_plugin_t g_descriptor;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* drovak_version(void) { return "1.4.1"; }
__attribute__((visibility("default"))) const char* drovak_revision(void) { return QUORVEX_BUILD_REVISION; }
// The version is written out here and in drovak_version; change both together.
__attribute__((visibility("default"))) const char* drovak_meta(void) {
  return QUORVEX_BUILD_META_NAMED("DROVAK", "1.4.1", "drovak");
}
__attribute__((visibility("default"))) const char* __plugin_name(void) { return "drovak"; }

__attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_drovak(void) {
  std::memset(&g_descriptor, 0, sizeof(g_descriptor));
  // Copying one byte less than the field, after the memset, keeps the name terminated.
  std::strncpy(g_descriptor.name, "drovak", sizeof(g_descriptor.name) - 1);
  g_descriptor.type = QUORVEX_PLUGIN_ANNOTATOR;
  g_descriptor.version = drovak_version;
  g_descriptor.revision = drovak_revision;
  g_descriptor.install = drovak_install;
  g_descriptor.uninstall = drovak_uninstall;
  g_descriptor.ops = &kOps;
  return &g_descriptor;
}

}  // extern "C"
