// vistra-demo-scene: the moving-face scenes of the track demo and the check of what the demo printed.
//   vistra-demo-scene write <folder> [--frames N] [--faces K] [--seed S] [--width W] [--height H]
//     writes frame_NNN.pgm (16-bit, centi-kelvin) and truth.txt ("frame <n> face <k> <x> <y> <w> <h> <milli>")
//   vistra-demo-scene check <folder> <demo output>
//     passes when every frame shows every face under one id of its own, the ids never change, and each estimate
//     lies within 0.3 °C of the body temperature the face's temperature maps to.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pyro_cli.h"
#include "synthframes.h"

namespace {

const char kUsage[] =
    "usage: vistra-demo-scene write <folder> [--frames N] [--faces K] [--seed S] [--width W] [--height H]\n"
    "       vistra-demo-scene check <folder> <demo output>\n"
    "Writes the moving-face scene of the track demo, or checks what the demo printed for one.\n";

// Status 2 marks a wrong call, apart from the 1 that a failed write or check returns.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The position is kept as a fraction and cut to whole pixels only for drawing, so speeds below one
// pixel per frame still add up.
struct Mover {
  double x, y, vx, vy;
  int size;
  int32_t milli;
  int cell_x, cell_y, cell_w, cell_h;
};

int write(const std::string& folder, int frames, int faces, uint32_t seed, int width, int height) {
  // Each face moves back and forth inside its own cell of a grid, at its own temperature (34.2 °C upward).
  const int columns = static_cast<int>(std::ceil(std::sqrt(faces)));
  // Rounds up so that a partly filled last row gets its cells: 5 faces give 3 columns and (5 + 2)
  // / 3 = 2 rows, with one cell left empty.
  const int rows = (faces + columns - 1) / columns;
  std::vector<Mover> movers;
  for (int k = 0; k < faces; ++k) {
    Mover m;
    m.cell_w = width / columns;
    m.cell_h = height / rows;
    m.cell_x = (k % columns) * m.cell_w;
    m.cell_y = (k / columns) * m.cell_h;
    // Sizes run from 30 to 38 pixels; with seed 7, face 0 gets 30 + 7 = 37 and face 1 gets 30 + 14
    // % 9 = 35.
    m.size = 30 + static_cast<int>((seed + 7u * k) % 9);
    m.x = m.cell_x + (m.cell_w - m.size) / 2.0;
    m.y = m.cell_y + (m.cell_h - m.size) / 2.0;
    // Odd faces start to the right and even ones to the left, at 0.8 to 1.2 pixels per frame.
    m.vx = (k % 2 ? 1.0 : -1.0) * (0.8 + 0.1 * ((seed + k) % 5));
    m.vy = (k % 3 ? 0.6 : -0.6);
    m.milli = 34200 + 600 * k;
    movers.push_back(m);
  }
  std::ofstream truth(folder + "/truth.txt");
  for (int f = 0; f < frames; ++f) {
    synthframes::Scene scene;
    scene.width = width;
    scene.height = height;
    // Gives each frame of a run its own seed while a repeated run gets the same ones: seed 7,
    // frame 3 is 7003.
    scene.seed = seed * 1000u + static_cast<uint32_t>(f);
    for (int k = 0; k < faces; ++k) {
      Mover& m = movers[k];
      // The height is a whole-number 6/5 of the size, so 37 gives 44. The same cut box goes to the
      // scene and to truth.txt, which keeps the two in agreement.
      const synthframes::Box box{static_cast<int>(m.x), static_cast<int>(m.y), m.size, m.size * 6 / 5};
      scene.objects.push_back({synthframes::ObjectKind::Face, box, m.milli});
      truth << "frame " << f << " face " << k << ' ' << box.x << ' ' << box.y << ' ' << box.width << ' ' << box.height
            << ' ' << m.milli << '\n';
      // Bounce inside the cell, keeping a margin.
      m.x += m.vx;
      m.y += m.vy;
      // The test follows the step, so a face may pass the 4-pixel margin by less than one step
      // before the reversed speed brings it back.
      if (m.x < m.cell_x + 4 || m.x + m.size > m.cell_x + m.cell_w - 4) m.vx = -m.vx;
      if (m.y < m.cell_y + 4 || m.y + m.size * 6 / 5 > m.cell_y + m.cell_h - 4) m.vy = -m.vy;
    }
    char name[64];
    // The padding makes name order equal frame order for up to 1000 frames; the demo numbers
    // frames by their place in name order.
    std::snprintf(name, sizeof name, "/frame_%03d.pgm", f);
    if (!synthframes::write_pgm16(folder + name, synthframes::render(scene))) {
      std::fprintf(stderr, "vistra-demo-scene: cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  // The stream keeps its failed state, so this also reports a truth.txt that could not be opened
  // at the start.
  return truth ? 0 : 1;
}

// The body temperature a measured temperature maps to.
double body_temperature(double t) { return t < 35.0 ? 0.343 * t + 24.95 : 0.983 * t + 2.56; }

// The place of an entry in its frame's vector serves as the face number, which relies on write
// listing the faces from 0 upward.
struct Truth {
  synthframes::Box box;
  int32_t milli;
};

int check(const std::string& folder, const std::string& output) {
  std::map<int, std::vector<Truth>> truth;
  std::ifstream t(folder + "/truth.txt");
  std::string word;
  int frame = 0, face = 0;
  Truth entry;
  // The words "frame" and "face" are read and dropped; the loop ends at the first incomplete
  // record.
  while (t >> word >> frame >> word >> face >> entry.box.x >> entry.box.y >> entry.box.width >> entry.box.height >>
         entry.milli)
    truth[frame].push_back(entry);
  std::ifstream in(output);
  std::string line;
  std::map<int, int> face_of_id;  // track id -> face
  std::map<int, int> seen;        // frame -> tracks printed
  int failures = 0, current = -1;
  double worst = 0;
  // Every failure counts towards the exit status, but only the first 20 are printed. The message
  // takes its frame number from current, so that must be set before the call.
  auto fail = [&](const std::string& why) {
    if (++failures <= 20) std::fprintf(stderr, "check: frame %d: %s\n", current, why.c_str());
  };
  while (std::getline(in, line)) {
    int id, l, tp, r, b, count;
    double temperature;
    // A track line fails here at its first character and leaves current on the frame it belongs
    // to. Lines that fit neither pattern, such as "ended", are passed over.
    if (std::sscanf(line.c_str(), "frame %d tracks %d", &current, &count) == 2) {
      seen[current] = count;
    } else if (std::sscanf(line.c_str(), "  track %d box %d,%d,%d,%d temperature %lf", &id, &l, &tp, &r, &b,
                           &temperature) == 6) {
      const synthframes::Box box{l, tp, r - l, b - tp};
      int best = -1;
      // An overlap must exceed 0.3 to count as a match; on a tie the lower face number stays.
      double best_iou = 0.3;
      for (size_t k = 0; k < truth[current].size(); ++k) {
        const double o = synthframes::iou(box, truth[current][k].box);
        if (o > best_iou) best_iou = o, best = static_cast<int>(k);
      }
      if (best < 0) {
        fail("track " + std::to_string(id) + " matches no face");
        continue;
      }
      // emplace leaves an existing entry alone, so the first match ties the id to a face and later
      // frames are compared with that.
      auto known = face_of_id.emplace(id, best);
      if (known.first->second != best) fail("track " + std::to_string(id) + " moved to another face");
      // For example, 34200 maps to 0.343 * 34.2 + 24.95 = 36.68, and 35400 to 0.983 * 35.4 + 2.56
      // = 37.36.
      const double expected = body_temperature(truth[current][best].milli / 1000.0);
      worst = std::max(worst, std::fabs(temperature - expected));
      if (std::fabs(temperature - expected) > 0.3)
        fail("track " + std::to_string(id) + " estimate " + std::to_string(temperature) + " expected " +
             std::to_string(expected));
    }
  }
  if (seen.size() != truth.size()) fail(std::to_string(seen.size()) + " frames shown of " + std::to_string(truth.size()));
  for (const auto& s : seen)
    if (s.second != static_cast<int>(truth[s.first].size())) {
      // Makes the message name this frame instead of the last one read.
      current = s.first;
      fail(std::to_string(s.second) + " tracks");
    }
  const size_t faces = truth.empty() ? 0 : truth.begin()->second.size();
  // Catches a face that was lost and came back under a new id: 4 faces would then show 5 ids,
  // though each id stayed on one face.
  if (face_of_id.size() != faces) fail(std::to_string(face_of_id.size()) + " ids for " + std::to_string(faces) + " faces");
  std::printf("%zu frames, %zu ids for %zu faces, largest estimate error %.3f C, %d failures\n", seen.size(),
              face_of_id.size(), faces, worst, failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (pyro_cli_answer(argc, argv, "vistra-demo-scene", kUsage)) return 0;
  if (argc < 3) return usage();
  const std::string mode = argv[1], folder = argv[2];
  if (mode == "check") return argc == 4 ? check(folder, argv[3]) : usage();
  if (mode != "write") return usage();
  int frames = 100, faces = 4, width = 384, height = 288;
  uint32_t seed = 7;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (key == "--frames") frames = value;
    else if (key == "--faces") faces = value;
    else if (key == "--seed") seed = static_cast<uint32_t>(value);
    else if (key == "--width") width = value;
    else if (key == "--height") height = value;
    else return usage();
  }
  // atoi turns text that is no number into 0, which these limits reject for all but the seed. At
  // least one face is also needed because write divides by the column count.
  if (frames < 1 || faces < 1 || faces > 16 || width < 64 || height < 64 || width > 4096 || height > 4096) return usage();
  return write(folder, frames, faces, seed, width, height);
}
