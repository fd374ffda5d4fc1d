/*
 * Simulates moving face boxes and scores a tracker against them. make_scene turns options and a
 * seed into per-frame detections, each tagged with its face number or -1 for clutter, and
 * run_scene plays them through the tracking API. The detections reach the tracker through a memory
 * annotator that reads a shared pointer to the current frame, so that pointer is set before each
 * tracking call. Tracks that come out are matched back to the fed boxes to count id switches,
 * duplicates and ids used after their end.
 */
#include "scenetrack/scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "api/devod_api_c.h"
#include "quorvex.h"

namespace scenetrack {

namespace {

struct Mover {
  double x, y, vx, vy;  // centre and velocity
  double x0, y0, x1, y1;  // the centre's bounds
  // Hidden frames run from hide_from up to, not including, hide_until; with both at -1 the range
  // is empty.
  int hide_from = -1;
  int hide_until = -1;
};

// Nearest even number, at least 2, so that half a box is a whole number of pixels: 41.0 gives 42,
// 0.6 gives 2.
int even(double v) { return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2); }

// A step past a bound is cut back to the bound and that velocity component flips, so the next step
// leads inward. When both bounds are equal the centre stays put.
void advance(Mover& m) {
  m.x += m.vx;
  m.y += m.vy;
  if (m.x < m.x0 || m.x > m.x1) {
    m.vx = -m.vx;
    m.x = std::min(std::max(m.x, m.x0), m.x1);
  }
  if (m.y < m.y0 || m.y > m.y1) {
    m.vy = -m.vy;
    m.y = std::min(std::max(m.y, m.y0), m.y1);
  }
}

}  // namespace

std::vector<SceneFrame> make_scene(const SceneOptions& o) {
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto noise = [&](double amplitude) { return amplitude * (2.0 * unit(rng) - 1.0); };
  const int faces = std::max(0, o.faces);
  // A near-square grid with one cell per face: 5 faces give 3 columns and 2 rows. The floors of 1
  // keep the cell divisions valid for zero faces.
  const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(faces)))));
  const int rows = std::max(1, (faces + cols - 1) / cols);
  const double cell_w = static_cast<double>(o.width) / cols, cell_h = static_cast<double>(o.height) / rows;
  const double w = o.size, h = o.size * 1.2;

  std::vector<Mover> movers;
  for (int i = 0; i < faces; ++i) {
    Mover m{};
    const double angle = unit(rng) * 2.0 * M_PI;
    m.vx = o.speed * std::cos(angle);
    m.vy = o.speed * std::sin(angle);
    // With cross set, odd faces roam almost the whole picture and can meet others; the rest keep
    // 0.75 of a box between their centre and the cell edge.
    if (o.cross && i % 2 == 1) {
      m.x0 = w;
      m.y0 = h;
      m.x1 = o.width - w;
      m.y1 = o.height - h;
    } else {
      const int c = i % cols, r = i / cols;
      m.x0 = c * cell_w + w * 0.75;
      m.x1 = (c + 1) * cell_w - w * 0.75;
      m.y0 = r * cell_h + h * 0.75;
      m.y1 = (r + 1) * cell_h - h * 0.75;
    }
    // Crossed bounds collapse to their midpoint: a cell from 0 to 100 with w = 80 gives 60 and 40,
    // so both become 50.
    if (m.x1 < m.x0) m.x0 = m.x1 = (m.x0 + m.x1) / 2;
    if (m.y1 < m.y0) m.y0 = m.y1 = (m.y0 + m.y1) / 2;
    m.x = m.x0 + unit(rng) * (m.x1 - m.x0);
    m.y = m.y0 + unit(rng) * (m.y1 - m.y0);
    if (o.occlusion > 0 && o.frames > o.occlusion) {
      // The gap ends before the last frame: 100 frames with an occlusion of 10 start it at 0 to
      // 89, so hide_until is at most 99 and frame 99 is outside it.
      m.hide_from = static_cast<int>(unit(rng) * (o.frames - o.occlusion));
      m.hide_until = m.hide_from + o.occlusion;
    }
    movers.push_back(m);
  }

  std::vector<SceneFrame> frames(static_cast<size_t>(std::max(0, o.frames)));
  for (int f = 0; f < o.frames; ++f) {
    SceneFrame& frame = frames[static_cast<size_t>(f)];
    for (int i = 0; i < faces; ++i) {
      Mover& m = movers[static_cast<size_t>(i)];
      const bool hidden = f >= m.hide_from && f < m.hide_until;
      const bool missed = o.miss > 0.0 && unit(rng) < o.miss;
      // Jitter changes only the reported box; the mover keeps its smooth path.
      const double cx = m.x + noise(o.jitter * w), cy = m.y + noise(o.jitter * h);
      const int bw = even(w + noise(o.jitter * w)), bh = even(h + noise(o.jitter * h));
      if (!hidden && !missed) {
        const Box box{static_cast<int32_t>(std::lround(cx)) - bw / 2, static_cast<int32_t>(std::lround(cy)) - bh / 2, bw,
                      bh};
        frame.detections.push_back({i, box, 0.8 + 0.2 * unit(rng)});
      }
      // Runs for hidden and missed faces too, so they reappear further along their path.
      advance(m);
    }
    // At most one false box per frame, with confidence 0.5 to 0.8 where faces get 0.8 to 1.0.
    if (o.clutter > 0.0 && unit(rng) < o.clutter) {
      const int bw = even(w * (0.5 + unit(rng))), bh = even(h * (0.5 + unit(rng)));
      const Box box{static_cast<int32_t>(unit(rng) * (o.width - bw)), static_cast<int32_t>(unit(rng) * (o.height - bh)),
                    bw, bh};
      frame.detections.push_back({-1, box, 0.5 + 0.3 * unit(rng)});
    }
  }
  return frames;
}

// mot_tracker is pasted in unquoted, so it must itself be a valid JSON value. The plugin name has
// to match the one run_scene installs.
std::string scene_config(const std::string& mot_tracker) {
  std::string section = "{\"detect\": [\"scene\"]";
  if (!mot_tracker.empty()) section += ", \"mot_tracker\": " + mot_tracker;
  section += "}";
  return "{\"modules\": {\"detect_track\": " + section +
         "}, \"models\": {\"scene\": {\"plugin\": \"scene_detector\", \"plugin_lib\": \"memory\", \"model\": "
         "\"memory\"}}}";
}

namespace {

bool same(const Box& a, const Quorvex::Diviz::detect_result_t& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Intersection over union, in double so large int32 edges cannot overflow. Two 10 x 10 boxes
// shifted by 5 give 50 / 150; boxes that only touch give 0.
double overlap(const Box& a, const Quorvex::Diviz::detect_result_t& b) {
  const double x1 = std::max<double>(a.left, b.left), y1 = std::max<double>(a.top, b.top);
  const double x2 = std::min<double>(double(a.left) + a.width, double(b.left) + b.width);
  const double y2 = std::min<double>(double(a.top) + a.height, double(b.top) + b.height);
  if (x2 <= x1 || y2 <= y1) return 0.0;
  const double inter = (x2 - x1) * (y2 - y1);
  return inter / (double(a.width) * a.height + double(b.width) * b.height - inter);
}

}  // namespace

SceneReport run_scene(const std::vector<SceneFrame>& frames, const std::string& config,
                      const std::function<void(const FrameResult&)>& on_frame) {
  SceneReport report;
  // The annotator's lambda shares ownership of this cell, so it stays valid if the lambda outlives
  // this call; it is null again at the end, which then yields no targets.
  auto current = std::make_shared<const SceneFrame*>(nullptr);
  MemoryAnnotator detector;
  detector.process = [current](const qvon_t* request, qvon_t** response) {
    std::vector<Target> targets;
    int64_t k = 0;
    if (*current)
      for (const SceneDetection& d : (*current)->detections) targets.push_back({k++, kFaceLabel, d.box, d.confidence});
    *response = targets_response(request, targets);
    return 0;
  };
  if (!install_memory_annotator("scene_detector", detector)) {
    report.status = -1;
    return report;
  }
  devod_handle_t handle = nullptr;
  report.status = devod_handle_create(config.c_str(), 0, nullptr, &handle);
  if (report.status != 0) return report;
  const int32_t strides[4] = {0, 0, 0, 0};
  // The annotator takes its boxes from the current frame, not from these pixels, so one small
  // picture serves every call.
  quorvex_frame_t* picture = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 64, 64, strides, 0);

  int faces = 0;
  for (const SceneFrame& f : frames)
    for (const SceneDetection& d : f.detections) faces = std::max(faces, d.face + 1);
  // Last id seen per face, -1 before the first. It survives gaps, so a face that leaves as id 5
  // and returns as id 7 counts as one switch.
  std::vector<int64_t> last(static_cast<size_t>(faces), -1);
  std::set<uint32_t> ended_ids;

  for (size_t n = 0; n < frames.size(); ++n) {
    const SceneFrame& frame = frames[n];
    *current = &frame;
    devod_track_result_list_t* list = nullptr;
    FrameResult result;
    result.frame = static_cast<int>(n);
    result.face_ids.assign(static_cast<size_t>(faces), -1);
    result.status = devod_tracker_track(handle, picture, &list);
    ++report.frames;
    report.detections += static_cast<int>(frame.detections.size());
    if (result.status != 0 && report.status == 0) report.status = result.status;
    if (list) {
      std::set<uint32_t> seen;
      for (const auto& out : list->detect_result) {
        ++report.outputs;
        if (!seen.insert(out.id).second) ++report.duplicate_ids;
        // ended_ids holds only ends from earlier frames here; ends reported in this same frame are
        // checked against seen further down.
        if (ended_ids.count(out.id)) ++report.ended_while_output;
        const SceneDetection* match = nullptr;
        double best = 0.0;
        for (const SceneDetection& d : frame.detections) {
          if (same(d.box, out)) {
            match = &d;
            // Above any possible overlap, which is at most 1, so best < 2.0 later means the box
            // was not returned exactly.
            best = 2.0;
            break;
          }
          const double o = overlap(d.box, out);
          if (o > best) {
            best = o;
            match = &d;
          }
        }
        if (!match) {
          ++report.unknown_outputs;
          continue;
        }
        if (best < 2.0) ++report.box_mismatches;
        // Clutter has no identity to follow, but its box mismatch has already been counted.
        if (match->face < 0) continue;
        const size_t face = static_cast<size_t>(match->face);
        result.face_ids[face] = out.id;
        if (last[face] != -1 && last[face] != static_cast<int64_t>(out.id)) ++report.id_switches;
        last[face] = out.id;
      }
      for (const auto& e : list->ended) {
        result.ended.push_back(e.id);
        if (!ended_ids.insert(e.id).second) ++report.ended_twice;
        if (seen.count(e.id)) ++report.ended_while_output;
      }
      devod_release_track_result_list(list);
    }
    // Called for failed frames as well; faces without an output keep -1.
    if (on_frame) on_frame(result);
  }
  *current = nullptr;
  quorvex_frame_free(&picture);
  devod_handle_release(handle);
  return report;
}

}  // namespace scenetrack
