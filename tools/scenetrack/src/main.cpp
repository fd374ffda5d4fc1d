// scene-track: a synthetic scene of moving faces through the pipeline's tracker, with its per-frame ids and
// the identity switches it counted.
//   scene-track --faces N --frames M [--seed S] [--jitter J] [--miss P] [--cross] [--occlusion K]
//               [--clutter P] [--speed V] [--size W] [--quiet]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pyro_cli.h"
#include "quorvex.h"
#include "scenetrack/scene.h"

namespace {

const char kUsage[] =
    "usage: scene-track --faces N --frames M [--seed S] [--jitter J] [--miss P] [--cross] [--occlusion K]\n"
    "                   [--clutter P] [--speed V] [--size W] [--quiet]\n"
    "Runs a synthetic scene of moving faces through the pipeline's tracker and prints each frame's ids and\n"
    "the identity switches it counted.\n";

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

// True only if the whole text is a number: "12x" stops at the x and "" moves nowhere, so both
// fail. "nan" passes, but then fails every range comparison in main.
bool number(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  scenetrack::SceneOptions o;
  bool quiet = false;
  if (pyro_cli_answer(argc, argv, "scene-track", kUsage)) return 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The two options without a value come first and skip the rest, since everything below
    // consumes the next argument as a number.
    if (a == "--cross") {
      o.cross = true;
      continue;
    }
    if (a == "--quiet") {
      quiet = true;
      continue;
    }
    double v = 0.0;
    if (i + 1 >= argc || !number(argv[i + 1], &v)) return usage();
    ++i;
    // Name and range form one condition, so a value out of range falls through to the usage text
    // just like an unknown option. The ranges also keep the casts defined: 4294967295 is the
    // largest uint32_t. Fractions are cut off, so --faces 4.7 gives 4.
    if (a == "--faces" && v >= 0 && v <= 1000) o.faces = static_cast<int>(v);
    else if (a == "--frames" && v >= 0 && v <= 1e7) o.frames = static_cast<int>(v);
    else if (a == "--seed" && v >= 0 && v <= 4294967295.0) o.seed = static_cast<uint32_t>(v);
    else if (a == "--jitter" && v >= 0 && v <= 1) o.jitter = v;
    else if (a == "--miss" && v >= 0 && v <= 1) o.miss = v;
    else if (a == "--occlusion" && v >= 0 && v <= 1e6) o.occlusion = static_cast<int>(v);
    else if (a == "--clutter" && v >= 0 && v <= 1) o.clutter = v;
    else if (a == "--speed" && v >= 0 && v <= 100) o.speed = v;
    else if (a == "--size" && v >= 4 && v <= 400) o.size = static_cast<int>(v);
    else return usage();
  }
  // Comes after the options, so a wrong command line never starts the framework, and before
  // run_scene, which needs it initialised.
  if (quorvex_init("scene-track") != 0) {
    fprintf(stderr, "scene-track: the framework did not start\n");
    return 1;
  }
  quorvex_log_set_level(4);
  const auto frames = scenetrack::make_scene(o);
  // Called for each frame's result during the run; with --quiet only the summary below is printed.
  const scenetrack::SceneReport r = scenetrack::run_scene(frames, scenetrack::scene_config(), [&](const scenetrack::FrameResult& f) {
    if (quiet) return;
    printf("frame %d:", f.frame);
    for (size_t i = 0; i < f.face_ids.size(); ++i) {
      // The index is the face number: ids {7, -1} print as " 0:7 1:-".
      if (f.face_ids[i] < 0)
        printf(" %zu:-", i);
      else
        printf(" %zu:%lld", i, static_cast<long long>(f.face_ids[i]));
    }
    if (!f.ended.empty()) {
      printf("  ended");
      for (uint32_t id : f.ended) printf(" %u", id);
    }
    if (f.status != 0) printf("  status %d", f.status);
    printf("\n");
  });
  printf("frames %d, detections %d, tracked %d\n", r.frames, r.detections, r.outputs);
  printf("identity switches: %d\n", r.id_switches);
  // Identity switches stay out of this line, as they are printed in every run.
  if (r.duplicate_ids || r.ended_twice || r.ended_while_output || r.box_mismatches || r.unknown_outputs)
    printf("faults: duplicate ids %d, ended twice %d, ended while output %d, box mismatches %d, unknown %d\n",
           r.duplicate_ids, r.ended_twice, r.ended_while_output, r.box_mismatches, r.unknown_outputs);
  quorvex_deinit();
  // The exit status follows the step status alone; the counters above do not change it.
  return r.status == 0 ? 0 : 1;
}
