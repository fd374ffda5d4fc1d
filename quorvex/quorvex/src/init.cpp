// Framework initialisation, status texts and the framework's identity exports.
#include "framework_internal.h"
#include "quorvex_build_info.h"

// The built-in extension types register themselves here once their library code is present.
extern "C" __attribute__((weak)) void quorvex_register_builtin_ext_types(void) {}

extern "C" {

// Brings up the environment first and returns its status unchanged on failure, in which case no
// extension types are registered. The version lines are logged before that, so they are issued for
// a failed start too.
int quorvex_init(const char* product_name) {
  QV_LOG(2, "Quorvex Core  Version: %s\n", quorvex_version());
  QV_LOG(2, "Quorvex Basal Version: %s\n", quorvex_core_version());
  const int status = quorvex_env_init(product_name);
  if (status != 0) return status;
  quorvex_register_builtin_ext_types();
  return QUORVEX_OK;
}

// Undoes the init steps in reverse order. Documents holding extension objects must be deep-deleted
// before this, because their release looks the type up in the registry and skips codes it does not
// find.
void quorvex_deinit(void) {
  qvon_unregister_all_extend_type();
  quorvex_env_deinit();
}

const char* quorvex_product_name(void) { return quorvex_env_product_name(); }

// Returns string literals, so the caller must not free them; codes without a case share the
// default text.
const char* quorvex_error_info(int32_t code) {
  switch (code) {
    case QUORVEX_OK: return "OK";
    case QUORVEX_E_INVALID_ARG: return "Invalid arguments";
    case QUORVEX_E_HANDLE: return "Invaild handle";
    case QUORVEX_E_OUT_OF_MEMORY: return "Out of memory";
    case QUORVEX_E_FAIL: return "Fail";
    case QUORVEX_E_NOT_FOUND: return "Declearation not found";
    case QUORVEX_E_PIXEL_FORMAT: return "Invalid pixel format";
    case QUORVEX_E_FILE_NOT_FOUND: return "File not found";
    case QUORVEX_E_MALFORMED_FILE: return "Malformed file";
    case QUORVEX_E_UNZIP: return "Fail to upzip file";
    case QUORVEX_E_SUB_MODEL: return "Sub model not exist";
    case QUORVEX_E_UNRECOGNIZED_FILE: return "Unrecognized file";
    case QUORVEX_E_UNSUPPORTED: return "Not supported";
    default: return "Unknown error code";
  }
}

const char* __plugin_name(void) { return "quorvex"; }
const char* quorvex_version(void) { return "1.4.1"; }
const char* quorvex_revision(void) { return QUORVEX_BUILD_REVISION; }
// The version literal repeats the one in quorvex_version, so both must change together.
const char* quorvex_meta(void) { return QUORVEX_BUILD_META("1.4.1", "quorvex"); }

}  // extern "C"
