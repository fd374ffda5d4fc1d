// The C face of CIdentity: pointer checks, conversion between identity_face_target_t and face_target, and
// the releases. No C++ exception leaves these functions.
#include <string.h>

#include <new>

#include "api/devod_identity_api_c.h"
#include "pipelines/identity/identity.h"
#include "utils/devod_log.h"
#include "utils/utils.h"

using Quorvex::Feature;
using Quorvex::Frame;
using Quorvex::Diviz::CIdentity;
using Quorvex::Diviz::face_quality_t;
using Quorvex::Diviz::face_target;
using Quorvex::Diviz::face_target_list;
using Quorvex::Diviz::kDevodInvalid;
namespace DB = Quorvex::DB;

static_assert(sizeof(identity_face_quality_t) == sizeof(face_quality_t), "the C quality record mirrors the C++ one");
// The offsets pin the layout that C callers are built against: quality starts at 48 and takes 136
// bytes, so images follows at 48 + 136 = 184. A field changed in the header stops the build here
// instead of shifting data under a caller.
static_assert(sizeof(identity_face_target_t) == 248, "identity_face_target_t is 248 bytes");
static_assert(offsetof(identity_face_target_t, quality) == 48, "quality at 48");
static_assert(offsetof(identity_face_target_t, images) == 184, "images at 184");
static_assert(offsetof(identity_face_target_t, face_feature) == 232, "face_feature at 232");
static_assert(offsetof(identity_face_target_t, filter_state) == 244, "filter_state at 244");
static_assert(sizeof(identity_face_target_list_t) == 16, "lists are {capacity; count; data}");

namespace {

constexpr int32_t kFailed = -4;  // an allocation or a C++ failure inside a C call

template <class T>
T* copy_array(const DB::vector<T>& in) {
  // Null stands for an empty list. Any other result belongs to the record that receives it and is
  // freed with delete[] in release_record, so it has to come from new[].
  if (in.count == 0) return nullptr;
  T* out = new T[in.count];
  for (uint32_t i = 0; i < in.count; ++i) out[i] = in[i];
  return out;
}

// The quality record with its two point lists copied into arrays of the C record.
void quality_to_c(const face_quality_t& q, identity_face_quality_t* out) {
  out->align_id = q.align.id;
  out->align_label = q.align.label;
  out->align_score = q.align.score;
  static_assert(sizeof(identity_point2f_t) == sizeof(Quorvex::Diviz::point2f_t), "points mirror");
  out->points.data = reinterpret_cast<identity_point2f_t*>(copy_array(q.align.points));
  // The array is cut to the exact size, so capacity equals count; both are 0 when there is no
  // array.
  out->points.count = out->points.capacity = out->points.data ? q.align.points.count : 0;
  // The points are already stored in the record at this stage. If this allocation throws, the
  // catch block of record_from finds them there and frees them.
  out->point_scores.data = copy_array(q.align.point_scores);
  out->point_scores.count = out->point_scores.capacity = out->point_scores.data ? q.align.point_scores.count : 0;
  memcpy(out->illumination, q.illumination, sizeof out->illumination);
  memcpy(out->occlusion, q.occlusion, sizeof out->occlusion);
  out->left_valid_score = q.left_valid_score;
  out->left_open_score = q.left_open_score;
  out->right_valid_score = q.right_valid_score;
  out->right_open_score = q.right_open_score;
  out->yaw = q.yaw;
  out->pitch = q.pitch;
  out->roll = q.roll;
  out->confidence = q.confidence;
  out->blur = q.blur;
  out->mouth = q.mouth;
  out->quality = q.quality;
}

// Makes exactly n slots, whatever the list holds, and zeroes them: slots past the end of the list
// and those of invalid frames stay null. With n = 3 and two frames, slot 2 is null. Each filled
// slot has a reference of its own, given back in release_record, so the C record can outlive the
// C++ list.
quorvex_frame_t** frame_refs(const DB::vector<Frame>& frames, uint64_t n) {
  if (n == 0) return nullptr;
  auto** out = new quorvex_frame_t*[n]();
  for (uint64_t i = 0; i < n && i < frames.count; ++i)
    out[i] = frames[static_cast<uint32_t>(i)].IsValid() ? quorvex_frame_ref(frames[static_cast<uint32_t>(i)].get())
                                                        : nullptr;
  return out;
}

char* copy_text(const std::string& text) {
  // One more than size() for the terminating zero, which c_str() supplies to the copy.
  char* out = new char[text.size() + 1];
  memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Has to cope with half-filled records, because record_from calls it from its catch block. Counts
// are set before their arrays are made, so a count may be non-zero while the pointer is still
// null; hence the pointer checks before the loops. The closing assignment leaves no stale pointer
// or count in the record.
void release_record(identity_face_target_t* r) {
  if (r->image_count != 0) {
    if (r->images)
      for (uint64_t i = 0; i < r->image_count; ++i) quorvex_frame_free(&r->images[i]);
    if (r->full_images)
      for (uint64_t i = 0; i < r->image_count; ++i) quorvex_frame_free(&r->full_images[i]);
  }
  delete[] r->images;
  delete[] r->full_images;
  quorvex_feature_free(&r->face_feature);
  if (r->verify_id)
    for (uint64_t i = 0; i < r->verify_count; ++i) delete[] r->verify_id[i];
  delete[] r->verify_id;
  delete[] r->verify_score;
  delete[] r->quality.points.data;
  delete[] r->quality.point_scores.data;
  *r = identity_face_target_t{};
}

// The record of a tracked or detected face; `recognized` adds what the verify and liveness stages wrote.
void record_from(const face_target& f, bool recognized, identity_face_target_t* r) {
  *r = identity_face_target_t{};
  r->frame_user_value = f.frame_user_value;
  r->track_id = f.track_id;
  memcpy(r->rect, f.rect, sizeof r->rect);
  memcpy(r->reserved, f.reserved, sizeof r->reserved);
  r->filter_state = f.filter_state;
  // From here on allocations can throw. The catch block empties the record before passing the
  // exception on, so the caller has to clean up only the records completed earlier.
  try {
    quality_to_c(f.quality, &r->quality);
    if (f.images.count != 0) {
      r->image_count = f.images.count;
      r->images = frame_refs(f.images, r->image_count);
    }
    // Records of Track and Detect end here: full images, verify results, feature and liveness
    // score stay zero even if the face holds some.
    if (!recognized) return;
    if (f.full_images.count != 0) {
      // One count covers both arrays.
      if (r->image_count == 0) r->image_count = f.full_images.count;
      // Sized by image_count, not by its own list. With two images and one full image the second
      // slot is null; with no images and three full ones, image_count becomes 3 and images stays
      // null.
      r->full_images = frame_refs(f.full_images, r->image_count);
    }
    if (f.verify_score.count != 0) {
      r->verify_score = copy_array(f.verify_score);
      r->verify_count = f.verify_score.count;
      // Sized by the scores, so each score has an id slot: with 5 scores and 3 ids, slots 3 and 4
      // stay null. The zeroing also lets release_record walk the array if copy_text throws midway.
      r->verify_id = new char*[r->verify_count]();
      for (uint32_t i = 0; i < f.verify_id.count && i < r->verify_count; ++i) r->verify_id[i] = copy_text(f.verify_id[i]);
    }
    if (f.face_feature.IsValid()) r->face_feature = quorvex_feature_ref(f.face_feature.get());
    r->liveness_score = f.liveness_score;
  } catch (...) {
    release_record(r);
    throw;
  }
}

identity_face_target_list_t make_list(const face_target_list& faces, bool recognized) {
  identity_face_target_list_t list{0, 0, nullptr};
  // An empty list has null data and zero counts, which release_list accepts.
  if (faces.count == 0) return list;
  list.data = new identity_face_target_t[faces.count]();
  try {
    for (uint32_t i = 0; i < faces.count; ++i) {
      record_from(faces[i], recognized, &list.data[i]);
      // The count grows only after a record is complete, so the catch block releases just the
      // finished ones; the one that failed was already emptied by record_from.
      list.count = list.capacity = i + 1;
    }
  } catch (...) {
    for (uint32_t i = 0; i < list.count; ++i) release_record(&list.data[i]);
    delete[] list.data;
    throw;
  }
  return list;
}

// One list in an array of one, released like any result (count 1).
identity_face_target_list_t* single_list(const face_target_list& faces) {
  // The array form is needed even for one element, because identity_release_face_target_list frees
  // the lists with delete[].
  auto* out = new identity_face_target_list_t[1]();
  try {
    out[0] = make_list(faces, false);
  } catch (...) {
    delete[] out;
    throw;
  }
  return out;
}

// Frees the records and their array but not the list structure itself, which is an element of an
// array that the caller of this function deletes.
void release_list(identity_face_target_list_t* list) {
  for (uint32_t i = 0; i < list->count; ++i) release_record(&list->data[i]);
  delete[] list->data;
}

// What the stages read of a caller's record: its key points and its pictures.
face_target_list faces_from(const identity_face_target_list_t& list) {
  // Order and number are kept, so faces[i] belongs to list.data[i]; identity_extract and
  // identity_liveness write their results back by that index.
  face_target_list faces;
  faces.reserve(list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    const identity_face_target_t& r = list.data[i];
    face_target f;
    // The pointer is tested in the loop condition, so a null array counts as empty whatever its
    // count says.
    for (uint32_t k = 0; r.quality.points.data && k < r.quality.points.count; ++k)
      f.quality.align.points.push_back({r.quality.points.data[k].x, r.quality.points.data[k].y});
    for (uint64_t k = 0; r.images && k < r.image_count; ++k) f.images.push_back(Frame::Ref(r.images[k]));
    faces.push_back(f);
  }
  return faces;
}

// The cast from void* checks nothing: only a pointer made by identity_handle_create may come in
// here.
CIdentity* identity(void* handle) { return static_cast<CIdentity*>(handle); }

// Logs the text of the condition and returns from the function that uses it. The do/while makes it
// a single statement that also fits an unbraced if. The functions below use -2 for a missing
// handle and -1 for another missing or unsuitable argument.
#define IDENTITY_CHECK(cond, code)  \
  do {                              \
    if (!(cond)) {                  \
      DEVOD_LOG_FAILED(#cond, code); \
      return code;                  \
    }                               \
  } while (0)

}  // namespace

extern "C" {

// *handle is written only on success, so after an error the caller's variable still has its old
// value.
int32_t identity_handle_create(const char* config_json, void** handle) {
  IDENTITY_CHECK(handle, -2);
  IDENTITY_CHECK(config_json, -1);
  try {
    auto* made = new CIdentity();
    const int status = made->Init(config_json);
    if (status != 0) {
      // A failed Init leaves an object without state, which would be of no use to the caller.
      delete made;
      return status;
    }
    *handle = made;
    return 0;
  } catch (...) {
    return kFailed;
  }
}

int32_t identity_handle_release(void* handle) {
  IDENTITY_CHECK(handle, -2);
  // The caller's own copy of the pointer is not cleared and must not be used again.
  delete identity(handle);
  return 0;
}

int32_t identity_reset(void* handle) {
  IDENTITY_CHECK(handle, -2);
  identity(handle)->Reset();
  return 0;
}

int32_t identity_detect(void* handle, quorvex_frame_t* frame, int type, identity_face_target_list_t** targets) {
  IDENTITY_CHECK(handle, -2);
  // *targets has to come in as null: it receives a newly allocated array, and overwriting a
  // pointer to an earlier result would lose that memory. It is still null after an error.
  IDENTITY_CHECK(targets && !*targets, -1);
  try {
    face_target_list cxx_result;
    const int status = identity(handle)->Detect(Frame::Ref(frame), type, &cxx_result);
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CIdentity *>(handle)->Detect(quorvex_frame_ref(frame), type, &cxx_result)", status);
      return status;
    }
    *targets = single_list(cxx_result);
    return 0;
  } catch (...) {
    return kFailed;
  }
}

// A frame without faces still yields an array of one list, with count 0 and null data, and that
// array has to be released too. Faces that were struck out are part of the result, so callers have
// to look at filter_state.
int32_t identity_track(void* handle, quorvex_frame_t* frame, quorvex_frame_t* frame_liveness,
                       identity_face_target_list_t** targets) {
  IDENTITY_CHECK(handle, -2);
  IDENTITY_CHECK(targets && !*targets, -1);
  try {
    face_target_list cxx_result;
    const int status = identity(handle)->Track(Frame::Ref(frame), Frame::Ref(frame_liveness), &cxx_result);
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CIdentity *>(handle)->Track( quorvex_frame_ref(frame), "
                       "quorvex_frame_ref(frame_liveness), &cxx_result)",
                       status);
      return status;
    }
    *targets = single_list(cxx_result);
    return 0;
  } catch (...) {
    return kFailed;
  }
}

int32_t identity_extract(void* handle, identity_face_target_list_t* face_targets) {
  IDENTITY_CHECK(handle, -2);
  IDENTITY_CHECK(face_targets, -1);
  try {
    face_target_list faces = faces_from(*face_targets);
    const int status = identity(handle)->Extract(faces);
    // Written back before the status is returned, so after an error the records show what the
    // stage left in `faces`, not the features they came with.
    for (uint32_t i = 0; i < face_targets->count; ++i) {
      identity_face_target_t& r = face_targets->data[i];
      // The old reference is given up before the slot is refilled; otherwise a second extraction
      // on the same records would leak the first feature.
      quorvex_feature_free(&r.face_feature);
      if (faces[i].face_feature.IsValid()) r.face_feature = quorvex_feature_ref(faces[i].face_feature.get());
    }
    return status;
  } catch (...) {
    return kFailed;
  }
}

int32_t identity_liveness(void* handle, identity_face_target_list_t* face_targets) {
  IDENTITY_CHECK(handle, -2);
  IDENTITY_CHECK(face_targets, -1);
  try {
    face_target_list faces = faces_from(*face_targets);
    const int status = identity(handle)->Liveness(faces);
    // faces_from does not carry the old score over, so a face the stage did not score ends with
    // the default 0, also when the status is an error.
    for (uint32_t i = 0; i < face_targets->count; ++i) face_targets->data[i].liveness_score = faces[i].liveness_score;
    return status;
  } catch (...) {
    return kFailed;
  }
}

int32_t identity_recognize(void* handle_for_identity, void* handle_for_db, int type,
                           identity_face_target_list_t** targets, uint32_t* count) {
  IDENTITY_CHECK(handle_for_identity, -2);
  IDENTITY_CHECK(targets && !*targets, -1);
  IDENTITY_CHECK(count, -1);
  try {
    DB::vector<face_target_list> result;
    const int status = identity(handle_for_identity)
                           ->Recognize(static_cast<DB::FeatureDB*>(handle_for_db),
                                       static_cast<identity_recognize_mode_e>(type), &result);
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CIdentity *>(handle_for_identity) ->Recognize(static_cast<DB::FeatureDB "
                       "*>(handle_for_db), type, &result)",
                       status);
      return status;
    }
    // No held faces gives a null array with count 0, a pair that identity_release_face_target_list
    // accepts.
    identity_face_target_list_t* lists = result.count ? new identity_face_target_list_t[result.count]() : nullptr;
    uint32_t made = 0;
    try {
      // `made` moves on only after a list is complete. If the third of five throws, it is 2 and
      // the catch block releases lists 0 and 1, while make_list has cleaned up the third itself.
      // The caller's pointers are set only after the loop, so they never show a partial result.
      for (; made < result.count; ++made) lists[made] = make_list(result[made], true);
    } catch (...) {
      for (uint32_t i = 0; i < made; ++i) release_list(&lists[i]);
      delete[] lists;
      throw;
    }
    *targets = lists;
    *count = result.count;
    return 0;
  } catch (...) {
    return kFailed;
  }
}

// The handle is used only with `normalize`; without it a null handle is accepted and *score keeps
// the raw value.
int32_t identity_compare(void* handle, quorvex_feature_t* feature1, quorvex_feature_t* feature2, bool normalize,
                         float* score) {
  IDENTITY_CHECK(feature1, -1);
  IDENTITY_CHECK(feature2, -1);
  IDENTITY_CHECK(score, -1);
  *score = quorvex_feature_distance_normalized(feature1, feature2);
  return normalize ? identity_normalize_score(handle, *score, score) : 0;
}

int32_t identity_normalize_score(void* handle, float score, float* out) {
  IDENTITY_CHECK(handle, -2);
  return identity(handle)->NormalizeScore(score, out);
}

int32_t identity_set_filter(void* handle, int mode, float min, float max) {
  IDENTITY_CHECK(handle, -2);
  // Only the filter bits name a filter, and the enum cannot hold every int: the value is checked before it
  // becomes one.
  if (mode < KMODE_FILTER_SIZE || mode > KMODE_FILTER_ROLL || (mode & (mode - 1)) != 0) {
    DEVOD_LOG_FAILED("identity_set_filter(mode)", kDevodInvalid);
    return kDevodInvalid;
  }
  return identity(handle)->SetFilter(static_cast<identity_filter_mode_e>(mode), min, max);
}

int32_t identity_set_mode_by_track_id(void* handle, int track_id, int mode) {
  IDENTITY_CHECK(handle, -2);
  // 0 (finished) and the two recognition bits; any other int is no value of the enum.
  if (mode < 0 || mode > (KMODE_RECOGNIZE_VERIFY | KMODE_RECOGNIZE_LIVENESS)) {
    DEVOD_LOG_FAILED("identity_set_mode_by_track_id(mode)", kDevodInvalid);
    return kDevodInvalid;
  }
  return identity(handle)->SetModeByTrackID(track_id, static_cast<identity_recognize_mode_e>(mode));
}

int32_t identity_register_custom_filter_callback(void* handle, identity_custom_filter_callback_t callback,
                                                 void* user_data) {
  IDENTITY_CHECK(handle, -2);
  // A null callback is no error: the call returns 0 and a filter registered earlier stays in
  // place.
  if (!callback) return 0;
  try {
    // The adapter turns the C answer into a bool, so any non-zero value keeps the face. The
    // callback gets the address of the 272-byte C++ face_target, not of a 248-byte
    // identity_face_target_t. That record lies in the list Track is working on, so the address
    // must not be kept after the callback returns.
    return identity(handle)->RegisterCustomFilterCallback(
        [callback](face_target& face, void* data) { return callback(&face, data) != 0; }, user_data);
  } catch (...) {
    return kFailed;
  }
}

// `count` has to be the number that came with the array: 1 for detect and track, the returned
// count for recognize. A smaller number would leak the records of the remaining lists. A negative
// count, or a null array with a positive one, is ignored; with 0 only the array itself is deleted,
// which for null does nothing.
void identity_release_face_target_list(identity_face_target_list_t* lists, int count) {
  if (count < 0 || (count >= 1 && !lists)) return;
  for (int i = 0; i < count; ++i) release_list(&lists[i]);
  delete[] lists;
}

}  // extern "C"
