// The records the pipeline exchanges with its callers and between its modules. Their fields, order and widths
// are an interface between libraries. Internal forms hold frames and features through shared handles; the C
// forms (devod_*) hold raw pointers owning one reference each, which only the release functions drop.
#ifndef DEVOD_RECORDS_H
#define DEVOD_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "quorvex_db_vector.hpp"
#include "quorvex_handles.hpp"

namespace Quorvex {
namespace Diviz {

// Target labels.
constexpr uint32_t kLabelFace = 37017;
constexpr uint32_t kLabelBody = 221488;
constexpr uint32_t kLabelCyclist = 2125610;
constexpr uint32_t kLabelVehicle = 1420;
constexpr uint32_t kLabelNonMotor = 11442;

// No constructor: every field is written by its producer (value-initialised slots read zero).
struct detect_result_t {
  uint32_t id;
  uint32_t label;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  float confidence;
};

struct ended_track_t {
  uint32_t id;
  uint32_t label;
};

struct track_result_list_t {
  DB::vector<detect_result_t> detect_result;
  DB::vector<ended_track_t> ended;
};

struct matcher_result_t {
  uint32_t label_a;
  uint32_t id_a;
  uint32_t label_b;
  uint32_t id_b;
  float score;
};

struct point2f_t {
  float x;
  float y;
};

struct align_result_t {
  uint32_t id = 0;
  uint32_t label = 0;
  float score = 1.0f;
  DB::vector<point2f_t> points;
  DB::vector<float> point_scores;
};

struct face_quality_t {
  align_result_t align;
  float illumination[4] = {};
  float occlusion[6] = {};
  float left_valid_score = 1.0f;
  float left_open_score = 1.0f;
  float right_valid_score = 1.0f;
  float right_open_score = 1.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  float confidence = 1.0f;
  float blur = 1.0f;
  float mouth = 1.0f;
  float quality = 1.0f;
};

struct feature_result_t {
  uint32_t id = 0;
  uint32_t label = 0;
  float confidence = 0.0f;
  Feature feature;
};

struct attribute_item_t {
  char name[128];
  float score;
};

struct attribute_group_t {
  char name[32];
  uint32_t best;
  DB::vector<attribute_item_t> items;
};

struct attribute_result_t {
  uint32_t id = 0;
  uint32_t label = 0;
  DB::vector<attribute_group_t> groups;
};

struct body_landmark_point_t {
  float confidence = 1.0f;
  float x;
  float y;
  float visibility;
};

struct body_landmark_result_t {
  uint32_t id = 0;
  uint32_t label = 0;
  DB::vector<body_landmark_point_t> points;
};

// The car-plate records cross the C interface as they are (devod_plate_t, devod_carplate_result_t).
struct carplate_entry_t {
  float score = 1.0f;
  float points[8];  // x, y of the top-left, top-right, bottom-right and bottom-left corners
  char text[32];
};
static_assert(sizeof(carplate_entry_t) == 68 && offsetof(carplate_entry_t, points) == 4 &&
                  offsetof(carplate_entry_t, text) == 36,
              "the plate record C callers read");

struct carplate_result_t {
  uint32_t id = 0;
  uint32_t label = 0;
  DB::vector<carplate_entry_t> plates;
};
static_assert(sizeof(carplate_result_t) == 24 && offsetof(carplate_result_t, plates) == 8,
              "the vehicle's plate record C callers read");

struct area_t {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

struct action_frame_t {
  Frame frame;
  area_t area{};
};

struct action_result_t {
  uint32_t id = 0;
  float score = 0.0f;
  area_t area{};
  DB::vector<action_frame_t> frames;
};

struct selector_result_t {
  detect_result_t target{};
  face_quality_t quality;
  Frame crop1;
  Frame crop2;
  Frame image;
  float score = 0.0f;
};

}  // namespace Diviz
}  // namespace Quorvex

// C forms, handed out by the C functions. Their lists hold plain pointers owning one reference each.
struct devod_feature_result_t {
  uint32_t id;
  uint32_t label;
  float confidence;
  quorvex_feature_t* feature;
};

struct devod_action_frame_t {
  quorvex_frame_t* frame;
  Quorvex::Diviz::area_t area;
};

struct devod_action_result_t {
  uint32_t id = 0;
  float score = 0.0f;
  Quorvex::Diviz::area_t area{};
  Quorvex::DB::vector<devod_action_frame_t> frames;
};

struct devod_selector_result_t {
  Quorvex::Diviz::detect_result_t target{};
  Quorvex::Diviz::face_quality_t quality;
  quorvex_frame_t* crop1 = nullptr;
  quorvex_frame_t* crop2 = nullptr;
  quorvex_frame_t* image = nullptr;
  float score = 0.0f;
};

namespace Quorvex {
namespace Diviz {

// Internal to C form: each frame or feature gains one reference owned by the C record.
void to_c_record(const feature_result_t& in, devod_feature_result_t* out);
void to_c_record(const action_result_t& in, devod_action_result_t* out);
void to_c_record(const selector_result_t& in, devod_selector_result_t* out);

// Drop the references a C record owns (its own arrays go with its destructor).
void release_c_record(devod_feature_result_t* record);
void release_c_record(devod_action_result_t* record);
void release_c_record(devod_selector_result_t* record);

// A new C list of the internal list, its capacity exactly the count (or the initial four).
template <class C, class I>
DB::vector<C>* to_c_list(const DB::vector<I>& in) {
  auto* out = new DB::vector<C>();
  try {
    out->reserve(in.count);
    for (uint32_t i = 0; i < in.count; ++i) {
      C record;
      to_c_record(in[i], &record);
      out->push_back(record);  // fits: the room was made above
    }
  } catch (...) {
    for (uint32_t i = 0; i < out->count; ++i) release_c_record(&(*out)[i]);
    delete out;
    throw;
  }
  return out;
}

}  // namespace Diviz
}  // namespace Quorvex

#endif
