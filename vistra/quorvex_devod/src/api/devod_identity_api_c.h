/* The identity pipeline's C interface: an opaque handle over Quorvex::Diviz::CIdentity, frames and features in,
 * lists of face target records out. Arguments are checked in a fixed order: a null handle gives -2, a null or
 * misused pointer -1; otherwise the handle's own status passes through. Out lists must point to null on entry
 * and stay null on every failure; lists handed out are the caller's until identity_release_face_target_list. */
#ifndef DEVOD_IDENTITY_API_C_H
#define DEVOD_IDENTITY_API_C_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quorvex_feature.h"
#include "quorvex_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which filter of the face filters module a bound belongs to (one bit each). */
typedef enum identity_filter_mode_e {
  KMODE_FILTER_SIZE = 1,
  KMODE_FILTER_DETECT = 2,
  KMODE_FILTER_ALIGN = 4,
  KMODE_FILTER_QUALITY = 8,
  KMODE_FILTER_BLUR = 16,
  KMODE_FILTER_YAW = 32,
  KMODE_FILTER_PITCH = 64,
  KMODE_FILTER_ROLL = 128
} identity_filter_mode_e;

/* Per-track recognition: a track without a mode counts as both bits; 0 marks a finished track. */
typedef enum identity_recognize_mode_e {
  KMODE_RECOGNIZE_VERIFY = 1,
  KMODE_RECOGNIZE_LIVENESS = 2
} identity_recognize_mode_e;

typedef struct identity_point2f {
  float x;
  float y;
} identity_point2f_t;

/* The face quality record (136 bytes); its two point lists are arrays owned by the face target record. */
typedef struct identity_face_quality {
  uint32_t align_id;
  uint32_t align_label;
  float align_score;
  struct {
    uint32_t capacity;
    uint32_t count;
    identity_point2f_t* data;
  } points;
  struct {
    uint32_t capacity;
    uint32_t count;
    float* data;
  } point_scores;
  float illumination[4];
  float occlusion[6];
  float left_valid_score;
  float left_open_score;
  float right_valid_score;
  float right_open_score;
  float yaw;
  float pitch;
  float roll;
  float confidence;
  float blur;
  float mouth;
  float quality;
} identity_face_quality_t;

/* One face (248 bytes). Every frame pointer and the feature hold one reference owned by the record; the texts
 * and arrays belong to the record too. Fields a function does not fill are zero. */
typedef struct identity_face_target {
  uint64_t frame_user_value;
  int32_t track_id;
  int32_t rect[4]; /* left, top, width, height */
  uint32_t reserved[4];
  identity_face_quality_t quality;
  quorvex_frame_t** images;
  quorvex_frame_t** full_images;
  uint64_t image_count; /* entries of images and of full_images */
  char** verify_id;     /* an entry is null where the search found no id */
  float* verify_score;
  uint64_t verify_count; /* entries of verify_score and of verify_id */
  quorvex_feature_t* face_feature;
  float liveness_score;
  uint32_t filter_state;
} identity_face_target_t;

/* {capacity; count; records}: lists made here have capacity = count. */
typedef struct identity_face_target_list {
  uint32_t capacity;
  uint32_t count;
  identity_face_target_t* data;
} identity_face_target_list_t;

/* Called with the pipeline's own face record (not the C form) and the user data; non-zero keeps the face. */
typedef int (*identity_custom_filter_callback_t)(void* face_target, void* user_data);

#define IDENTITY_API __attribute__((visibility("default")))

IDENTITY_API int32_t identity_handle_create(const char* config_json, void** handle);
IDENTITY_API int32_t identity_handle_release(void* handle);
IDENTITY_API int32_t identity_reset(void* handle);
/* `type`: a mask of the face quality mode bits. */
IDENTITY_API int32_t identity_detect(void* handle, quorvex_frame_t* frame, int type,
                                     identity_face_target_list_t** targets);
IDENTITY_API int32_t identity_track(void* handle, quorvex_frame_t* frame, quorvex_frame_t* frame_liveness,
                                    identity_face_target_list_t** targets);
/* The caller's list: each record's key points and images go in; face_feature (or liveness_score) comes back,
 * also when the call fails. */
IDENTITY_API int32_t identity_extract(void* handle, identity_face_target_list_t* face_targets);
IDENTITY_API int32_t identity_liveness(void* handle, identity_face_target_list_t* face_targets);
/* `handle_for_db` is a Quorvex::DB::FeatureDB (or null); on success *targets is an array of *count lists, one
 * per track (null when there is none). */
IDENTITY_API int32_t identity_recognize(void* handle_for_identity, void* handle_for_db, int type,
                                        identity_face_target_list_t** targets, uint32_t* count);
IDENTITY_API int32_t identity_compare(void* handle, quorvex_feature_t* feature1, quorvex_feature_t* feature2,
                                      bool normalize, float* score);
IDENTITY_API int32_t identity_normalize_score(void* handle, float score, float* out);
/* `mode`: one identity_filter_mode_e bit; any other value is refused (75). */
IDENTITY_API int32_t identity_set_filter(void* handle, int mode, float min, float max);
/* `mode`: 0 (finished) or a mask of identity_recognize_mode_e bits; any other value is refused (75). */
IDENTITY_API int32_t identity_set_mode_by_track_id(void* handle, int track_id, int mode);
IDENTITY_API int32_t identity_register_custom_filter_callback(void* handle, identity_custom_filter_callback_t callback,
                                                              void* user_data);
/* Frees `count` lists of the array and the array itself. A null array with a count of 1 or more, or a negative
 * count, frees nothing. */
IDENTITY_API void identity_release_face_target_list(identity_face_target_list_t* lists, int count);

#ifdef __cplusplus
}
#endif

#endif
