/*
 * Requests features for faces given by key points, and serves the score remap table stored in the
 * feature model. process() builds one target per face and leaves the request to FeatureBase.
 * get_remap() copies a table that get_remap_inner() reads from the model file when none is held
 * yet; init() must have run before, as it sets the model name used there.
 */
#include "modules/feature/face_feature.h"

#include <memory>
#include <new>
#include <string>

#include "quorvex_model.h"
#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_face_feature() { return new (std::nothrow) FaceFeature(); }

namespace {

// Copies `from` into `to`: a list too small for the count first gets four times the count.
void copy_points(const DB::vector<float>& from, DB::vector<float>* to) {
  // The elements are written by index, so the capacity must be there first and the count is set
  // last. Copying 30 values into a list with room for 10 reserves 120, and later copies of up to
  // 120 values need no new reserve.
  if (to->capacity < from.count) to->reserve(from.count * 4);
  for (uint32_t i = 0; i < from.count; ++i) (*to)[i] = from[i];
  to->count = from.count;
}

std::string model_entry(quorvex_model_t* model, const char* name) {
  // An entry that is absent, of size 0 or unreadable gives an empty text. Otherwise the text is
  // cut to the bytes reported as read, and never grows past the size asked for.
  const uint64_t size = quorvex_model_file_size(model, name);
  if (size == 0) return "";
  std::string text(static_cast<size_t>(size), '\0');
  uint64_t got = size;
  if (quorvex_model_get_file(model, name, &text[0], &got) != 0) return "";
  text.resize(static_cast<size_t>(got < size ? got : size));
  return text;
}

}  // namespace

int FaceFeature::init(const qvon_item_ref& config) {
  const int status = FeatureBase::init(config);
  if (status != 0) {
    DEVOD_LOG_FAILED("FeatureBase::init(config)", status);
    return status;
  }
  model_name_ = config["models"]["face_feature"]["model"].StringValue();
  return 0;
}

int FaceFeature::process(const Frame& input_image, const DB::vector<align_result_t>& faces,
                         DB::vector<feature_result_t>* feature_result_out) {
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(feature_result_out, -1);
  feature_result_out->clear();
  // Owned by a Value because the key point check in the loop can return early; the array and the
  // targets added so far are then freed. release() below hands it on.
  Qvon::Value array(qvon_create_array());
  for (const align_result_t& input : faces) {
    DEVOD_CHECK(!input.points.empty(), -1);
    qvon_t* target = align_to_target(input);
    attach_image(target, input_image);
    qvon_add_item_to_array(array.c_qvon(), target);
  }
  return FeatureBase::process(array.release(), feature_result_out);
}

int FaceFeature::get_remap(DB::remap_score_t* remap) {
  DEVOD_CHECK(remap, -1);
  if (src_points_.empty()) {
    const int status = get_remap_inner(model_name_);
    if (status != 0) {
      DEVOD_LOG_FAILED("get_remap_inner(model_name)", status);
      return status;
    }
  }
  copy_points(src_points_, &remap->src_points);
  copy_points(dst_points_, &remap->dst_points);
  return 0;
}

int FaceFeature::get_remap_inner(const std::string& model_name) {
  quorvex_model_t* raw = nullptr;
  if (quorvex_model_load(model_name.c_str(), &raw) != 0) raw = nullptr;
  // The deleter unloads the model on each way out of this method. It tests for null because
  // shared_ptr runs its deleter for a null pointer given to it, too.
  const std::shared_ptr<quorvex_model_t> model(raw, [](quorvex_model_t* m) {
    if (m) quorvex_model_unload(&m);
  });
  if (!model) {
    DEVOD_LOG_FAILED("model.IsValid()", kDevodInvalid);
    return kDevodInvalid;
  }
  const Qvon::Value qvon_file = qvon_parse_string(model_entry(model.get(), "parameters.json"));
  DEVOD_CHECK(qvon_file.IsValid(), kDevodInvalid);
  const qvon_item_ref src = qvon_file.Ref()["SrcPoints"];
  const qvon_item_ref dst = qvon_file.Ref()["DstPoints"];
  DEVOD_CHECK(src.IsValid(), kDevodInvalid);
  DEVOD_CHECK(dst.IsValid(), kDevodInvalid);
  // Source and destination values form pairs by index, and the loop below reads both lists with
  // one counter, so their lengths have to agree.
  DEVOD_CHECK(dst.Size() == src.Size(), kDevodInvalid);
  // Nothing can fail from here on, so the kept table changes only on success.
  const uint32_t n = static_cast<uint32_t>(src.Size() > 0 ? src.Size() : 0);
  src_points_.reserve(n);
  dst_points_.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // An entry that is not a number becomes 0. The writes go into reserved room, and the lists
    // show their new length only when the counts are set after the loop.
    src_points_[i] = static_cast<float>(qvon_get_double_or(src[static_cast<int>(i)], 0.0));
    dst_points_[i] = static_cast<float>(qvon_get_double_or(dst[static_cast<int>(i)], 0.0));
  }
  src_points_.count = n;
  dst_points_.count = n;
  return 0;
}

DEVOD_REGISTER_MODULE("face_feature", create_face_feature)

}  // namespace Diviz
}  // namespace Quorvex
