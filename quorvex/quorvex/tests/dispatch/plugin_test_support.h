// Shared by the dispatch tests: the framework for the whole program, a log capture and access to symbols
// of plug-ins the loader has opened beside the test program.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "quorvex.h"

namespace qvtest {

inline std::string& log_text() {
  static std::string text;
  return text;
}

inline int capture(quorvex_log_meta_t, const char* format, va_list args) {
  char line[2048];
  vsnprintf(line, sizeof line, format, args);
  log_text() += line;
  return 0;
}

class Framework : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(quorvex_init("dispatch-test"), 0); }
  void TearDown() override { quorvex_deinit(); }
};

// A symbol of a plug-in that is already loaded from beside the program, or null.
inline void* plugin_symbol(const char* plugin, const char* symbol) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  std::string path(exe, (size_t)n);
  path = path.substr(0, path.rfind('/') + 1) + plugin + ".qvp";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  void* address = dlsym(library, symbol);
  dlclose(library);
  return address;
}

// The pointcuts the stub backend, installed as aspect handler, has seen since the last call.
inline std::string pointcuts() {
  auto fn = reinterpret_cast<const char* (*)(int)>(plugin_symbol("stub_nn", "stub_nn_pointcuts"));
  return fn ? fn(1) : "<no aspect handler>";
}

}  // namespace qvtest
