/*
 * Parses a JSON text, checks that the wanted members exist and copies their strings out. Both are
 * checked before either is copied, so a failure leaves the outputs untouched.
 */
#include "codec_config.h"

#include <stdio.h>

#include "qvon.h"

namespace vistra {

int codec_config_members(const char* json, const char* first, std::string* first_value, const char* second,
                         std::string* second_value) {
  qvon_t* doc = qvon_parse(json);
  if (!doc) {
    fputs("Failed to parse config\n", stderr);
    return -1;
  }
  int rc = 0;
  if (!qvon_is_object(doc) || !qvon_has_child(doc, first) || (second && !qvon_has_child(doc, second))) {
    rc = -2;
  } else {
    // Null must be replaced, as a `std::string` cannot be assigned from it.
    const char* a = qvon_get_string(qvon_get_object_item(doc, first));
    *first_value = a ? a : "";
    if (second) {
      const char* b = qvon_get_string(qvon_get_object_item(doc, second));
      *second_value = b ? b : "";
    }
  }
  qvon_deep_delete(&doc);
  return rc;
}

}  // namespace vistra
