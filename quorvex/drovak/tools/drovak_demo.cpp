// drovak-demo --model <container> --frame <pgm>  (--help explains the arguments)
// Runs the detector plug-in on one 8-bit grey PGM frame (P5, maxval 255) and prints the boxes it answers,
// one line each: "box <id> label <label> confidence <c> at <left>,<top> size <width>x<height>".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "quorvex_annotator.h"
#include "quorvex_frame.h"
#include "quorvex_init.h"
#include "quorvex_log.h"
#include "pyro_cli.h"
#include "qvon.h"

namespace {

// Turns one image file into one detection request and prints the answer as text. main checks the
// arguments, starts the SDK, loads the frame, opens the detector with a small JSON configuration,
// sends a request with a single target and walks the returned list. What was created is then
// released, with the SDK shut down last. The exit status is 0 when an answer was printed, even one
// without boxes, 1 when a step failed and 2 for wrong arguments.
const char kHelp[] =
    "drovak-demo - runs the detector plug-in on one frame and prints the boxes it answers\n"
    "\n"
    "Usage: drovak-demo --model <container> --frame <pgm>\n"
    "\n"
    "  --model C   the model container: the path of a ZIP or TAR file, or a folder named with the folder://\n"
    "              prefix (folder:///path/to/model; a bare folder path is not a container)\n"
    "  --frame F   an 8-bit grey binary PGM file (P5, maxval 255)\n"
    "  --help      this text\n"
    "\n"
    "Prints one line per box, \"box <id> label <label> confidence <c> at <left>,<top> size <width>x<height>\",\n"
    "then \"<n> boxes\". The plug-ins drovak.qvp and quorvex_nxr.qvp are looked for beside this program first,\n"
    "then on the library path (LD_LIBRARY_PATH, the run path of the SDK's core library, which is the folder the\n"
    "SDK is installed in, and the system's library folders); not in the working folder unless the library path\n"
    "names it.\n";

// Returns the exit status, so main can end with it directly; 2 tells a wrong call from a failed
// run, which gives 1.
int usage() {
  std::fprintf(stderr, "usage: drovak-demo --model <container> --frame <pgm> (see --help)\n");
  return 2;
}

// JSON text of a string value (quotes, backslashes and control characters escaped).
std::string json_string(const std::string& text) {
  // A path such as C:\m becomes "C:\\m", quotes included, so the caller adds none of its own.
  std::string out = "\"";
  // Unsigned, because bytes of 0x80 and up would be negative in a signed char and be escaped as
  // control characters; this way UTF-8 text passes unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Reads the next word of the header, skipping white space and # comments before it. It also
// consumes the one character that ends the word, so after maxval the stream stands on the first
// pixel byte. Gives false when the input ends before a word starts.
bool read_token(std::istream& in, std::string* token) {
  token->clear();
  // An int, so that EOF stays distinct from a byte of 0xFF.
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
    } else if (!std::isspace(c)) {
      break;
    }
  }
  while (c != EOF && !std::isspace(c)) {
    *token += static_cast<char>(c);
    c = in.get();
  }
  return !token->empty();
}

// An 8-bit P5 file as a GREY frame, or null with the reason on stderr.
quorvex_frame_t* read_pgm(const std::string& path) {
  // Binary mode keeps pixel bytes that look like line ends from being translated.
  std::ifstream in(path, std::ios::binary);
  std::string magic, w, h, maxval;
  if (!in || !read_token(in, &magic) || magic != "P5" || !read_token(in, &w) || !read_token(in, &h) ||
      !read_token(in, &maxval)) {
    std::fprintf(stderr, "drovak-demo: %s is not a binary PGM file\n", path.c_str());
    return nullptr;
  }
  int width = 0, height = 0;
  // stoi throws on text that is no number or does not fit an int. The size then stays 0 and is
  // refused by the range check below.
  try {
    width = std::stoi(w);
    height = std::stoi(h);
  } catch (...) {
  }
  // maxval is compared as text. The size limit caps the pixel data at 16384 * 16384 = 268435456
  // bytes.
  if (maxval != "255" || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    std::fprintf(stderr, "drovak-demo: %s must be an 8-bit PGM of at most 16384 x 16384 pixels\n", path.c_str());
    return nullptr;
  }
  std::vector<char> pixels(static_cast<size_t>(width) * height);
  // Too few bytes fail here; bytes after the last pixel are ignored.
  if (!in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()))) {
    std::fprintf(stderr, "drovak-demo: %s is shorter than its %dx%d pixels\n", path.c_str(), width, height);
    return nullptr;
  }
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, width, height, nullptr, 0);
  if (!frame) {
    std::fprintf(stderr, "drovak-demo: no memory for a %dx%d frame\n", width, height);
    return nullptr;
  }
  // Copied row by row, because the frame's stride can be larger than the width while the file's
  // rows follow each other without gaps.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->planes[0] + static_cast<size_t>(y) * frame->strides[0], pixels.data() + static_cast<size_t>(y) * width,
                static_cast<size_t>(width));
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (pyro_cli_answer(argc, argv, "drovak-demo", kHelp)) return 0;
  std::string model, frame_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option in last place has no value and ends in the usage message. When an option is
    // repeated, the last value counts.
    if (arg == "--model" && i + 1 < argc) model = argv[++i];
    else if (arg == "--frame" && i + 1 < argc) frame_path = argv[++i];
    else return usage();
  }
  if (model.empty() || frame_path.empty()) return usage();
  quorvex_log_set_level(QUORVEX_LOG_WARN);  // the boxes, not the SDK's start-up lines
  if (quorvex_init("drovak-demo") != 0) {
    std::fprintf(stderr, "drovak-demo: the SDK did not start\n");
    return 1;
  }
  quorvex_frame_t* frame = read_pgm(frame_path);
  if (!frame) {
    quorvex_deinit();
    return 1;
  }
  // Stays 1 until an answer has been printed, so the failure branches need not set it.
  int status = 1;
  quorvex_annotator_t* detector =
      quorvex_annotator_open("drovak", ("{\"model\": " + json_string(model) + ", \"max_batch_size\": 1}").c_str());
  if (!detector) {
    std::fprintf(stderr, "drovak-demo: the detector could not open %s\n", model.c_str());
  } else {
    qvon_t* request = qvon_create_object();
    qvon_add_item_to_object(request, "id", qvon_create_int(1));
    qvon_t* targets = qvon_create_array();
    qvon_t* target = qvon_create_object();
    // The frame is still released separately at the end, after the request that refers to it and
    // the detector are gone.
    qvon_add_item_to_object(target, "image", qvon_create_ext_object(4, frame));
    qvon_add_item_to_object(target, "image_id", qvon_create_int(0));
    qvon_add_item_to_array(targets, target);
    qvon_add_item_to_object(request, "targets", targets);
    qvon_t* response = nullptr;
    if (quorvex_annotator_process(detector, request, &response) != 0 || !response) {
      std::fprintf(stderr, "drovak-demo: the request failed\n");
    } else {
      int count = 0;
      for (const qvon_t* t = qvon_child(qvon_get_object_item(response, "targets")); t; t = qvon_next(t)) {
        int32_t roi[4] = {};
        void* roi_data = roi;
        qvon_get_ext_data(qvon_get_object_item(t, "roi"), &roi_data);
        std::printf("box %lld label %lld confidence %.3f at %d,%d size %dx%d\n",
                    static_cast<long long>(qvon_get_int(qvon_get_object_item(t, "id"))),
                    static_cast<long long>(qvon_get_int(qvon_get_object_item(t, "label"))),
                    qvon_get_double(qvon_get_object_item(t, "confidence")), roi[0], roi[1], roi[2], roi[3]);
        ++count;
      }
      std::printf("%d boxes\n", count);
      status = 0;
    }
    qvon_deep_delete(&response);
    qvon_deep_delete(&request);
    quorvex_annotator_close(&detector);
  }
  quorvex_frame_free(&frame);
  quorvex_deinit();
  return status;
}
