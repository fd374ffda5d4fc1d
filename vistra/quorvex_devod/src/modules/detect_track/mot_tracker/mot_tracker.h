// Track identifiers for the detections of one label from frame to frame. A step matches the tracks to the
// new detections (similarity of centre and size, maximum-weight assignment: active tracks first, the lost
// ones against the detections left over), scores the tracks, turns them active or lost, ends those lost for
// too long, runs each survivor's Kalman step and starts a track for every detection still left over. The
// matching compares with the centre the previous step left in the track.
#ifndef DEVOD_MOT_TRACKER_H
#define DEVOD_MOT_TRACKER_H

#include <stdint.h>

#include <map>
#include <vector>

#include "modules/detect_track/mot_tracker/kalman_filter.h"
#include "modules/detect_track/mot_tracker/kuhn_munkres.h"

namespace Quorvex {
namespace Diviz {

// A detection in centre form.
struct MotDetection {
  float cx;
  float cy;
  float w;
  float h;
  float confidence;
};

struct MotOutput {
  float x1;
  float y1;
  float x2;
  float y2;
  float score;
  float confidence;  // of the detection matched (or created from) in this step
  uint32_t id;
  int32_t det_index;  // that detection's index in the step's input
};

struct MotTrack {
  float cx;
  float cy;
  float w;
  float h;
  float confidence;
  float score;
  uint32_t state;  // 1 active, 0 lost
  uint32_t id;
  int32_t start_frame;
  int32_t ref_frame;  // the drop count runs from here
  int32_t match_frame;
  int32_t det_index;  // -1 when no detection took it in this step
  KalmanMean mean;
  KalmanCovariance covariance;
  float mean_sim;
  uint32_t hits;
  float det_cx;
  float det_cy;
  float det_w;
  float det_h;
};

class MotTracker {
 public:
  // `decay_span` frames without a match before the score decays, by conf_decay^(1/decay_span) per frame.
  MotTracker(uint32_t drop_len, uint32_t decay_span, float conf_decay);

  // Replaces out by the tracks a detection took in this step (those created in it included) and appends the
  // ids of the tracks that ended to `ended`. A detection with a width or height of at most 0 or any
  // non-finite field matches nothing and starts no track.
  std::vector<MotOutput>& step(std::vector<MotOutput>& out, const std::vector<MotDetection>& detections,
                               std::vector<uint32_t>& ended);
  // Drops every track unreported; ids and frames start again as after construction.
  void reset();
  // Gives every track whose id is listed a fresh id; `renewed` becomes old id -> new id. Always 0.
  int renew_ids(const std::vector<uint32_t>& ids, std::map<int32_t, int32_t>& renewed);

  const std::vector<MotTrack>& tracks() const { return tracks_; }
  // Lets tests start the ids just below their wrap.
  void start_ids_at(uint32_t id) { next_id_ = id; }
  int32_t frame() const { return frame_; }

  // Similarity of a track box and a detection: exp(-((dx / w_d)^2 + (dy / h_d)^2) / 2) times
  // exp(-1.5 (|w_t - w_d| / (w_t + w_d) + |h_t - h_d| / (h_t + h_d))); 0 for an unusable detection or a
  // non-finite result.
  static float similarity(const MotTrack& track, const MotDetection& detection);
  static bool usable(const MotDetection& detection);

 private:
  void match_pass(const std::vector<size_t>& rows, const std::vector<MotDetection>& detections,
                  const std::vector<int32_t>& columns);
  void associate(const std::vector<MotDetection>& detections);
  void update(std::vector<uint32_t>& ended);
  void create_tracks(const std::vector<MotDetection>& detections);
  void output(std::vector<MotOutput>& out) const;
  void predict_track(MotTrack& track);
  uint32_t take_id();

  uint32_t drop_len_;
  uint32_t next_id_ = 0;
  int32_t frame_ = -1;
  float sim_thresh_ = 0.4f;
  float state_thresh_ = 0.5f;
  float init_score_ = 0.75f;
  float decay_;
  uint32_t decay_span_;
  std::vector<MotTrack> tracks_;
  std::vector<bool> unmatched_;
  KuhnMunkres solver_;
  KalmanFilter kalman_;
  WeightMatrix weights_;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
