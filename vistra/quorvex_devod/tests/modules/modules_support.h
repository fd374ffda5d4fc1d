// Shared by the analysis modules' suites: model entries of the analysis kit's annotators, their call counts,
// pipeline handles over a configuration, and small builders of input lists.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/devod_api.h"
#include "devod_test_support.h"
#include "tracking_support.h"

namespace antest {

using namespace Quorvex::Diviz;
using Quorvex::Frame;

inline std::string kit_path(const std::string& name) { return std::string(ANALYSIS_KIT_DIR) + "/" + name + ".qvp"; }

// A "models" entry of a kit annotator with its "kit" script (JSON object text).
inline std::string entry(const std::string& plugin, const std::string& kit = "{}") {
  return "{\"plugin\": \"" + plugin + "\", \"plugin_lib\": \"" + kit_path(plugin) + "\", \"model\": \"m\", \"kit\": " +
         kit + "}";
}

// Process calls of the kit annotator `name` since the last call (0 when it was never loaded).
inline int calls(const std::string& name) {
  void* library = dlopen(kit_path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return 0;
  auto fn = reinterpret_cast<int (*)(int)>(dlsym(library, "analysis_kit_calls"));
  const int n = fn ? fn(1) : -1;
  dlclose(library);
  return n;
}

// A handle of one module; `status` receives Init's code.
inline std::unique_ptr<CDevod> handle(const std::string& config, const char* module, int* status = nullptr) {
  std::unique_ptr<CDevod> h(new CDevod());
  const char* names[] = {module};
  const int s = h->Init(config, 1, names);
  if (status) {
    *status = s;
  } else {
    EXPECT_EQ(s, 0) << config;
  }
  return h;
}

inline detect_result_t box(uint32_t id, uint32_t label, int32_t l, int32_t t, int32_t w, int32_t h) {
  return {id, label, l, t, w, h, 0.75f};
}

inline Quorvex::DB::vector<detect_result_t> boxes(std::initializer_list<detect_result_t> list) {
  Quorvex::DB::vector<detect_result_t> out;
  for (const auto& b : list) out.push_back(b);
  return out;
}

// A face with `n` key points, the first at (x0, 1).
inline align_result_t face(uint32_t id, int n, float x0 = 3.0f) {
  align_result_t a;
  a.id = id;
  a.label = kLabelFace;
  for (int i = 0; i < n; ++i) a.points.push_back({x0 + static_cast<float>(i), 1.0f});
  return a;
}

inline Quorvex::DB::vector<align_result_t> faces(std::initializer_list<align_result_t> list) {
  Quorvex::DB::vector<align_result_t> out;
  for (const auto& f : list) out.push_back(f);
  return out;
}

}  // namespace antest
