/* The pipeline's C interface. Arguments are checked in a fixed order: a null handle gives -2; an out-pointer
 * must be non-null and point to null, else -1; otherwise the pipeline's own code passes through. Lists handed
 * out are the caller's until given to the release function of their kind (each accepts null). */
#ifndef DEVOD_API_C_H
#define DEVOD_API_C_H

#include <stddef.h>
#include <stdint.h>

#include "quorvex_frame.h"
#include "quorvex_tensor.h"

#ifdef __cplusplus
#include "utils/records.h"
typedef Quorvex::Diviz::detect_result_t devod_detect_result_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::detect_result_t> devod_detect_result_list_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::matcher_result_t> devod_matcher_result_list_t;
typedef Quorvex::Diviz::track_result_list_t devod_track_result_list_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::face_quality_t> devod_face_quality_list_t;
typedef Quorvex::DB::vector<devod_feature_result_t> devod_feature_result_list_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::attribute_result_t> devod_attribute_result_list_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::carplate_result_t> devod_carplate_result_list_t;
typedef Quorvex::DB::vector<Quorvex::Diviz::body_landmark_result_t> devod_body_landmark_result_list_t;
typedef Quorvex::DB::vector<devod_action_result_t> devod_action_result_list_t;
typedef Quorvex::DB::vector<devod_selector_result_t> devod_selector_result_list_t;
typedef Quorvex::DB::vector<float> devod_float_list_t;
extern "C" {
#else
/* The layouts C callers read; records with lists inside stay opaque. */
typedef struct devod_detect_result {
  uint32_t id;
  uint32_t label;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  float confidence;
} devod_detect_result_t;
typedef struct devod_detect_result_list {
  uint32_t capacity;
  uint32_t count;
  devod_detect_result_t* data;
} devod_detect_result_list_t;
typedef struct devod_float_list {
  uint32_t capacity;
  uint32_t count;
  float* data;
} devod_float_list_t;
typedef struct devod_matcher_result_list devod_matcher_result_list_t;
typedef struct devod_track_result_list devod_track_result_list_t;
typedef struct devod_face_quality_list devod_face_quality_list_t;
typedef struct devod_feature_result_list devod_feature_result_list_t;
typedef struct devod_attribute_result_list devod_attribute_result_list_t;
/* The plates read on one vehicle (68 bytes each) and the vehicle's record (24 bytes), as the car-plate list
 * holds them. */
typedef struct devod_plate {
  float score;
  float points[8]; /* x, y of the top-left, top-right, bottom-right and bottom-left corners */
  char text[32];   /* NUL-terminated, at most 31 bytes */
} devod_plate_t;
typedef struct devod_plate_list {
  uint32_t capacity;
  uint32_t count;
  devod_plate_t* data;
} devod_plate_list_t;
typedef struct devod_carplate_result {
  uint32_t id;
  uint32_t label;
  devod_plate_list_t plates;
} devod_carplate_result_t;
typedef struct devod_carplate_result_list {
  uint32_t capacity;
  uint32_t count;
  devod_carplate_result_t* data;
} devod_carplate_result_list_t;
typedef struct devod_body_landmark_result_list devod_body_landmark_result_list_t;
typedef struct devod_action_result_list devod_action_result_list_t;
typedef struct devod_selector_result_list devod_selector_result_list_t;
#endif

typedef void* devod_handle_t;

/* Identification. */
const char* __plugin_name(void);
const char* quorvex_devod_version(void);
const char* quorvex_devod_revision(void);
const char* quorvex_devod_meta(void);

/* The configuration schema text (constant, never freed). */
const char* devod_config_schema(void);
const char* GetConfigSchema(void);

/* A handle of the configuration's modules: all of "modules" (count below 1 or no names) or the named ones.
 * -2 for a null out-pointer, -1 for a null text; a failed set-up returns its code and no handle. */
int devod_handle_create(const char* config_json, int module_count, const char* const* module_names,
                        devod_handle_t* handle);
int devod_handle_release(devod_handle_t handle);

/* ---- Video decoder: frames of a video file through a demuxer and a decoder plug-in. ---- */
typedef void* devod_video_handle_t;
/* -2 for a null out-pointer, -1 for a null file name or when either plug-in cannot be opened (no handle).
 * Null library names are taken as "". */
int devod_video_create(const char* video_name, const char* demuxer_lib, const char* decoder_lib,
                       devod_video_handle_t* handle);
/* *frame must be null on entry (-1); it receives the next frame or null. Returns the decoder's last error:
 * 0 with a frame, 75 when not open, else the plug-ins' own status. Free the frame with quorvex_frame_free. */
int devod_video_get_frame(devod_video_handle_t handle, quorvex_frame_t** frame);
int devod_video_release(devod_video_handle_t handle);

/* An 8-bit grey frame of a matrix (stride in elements). -1 when *frame is not null on entry or the matrix is
 * refused (then *frame is null); free the frame with quorvex_frame_free. */
int devod_make_u8_frame_uint16(const uint16_t* data, size_t width, size_t height, size_t stride,
                               quorvex_frame_t** frame);
int devod_make_u8_frame_int32(const int32_t* data, size_t width, size_t height, size_t stride,
                              quorvex_frame_t** frame);
int devod_make_u8_frame_float(const float* data, size_t width, size_t height, size_t stride,
                              quorvex_frame_t** frame);

/* The detect_track module. The list is made first and written to *targets before the step runs, so the
 * caller releases it whatever the code; mode 1 stops at the first detector that finds anything. */
int devod_tracker_track(devod_handle_t handle, const quorvex_frame_t* frame, devod_track_result_list_t** targets);
int devod_tracker_detect(devod_handle_t handle, const quorvex_frame_t* frame, int32_t mode,
                         devod_detect_result_list_t** targets);
int devod_tracker_reset(devod_handle_t handle);

/* ---- temperature and matcher modules ---- */
/* Body temperatures of the tracked boxes of a matrix (stride in elements), one per tracked box, in order.
 * The list is made first (release it with devod_release_float_list whatever the code); a null matrix or
 * list gives 75, a stride below the width -1. */
int devod_temperature_estimate_uint16(devod_handle_t handle, const uint16_t* data, size_t width, size_t height,
                                      size_t stride, const devod_track_result_list_t* temp_rects,
                                      devod_float_list_t** targets);
int devod_temperature_estimate_int32(devod_handle_t handle, const int32_t* data, size_t width, size_t height,
                                     size_t stride, const devod_track_result_list_t* temp_rects,
                                     devod_float_list_t** targets);
int devod_temperature_estimate_float(devod_handle_t handle, const float* data, size_t width, size_t height,
                                     size_t stride, const devod_track_result_list_t* temp_rects,
                                     devod_float_list_t** targets);
/* Pairs of (visible face, thermal face). Null lists and a bad out-pointer give 75; the list is made first. */
int devod_temperature_rect_match(devod_handle_t handle, const devod_detect_result_list_t* bgr_rects,
                                 const devod_detect_result_list_t* temp_rects, devod_matcher_result_list_t** targets);
/* Pairs of (face, body) of the detections; a null list gives 75; the list is made first. */
int devod_matcher_process(devod_handle_t handle, const quorvex_frame_t* frame,
                          const devod_detect_result_list_t* param_detect_result, devod_matcher_result_list_t** targets);
/* ---- end of temperature and matcher modules ---- */

/* ---- analysis modules: features, liveness, action, attributes, body landmarks, car plates, counter ---- */
#ifdef __cplusplus
typedef Quorvex::DB::vector<Quorvex::Diviz::align_result_t> devod_align_result_list_t;
typedef Quorvex::DB::remap_score_t devod_remap_score_t;
#else
typedef struct devod_align_result_list devod_align_result_list_t;
typedef struct devod_remap_score devod_remap_score_t;
#endif
/* Features of aligned faces / of boxes. A null input list gives 75; *targets is written only on success. */
int devod_face_feature_process(devod_handle_t handle, const quorvex_frame_t* input_image,
                               const devod_align_result_list_t* param_aligner_result,
                               devod_feature_result_list_t** targets);
int devod_body_feature_process(devod_handle_t handle, const quorvex_frame_t* input_image,
                               const devod_detect_result_list_t* param_detect_result,
                               devod_feature_result_list_t** targets);
/* The face model's score remap table; the record is made first (release it with devod_release_remap_score). */
int devod_feature_get_remap(devod_handle_t handle, devod_remap_score_t** remap);
/* One score per face of the first list; the second list may be null. */
int devod_face_liveness_process(devod_handle_t handle, const quorvex_frame_t* frame1, const quorvex_frame_t* frame2,
                                const devod_align_result_list_t* param_aligner_result1,
                                const devod_align_result_list_t* param_aligner_result2, float* scores);
/* Attribute groups of boxes / of aligned faces; a null input list gives 75; the list is made first. */
int devod_classifier_process(devod_handle_t handle, const quorvex_frame_t* frame,
                             const devod_detect_result_list_t* param_detect_result,
                             devod_attribute_result_list_t** targets);
int devod_face_attribute_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                 const devod_align_result_list_t* param_aligner_result,
                                 devod_attribute_result_list_t** targets);
/* Plates of the vehicles / skeleton points of the bodies; a null input list gives -1; the list is made first. */
int devod_carplate_process(devod_handle_t handle, const quorvex_frame_t* frame,
                           const devod_detect_result_list_t* param_detect_result,
                           devod_carplate_result_list_t** targets);
int devod_body_landmark_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                const devod_detect_result_list_t* param_detect_result,
                                devod_body_landmark_result_list_t** targets);
/* The count and, on success, a new header of the density map (null when the counter gave none); free it
 * with quorvex_tensor_free. */
int devod_counter_process(devod_handle_t handle, const quorvex_frame_t* frame, float* count,
                          quorvex_tensor_t** density);
/* Action clips: push every frame with its tracked targets (a null list gives 75); pop the scored tracks
 * (track_id -1 for all; *targets written only on success); reset the buffers. */
int devod_action_push(devod_handle_t handle, const quorvex_frame_t* frame,
                      const devod_detect_result_list_t* param_detect_result);
int devod_action_pop(devod_handle_t handle, int track_id, devod_action_result_list_t** targets);
int devod_action_reset(devod_handle_t handle);
void devod_release_remap_score(devod_remap_score_t* remap);
/* ---- end of analysis modules ---- */
/* ---- face quality, segmentor and selector modules ---- */
/* Quality records of the face detections of the list for the mode bits (1 blur, 2 illumination, 4 align,
 * 8 head pose, 16 eye state, 32 mouth, 64 occlusion, 128 overall, 256 soft). A null list gives -1; the list
 * is made first. */
int devod_face_quality_process(devod_handle_t handle, const quorvex_frame_t* frame, int mode,
                               const devod_detect_result_list_t* param_detect_result,
                               devod_face_quality_list_t** targets);
/* The frame's semantic map, on success only; free it with quorvex_frame_free. */
int devod_segmentor_process(devod_handle_t handle, const quorvex_frame_t* frame, quorvex_frame_t** targets);
/* One score per detection (scores must hold as many floats as the list has entries); detections with their
 * quality records and a second frame (may be null); the records kept for one track or, for -1, every track
 * (on success only). The lists must not be null. */
int devod_select_push(devod_handle_t handle, const quorvex_frame_t* frame,
                      const devod_detect_result_list_t* param_detect_result, const float* scores);
int devod_face_select_push(devod_handle_t handle, const quorvex_frame_t* frame1, const quorvex_frame_t* frame2,
                           const devod_detect_result_list_t* param_detect_result,
                           const devod_face_quality_list_t* quality);
int devod_select_pop(devod_handle_t handle, int track_id, devod_selector_result_list_t** targets);
/* ---- end of face quality, segmentor and selector modules ---- */

/* Release functions; each frees the list with everything it owns. */
void devod_release_track_result_list(devod_track_result_list_t* list);
void devod_release_detect_result_list(devod_detect_result_list_t* list);
void devod_release_matcher_result_list(devod_matcher_result_list_t* list);
void devod_release_float_list(devod_float_list_t* list);
void devod_release_face_quality_list(devod_face_quality_list_t* list);
void devod_release_feature_result_list(devod_feature_result_list_t* list);
void devod_release_attribute_result_list(devod_attribute_result_list_t* list);
void devod_release_carplate_result_list(devod_carplate_result_list_t* list);
void devod_release_body_landmark_result_list(devod_body_landmark_result_list_t* list);
void devod_release_action_result_list(devod_action_result_list_t* list);
void devod_release_selector_result_list(devod_selector_result_list_t* list);

#ifdef __cplusplus
}
#endif

#endif
