// The core library's identity exports; the build values come from the build system.
#include "core_internal.h"
#include "quorvex_build_info.h"

extern "C" {

const char* __plugin_name(void) { return "quorvex_core"; }
const char* quorvex_core_version(void) { return "1.4.1"; }
const char* quorvex_core_revision(void) { return QUORVEX_BUILD_REVISION; }
const char* quorvex_core_meta(void) { return QUORVEX_BUILD_META("1.4.1", "quorvex_core"); }

}  // extern "C"
