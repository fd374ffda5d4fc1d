/*
 * Takes faces from video frames to a recognition result in two passes. Tracking fills the caller's
 * list, strikes faces out step by step and offers the list to the selector; recognition later
 * drains the selector, runs the verify and liveness stages on the held records and copies them
 * out. Both passes share the per-track mode map: tracking enters new tracks with the default mode
 * and strikes out those at 0, and recognition writes that 0 once a face has passed. Init has to
 * succeed first, because calls that need the state return -1 without it.
 */
#include "pipelines/identity/identity.h"

#include <utility>

#include "api/devod_api.h"
#include "modules/detect_track/detect_track.h"
#include "pipelines/identity/identity_filter.h"
#include "pipelines/identity/identity_modules.h"
#include "pipelines/identity/identity_stages.h"
#include "pipelines/identity/identity_track.h"
#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {
constexpr const char* kTracePrefix = "[API] CIdentity";
constexpr const char* kInnerPrefix = "[IN API] CIdentity ";
}  // namespace

struct CIdentity::IdentityImpl {
  // Destroyed last: their workers are joined after everything else of the state has gone.
  IdentityVerify verifier_;
  IdentityLiveness liveness_;
  IdentityTrack tracker_;
  // Null until Init has loaded the configuration; filter() and selector() dereference it
  // unchecked.
  std::shared_ptr<module_map> modules_;
  // Track id to recognize mode bits. An absent id counts as kRecognizeModeDefault, and 0 marks a
  // finished track.
  std::shared_ptr<identity_status_map> status_map_ = std::make_shared<identity_status_map>();
  std::function<bool(face_target&)> custom_filter_;

  // Null when the configuration has no face_filters entry or the entry is of another type. Track
  // then goes on without filtering, while SetFilter fails.
  std::shared_ptr<Filter> filter() const {
    auto it = modules_->find("face_filters");
    return it == modules_->end() ? nullptr : std::dynamic_pointer_cast<Filter>(it->second);
  }
  std::shared_ptr<IdentitySelectorModule> selector() const {
    return find_identity_module<IdentitySelectorModule>(*modules_, "identity_selector");
  }
  // Looks up without inserting, so asking about an unknown track leaves the map as it is.
  int32_t mode_of(int32_t track_id) const {
    auto it = status_map_->find(track_id);
    return it == status_map_->end() ? kRecognizeModeDefault : it->second;
  }
};

CIdentity::CIdentity() = default;

CIdentity::CIdentity(const std::string& config_json) { Init(config_json); }

CIdentity::~CIdentity() { Release(); }

void CIdentity::Release() { real_handle.reset(); }

bool CIdentity::has_state() {
  if (real_handle) return true;
  last_error_ = -1;
  DEVOD_LOG_FAILED("handle", -1);
  return false;
}

int CIdentity::Init(const std::string& config_json) {
  if (real_handle) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "double init!\n");
    // The old state goes before the new one is built, so a second Init that fails leaves the
    // handle empty instead of falling back on the former configuration.
    real_handle.reset();
  }
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Init");
  real_handle.reset(new IdentityImpl());
  IdentityImpl& h = *real_handle;
  Qvon::Value doc;
  std::unique_ptr<module_map> new_modules;
  int status = init_from_filename(config_json, 0, nullptr, true, doc, &new_modules);
  if (status != 0) {
    DEVOD_LOG_FAILED("init_from_filename(config_json, 0, nullptr, true, &doc, &new_modules)", status);
  } else {
    // The stages and the tracker look up their modules in this map, so it has to be in place
    // before the chain below. The chain stops at the first failure, and status keeps that step's
    // code.
    h.modules_ = std::shared_ptr<module_map>(new_modules.release());
    if ((status = h.liveness_.init(*h.modules_, doc.Ref())) != 0) {
      DEVOD_LOG_FAILED("real_handle->liveness_.init(*real_handle->modules_, doc.Ref())", status);
    } else if ((status = h.verifier_.init(*h.modules_, doc.Ref())) != 0) {
      DEVOD_LOG_FAILED("real_handle->verifier_.init(*real_handle->modules_, doc.Ref())", status);
    } else if ((status = h.tracker_.init(*h.modules_)) != 0) {
      DEVOD_LOG_FAILED("real_handle->tracker_.init(*real_handle->modules_)", status);
    }
  }
  // Drops the half-built state on a reported failure, so later calls stop at has_state() instead
  // of reaching stages that were not initialised.
  if (status != 0) real_handle.reset();
  last_error_ = status;
  return status;
}

// A face is struck out here by setting its filter_state, and it stays in the caller's list;
// `valid` counts those still standing. Once it reaches 0 the call ends early with status 0. With 3
// faces, one of a finished track and two failing the size filter, it goes 3, 2, 0 and no quality
// step runs.
int CIdentity::Track(const Frame& frame, const Frame& frame_liveness, face_target_list* targets) {
  if (!has_state()) return -1;
  if (!frame.IsValid()) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("frame.IsValid()", -1);
    return -1;
  }
  if (!targets) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("targets", -1);
    return -1;
  }
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Track");
  IdentityImpl& h = *real_handle;
  auto done = [this](int status) { return last_error_ = status; };
  int status;
  {
    ApiTrace inner(kInnerPrefix, "Track");
    status = h.tracker_.process_detect_track(frame, *targets, *h.status_map_);
  }
  if (status != 0) {
    DEVOD_LOG_FAILED("real_handle->tracker_.process_detect_track(frame, *targets, real_handle->status_map_)", status);
    return done(status);
  }
  if (targets->empty()) return done(0);
  int valid = static_cast<int>(targets->count);
  const std::shared_ptr<Filter> filter = h.filter();

  if (filter) {
    // Runs before the mode loop, so a face the strategy strikes out gets no mode entry there and
    // is not counted down a second time.
    status = filter->set_valid_by_strategy(*frame.get(), *targets, valid);
    if (status != 0) {
      DEVOD_LOG_FAILED("filter->set_valid_by_strategy(*frame.Raw(), *targets, valid_count)", status);
      return done(status);
    }
    if (valid == 0) return done(0);
  }

  // The user value is set before the validity check, so faces already struck out carry it too. A
  // track seen for the first time gets its mode entry here. One with mode 0, whether finished by
  // Recognize or by the caller, is struck out before the remaining filters.
  for (face_target& face : *targets) {
    face.frame_user_value = frame.get()->user_value;
    if (face.filter_state != kFilterValid) continue;
    auto it = h.status_map_->find(face.track_id);
    if (it == h.status_map_->end()) {
      (*h.status_map_)[face.track_id] = kRecognizeModeDefault;
    } else if (it->second == 0) {
      face.filter_state = kFilterTrackFinished;
      --valid;
    }
  }
  if (valid == 0) return done(0);

  if (filter) {
    // These two filters come before the quality steps, so a frame in which no face passes them
    // needs none of that work.
    filter->set_valid(KMODE_FILTER_SIZE | KMODE_FILTER_DETECT, *targets, valid);
    if (valid == 0) return done(0);
  }

  // The quality steps, each followed by the filters of what it measured.
  struct QualityStep {
    const char* trace;
    int32_t mode;  // 0: the overall quality
    uint32_t filters;
    const char* failure;
  };
  // Order matters: with filters configured, a frame whose faces all fail on blur ends before the
  // key point, head pose and overall quality steps. Mode 0 is no quality_mode bit here but selects
  // process_quality in the loop.
  static const QualityStep steps[] = {
      {"Blur", quality_mode::kBlur, KMODE_FILTER_BLUR,
       "real_handle->tracker_.process_with_detect_result(frame, QUALITY_MODE_BLUR, *targets)"},
      {"Align+Headpose", quality_mode::kAlign | quality_mode::kHeadpose,
       KMODE_FILTER_ALIGN | KMODE_FILTER_YAW | KMODE_FILTER_PITCH | KMODE_FILTER_ROLL,
       "real_handle->tracker_.process_with_detect_result( frame, QUALITY_MODE_ALIGN | QUALITY_MODE_HEADPOSE, "
       "*targets)"},
      {"Quality", 0, KMODE_FILTER_QUALITY, "real_handle->tracker_.process_quality(frame, *targets)"},
  };
  for (const QualityStep& step : steps) {
    ApiTrace inner(kInnerPrefix, step.trace);
    status = step.mode ? h.tracker_.process_with_detect_result(frame, step.mode, *targets)
                       : h.tracker_.process_quality(frame, *targets);
    if (status != 0) {
      DEVOD_LOG(QUORVEX_LOG_ERROR, "[%s][%d] %s errcode: %d\n", __FILE__, __LINE__, step.failure, status);
      return done(status);
    }
    if (filter) {
      filter->set_valid(step.filters, *targets, valid);
      if (valid == 0) return done(0);
    }
  }

  // The state is tested first, so the callback is not called for faces already struck out. It gets
  // the record itself, not a copy, so its changes reach the selector and the caller; true keeps
  // the face.
  if (h.custom_filter_) {
    for (face_target& face : *targets) {
      if (face.filter_state != kFilterValid || h.custom_filter_(face)) continue;
      face.filter_state = kFilterCustom;
      --valid;
    }
    if (valid == 0) return done(0);
  }

  ApiTrace inner(kInnerPrefix, "Select");
  const std::shared_ptr<IdentitySelectorModule> selector = h.selector();
  // A missing selector only shows when a face gets this far; a frame without a valid face has
  // returned 0 before.
  if (!selector) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "identity_selector should be enabled\n");
    return done(-1);
  }
  // The whole list is handed over, struck-out faces included, so filter_state has to be final by
  // now.
  return done(selector->push(frame, frame_liveness, *targets, *h.status_map_));
}

// Faces leave the selector before the stages run. If a stage fails, the result stays empty and the
// popped records go with `held`, so a repeated call does not get them again.
int CIdentity::Recognize(DB::FeatureDB* db, identity_recognize_mode_e type, DB::vector<face_target_list>* result) {
  if (!result) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("targets", -1);
    return -1;
  }
  // Cleared before the state check, so the later error returns leave no old faces with the caller.
  result->clear();
  if (!has_state()) return -1;
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Recognize");
  IdentityImpl& h = *real_handle;
  const std::shared_ptr<IdentitySelectorModule> selector = h.selector();
  if (!selector) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "identity_selector should be enabled\n");
    return last_error_ = -1;
  }
  selected_face_map held;
  selector->pop_all(&held);
  if (held.empty()) return last_error_;

  // With type 0 no stage runs: the held faces are only drained and copied out, and no track can
  // pass.
  if (type != 0) {
    shared_face_list to_verify, to_score;
    for (const auto& track : held) {
      const int32_t mode = h.mode_of(track.first);
      for (const std::shared_ptr<face_target>& face : track.second) {
        // A stage gets a face only if both the request and the track's own mode have its bit. If
        // both are requested and a track is set to liveness only, its faces go to to_score alone;
        // with an empty verify_score they then fail the pass test below.
        if ((type & KMODE_RECOGNIZE_VERIFY) && (mode & KMODE_RECOGNIZE_VERIFY)) to_verify.push_back(face);
        if ((type & KMODE_RECOGNIZE_LIVENESS) && (mode & KMODE_RECOGNIZE_LIVENESS)) to_score.push_back(face);
      }
    }
    // Both stages work on the records of `held` through these lists: every started task is waited for.
    Future<int> verified, scored;
    // Started on the request bit alone, so the stage may be handed an empty list when no track's
    // mode has the bit.
    if (type & KMODE_RECOGNIZE_VERIFY) verified = h.verifier_.process_async(&to_verify, db);
    if (type & KMODE_RECOGNIZE_LIVENESS) scored = h.liveness_.process_async(&to_score);
    const int verify_status = verified.valid() ? verified.get() : 0;
    const int liveness_status = scored.valid() ? scored.get() : 0;
    // A verify failure takes precedence: verify -2 with liveness -1 gives -2, while verify 0 with
    // liveness -1 gives -1.
    const int status = verify_status != 0 ? verify_status : (verify_status | liveness_status);
    if (status != 0) {
      DEVOD_LOG(QUORVEX_LOG_ERROR, "verify or liveness failed\n");
      return last_error_ = status;
    }
  }

  for (const auto& track : held) {
    face_target_list copies;
    bool passed = false;
    for (const std::shared_ptr<face_target>& face : track.second) {
      copies.push_back(*face);
      // One face is enough for the track, but it must meet all requested tests by itself. The
      // first verify score has to be above its threshold and the liveness score below its own,
      // both strictly. With thresholds 0.8 and 0.5, scores 0.9 and 0.2 pass, while 0.9 and 0.5 do
      // not.
      passed = passed || (type != 0 &&
                          (!(type & KMODE_RECOGNIZE_VERIFY) ||
                           (!face->verify_score.empty() && face->verify_score[0] > h.verifier_.threshold())) &&
                          (!(type & KMODE_RECOGNIZE_LIVENESS) || h.liveness_.threshold() > face->liveness_score));
    }
    result->push_back(copies);
    // The next Track finds this 0 and strikes the track's faces out as kFilterTrackFinished until
    // the mode is changed or Reset clears the map.
    if (passed) (*h.status_map_)[track.first] = 0;
  }
  return last_error_;
}

int CIdentity::Detect(const Frame& frame, int32_t type, face_target_list* targets) {
  if (!has_state()) return -1;
  if (!targets) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("targets", -1);
    return -1;
  }
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Detect");
  return last_error_ = real_handle->tracker_.detect(frame, type, *targets);
}

int CIdentity::Extract(face_target_list& targets) {
  if (!has_state()) return -1;
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Extract");
  // The verify stage of Recognize with a null database, which leaves out the search.
  return last_error_ = real_handle->verifier_.process(targets, nullptr);
}

int CIdentity::Liveness(face_target_list& targets) {
  if (!has_state()) return -1;
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CIdentity::Liveness");
  return last_error_ = real_handle->liveness_.process(targets);
}

// Without `normalize` this needs no initialised handle. With it, the raw value is written first
// and passed on by value, so input and output may share *score; if the state is missing, the raw
// value remains there next to the -1.
int CIdentity::Compare(const Feature& feature1, const Feature& feature2, bool normalize, float* score) {
  if (!feature1.IsValid()) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("feature1.IsValid()", -1);
    return -1;
  }
  if (!feature2.IsValid()) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("feature2.IsValid()", -1);
    return -1;
  }
  if (!score) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("score", -1);
    return -1;
  }
  *score = quorvex_feature_distance_normalized(feature1.get(), feature2.get());
  if (!normalize) return last_error_;
  return last_error_ = NormalizeScore(*score, score);
}

int CIdentity::NormalizeScore(float score, float* out) {
  if (!has_state()) return -1;
  // ScoreNormalize is called on the class, not on an open database; the remap table of the
  // verifier is enough.
  return last_error_ = DB::FeatureDB::ScoreNormalize(real_handle->verifier_.remap(), score, out);
}

int CIdentity::SetFilter(identity_filter_mode_e mode, float min, float max) {
  if (!has_state()) return -1;
  const std::shared_ptr<Filter> filter = real_handle->filter();
  // Only a filter module loaded by the configuration can be changed; none is created here.
  if (!filter) {
    last_error_ = -1;
    DEVOD_LOG_FAILED("real_handle->modules_->count(\"face_filters\")", -1);
    return -1;
  }
  return last_error_ = filter->set_bound(static_cast<uint32_t>(mode), min, max);
}

// Also creates the entry of an unknown track, so a mode can be set before the track first appears:
// Track puts in the default only where an id is absent.
int CIdentity::SetModeByTrackID(int32_t track_id, identity_recognize_mode_e mode) {
  if (!has_state()) return -1;
  (*real_handle->status_map_)[track_id] = static_cast<int32_t>(mode);
  return last_error_;
}

// user_data is kept as a bare pointer, so it has to stay valid as long as Track may call the
// filter. The filter survives Reset and goes with the state on Release or a new Init.
int CIdentity::RegisterCustomFilterCallback(custom_filter_t callback, void* user_data) {
  if (!has_state()) return -1;
  if (callback)
    real_handle->custom_filter_ = [callback = std::move(callback), user_data](face_target& face) {
      return callback(face, user_data);
    };
  return last_error_;
}

void CIdentity::Reset() {
  if (!real_handle) return;
  IdentityImpl& h = *real_handle;
  auto it = h.modules_->find("detect_track");
  if (it != h.modules_->end())
    if (auto tracker = std::dynamic_pointer_cast<DetectTrack>(it->second)) tracker->reset();
  // A mode of 0 left behind would strike out a later track that gets the same id.
  h.status_map_->clear();
  if (const std::shared_ptr<IdentitySelectorModule> selector = h.selector()) {
    // The held faces move into a map that dies with this block, which drops them without
    // recognition.
    selected_face_map dropped;
    selector->pop_all(&dropped);
  }
}

}  // namespace Diviz
}  // namespace Quorvex
