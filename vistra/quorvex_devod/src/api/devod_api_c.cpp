// The C functions over CDevod: argument checks in the fixed order, frames wrapped for the call, results
// converted where records hold shared handles. No exception leaves this file.
#include "devod_api_c.h"

#include <new>

#include "devod_api.h"
#include "video_decoder.h"
#include "devod_api_guard.h"
#include "quorvex_build_info.h"
#include "utils/config_schema.h"

using Quorvex::Diviz::CDevod;
using Quorvex::Diviz::guarded;

namespace {

// Shared body of the three typed functions below. T is deduced from the data pointer, and the
// header declares MakeU8Frame instantiations for uint16_t, int32_t and float only, so a further
// element type needs its own instantiation too.
template <class T>
int make_u8_frame(const T* data, size_t width, size_t height, size_t stride, quorvex_frame_t** frame) {
  DEVOD_CHECK(frame && !*frame, -1);
  return guarded([&] {
    // `made` ends with this scope, so the caller is given a reference of its own through
    // quorvex_frame_ref. Without a valid frame *frame stays null, and the status is returned
    // either way.
    Quorvex::Frame made;
    const int status = CDevod::MakeU8Frame<T>(data, width, height, stride, &made);
    *frame = made.IsValid() ? quorvex_frame_ref(made.get()) : nullptr;
    return status;
  });
}

// For lists whose records hold handles: each record is released first, because deleting the list
// alone would not call release_c_record. Null is accepted and does nothing.
template <class List>
void release_records(List* list) {
  if (!list) return;
  for (uint32_t i = 0; i < list->count; ++i) Quorvex::Diviz::release_c_record(&(*list)[i]);
  delete list;
}

}  // namespace

extern "C" {

const char* __plugin_name(void) { return "quorvex_devod"; }
const char* quorvex_devod_version(void) { return "1.1.0"; }
const char* quorvex_devod_revision(void) { return ""; }
// Adjacent string literals are joined at compile time, so both build macros must expand to
// literals. The version is written out here and in quorvex_devod_version; change the two together.
const char* quorvex_devod_meta(void) {
  return "QUORVEX 1.1.0\n"
         "\n"
         "Component    : quorvex_devod \n"
         "Revision     : \n"
         "\n" QUORVEX_BUILD_ENVIRONMENT "Build Config : " QUORVEX_BUILD_CONFIG "\n\n\n";
}

// Both names return the same pointer to the library's own text, which the caller must not free.
const char* devod_config_schema(void) { return Quorvex::Diviz::k_config_schema_text; }
const char* GetConfigSchema(void) { return Quorvex::Diviz::k_config_schema_text; }

int devod_handle_create(const char* config_json, int module_count, const char* const* module_names,
                        devod_handle_t* handle) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(config_json, -1);
  return guarded([&] {
    // Uses the default constructor and then Init, because the constructor that takes a
    // configuration drops the status. The unique_ptr deletes the object on a failing status or an
    // exception, and *handle is written only on success.
    std::unique_ptr<CDevod> made(new CDevod());
    const int status = made->Init(config_json, module_count, module_names);
    if (status != 0) return status;
    *handle = made.release();
    return 0;
  });
}

int devod_handle_release(devod_handle_t handle) {
  DEVOD_CHECK(handle, -2);
  return guarded([&] {
    // The cast is unchecked: the handle must come from devod_handle_create and must not be used
    // again after this call.
    delete static_cast<CDevod*>(handle);
    return 0;
  });
}

// ---- Video decoder.
int devod_video_create(const char* video_name, const char* demuxer_lib, const char* decoder_lib,
                       devod_video_handle_t* handle) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(video_name, -1);
  return guarded([&] {
    std::unique_ptr<Quorvex::Diviz::CVideoDecoder> made(new Quorvex::Diviz::CVideoDecoder());
    // Null library names reach Init as empty strings, so only video_name is mandatory.
    const int status = made->Init(video_name, demuxer_lib ? demuxer_lib : "", decoder_lib ? decoder_lib : "");
    if (status != 0) return status;
    *handle = made.release();
    return 0;
  });
}

int devod_video_get_frame(devod_video_handle_t handle, quorvex_frame_t** frame) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(frame && !*frame, -1);
  return guarded([&] {
    auto* decoder = static_cast<Quorvex::Diviz::CVideoDecoder*>(handle);
    // GetFrame reports its outcome through the decoder's last error, so that is read after the
    // call. *frame may still be null on return, and callers should test it as well as the status.
    Quorvex::Frame got = decoder->GetFrame();
    *frame = got.IsValid() ? quorvex_frame_ref(got.get()) : nullptr;
    return decoder->GetLastError();
  });
}

int devod_video_release(devod_video_handle_t handle) {
  DEVOD_CHECK(handle, -2);
  return guarded([&] {
    delete static_cast<Quorvex::Diviz::CVideoDecoder*>(handle);
    return 0;
  });
}

int devod_make_u8_frame_uint16(const uint16_t* data, size_t width, size_t height, size_t stride,
                               quorvex_frame_t** frame) {
  return make_u8_frame(data, width, height, stride, frame);
}
int devod_make_u8_frame_int32(const int32_t* data, size_t width, size_t height, size_t stride,
                              quorvex_frame_t** frame) {
  return make_u8_frame(data, width, height, stride, frame);
}
int devod_make_u8_frame_float(const float* data, size_t width, size_t height, size_t stride,
                              quorvex_frame_t** frame) {
  return make_u8_frame(data, width, height, stride, frame);
}

int devod_tracker_track(devod_handle_t handle, const quorvex_frame_t* frame, devod_track_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  return guarded([&] {
    *targets = new devod_track_result_list_t();
    // The tracker writes straight into the caller's list, which exists even when the status is not
    // 0 and must then be released too.
    return static_cast<CDevod*>(handle)->TrackerTrack(Quorvex::Frame::Ref(frame), *targets);
  });
}

int devod_tracker_detect(devod_handle_t handle, const quorvex_frame_t* frame, int32_t mode,
                         devod_detect_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  return guarded([&] {
    *targets = new devod_detect_result_list_t();
    // detect_mode_e has int32_t as its fixed underlying type, so the cast keeps any mode value
    // unchanged; no range check happens at this level.
    return static_cast<CDevod*>(handle)->TrackerDetect(Quorvex::Frame::Ref(frame),
                                                       static_cast<Quorvex::Diviz::detect_mode_e>(mode), *targets);
  });
}

int devod_tracker_reset(devod_handle_t handle) {
  DEVOD_CHECK(handle, -2);
  return guarded([&] { return static_cast<CDevod*>(handle)->TrackerReset(); });
}

// The lists from here to the body landmark one need no per-record release, so a plain delete is
// enough, and deleting null does nothing.
void devod_release_track_result_list(devod_track_result_list_t* list) { delete list; }
void devod_release_detect_result_list(devod_detect_result_list_t* list) { delete list; }
void devod_release_matcher_result_list(devod_matcher_result_list_t* list) { delete list; }
void devod_release_float_list(devod_float_list_t* list) { delete list; }
void devod_release_face_quality_list(devod_face_quality_list_t* list) { delete list; }
void devod_release_attribute_result_list(devod_attribute_result_list_t* list) { delete list; }
void devod_release_carplate_result_list(devod_carplate_result_list_t* list) { delete list; }
void devod_release_body_landmark_result_list(devod_body_landmark_result_list_t* list) { delete list; }
// Feature, action and selector records hold handles, so these three lists must go through
// release_records.
void devod_release_feature_result_list(devod_feature_result_list_t* list) { release_records(list); }
void devod_release_action_result_list(devod_action_result_list_t* list) { release_records(list); }
void devod_release_selector_result_list(devod_selector_result_list_t* list) { release_records(list); }

}  // extern "C"
