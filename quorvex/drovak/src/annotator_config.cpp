/*
 * Turns the annotator's JSON text into an AnnotatorConfig, checking the batch size and the
 * presence of a model on the way. Each refusal logs one line and returns false at once, so in a
 * fresh config the fields after the failing check keep their defaults. The parsed document stays
 * with the config, whose destructor frees it.
 */
#include "annotator_config.h"

#include <climits>

#include "drovak_log.h"

namespace drovak {

AnnotatorConfig::~AnnotatorConfig() { qvon_deep_delete(&document); }

bool read_annotator_config(const char* text, AnnotatorConfig* out) {
  if (!text) {
    DROVAK_ERR("input config could't be NULL\n");
    return false;
  }
  // Stored in the config before the checks, so a later refusal still leaves the document to the
  // destructor.
  out->document = qvon_parse(text);
  if (!out->document) {
    DROVAK_ERR("invalid input config\n");
    return false;
  }
  const qvon_t* batch = qvon_get_object_item(out->document, "max_batch_size");
  if (batch && qvon_is_number(batch)) {
    const int64_t value = qvon_get_int(batch);
    // Beyond 32 bits the value cannot be a batch; it is reported as the 32-bit text shows it.
    const int32_t shown = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    if (value < 1) {
      DROVAK_ERR("max batch size could't below zero! current input max batch size is %d\n", shown);
      return false;
    }
    out->requested_batch = shown;
    out->batch_given = true;
  } else {
    out->requested_batch = kDefaultBatch;
    DROVAK_WRN("could not acquire max batch from input config,use default value %d setting max_batch\n",
               kDefaultBatch);
  }
  out->write_without_resize = qvon_is_true(qvon_get_object_item(out->document, "write_without_resize"));
  const qvon_t* model = qvon_get_object_item(out->document, "model");
  if (!model) {
    DROVAK_ERR("input model could't be empty!\n");
    return false;
  }
  const char* uri = qvon_is_string(model) ? qvon_get_string(model) : nullptr;
  // A "model" that is no string passes here with an empty path.
  out->model = uri ? uri : "";
  return true;
}

}  // namespace drovak
