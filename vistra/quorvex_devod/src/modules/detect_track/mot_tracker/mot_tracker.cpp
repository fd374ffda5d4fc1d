/*
 * Keeps the tracks of one label and ties each frame's detections to them. step runs four stages in
 * a fixed order: associate pairs tracks with detections through the similarity weights and the
 * assignment solver, update rescores, retires and filters the tracks, create_tracks opens one for
 * each usable detection left over, and output lists the tracks that hold a detection. The stages
 * communicate through det_index, match_frame and unmatched_, so they cannot be reordered freely.
 */
#include "modules/detect_track/mot_tracker/mot_tracker.h"

#include <algorithm>
#include <cmath>

namespace Quorvex {
namespace Diviz {

namespace {
// Ids run from 0 to 2147483646 and then start over, so they fit the int32_t used in renew_ids.
constexpr uint32_t kIdWrap = 2147483647u;
}  // namespace

// Stores the decay per frame as the root of the configured factor: 0.85 with a span of 1 stays
// 0.85, with a span of 5 it becomes about 0.968. The span divides, so it must not be 0.
MotTracker::MotTracker(uint32_t drop_len, uint32_t decay_span, float conf_decay)
    : drop_len_(drop_len), decay_(std::pow(conf_decay, 1.0f / static_cast<float>(decay_span))),
      decay_span_(decay_span) {}

bool MotTracker::usable(const MotDetection& d) {
  return std::isfinite(d.cx) && std::isfinite(d.cy) && std::isfinite(d.w) && std::isfinite(d.h) &&
         std::isfinite(d.confidence) && d.w > 0.0f && d.h > 0.0f;
}

// The first factor falls with the centre distance measured in detection sizes, the second with the
// relative size difference. A shift of half a width at equal size gives exp(-0.125), about 0.88;
// doubling the width alone gives exp(-0.5), about 0.61.
float MotTracker::similarity(const MotTrack& t, const MotDetection& d) {
  if (!usable(d)) return 0.0f;
  const float e1 = std::exp(-0.5f * (std::pow((t.cx - d.cx) / d.w, 2.0f) + std::pow((t.cy - d.cy) / d.h, 2.0f)));
  const float e2 = std::exp(-1.5f * (std::fabs(t.w - d.w) / (t.w + d.w) + std::fabs(t.h - d.h) / (t.h + d.h)));
  const float s = e1 * e2;
  return std::isfinite(s) ? s : 0.0f;
}

uint32_t MotTracker::take_id() {
  const uint32_t id = next_id_;
  next_id_ = next_id_ + 1 == kIdWrap ? 0 : next_id_ + 1;
  return id;
}

std::vector<MotOutput>& MotTracker::step(std::vector<MotOutput>& out, const std::vector<MotDetection>& detections,
                                         std::vector<uint32_t>& ended) {
  frame_ += 1;
  associate(detections);
  update(ended);
  create_tracks(detections);
  output(out);
  return out;
}

void MotTracker::reset() {
  next_id_ = 0;
  // step increments before it works, so the first frame after a reset is number 0.
  frame_ = -1;
  tracks_.clear();
}

// The track keeps its box, score and filter state; the id alone changes. An id that no track holds
// gets no entry in the map.
int MotTracker::renew_ids(const std::vector<uint32_t>& ids, std::map<int32_t, int32_t>& renewed) {
  renewed.clear();
  for (const uint32_t old_id : ids) {
    for (MotTrack& t : tracks_) {
      if (t.id != old_id) continue;
      t.id = take_id();
      renewed[static_cast<int32_t>(old_id)] = static_cast<int32_t>(t.id);
    }
  }
  return 0;
}

// One assignment pass of the tracks `rows` (positions in tracks_) against the detections `columns`.
void MotTracker::match_pass(const std::vector<size_t>& rows, const std::vector<MotDetection>& detections,
                            const std::vector<int32_t>& columns) {
  // The solver needs a square matrix, so the shorter side is padded with zero weights. Three
  // tracks and two detections give n = 3, and the track that receives column 2 has no detection.
  const int32_t n = static_cast<int32_t>(std::max(rows.size(), columns.size()));
  weights_.assign(n);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < columns.size(); ++j)
      weights_.at(static_cast<int32_t>(i), static_cast<int32_t>(j)) =
          similarity(tracks_[rows[i]], detections[columns[j]]);
  const std::vector<int32_t>& match = solver_.solve(weights_);
  for (size_t j = 0; j < columns.size(); ++j) {
    const int32_t i = match[j];
    if (i < 0 || static_cast<size_t>(i) >= rows.size()) continue;
    const float s = weights_.at(i, static_cast<int32_t>(j));
    MotTrack& t = tracks_[rows[i]];
    // The solver pairs rows and columns even when they hardly resemble each other. Such a pair is
    // refused here: the detection stays unmatched, and the track starts a new run of hits.
    if (!(s > sim_thresh_)) {
      t.hits = 0;
      continue;
    }
    const MotDetection& d = detections[columns[j]];
    // Running mean over the current run: 2 hits at 0.6 and a new 0.9 give (1.2 + 0.9) / 3 = 0.7.
    // With 0 hits the old mean has no weight.
    t.mean_sim = (static_cast<float>(t.hits) * t.mean_sim + s) / static_cast<float>(t.hits + 1);
    t.hits += 1;
    t.det_cx = d.cx;
    t.det_cy = d.cy;
    t.det_w = d.w;
    t.det_h = d.h;
    t.match_frame = frame_;
    t.ref_frame = frame_;
    // The second pass sees a reduced list, so j must be mapped back to the position in the full
    // detection list.
    t.det_index = columns[j];
    t.confidence = d.confidence;
    unmatched_[columns[j]] = false;
  }
}

void MotTracker::associate(const std::vector<MotDetection>& detections) {
  // output reports tracks by this field, so a value left from the previous frame would pass for a
  // current match.
  for (MotTrack& t : tracks_) t.det_index = -1;
  const size_t m = detections.size();
  if (m == 0) {
    unmatched_.clear();
    return;
  }
  std::vector<size_t> active, others;
  // Tracks in state 1 choose first; the others compete for the detections that remain.
  for (size_t i = 0; i < tracks_.size(); ++i) (tracks_[i].state == 1 ? active : others).push_back(i);
  unmatched_.assign(m, true);
  std::vector<int32_t> columns(m);
  for (size_t j = 0; j < m; ++j) columns[j] = static_cast<int32_t>(j);
  if (!active.empty()) match_pass(active, detections, columns);
  std::vector<int32_t> left;
  for (size_t j = 0; j < m; ++j)
    if (unmatched_[j]) left.push_back(static_cast<int32_t>(j));
  if (!others.empty() && !left.empty()) match_pass(others, detections, left);
}

void MotTracker::update(std::vector<uint32_t>& ended) {
  const double factor = static_cast<double>(-1.2f);
  for (MotTrack& t : tracks_) {
    if (t.match_frame == frame_) {
      // The gain grows with the length of the run: about 0.70 after 1 hit and 0.91 after 4,
      // multiplied by the mean similarity.
      const double gain = 1.0 - std::exp(factor * std::sqrt(static_cast<double>(t.hits)));
      t.score = static_cast<float>(gain * static_cast<double>(t.mean_sim));
    } else if (static_cast<int64_t>(t.match_frame) <= static_cast<int64_t>(frame_) - decay_span_) {
      t.score = decay_ * t.score;
    }
  }
  std::vector<bool> keep(tracks_.size(), true);
  for (size_t i = 0; i < tracks_.size(); ++i) {
    MotTrack& t = tracks_[i];
    if (t.state == 1) {
      // Losing state 1 starts the drop clock. With a drop length of 25, a track demoted in frame
      // 100 and never matched again ends in frame 125.
      if (state_thresh_ > t.score) {
        t.state = 0;
        t.ref_frame = frame_;
      }
      continue;
    }
    if (t.score > state_thresh_) t.state = 1;
    if (static_cast<int64_t>(frame_) - t.ref_frame >= static_cast<int64_t>(drop_len_)) keep[i] = false;
  }
  size_t kept = 0;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (!keep[i]) {
      ended.push_back(tracks_[i].id);
      continue;
    }
    if (kept != i) tracks_[kept] = tracks_[i];
    ++kept;
  }
  tracks_.resize(kept);
  // Runs after the removal, so that dropped tracks are not filtered. The resulting centre is what
  // similarity compares with in the next frame.
  for (MotTrack& t : tracks_) predict_track(t);
}

void MotTracker::predict_track(MotTrack& t) {
  const bool matched = t.match_frame == frame_;
  KalmanMeasurement z = KalmanMeasurement::Zero();
  // The size is copied from the detection and not filtered. Without a match the size stays as it
  // was, the centre moves on by the estimated velocity, and z is ignored.
  if (matched) {
    t.w = t.det_w;
    t.h = t.det_h;
    z << t.det_cx, t.det_cy;
  }
  kalman_.apply(t.mean, t.covariance, z, matched);
  t.cx = t.mean(0);
  t.cy = t.mean(2);
}

void MotTracker::create_tracks(const std::vector<MotDetection>& detections) {
  // unmatched_ is empty when the frame had no detections, hence the second bound.
  for (size_t j = 0; j < detections.size() && j < unmatched_.size(); ++j) {
    const MotDetection& d = detections[j];
    if (!unmatched_[j] || !usable(d)) continue;
    MotTrack t{};
    t.cx = d.cx;
    t.cy = d.cy;
    t.w = d.w;
    t.h = d.h;
    t.confidence = d.confidence;
    t.score = init_score_;
    t.state = 1;
    t.id = take_id();
    t.start_frame = frame_;
    // Not read while the state is 1; demotion sets it before the drop test uses it.
    t.ref_frame = 0;
    t.match_frame = frame_;
    t.det_index = static_cast<int32_t>(j);
    t.mean << d.cx, 0.0f, d.cy, 0.0f;
    t.covariance = KalmanFilter::initial_covariance();
    t.mean_sim = 0.0f;
    t.hits = 0;
    t.det_cx = d.cx;
    t.det_cy = d.cy;
    t.det_w = d.w;
    t.det_h = d.h;
    KalmanMeasurement z;
    z << d.cx, d.cy;
    // Measuring the track at its own position leaves the mean unchanged but cuts the position
    // variance from 5 to about 0.1.
    kalman_.apply(t.mean, t.covariance, z, true);
    tracks_.push_back(t);
  }
}

void MotTracker::output(std::vector<MotOutput>& out) const {
  out.clear();
  out.reserve(tracks_.size());
  for (const MotTrack& t : tracks_) {
    // A track without a detection in this frame lives on internally but is not reported.
    if (t.det_index == -1) continue;
    out.push_back({t.cx - t.w * 0.5f, t.cy - t.h * 0.5f, t.cx + t.w * 0.5f, t.cy + t.h * 0.5f, t.score, t.confidence,
                   t.id, t.det_index});
  }
}

}  // namespace Diviz
}  // namespace Quorvex
