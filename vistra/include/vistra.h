/* vistra: the video-analysis facade. Plain C functions over handles; every picture crossing the boundary is a
 * vistra_image_t whose planes lie one after the other in one SDK buffer.
 * Codes: 0 success, -1 bad argument / unusable image / refused configuration, -2 null handle, -4 processing
 * failed, -6 16-bit grey image given to a detector, -13 SDK cannot be initialised, -1000 not supported.
 * One thread at a time per handle; separate handles are independent. */
#ifndef VISTRA_H
#define VISTRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VISTRA_PIXEL_GREY 0
#define VISTRA_PIXEL_YU12 1
#define VISTRA_PIXEL_NV12 2
#define VISTRA_PIXEL_NV21 3
#define VISTRA_PIXEL_BGRA 4
#define VISTRA_PIXEL_BGR 5
#define VISTRA_PIXEL_GREY16 6

typedef struct vistra_image {
  uint8_t* data;
  int32_t pixel_type;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t time_sec;
  int32_t time_usec;
  void* buffer_holder;
} vistra_image_t;

/* Right and bottom are exclusive. */
typedef struct vistra_rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} vistra_rect_t;

/* Classes: 1 face, 2 body, 3 cyclist, 4 vehicle, 5 non-motor vehicle, 6 other. */
typedef struct vistra_target {
  int32_t target_class;
  int32_t track_id;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  float score;
} vistra_target_t;

typedef struct vistra_track_end {
  int32_t target_class;
  int32_t track_id;
} vistra_track_end_t;

typedef struct vistra_tracker vistra_tracker_t;
typedef struct vistra_temperature vistra_temperature_t;

/* Images. */
int32_t vistra_image_allocate(int32_t width, int32_t height, int32_t stride, int32_t pixel_type,
                              vistra_image_t** image);
void vistra_image_release(vistra_image_t* image);
int32_t vistra_image_color_convert(const vistra_image_t* src, vistra_image_t* dst);
int32_t vistra_image_crop(const vistra_image_t* src, const vistra_rect_t* rect, vistra_image_t* dst);
int32_t vistra_image_resize(const vistra_image_t* src, vistra_image_t* dst);

/* Version texts: buffers of at least 256 bytes. */
int32_t vistra_version(char* buffer);
int32_t vistra_model_version(const char* path, char* buffer);

/* Processing device of the calling thread: 1 "hidevice", 2 "dvdevice", anything else the default. */
int32_t vistra_set_device(int32_t kind, int32_t id);
int32_t vistra_unset_device(void);

/* Tracker. The configuration is a JSON object of model texts and an optional "param" object. */
int32_t vistra_tracker_create(const char* config, vistra_tracker_t** tracker);
int32_t vistra_tracker_destroy(vistra_tracker_t* tracker);
int32_t vistra_tracker_reset(vistra_tracker_t* tracker);
int32_t vistra_tracker_track(vistra_tracker_t* tracker, const vistra_image_t* image, vistra_target_t** targets,
                             int32_t* target_count, vistra_track_end_t** ended, int32_t* ended_count);
int32_t vistra_tracker_release_result(void* unused, vistra_target_t* targets, vistra_track_end_t* ended);
/* Pairs of (face track id, body track id). */
int32_t vistra_tracker_assoc(vistra_tracker_t* tracker, const vistra_image_t* image, const vistra_target_t* targets,
                             int32_t count, int32_t** pairs, int32_t* pair_count);
int32_t vistra_tracker_release_assoc_result(void* array);
int32_t vistra_cascade_release_result(void* array);
int32_t vistra_temperature_release_result(void* array);

int32_t vistra_set_max_face_num(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_max_face_size(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_min_face_size(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_max_body_num(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_max_body_size(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_min_body_size(vistra_tracker_t* tracker, int32_t value);
/* The region is rounded down to even and written back. */
int32_t vistra_set_hot_region(vistra_tracker_t* tracker, vistra_rect_t* region);
/* Not supported: period and drop length are set through "param" at creation. */
int32_t vistra_set_track_period(vistra_tracker_t* tracker, int32_t value);
int32_t vistra_set_drop_len(vistra_tracker_t* tracker, int32_t value);

/* Temperature. Matrix element types: 0 uint16, 1 int32, 2 float; strides in elements. */
int32_t vistra_temperature_make_image(const void* matrix, int32_t type, int32_t width, int32_t height,
                                      int32_t stride, vistra_image_t** image);

/* ---- Video source, image decoder and encoder ----
 * Video source: {"uri": file or stream, "decode_lib": the decoder plug-in library}. A read gives a new image
 * (release it with vistra_image_release), or 0 with a null image when no frame came (the end included).
 * Image codecs: {"decode_lib": "hidecoder"} / {"encode_lib": "hiencoder"}. Encoded bytes are the caller's,
 * freed with free(). A file read whole must be a seekable file below 2 GiB. */
typedef struct vistra_decoder vistra_decoder_t;
typedef struct vistra_imdecoder vistra_imdecoder_t;
typedef struct vistra_imencoder vistra_imencoder_t;

int32_t vistra_decoder_create(const char* config, vistra_decoder_t** handle);
int32_t vistra_decoder_read(vistra_decoder_t* handle, vistra_image_t** image);
int32_t vistra_decoder_destroy(vistra_decoder_t* handle);

int32_t vistra_imdecoder_create(const char* config, vistra_imdecoder_t** handle);
int32_t vistra_imdecoder_decode(vistra_imdecoder_t* handle, const uint8_t* data, int32_t length,
                                vistra_image_t** image);
/* Only paths naming a JPEG file (".jpg", ".JPG", ".jpeg" or ".JPEG" in the path). */
int32_t vistra_imdecoder_read(vistra_imdecoder_t* handle, const char* path, vistra_image_t** image);
int32_t vistra_imdecoder_destroy(vistra_imdecoder_t* handle);

int32_t vistra_imencoder_create(const char* config, vistra_imencoder_t** handle);
int32_t vistra_imencoder_encode(vistra_imencoder_t* handle, const vistra_image_t* image, uint8_t** data,
                                int32_t* length, int32_t quality);
int32_t vistra_imencoder_write(vistra_imencoder_t* handle, const vistra_image_t* image, const char* path,
                               int32_t quality);
int32_t vistra_imencoder_destroy(vistra_imencoder_t* handle);
/* ---- end of video source and image codecs ---- */
/* ---- Cascade and temperature pipelines ---- */
typedef struct vistra_cascade vistra_cascade_t;

/* Detection without tracking: the tracker's configuration ("param" has no effect); ids are detection indexes.
 * No detection gives a null array and a count of 0. Release the array with vistra_cascade_release_result. */
int32_t vistra_cascade_create(const char* config, vistra_cascade_t** cascade);
int32_t vistra_cascade_destroy(vistra_cascade_t* cascade);
int32_t vistra_cascade_detect(vistra_cascade_t* cascade, const vistra_image_t* image, vistra_target_t** targets,
                              int32_t* target_count);

/* A temperature pipeline; `config` is one JSON object of the module's settings. */
int32_t vistra_temperature_create(const char* config, vistra_temperature_t** temperature);
/* Accepts null. */
int32_t vistra_temperature_destory(vistra_temperature_t* temperature);
/* One smoothed body temperature per target (°C), in the targets' order; the ended tracks are forgotten. */
int32_t vistra_temperature_estimate(vistra_temperature_t* temperature, const void* matrix, int32_t type,
                                    int32_t width, int32_t height, int32_t stride, const vistra_target_t* targets,
                                    int32_t target_count, const vistra_track_end_t* ended, int32_t ended_count,
                                    float** temperatures, int32_t* count);
/* Pairs of (visible face track id, thermal face track id); -1 on a side that is no face. */
int32_t vistra_temperature_rect_match(vistra_temperature_t* temperature, const vistra_target_t* visible,
                                      int32_t visible_count, const vistra_target_t* thermal, int32_t thermal_count,
                                      int32_t** pairs, int32_t* pair_count);
/* ---- end of cascade and temperature pipelines ---- */
/* ---- Quality and attribute ----
 * Quality: how usable each target of an image is for recognition. Configuration: model texts "aligner",
 * "headpose", optional "blur" (without it face sharpness is measured here), "vehi_quality" (vehicle classifier
 * models; without them vehicles are scored by their size), "plugin_path", "platform" and "algorithms", and a
 * "param" object of booleans "face_mode", "body_mode", "nonm_mode", "vehi_mode", "cyclist_mode" (no "param":
 * faces only). Results come in the order bodies, non-motor vehicles, cyclists, faces, vehicles; no scored
 * target gives a null array. Release with vistra_quality_release_result. */
typedef struct vistra_quality vistra_quality_t;

#define VISTRA_ORIENTATION_FRONT 360
#define VISTRA_ORIENTATION_BACK 361
#define VISTRA_ORIENTATION_SIDE 362
#define VISTRA_ORIENTATION_UNKNOWN 363

typedef struct vistra_quality_result {
  int32_t target_class;
  int32_t track_id;
  union {
    float yaw;           /* faces */
    int32_t orientation; /* vehicles: VISTRA_ORIENTATION_ */
  };
  float pitch;
  float roll;
  float sharpness;
  float* key_points; /* key_point_count (x, y) pairs, owned by the result array */
  int32_t key_point_count;
  float visibility;  /* 1 - the mean of the aligner's per-point occlusion scores */
  float score;
  int32_t padding;
} vistra_quality_result_t;

int32_t vistra_quality_create(const char* config, vistra_quality_t** handle);
int32_t vistra_quality_destroy(vistra_quality_t* handle);
int32_t vistra_quality_detect(vistra_quality_t* handle, const vistra_image_t* image, const vistra_target_t* targets,
                              int32_t count, vistra_quality_result_t** results, int32_t* result_count);
int32_t vistra_quality_release_result(vistra_quality_result_t* results, int32_t count);

/* Attributes of one target: a face by its 21 or 106 key points ("attribute" model) or an inclusive rectangle
 * of at least 8 x 8 ("classifier" model, whose package's "parameters.json" names the target label first in
 * "support_labels"). One group per attribute group of the model; release with vistra_attribute_release_result. */
typedef struct vistra_attribute vistra_attribute_t;

typedef struct vistra_attribute_item {
  char name[128];
  float score;
} vistra_attribute_item_t;

typedef struct vistra_attribute_group {
  char name[32];
  int32_t best_index;
  int32_t item_count;
  vistra_attribute_item_t* items;
} vistra_attribute_group_t;

int32_t vistra_attribute_create(const char* config, vistra_attribute_t** handle);
int32_t vistra_attribute_destroy(vistra_attribute_t* handle);
int32_t vistra_attribute_detect_by_keypoint(vistra_attribute_t* handle, const vistra_image_t* image,
                                            const float* key_points, int32_t count, vistra_attribute_group_t** groups,
                                            int32_t* group_count);
/* rect: left, top, right, bottom, all inclusive. */
int32_t vistra_attribute_detect_by_rect(vistra_attribute_t* handle, const vistra_image_t* image, const int32_t rect[4],
                                        vistra_attribute_group_t** groups, int32_t* group_count);
void vistra_attribute_release_result(vistra_attribute_group_t* groups, int32_t count);
/* ---- end of quality and attribute ---- */


/* ---- Car plate, liveness and verifier ----
 * Configurations are JSON objects of model texts under the facade's keys ("plugin_path" prefixes the plug-in
 * files). Rectangles are inclusive (left, top, right, bottom); faces are 21 or 106 (x, y) key points spanning
 * at least 8 x 8 pixels. Features come back with unit length (the record is that of the feature databases). */
typedef struct vistra_carplate vistra_carplate_t;
typedef struct vistra_hackness vistra_hackness_t;
typedef struct vistra_verifier vistra_verifier_t;
struct vistra_feature;

/* One plate: NUL-terminated text (at most 31 bytes), score, and the corners' x and y from top-left clockwise. */
typedef struct vistra_plate {
  char text[32];
  float score;
  float key_points[8];
} vistra_plate_t;

/* The plates read inside one input rectangle; null and 0 when none. */
typedef struct vistra_plate_result {
  vistra_plate_t* plates;
  int32_t count;
  int32_t padding;
} vistra_plate_result_t;

/* Models "tovar", "tessor", "textdetection" and "textrecognition" are all required. */
int32_t vistra_carplate_create(const char* config, vistra_carplate_t** handle);
int32_t vistra_carplate_destroy(vistra_carplate_t* handle);
/* One entry per rectangle, in input order. Free with vistra_carplate_release_result. */
int32_t vistra_carplate_detect(vistra_carplate_t* handle, const vistra_image_t* image, const int32_t rects[][4],
                               int32_t count, vistra_plate_result_t** results, int32_t* result_count);
int32_t vistra_carplate_release_result(vistra_plate_result_t* results, int32_t count);

/* The model is the first of "liveness" (one image), "live2i" or "live3d" (image pairs) present. */
int32_t vistra_hackness_create(const char* config, vistra_hackness_t** handle);
int32_t vistra_hackness_destroy(vistra_hackness_t* handle);
int32_t vistra_hackness_detect(vistra_hackness_t* handle, const vistra_image_t* image, const float* key_points,
                               int32_t count, float* score);
/* Pairs: key_points2 may be null (the first set then serves both images). "live3d" takes GREY or GREY16
 * images only. */
int32_t vistra_hackness_common_detect(vistra_hackness_t* handle, const vistra_image_t* image1,
                                      const vistra_image_t* image2, const float* key_points1,
                                      const float* key_points2, int32_t count, float* score);

/* A face extractor ("face_feature", preferred) or a body extractor ("body_feature"). */
int32_t vistra_verifier_create(const char* config, vistra_verifier_t** handle);
int32_t vistra_verifier_destroy(vistra_verifier_t* handle);
/* Face extractors only. */
int32_t vistra_verifier_verify_by_keypoint(vistra_verifier_t* handle, const vistra_image_t* image,
                                           const float* key_points, int32_t count, struct vistra_feature** feature);
/* Body extractors only; the rectangle lies inside the image. */
int32_t vistra_verifier_verify_by_rect(vistra_verifier_t* handle, const vistra_image_t* image, const int32_t rect[4],
                                       struct vistra_feature** feature);
/* One feature of several images of one face: key_points[i] (point_count points) belong to images[i]; the
 * images go to the model as they are. Features of unequal dimension give -4. Face extractors only. */
int32_t vistra_verifier_verify_merge(vistra_verifier_t* handle, const vistra_image_t** images, int32_t count,
                                     const float** key_points, int32_t point_count, struct vistra_feature** feature);
int32_t vistra_verifier_release_result(struct vistra_feature* feature);
/* ---- end of car plate, liveness and verifier ---- */

/* ---- Comparator, feature databases and the 8-bit feature store ----
 * Features are unit-length float vectors (squared length within 0.01 of 1); comparator and model-database
 * dimensions are positive multiples of 128. 8-bit features are round(v x 128), saturated to [-128, 127].
 * Scores go through the score remap table of the feature model given at creation (comparator: "face_feature"
 * or "body_feature"; databases: "feature_model"); without one the databases give raw similarities.
 * Results of query count x k entries: entry q x k + j is the j-th best match of query q. */
typedef struct vistra_feature {
  uint8_t reserved[16];
  float* data;
  int32_t dimension;
  int32_t padding;
} vistra_feature_t;

typedef struct vistra_comparator vistra_comparator_t;
typedef struct vistra_db vistra_db_t;
typedef struct vistra_mdb vistra_mdb_t;

int32_t vistra_comparator_create(const char* config, vistra_comparator_t** handle);
int32_t vistra_comparator_destroy(vistra_comparator_t* handle);
int32_t vistra_comparator_feature_compare(vistra_comparator_t* handle, const float* feature1, const float* feature2,
                                          int32_t dimension, float* score);
/* The first of equal best scores wins; -1 as the index for an empty list (the score is then that of a raw 0). */
int32_t vistra_comparator_feature_find(vistra_comparator_t* handle, const float* query, int32_t dimension,
                                       const float* features, int32_t count, int32_t* index, float* score);
/* Each query's k best by the 8-bit dot product, best first; equal raw scores rank the lower index first.
 * Free with vistra_comparator_release. */
int32_t vistra_comparator_find_n_topk(vistra_comparator_t* handle, int32_t dimension, const int8_t* queries,
                                      int32_t query_count, const int8_t* features, int32_t feature_count, int32_t k,
                                      int32_t** indexes, float** scores);
int32_t vistra_comparator_release(int32_t* indexes, float* scores);
int32_t vistra_quant_feature(const float* values, int32_t length, int8_t** out, int32_t* out_length);
int32_t vistra_release_quanted_feature(int8_t* feature);

/* Float features under ids >= 0. Configuration: "max_db_size" (required) and the feature store's own keys. */
int32_t vistra_db_create(const char* config, vistra_db_t** handle);
int32_t vistra_db_destroy(vistra_db_t* handle);
int32_t vistra_db_add(vistra_db_t* handle, int32_t id, const vistra_feature_t* feature);
int32_t vistra_db_replace(vistra_db_t* handle, int32_t id, const vistra_feature_t* feature);
int32_t vistra_db_remove(vistra_db_t* handle, int32_t id);
int32_t vistra_db_query(vistra_db_t* handle, int32_t id, vistra_feature_t** feature);
int32_t vistra_db_search(vistra_db_t* handle, const vistra_feature_t* queries, int32_t query_count, int32_t n,
                         float** scores, int32_t** ids);
int32_t vistra_db_size(vistra_db_t* handle, int32_t* count);
int32_t vistra_db_save(vistra_db_t* handle);
int32_t vistra_db_clear(vistra_db_t* handle);
int32_t vistra_db_release(void* unused, vistra_feature_t* feature);
int32_t vistra_db_release_result(void* unused, float* scores, int32_t* ids);

/* 8-bit features under ids >= 0, searched by the "comparator" annotator. Configuration: "block_size",
 * "max_block_num", "device" ("cpu" or "dsp"; "dsp" also "cmp_model" and "id"), "dim" and/or "feature_model",
 * "plugin_path", "extra_cfg". */
int32_t vistra_mdb_create(const char* config, vistra_mdb_t** handle);
int32_t vistra_mdb_destroy(vistra_mdb_t* handle);
int32_t vistra_mdb_add(vistra_mdb_t* handle, int32_t id, const vistra_feature_t* feature);
int32_t vistra_mdb_replace(vistra_mdb_t* handle, int32_t id, const vistra_feature_t* feature);
int32_t vistra_mdb_remove(vistra_mdb_t* handle, int32_t id);
int32_t vistra_mdb_query(vistra_mdb_t* handle, int32_t id, vistra_feature_t** feature);
int32_t vistra_mdb_search(vistra_mdb_t* handle, const vistra_feature_t* queries, int32_t query_count, int32_t k,
                          float** scores, int32_t** ids);
int32_t vistra_mdb_size(vistra_mdb_t* handle, int32_t* count);
int32_t vistra_mdb_release(void* unused, vistra_feature_t* feature);
int32_t vistra_mdb_release_result(void* unused, float* scores, int32_t* ids);
/* ---- end of comparator and feature databases ---- */

#ifdef __cplusplus
}
#endif

#endif
