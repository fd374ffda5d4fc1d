// Shared by the analysis modules' suites: frames of one value, pipeline configurations over the analysis
// test annotators (by path) and their request logs.
#pragma once

#include <dlfcn.h>
#include <string.h>

#include <string>

#include "devod_test_support.h"
#include "quorvex_handles.hpp"
#include "utils/records.h"

namespace analysistest {

inline std::string qkit_path(const std::string& name) { return std::string(QUALITY_KIT_DIR) + "/" + name + ".qvp"; }

// A "models" entry of an analysis kit plug-in with its "kit" settings (JSON object text).
inline std::string qkit_entry(const std::string& name, const std::string& kit = "{}") {
  return "{\"plugin\": \"" + name + "\", \"plugin_lib\": \"" + qkit_path(name) + "\", \"model\": \"m\", \"kit\": " +
         kit + "}";
}

// The process lines the kit plug-in `name` has written since the last call.
inline std::string qkit_log(const std::string& name) {
  void* library = dlopen(qkit_path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return "";
  auto fn = reinterpret_cast<const char* (*)(int)>(dlsym(library, "qkit_log"));
  std::string text = fn ? fn(1) : "";
  dlclose(library);
  return text;
}

inline int count_lines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// A host frame of packed rows with every byte `value`.
inline Quorvex::Frame flat_frame(uint32_t format, int32_t width, int32_t height, uint8_t value) {
  Quorvex::Frame f = Quorvex::Frame::Alloc(QUORVEX_MEM_HOST, format, width, height);
  memset(f->planes[0], value, quorvex_frame_size(f.get()));
  return f;
}

inline Quorvex::Diviz::detect_result_t face(uint32_t id, int32_t l, int32_t t, int32_t w, int32_t h,
                                            float confidence = 0.9f, uint32_t label = Quorvex::Diviz::kLabelFace) {
  return {id, label, l, t, w, h, confidence};
}

}  // namespace analysistest
