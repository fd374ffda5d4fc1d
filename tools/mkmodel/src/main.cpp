// mkmodel --variant <name> --format folder|zip|tar --out <path>   writes one synthetic model container
// mkmodel --all <folder>                                            writes every variant in every format
// mkmodel --list                                                    names the variants
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mkmodel.h"
#include "pyro_cli.h"

namespace {

const char kUsage[] =
    "usage: mkmodel --variant <name> --format folder|zip|tar --out <path>\n"
    "       mkmodel --all <folder>\n"
    "       mkmodel --list\n"
    "Writes synthetic detector model containers (hand-set weights, not a trained model).\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Without --format a single container is written as ZIP; an empty `out` or `all` means the
  // option was not given.
  std::string variant_name, format_name = "zip", out, all;
  bool list = false;
  if (pyro_cli_answer(argc, argv, "mkmodel", kUsage)) return 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text.
    const bool has_value = i + 1 < argc;
    if (arg == "--list") list = true;
    else if (arg == "--variant" && has_value) variant_name = argv[++i];
    else if (arg == "--format" && has_value) format_name = argv[++i];
    else if (arg == "--out" && has_value) out = argv[++i];
    else if (arg == "--all" && has_value) all = argv[++i];
    else return usage();
  }
  // --list comes before --all, and --all before a single variant, when several are given.
  if (list) {
    for (const auto& v : mkmodel::variants()) std::printf("%s%s\n", v.name, v.negative ? " (negative)" : "");
    return 0;
  }
  std::string error;
  if (!all.empty()) {
    std::error_code ec;
    // The error code only keeps this call from throwing; a folder that could not be made shows up
    // as a failed write below.
    std::filesystem::create_directories(all, ec);
    const struct {
      mkmodel::Format format;
      const char* suffix;
    } formats[] = {{mkmodel::Format::Folder, ""}, {mkmodel::Format::Zip, ".zip"}, {mkmodel::Format::Tar, ".tar"}};
    // The suffix keeps the three forms of a variant apart: "single", "single.zip" and
    // "single.tar". The first failure ends the run with 1 and leaves the containers already
    // written.
    for (const auto& v : mkmodel::variants()) {
      for (const auto& f : formats) {
        const std::string path = all + "/" + v.name + f.suffix;
        if (!mkmodel::write_container(mkmodel::build(v.variant), f.format, path, &error)) {
          std::fprintf(stderr, "mkmodel: %s\n", error.c_str());
          return 1;
        }
        std::printf("%s\n", path.c_str());
      }
    }
    return 0;
  }
  mkmodel::Variant variant;
  mkmodel::Format format;
  // `variant` and `format` have no value until their lookups succeed, so both checks must come
  // before build. A missing --variant leaves an empty name, which is not in the table. Bad
  // arguments return 2, a failed write 1.
  if (out.empty() || !mkmodel::variant_by_name(variant_name, &variant)) return usage();
  if (!mkmodel::format_by_name(format_name, &format)) return usage();
  if (!mkmodel::write_container(mkmodel::build(variant), format, out, &error)) {
    std::fprintf(stderr, "mkmodel: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}
