// A test aspect handler: appends one line per pointcut, "<phase> <kind> <plugin> <op> <handle>", to the
// file named by its configuration text (or by QVTEST_ASPECT_LOG when it has none).
#include <stdio.h>
#include <stdlib.h>

#include "quorvex_core.h"

namespace {

void* startup(const char* config) {
  const char* path = (config && config[0]) ? config : getenv("QVTEST_ASPECT_LOG");
  return path ? fopen(path, "a") : nullptr;
}

void teardown(void* context) {
  if (context) fclose(static_cast<FILE*>(context));
}

void on_pointcut(void* context, const quorvex_pointcut_event_t* e) {
  if (!context) return;
  FILE* f = static_cast<FILE*>(context);
  fprintf(f, "%c %c %s %s %p\n", e->phase, e->kind, e->plugin, e->op, e->handle);
  fflush(f);
}

const quorvex_aspect_handler_t kHandler = {"qvtest_aspect", startup, teardown, on_pointcut};

}  // namespace

extern "C" {
const char* __plugin_name(void) { return "qvtest_aspect"; }
const quorvex_aspect_handler_t* register_aspect_handler_qvtest_aspect(void) { return &kHandler; }
}
