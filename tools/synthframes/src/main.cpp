// synthframes --out <pgm> [--seed <n>] [--faces <n>] [--width <w>] [--height <h>] [--distractors] [--raw16]
// Writes one synthetic thermal scene as a binary PGM (8-bit grey, or the 16-bit raw values with --raw16) and
// prints its face boxes, the ground truth: "face <x>,<y> size <width>x<height>".
#include <cstdio>
#include <exception>
#include <string>

#include "pyro_cli.h"
#include "synthframes.h"

namespace {

const char kUsage[] =
    "usage: synthframes --out <pgm> [--seed <n>] [--faces <n>] [--width <w>] [--height <h>] [--distractors] "
    "[--raw16]\n"
    "Writes one synthetic thermal scene as a binary PGM (8-bit grey, or the 16-bit raw values with --raw16)\n"
    "and prints its face boxes: \"face <x>,<y> size <width>x<height>\".\n";

// Exit code 2 marks a bad command line; failures while generating or writing return 1.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  synthframes::SceneSpec spec;
  std::string out;
  bool raw16 = false;
  if (pyro_cli_answer(argc, argv, "synthframes", kUsage)) return 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // An option that needs a value but comes last fails its test and falls through to usage().
      const bool has_value = i + 1 < argc;
      if (arg == "--out" && has_value) out = argv[++i];
      else if (arg == "--seed" && has_value) spec.seed = static_cast<uint32_t>(std::stoul(argv[++i]));
      else if (arg == "--faces" && has_value) spec.faces = std::stoi(argv[++i]);
      else if (arg == "--width" && has_value) spec.width = std::stoi(argv[++i]);
      else if (arg == "--height" && has_value) spec.height = std::stoi(argv[++i]);
      else if (arg == "--distractors") spec.body = spec.cup = spec.bar = true;
      else if (arg == "--raw16") raw16 = true;
      else return usage();
    }
  } catch (const std::exception&) {
    // std::stoi and std::stoul throw on text that is not a number or is out of range, which ends
    // here.
    return usage();
  }
  // The size cap limits a frame to 16384 x 16384, or 268,435,456 samples. Tighter rules are left
  // to random_scene: a width of 7 passes here but is refused there.
  if (out.empty() || spec.faces < 0 || spec.width <= 0 || spec.height <= 0 || spec.width > 16384 ||
      spec.height > 16384)
    return usage();
  synthframes::Frame16 frame;
  try {
    frame = synthframes::generate(spec);
  } catch (const std::exception& e) {
    // Reached, for example, when the requested faces cannot be placed without overlap; no output
    // file has been opened yet.
    std::fprintf(stderr, "synthframes: %s\n", e.what());
    return 1;
  }
  const bool written = raw16 ? synthframes::write_pgm16(out, frame)
                             : synthframes::write_pgm(out, frame.width, frame.height, synthframes::to_grey8(frame));
  if (!written) {
    std::fprintf(stderr, "synthframes: cannot write %s\n", out.c_str());
    return 1;
  }
  // Printed only after the file was written, so a listed ground truth has its picture.
  for (const auto& f : frame.faces()) std::printf("face %d,%d size %dx%d\n", f.x, f.y, f.width, f.height);
  return 0;
}
