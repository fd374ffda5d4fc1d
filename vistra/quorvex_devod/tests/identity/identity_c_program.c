/* A C program over the identity interface: the header is plain C and the calls link and behave without C++. */
#include <stdio.h>

#include "api/devod_identity_api_c.h"
#include "quorvex.h"

/* A record whose layout changes stops the build here, before a C caller can read fields at shifted
   offsets. */
_Static_assert(sizeof(identity_face_target_t) == 248, "the face record is 248 bytes");
_Static_assert(sizeof(identity_face_target_list_t) == 16, "a list is 16 bytes");

static int keep_all(void* face, void* user_data) {
  (void)face;
  (void)user_data;
  return 1;
}

int main(void) {
  if (quorvex_init("identity-c") != 0) return 1;
  void* handle = NULL;
  int failures = 0;
  /* Each comparison yields 0 or 1, so a failed check adds one and the run goes on to the next. */
  failures += identity_handle_create("{\"modules\": {\"face_filters\": {\"type\": \"largest\"}}}", &handle) != 0;
  failures += identity_set_filter(handle, KMODE_FILTER_YAW, -10.0f, 10.0f) != 75;
  failures += identity_register_custom_filter_callback(handle, keep_all, NULL) != 75; /* the last error stands */
  const int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* frame = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 32, 32, strides, 7);
  identity_face_target_list_t* list = NULL;
  failures += identity_track(handle, frame, NULL, &list) != -1; /* no detect_track configured */
  failures += list != NULL;
  quorvex_feature_t* a = quorvex_feature_alloc(4);
  /* A single 1 among zeros has length 1, so its product with itself is exactly 1.0 and the score
     can be tested with a plain !=. */
  for (int i = 0; i < 4; ++i) a->data[i] = i == 1 ? 1.0f : 0.0f;
  float score = 0.0f;
  failures += identity_compare(NULL, a, a, false, &score) != 0 || score != 1.0f;
  identity_release_face_target_list(NULL, 1);
  failures += identity_handle_release(handle) != 0;
  quorvex_feature_free(&a);
  quorvex_frame_free(&frame);
  printf(failures ? "failed %d\n" : "\nok\n", failures);
  /* The exit status is 1 for any number of failures; the count itself is only printed. */
  return failures != 0;
}
