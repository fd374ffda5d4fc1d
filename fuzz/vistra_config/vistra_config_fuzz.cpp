// The facade's configuration texts into tracker, cascade and temperature creation. Plug-in loading is stubbed
// (nothing is opened from disk), so tracker and cascade stop where their detector would be opened; the
// temperature pipeline needs no plug-in and is made and destroyed.
#include <stdint.h>

#include <string>

#include "quorvex.h"
#include "vistra.h"

extern "C" const quorvex_plugin_t* quorvex_plugin_load(const char*, const char*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vistra_tracker_t* tracker = nullptr;
  if (vistra_tracker_create(text.c_str(), &tracker) == 0) vistra_tracker_destroy(tracker);
  vistra_cascade_t* cascade = nullptr;
  if (vistra_cascade_create(text.c_str(), &cascade) == 0) vistra_cascade_destroy(cascade);
  vistra_temperature_t* temperature = nullptr;
  if (vistra_temperature_create(text.c_str(), &temperature) == 0) vistra_temperature_destory(temperature);
  return 0;
}
