// Helpers shared by the facade's analysis, temperature and association functions, so that every caller gets
// the same numbers: image sharpness, the score remap of a model package, conversions of rectangles and key
// points into pipeline target lists, crops around boxes and key points with their minimum-size tests, and
// small model and document helpers. Images given here must be usable (at least 8 x 8).
#ifndef VISTRA_ANALYSIS_HELPERS_H
#define VISTRA_ANALYSIS_HELPERS_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "api/devod_api_c.h"
#include "quorvex_db_vector.hpp"
#include "quorvex_model.h"
#include "qvon.h"
#include "utils/records.h"
#include "vistra.h"

namespace vistra {

// A rectangle of the analysis callers: right and bottom are inclusive (unlike vistra_rect_t).
struct InclusiveRect {
  int32_t left, top, right, bottom;
};

using KeypointTargets = Quorvex::DB::vector<Quorvex::Diviz::align_result_t>;

// Sharpness in 0..1 of a GREY image from the spread of its Laplacian at 100 x 100, mapped through
// sharpness_curve; 1.0 for any other pixel type, 0.0 when the work image cannot be made.
float image_sharpness(const vistra_image_t* image);
// The sharpness of a rectangle (exclusive right and bottom, all four rounded down to even): 0.0 when the
// crop cannot be allocated, 1.0 when the crop fails.
float rect_sharpness_score(const vistra_image_t* image, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Piecewise linear through eight fixed points; held at the ends.
float sharpness_curve(float x);

// Reads "SrcPoints" / "DstPoints" of the package's "parameters.json": 0, or -1 (null record, no package, no
// entry, lists missing, not arrays or of unequal size).
int load_score_remap(const char* model_path, Quorvex::DB::remap_score_t* remap);
// -1 for empty or unequal lists, else the feature database's remap and its code.
int normalize_score(const Quorvex::DB::remap_score_t& remap, float score, float* out);

// The pipeline label of a target class (1..5), -1 otherwise. The facade's own targets are converted by
// targets_to_list (labels.h).
int64_t class_to_label(int32_t target_class);
// One target per inclusive rectangle: id = index, the label, width = right - left + 1, confidence 1.0.
// 0, or -1 for a null array or output or a count below 1. Free with target_list_free.
int targets_from_rects(const InclusiveRect* rects, int32_t count, uint32_t label, devod_detect_result_list_t** out);
int target_list_free(devod_detect_result_list_t* list);
// One face alignment record (id 0, label face, score 1.0) holding a copy of the key points. Null for no
// points. Free with keypoint_targets_free.
KeypointTargets* targets_from_keypoints(const Quorvex::Diviz::point2f_t* points, int32_t count);
void keypoint_targets_free(KeypointTargets* list);

// A crop around the rectangle, three times its width and four times its height, clipped to the image and
// aligned to even pixels, in the wanted pixel type. `in_crop` is the rectangle in crop coordinates. False
// when the crop is empty or cannot be made or converted (nothing is returned then).
bool crop_box_converted(const vistra_image_t* image, const InclusiveRect& rect, int32_t pixel_type,
                        InclusiveRect* in_crop, vistra_image_t** crop);
// The same around the key points' bounding box; `shifted` receives `count` points in crop coordinates.
bool crop_around_keypoints(const vistra_image_t* image, const Quorvex::Diviz::point2f_t* points, int32_t count,
                           int32_t pixel_type, Quorvex::Diviz::point2f_t* shifted, vistra_image_t** crop);
// -1 when the points span fewer than 8 pixels either way (a single point included), else 0.
int keypoints_extent_check(const Quorvex::Diviz::point2f_t* points, int32_t count);
// -1 when the inclusive rectangle is narrower or lower than 8 pixels, else 0.
int rect_min_size_check(const InclusiveRect& rect);

// A model package shared by its users; unloaded with its last copy. Empty when it cannot be loaded.
using SharedModel = std::shared_ptr<quorvex_model_t>;
SharedModel model_load_shared(const char* path);
// The bytes of a package entry as text; "" when absent.
std::string model_read_file(const SharedModel& model, const char* name);
// The package version as major, minor, patch: 0, -1 for a null argument, or the loader's code.
int model_version_parts(const char* path, uint8_t parts[3]);

// A new object with a deep copy of every item, in the map's (alphabetical) name order.
qvon_t* qvon_from_map(const std::map<std::string, const qvon_t*>& items);
std::string prefixed_name(const std::string& prefix, const std::string& text);

// The picture a model is given: the caller's image when its type is among `as_is`, else a converted copy of
// it in `pixel_type`, released with this holder. get() is null when the copy cannot be made.
class WorkImage {
 public:
  WorkImage(const vistra_image_t* image, const int32_t* as_is, int count, int32_t pixel_type);
  ~WorkImage();
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;
  vistra_image_t* get() const { return image_; }

 private:
  vistra_image_t* image_ = nullptr;
  bool made_ = false;
};

}  // namespace vistra

#endif
