// Temperature functions of the facade: the 8-bit picture of a temperature matrix, and a pipeline of the
// temperature module for estimates of tracked targets and the pairing of visible with thermal faces.
#include <stdlib.h>

#include <new>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "image_internal.h"
#include "api/devod_api_c.h"
#include "labels.h"
#include "sdk_init.h"

// Owns its pipeline. Create hands it out only with a non-null pipeline, so the other functions
// check just the struct pointer.
struct vistra_temperature {
  devod_handle_t pipeline = nullptr;
};

using namespace vistra;

namespace {

// {"modules": {"temperature": <settings>}, "models": {}}; the settings must be one JSON object, which is
// embedded as a value so that no text of the caller's can reach beyond it. False when it does not parse.
bool temperature_config(const char* settings, std::string* out) {
  rapidjson::Document doc;
  doc.Parse(settings);
  // Text after the closing brace counts as a parse error, and an array, string or number fails the
  // object test.
  if (doc.HasParseError() || !doc.IsObject()) return false;
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> w(text);
  w.StartObject();
  w.Key("modules");
  w.StartObject();
  w.Key("temperature");
  // Replays the parsed value into the writer: {"a":1} comes out as
  // {"modules":{"temperature":{"a":1}},"models":{}}.
  doc.Accept(w);
  w.EndObject();
  w.Key("models");
  w.StartObject();
  w.EndObject();
  w.EndObject();
  // Copied by length, because the buffer dies with this function.
  out->assign(text.GetString(), text.GetSize());
  return true;
}

}  // namespace

extern "C" {

// Writes *image only on success. An error from the conversion to 8 bits is returned unchanged,
// while a failure to turn the frame into an image gives -4.
int32_t vistra_temperature_make_image(const void* matrix, int32_t type, int32_t width, int32_t height,
                                      int32_t stride, vistra_image_t** image) {
  if (!image) return -1;
  // Tested while still signed: cast to size_t, -1 would become a huge size.
  if (width < 0 || height < 0 || stride < 0) return -1;
  // The picture is allocated by the framework, which must be up first.
  if (sdk_init() != 0) return -13;
  quorvex_frame_t* frame = nullptr;
  int rc;
  switch (type) {
    case 0: rc = devod_make_u8_frame_uint16(static_cast<const uint16_t*>(matrix), size_t(width), size_t(height),
                                            size_t(stride), &frame); break;
    case 1: rc = devod_make_u8_frame_int32(static_cast<const int32_t*>(matrix), size_t(width), size_t(height),
                                           size_t(stride), &frame); break;
    case 2: rc = devod_make_u8_frame_float(static_cast<const float*>(matrix), size_t(width), size_t(height),
                                           size_t(stride), &frame); break;
    // Nothing has been allocated yet, so an unknown type can return directly.
    default: return -1;
  }
  if (rc != 0) return rc;
  vistra_image_t* made = nullptr;
  rc = frame_to_image(frame, &made);
  // Freed whether or not the image was made, before rc is looked at.
  quorvex_frame_free(&frame);
  if (rc != 0) return -4;
  *image = made;
  return 0;
}

// Bad arguments or settings give -1 and a framework that is not up gives -13, both leaving
// *temperature untouched. A failed allocation or pipeline gives -4 and sets it to null.
int32_t vistra_temperature_create(const char* config, vistra_temperature_t** temperature) {
  if (!config || !temperature) return -1;
  if (sdk_init() != 0) return -13;
  std::string text;
  if (!temperature_config(config, &text)) return -1;
  vistra_temperature_t* made = new (std::nothrow) vistra_temperature_t();
  const char* modules[] = {"temperature"};
  // Nulling the field on failure lets the next test cover both failures, and leaves only the
  // struct to delete there.
  if (made && devod_handle_create(text.c_str(), 1, modules, &made->pipeline) != 0) made->pipeline = nullptr;
  if (!made || !made->pipeline) {
    delete made;
    *temperature = nullptr;
    return -4;
  }
  *temperature = made;
  return 0;
}

// Null is accepted and returns 0, whereas vistra_tracker_destroy returns -2 for it.
int32_t vistra_temperature_destory(vistra_temperature_t* temperature) {
  if (!temperature) return 0;
  devod_handle_release(temperature->pipeline);
  delete temperature;
  return 0;
}

// Runs the matrix and the caller's tracked and ended targets through the pipeline, then hands back
// an array of floats. The outputs are written only on success. A pipeline error is passed through
// as it is, and a failure to copy the values gives -4.
int32_t vistra_temperature_estimate(vistra_temperature_t* temperature, const void* matrix, int32_t type,
                                    int32_t width, int32_t height, int32_t stride, const vistra_target_t* targets,
                                    int32_t target_count, const vistra_track_end_t* ended, int32_t ended_count,
                                    float** temperatures, int32_t* count) {
  if (!temperature) return -2;
  if (!temperatures || !count) return -1;
  // With the type limited to 0, 1 or 2 here, the default case of the switch below can only mean
  // float.
  if (type < 0 || type > 2 || width < 0 || height < 0 || stride < 0 || target_count < 0 || ended_count < 0) return -1;
  // An array may be null as long as its count is 0.
  if ((target_count && !targets) || (ended_count && !ended)) return -1;
  devod_track_result_list_t list;
  append_targets(targets, target_count, &list.detect_result);
  append_ended(ended, ended_count, &list.ended);
  devod_float_list_t* result = nullptr;
  int rc;
  switch (type) {
    case 0: rc = devod_temperature_estimate_uint16(temperature->pipeline, static_cast<const uint16_t*>(matrix),
                                                   size_t(width), size_t(height), size_t(stride), &list, &result); break;
    case 1: rc = devod_temperature_estimate_int32(temperature->pipeline, static_cast<const int32_t*>(matrix),
                                                  size_t(width), size_t(height), size_t(stride), &list, &result); break;
    default: rc = devod_temperature_estimate_float(temperature->pipeline, static_cast<const float*>(matrix),
                                                   size_t(width), size_t(height), size_t(stride), &list, &result); break;
  }
  float* values = nullptr;
  // The values need an array of their own because the pipeline's list is released just below. The
  // result is read only when rc is 0.
  if (rc == 0 && !copy_values(result->data, result->count, &values)) rc = -4;
  // Read before the release, after which result must not be touched.
  const int32_t n = rc == 0 ? int32_t(result->count) : 0;
  devod_release_float_list(result);
  if (rc != 0) return rc;
  *temperatures = values;
  *count = n;
  return 0;
}

// Pairs boxes alone, with no image or matrix. Unlike the estimate, every failure after the
// argument checks is reported as -4 rather than the pipeline's own code.
int32_t vistra_temperature_rect_match(vistra_temperature_t* temperature, const vistra_target_t* visible,
                                      int32_t visible_count, const vistra_target_t* thermal, int32_t thermal_count,
                                      int32_t** pairs, int32_t* pair_count) {
  if (!temperature) return -2;
  if (!pairs || !pair_count || visible_count < 0 || thermal_count < 0) return -1;
  if ((visible_count && !visible) || (thermal_count && !thermal)) return -1;
  devod_detect_result_list_t* a = targets_to_list(visible, visible_count);
  devod_detect_result_list_t* b = targets_to_list(thermal, thermal_count);
  devod_matcher_result_list_t* result = nullptr;
  // The result is dereferenced below only when rc is 0, as the test of rc comes first.
  const int rc = devod_temperature_rect_match(temperature->pipeline, a, b, &result);
  int32_t* out = nullptr;
  // A failed match is reported, never passed off as no pairs. Only faces pair here.
  const bool failed = rc != 0 || !pairs_of(*result, kLabelFace, &out);
  const int32_t n = failed ? 0 : int32_t(result->count);
  devod_release_matcher_result_list(result);
  // Both input lists belong to this function and are deleted on success and failure alike.
  delete a;
  delete b;
  if (failed) return -4;
  *pairs = out;
  *pair_count = n;
  return 0;
}

}  // extern "C"
