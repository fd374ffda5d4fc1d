/* A C caller of the pipeline: a handle from a configuration, the 8-bit frame of a temperature matrix, the
 * scripted detector of that configuration's model run on it, and everything released again.
 * Usage: devod_c_program <path of the scripted drovak plug-in> */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "api/devod_api_c.h"
#include "quorvex.h"
#include "quorvex_annotator.h"

/* The car-plate records as the pipeline fills them (its own side asserts the same layout). */
_Static_assert(sizeof(devod_plate_t) == 68, "plate record");
/* These offsets leave 32 bytes for the points (4 to 36) and the last 32 bytes of the 68 for the
   text. */
_Static_assert(offsetof(devod_plate_t, points) == 4 && offsetof(devod_plate_t, text) == 36, "plate fields");
_Static_assert(sizeof(devod_carplate_result_t) == 24 && offsetof(devod_carplate_result_t, plates) == 8,
               "vehicle plate record");
_Static_assert(sizeof(devod_carplate_result_list_t) == 16, "vehicle plate list");

#define W 64
#define H 48

/* Returns 1 so that main can report a failed step and set its exit code in a single statement. */
static int fail(const char* what) {
  fprintf(stderr, "devod_c_program: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: devod_c_program <drovak.qvp>");
  if (quorvex_init("devod-c-program") != 0) return fail("quorvex_init");

  /* An entry holds at most 1023 characters and the text wrapped around it adds 41, so the
     configuration buffer has room for any entry. */
  char entry[1024], config[1400];
  snprintf(entry, sizeof entry,
           "{\"plugin\": \"drovak\", \"plugin_lib\": \"%s\", \"model\": \"scripted\", \"kit\": {\"threshold\": 1}}",
           argv[1]);
  snprintf(config, sizeof config, "{\"modules\": {}, \"models\": {\"detector\": %s}}", entry);
  devod_handle_t handle = NULL;
  int status = devod_handle_create(config, 0, NULL, &handle);
  if (status != 0 || !handle) return fail("devod_handle_create");

  /* Room temperature with one warm face-sized patch. */
  static uint16_t matrix[W * H];
  for (int i = 0; i < W * H; ++i) matrix[i] = 3000;
  /* The patch covers columns 20 to 29 and rows 10 to 21, so the box expected from the detector is
     20,10 with size 10x12. */
  for (int y = 10; y < 22; ++y)
    for (int x = 20; x < 30; ++x) matrix[y * W + x] = 3500;
  /* The pointer must start as null, because the conversion refuses an out-pointer that already
     holds a frame. */
  quorvex_frame_t* frame = NULL;
  status = devod_make_u8_frame_uint16(matrix, W, H, W, &frame);
  if (status != 0 || !frame) return fail("devod_make_u8_frame_uint16");

  /* The configuration has no modules, so none of them opens the detector entry. The program
     therefore loads the plug-in by path and then opens it by name with the same entry text. */
  if (!quorvex_plugin_load(argv[1], "")) return fail("quorvex_plugin_load");
  quorvex_annotator_t* detector = quorvex_annotator_open("drovak", entry);
  if (!detector) return fail("quorvex_annotator_open");
  qvon_t* request = qvon_create_object();
  qvon_t* targets = qvon_create_array();
  qvon_t* target = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(target, "image_id", qvon_create_int(0));
  /* The request refers to the frame, so the frame is freed only after the request has been
     deleted. */
  qvon_add_item_to_object(target, "image", qvon_create_ext_object(4, frame));
  qvon_add_item_to_array(targets, target);
  qvon_add_item_to_object(request, "targets", targets);
  qvon_t* response = NULL;
  status = quorvex_annotator_process(detector, request, &response);

  int found = 0;
  for (qvon_t* t = qvon_child(qvon_get_object_item(response, "targets")); t; t = qvon_next(t)) {
    int32_t roi[4] = {0, 0, 0, 0};
    /* The call gets the address of a pointer to roi and is expected to fill the four integers
       there, since roi is what gets read afterwards. */
    void* out = roi;
    if (qvon_get_ext_data(qvon_get_object_item(t, "roi"), &out) != 0) continue;
    printf("box %d,%d size %dx%d\n", roi[0], roi[1], roi[2], roi[3]);
    /* One exact match is enough; other boxes are printed but do not fail the program. */
    if (roi[0] == 20 && roi[1] == 10 && roi[2] == 10 && roi[3] == 12) found = 1;
  }

  /* Everything is released before status and found are judged, so a failed detection still goes
     through the whole teardown. The handle goes before the framework is shut down. */
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);
  quorvex_annotator_close(&detector);
  quorvex_frame_free(&frame);
  if (devod_handle_release(handle) != 0) return fail("devod_handle_release");
  quorvex_deinit();
  if (status != 0) return fail("detector status");
  if (!found) return fail("the warm patch was not found");
  printf("ok\n");
  return 0;
}
