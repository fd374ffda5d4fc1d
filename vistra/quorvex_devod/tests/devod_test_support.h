// Shared by the pipeline's tests: the framework for the whole program (with the test aspect handler writing
// every pointcut to a file of this process), a log capture, the kit annotators by path and their request
// logs, and probe modules that record how the pipeline sets them up.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex.h"
#include "utils/annotator.h"
#include "utils/module_base.h"

namespace devodtest {

inline std::string& log_text() {
  static std::string text;
  return text;
}

inline int capture(quorvex_log_meta_t meta, const char* format, va_list args) {
  char line[4096];
  vsnprintf(line, sizeof line, format, args);
  log_text() += std::string("[") + meta.module + "] " + line;
  return 0;
}

inline std::string beside_program(const std::string& file) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  return path.substr(0, path.rfind('/') + 1) + file;
}

inline std::string pointcut_file() { return "/tmp/devod_pointcuts_" + std::to_string(getpid()) + ".log"; }

// The pointcut lines written since the last call.
inline std::string pointcuts() {
  static std::streamoff offset = 0;
  std::ifstream in(pointcut_file());
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end <= offset) return "";
  in.seekg(offset);
  std::string text(static_cast<size_t>(end - offset), '\0');
  in.read(&text[0], end - offset);
  offset = end;
  return text;
}

class Framework : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QUORVEX_ASPECT", beside_program("qvtest_aspect.qvp").c_str(), 1);
    setenv("QVTEST_ASPECT_LOG", pointcut_file().c_str(), 1);
    unlink(pointcut_file().c_str());
    ASSERT_EQ(quorvex_init("devod-test"), 0);
    quorvex_log_set_callback(capture, nullptr);
  }
  void TearDown() override {
    quorvex_log_reset_callback();
    quorvex_deinit();
    unlink(pointcut_file().c_str());
  }
};

inline std::string kit_path(const std::string& name) { return std::string(DEVOD_KIT_DIR) + "/" + name + ".qvp"; }

// The requests the kit plug-in `name` has logged since the last call (it must be loaded already).
inline std::string kit_log(const std::string& name) {
  void* library = dlopen(kit_path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return "<not loaded>";
  auto fn = reinterpret_cast<const char* (*)(int)>(dlsym(library, "devod_kit_log"));
  std::string text = fn ? fn(1) : "<no log>";
  dlclose(library);
  return text;
}

// A "models" entry of a kit plug-in, with extra members (JSON text without braces) appended.
inline std::string kit_entry(const std::string& name, const std::string& extra = "") {
  std::string e = "{\"plugin\": \"" + name + "\", \"plugin_lib\": \"" + kit_path(name) + "\", \"model\": \"m\"";
  if (!extra.empty()) e += ", " + extra;
  return e + "}";
}

// ------------------------------------------------------------------ probe modules

struct ProbeEvent {
  std::string name;
  std::string section;  // compact JSON of "modules".<name>
};

inline std::vector<ProbeEvent>& probe_events() {
  static std::vector<ProbeEvent> events;
  return events;
}

inline int& probe_alive() {
  static int alive = 0;
  return alive;
}

// Records its init; fails with "modules".<name>."fail" when given; opens the models of its "open" list.
class Probe : public Quorvex::Diviz::ModuleBase {
 public:
  explicit Probe(std::string name) : name_(std::move(name)) { ++probe_alive(); }
  ~Probe() override { --probe_alive(); }
  int init(const qvon_item_ref& config) override {
    const qvon_item_ref section = config["modules"][name_.c_str()];
    probe_events().push_back({name_, qvon_print_string(section)});
    for (const qvon_item_ref& model : section["open"])
      annotators.push_back(Quorvex::Diviz::open_model_annotator(config["models"][model.StringValue().c_str()]));
    return qvon_get_int_or(section["fail"], 0);
  }
  const std::string& name() const { return name_; }
  std::vector<Quorvex::Diviz::Annotator> annotators;

 private:
  std::string name_;
};

class SelectorProbe : public Probe {
 public:
  using Probe::Probe;
};
class IdentitySelectorProbe : public SelectorProbe {
 public:
  using SelectorProbe::SelectorProbe;
};

template <int I>
Quorvex::Diviz::ModuleBase* make_probe();

inline const char* const kProbeNames[] = {"detect_track", "matcher", "face_quality", "counter", "temperature",
                                          "liveness"};

template <int I>
Quorvex::Diviz::ModuleBase* make_probe() {
  return new Probe(kProbeNames[I]);
}
inline Quorvex::Diviz::ModuleBase* make_selector() { return new SelectorProbe("selector"); }
inline Quorvex::Diviz::ModuleBase* make_identity_selector() { return new IdentitySelectorProbe("identity_selector"); }

// Puts probes under a few schema names (the real modules of those names, when built, are replaced here).
inline void register_probes() {
  auto& r = Quorvex::Diviz::ModuleRegistry::Instance();
  r.Register(kProbeNames[0], &make_probe<0>);
  r.Register(kProbeNames[1], &make_probe<1>);
  r.Register(kProbeNames[2], &make_probe<2>);
  r.Register(kProbeNames[3], &make_probe<3>);
  r.Register(kProbeNames[4], &make_probe<4>);
  r.Register(kProbeNames[5], &make_probe<5>);
  r.Register("selector", &make_selector);
  r.Register("identity_selector", &make_identity_selector);
  // "carplate" stands for a schema module that nothing is registered under.
  r.Register("carplate", nullptr);
}

}  // namespace devodtest
