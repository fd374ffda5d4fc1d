/*
 * Scores the sharpness of pictures and turns rectangles and key points into the target lists and
 * crops that the pipelines take. Key points go through a bounding box: crop_around_keypoints finds
 * it, crop_box_converted cuts and converts the area around it, and the points are then moved by
 * the crop's origin. Raw pointers given back belong to the caller, while intermediate images and
 * half-built lists are released here on failure. The rest reads model packages, their versions and
 * score remaps.
 */
#include "analysis_helpers.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "image_internal.h"
#include "labels.h"
#include "quorvex_db/feature_db.h"

namespace vistra {
namespace {

constexpr int kWork = 100;
// The Laplacian needs all four neighbours, so the outer ring of pixels is left out: 98 x 98 = 9604
// values.
constexpr int kInterior = (kWork - 2) * (kWork - 2);

struct ImageDeleter {
  void operator()(vistra_image_t* image) const { vistra_image_release(image); }
};
using OwnedImage = std::unique_ptr<vistra_image_t, ImageDeleter>;

OwnedImage allocate(int32_t width, int32_t height, int32_t stride, int32_t type) {
  vistra_image_t* made = nullptr;
  if (vistra_image_allocate(width, height, stride, type, &made) != 0) return OwnedImage();
  return OwnedImage(made);
}

// Clears the lowest bit, which rounds towards minus infinity: 7 becomes 6 and -3 becomes -4.
int32_t even_down(int32_t v) { return v & ~int32_t(1); }

// A caller's coordinate truncated to an integer; values beyond any picture (and NaN) are held at a bound.
int32_t truncated(float v) {
  // Written as a negated test because a comparison with NaN is false, so NaN ends here too.
  // Without the bounds, converting a float outside the int32_t range would be undefined.
  if (!(v > -1000000.0f)) return -1000000;
  if (v > 1000000.0f) return 1000000;
  return int32_t(v);
}

}  // namespace

float sharpness_curve(float x) {
  static const float kx[8] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.8f, 1.0f};
  static const float ky[8] = {0.0f, 0.7087897f, 0.8022809f, 0.9077809f, 0.9524072f, 0.9842823f, 0.9966493f, 1.0f};
  if (x < kx[0]) return ky[0];
  if (x > kx[7]) return ky[7];
  // Finds the first knot above x and interpolates from the one before it. For x = 0.5 that is i =
  // 5: 0.9524072 + 0.1 * 0.0318751 / 0.2, about 0.968.
  for (int i = 1; i < 8; ++i)
    if (kx[i] > x) return ky[i - 1] + (x - kx[i - 1]) * (ky[i] - ky[i - 1]) / (kx[i] - kx[i - 1]);
  // Reached for exactly 1.0, which is also the last ky value, and for NaN, which is passed on.
  return x;
}

float image_sharpness(const vistra_image_t* image) {
  if (!image || image->pixel_type != VISTRA_PIXEL_GREY) return 1.0f;
  OwnedImage work = allocate(kWork, kWork, kWork, VISTRA_PIXEL_GREY);
  if (!work || vistra_image_resize(image, work.get()) != 0) return 0.0f;
  std::vector<int32_t> lap;
  try {
    lap.resize(kInterior);
  } catch (const std::bad_alloc&) {
    return 0.0f;
  }
  // The work image was requested with a stride of kWork, so the loops index its rows by kWork.
  const uint8_t* p = work->data;
  int64_t sum = 0;
  size_t k = 0;
  for (int y = 1; y < kWork - 1; ++y)
    for (int x = 1; x < kWork - 1; ++x) {
      const int c = p[y * kWork + x];
      // Four neighbours minus four times the centre, clamped to a byte's range. A centre of 10
      // among 20s gives 40, but a centre of 20 among 10s gives -40 and counts as 0, so only pixels
      // darker than their surroundings contribute.
      int v = p[(y - 1) * kWork + x] + p[(y + 1) * kWork + x] + p[y * kWork + x - 1] + p[y * kWork + x + 1] - 4 * c;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      lap[k++] = v;
      sum += v;
    }
  // Integer division drops the fraction of the mean, and the spread is measured from that whole
  // number. Using a float mean would change the scores slightly.
  const int64_t mean = sum / kInterior;
  int64_t spread = 0;
  for (int32_t v : lap) spread += (v - mean) * (v - mean);
  // The standard deviation goes through a logarithm and then a logistic curve centred on n = 0.5.
  // A flat picture has s = 0, so z = -5, y is about 0.0067 and the final score about 0.047, not 0.
  // With s near 10.4, y is 0.5 and the score about 0.968.
  const float s = sqrtf(float(spread) / float(kInterior));
  const float n = logf(1.0f + s) / logf(129.0f);
  const float z = 10.0f * n - 5.0f;
  const float y = 1.0f / (1.0f + expf(-z));
  return sharpness_curve(y);
}

float rect_sharpness_score(const vistra_image_t* image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (image_check(image) != 0) return 0.0f;
  const vistra_rect_t r{even_down(left), even_down(top), even_down(right), even_down(bottom)};
  // The crop keeps the image's pixel type, so an image that is not GREY still ends at 1.0 in
  // image_sharpness.
  OwnedImage crop = allocate(r.right - r.left, r.bottom - r.top, image->stride, image->pixel_type);
  if (!crop) return 0.0f;
  if (vistra_image_crop(image, &r, crop.get()) != 0) return 1.0f;
  return image_sharpness(crop.get());
}

SharedModel model_load_shared(const char* path) {
  quorvex_model_t* model = nullptr;
  if (!path || quorvex_model_load(path, &model) != 0 || !model) return SharedModel();
  // The unload call takes the address of a pointer, and the deleter's own parameter serves for
  // that.
  return SharedModel(model, [](quorvex_model_t* m) { quorvex_model_unload(&m); });
}

std::string model_read_file(const SharedModel& model, const char* name) {
  if (!model || !name) return std::string();
  uint64_t size = quorvex_model_file_size(model.get(), name);
  if (size == 0 || size > uint64_t(INT32_MAX)) return std::string();
  std::string text(size_t(size), '\0');
  if (quorvex_model_get_file(model.get(), name, &text[0], &size) != 0) return std::string();
  // The read may report a different size. The text can only shrink to it; a larger value is
  // capped, so no padding is added.
  text.resize(size_t(std::min<uint64_t>(size, text.size())));
  return text;
}

int model_version_parts(const char* path, uint8_t parts[3]) {
  if (!path || !parts) return -1;
  quorvex_model_t* model = nullptr;
  const int rc = quorvex_model_load(path, &model);
  if (rc != 0) return rc;
  const uint32_t v = quorvex_model_version(model);
  quorvex_model_unload(&model);
  // The version is packed in decimal: 20315 gives 2, 3 and 15. The last two parts stay below 100,
  // while a first part above 255 would keep only its low eight bits.
  parts[0] = uint8_t(v / 10000);
  parts[1] = uint8_t((v % 10000) / 100);
  parts[2] = uint8_t(v % 100);
  return 0;
}

int load_score_remap(const char* model_path, Quorvex::DB::remap_score_t* remap) {
  if (!remap) return -1;
  SharedModel model = model_load_shared(model_path);
  if (!model) return -1;
  const std::string text = model_read_file(model, "parameters.json");
  qvon_t* doc = text.empty() ? nullptr : qvon_parse(text.c_str());
  const qvon_t* src = qvon_get_object_item(doc, "SrcPoints");
  const qvon_t* dst = qvon_get_object_item(doc, "DstPoints");
  int rc = -1;
  if (qvon_is_array(src) && qvon_is_array(dst) && qvon_array_size(src) == qvon_array_size(dst)) {
    const int n = qvon_array_size(src);
    // The record is cleared only after both lists have passed, so a failed load leaves its earlier
    // contents. Two empty arrays also pass and return 0, and normalize_score then refuses the
    // empty record.
    remap->src_points.clear();
    remap->dst_points.clear();
    remap->src_points.reserve(uint32_t(n));
    remap->dst_points.reserve(uint32_t(n));
    for (int i = 0; i < n; ++i) {
      remap->src_points.push_back(float(qvon_get_double(qvon_get_array_item(src, i))));
      remap->dst_points.push_back(float(qvon_get_double(qvon_get_array_item(dst, i))));
    }
    rc = 0;
  }
  // src and dst were looked up inside doc, so it is deleted only after their numbers have been
  // copied.
  qvon_deep_delete(&doc);
  return rc;
}

int normalize_score(const Quorvex::DB::remap_score_t& remap, float score, float* out) {
  if (remap.src_points.empty() || remap.src_points.size() != remap.dst_points.size()) return -1;
  return Quorvex::DB::FeatureDB::ScoreNormalize(remap, score, out);
}

int64_t class_to_label(int32_t target_class) {
  // The result is 64 bits wide, so -1 cannot be confused with a uint32_t label.
  return target_class >= 1 && target_class <= 5 ? int64_t(label_of_class(target_class)) : -1;
}

namespace {
// Callers' corners are not range-checked everywhere: extreme ones saturate rather than overflow, and the
// pipeline drops a box it cannot cut.
int32_t extent(int32_t first, int32_t last) {
  // Corners 10 and 19 give 10. The sum is done in 64 bits because INT32_MIN to INT32_MAX would
  // give 2^32, which is then held at INT32_MAX. Reversed corners give zero or a negative extent.
  const int64_t e = int64_t(last) - first + 1;
  return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, e)));
}
}  // namespace

int targets_from_rects(const InclusiveRect* rects, int32_t count, uint32_t label, devod_detect_result_list_t** out) {
  if (!rects || !out || count <= 0) return -1;
  auto* list = new (std::nothrow) devod_detect_result_list_t();
  if (!list) return -1;
  // reserve and push_back can throw. The list is then deleted and the output stays untouched, so
  // no exception reaches the caller.
  try {
    list->reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
      const InclusiveRect& r = rects[i];
      list->push_back(Quorvex::Diviz::detect_result_t{uint32_t(i), label, r.left, r.top, extent(r.left, r.right),
                                                      extent(r.top, r.bottom), 1.0f});
    }
  } catch (...) {
    delete list;
    return -1;
  }
  *out = list;
  return 0;
}

int target_list_free(devod_detect_result_list_t* list) {
  if (!list) return -1;
  delete list;
  return 0;
}

KeypointTargets* targets_from_keypoints(const Quorvex::Diviz::point2f_t* points, int32_t count) {
  if (!points || count <= 0) return nullptr;
  auto* list = new (std::nothrow) KeypointTargets();
  if (!list) return nullptr;
  try {
    // All points go into a single record, because the list has one entry per face and not one per
    // point.
    Quorvex::Diviz::align_result_t record;
    record.id = 0;
    record.label = kLabelFace;
    record.score = 1.0f;
    record.points.reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) record.points.push_back(points[i]);
    list->push_back(record);
  } catch (...) {
    delete list;
    return nullptr;
  }
  return list;
}

// Null is allowed, which FaceInput's destructor relies on when no list was made.
void keypoint_targets_free(KeypointTargets* list) { delete list; }

bool crop_box_converted(const vistra_image_t* image, const InclusiveRect& rect, int32_t pixel_type,
                        InclusiveRect* in_crop, vistra_image_t** crop) {
  if (image_check(image) != 0 || !in_crop || !crop) return false;
  // For a box of 100 to 139 both ways in a 640 x 480 image, the centre is 119, hw is 58.5 and hh
  // is 78. The crop runs from (60, 40) to (178, 196), and the box inside it from (40, 60) to (79,
  // 99). The corners are added in 32 bits, so they must be far from the int32_t limits;
  // truncated() ensures this for key points.
  const int32_t cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  const float hw = float(rect.right - rect.left) * 3.0f / 2, hh = float(rect.bottom - rect.top) * 4.0f / 2;
  int32_t left = even_down(int32_t(floorf(std::max(0.0f, float(cx) - hw))));
  const int32_t top = even_down(int32_t(floorf(std::max(0.0f, float(cy) - hh))));
  const int32_t right = even_down(int32_t(ceilf(std::min(float(image->width - 1), float(cx) + hw))));
  const int32_t bottom = even_down(int32_t(ceilf(std::min(float(image->height - 1), float(cy) + hh))));
  // A width of a multiple of 16 is avoided.
  if ((right - left) % 16 == 0) left += 2;
  if (right <= left || bottom <= top) return false;
  OwnedImage cut = allocate(right - left, bottom - top, 0, image->pixel_type);
  const vistra_rect_t area{left, top, right, bottom};
  if (!cut || vistra_image_crop(image, &area, cut.get()) != 0) return false;
  vistra_image_t* converted = image_converted_copy(cut.get(), pixel_type);
  // Both outputs are set only after this last step that can fail; the unconverted cut is released
  // on return.
  if (!converted) return false;
  *in_crop = InclusiveRect{rect.left - left, rect.top - top, rect.right - left, rect.bottom - top};
  *crop = converted;
  return true;
}

bool crop_around_keypoints(const vistra_image_t* image, const Quorvex::Diviz::point2f_t* points, int32_t count,
                           int32_t pixel_type, Quorvex::Diviz::point2f_t* shifted, vistra_image_t** crop) {
  if (!points || count <= 0 || !shifted) return false;
  // The maxima start at 0, so the box's right and bottom are never negative. A NaN coordinate
  // changes nothing, as std::min and std::max then return their first argument.
  float min_x = 1000000.0f, min_y = 1000000.0f, max_x = 0.0f, max_y = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    min_x = std::min(min_x, points[i].x);
    min_y = std::min(min_y, points[i].y);
    max_x = std::max(max_x, points[i].x);
    max_y = std::max(max_y, points[i].y);
  }
  const InclusiveRect box{truncated(min_x), truncated(min_y), truncated(max_x), truncated(max_y)};
  InclusiveRect in_crop;
  if (!crop_box_converted(image, box, pixel_type, &in_crop, crop)) return false;
  // Subtracting the two corners recovers the crop's origin, including any 2-pixel move of its left
  // edge. With a box at 100 that lies at 40 in the crop, dx is 60 and a point at 110.5 moves to
  // 50.5, keeping its fraction.
  const float dx = float(box.left - in_crop.left), dy = float(box.top - in_crop.top);
  for (int32_t i = 0; i < count; ++i) shifted[i] = Quorvex::Diviz::point2f_t{points[i].x - dx, points[i].y - dy};
  return true;
}

int keypoints_extent_check(const Quorvex::Diviz::point2f_t* points, int32_t count) {
  if (!points || count <= 0) return -1;
  int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    // Fractions are dropped before measuring, so points from 10.9 to 17.1 count as 10 to 17, which
    // is 8 pixels and enough.
    const int32_t x = truncated(points[i].x), y = truncated(points[i].y);
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  return (int64_t(max_x) - min_x + 1 < 8 || int64_t(max_y) - min_y + 1 < 8) ? -1 : 0;
}

int rect_min_size_check(const InclusiveRect& rect) {
  // Both ends count: 10 to 17 is 8 pixels and passes, 10 to 16 is 7 and fails. The 64-bit
  // arithmetic keeps extreme corners from overflowing.
  return (int64_t(rect.right) - rect.left + 1 < 8 || int64_t(rect.bottom) - rect.top + 1 < 8) ? -1 : 0;
}

qvon_t* qvon_from_map(const std::map<std::string, const qvon_t*>& items) {
  qvon_t* object = qvon_create_object();
  // A null item is left out, so its name does not appear in the object. The map's own items are
  // duplicated and stay with their owner.
  for (const auto& [name, item] : items)
    if (item) qvon_add_item_to_object(object, name.c_str(), qvon_duplicate(item, 1));
  return object;
}

std::string prefixed_name(const std::string& prefix, const std::string& text) { return prefix + text; }

WorkImage::WorkImage(const vistra_image_t* image, const int32_t* as_is, int count, int32_t pixel_type) {
  // made_ records whether the image is owned. When it is false, get() hands out the caller's own
  // image with const cast away, so writing through it changes the caller's picture.
  made_ = !image_type_in(image, as_is, count);
  image_ = made_ ? image_converted_copy(image, pixel_type) : const_cast<vistra_image_t*>(image);
}

// A borrowed image is left to the caller, and a failed copy leaves nothing to release.
WorkImage::~WorkImage() { image_release_if(made_ && image_, image_); }

}  // namespace vistra
