// The annotator configuration handed to open: its members and the checks open makes before touching the model.
#ifndef DROVAK_ANNOTATOR_CONFIG_H
#define DROVAK_ANNOTATOR_CONFIG_H

#include <cstdint>
#include <string>

#include "qvon.h"

namespace drovak {

constexpr int32_t kDefaultBatch = 8;

struct AnnotatorConfig {
  qvon_t* document = nullptr;  // owned; "extra_cfg" and "filter_thres" are read from it later in open
  int32_t requested_batch = kDefaultBatch;
  bool batch_given = false;
  bool write_without_resize = false;
  std::string model;

  AnnotatorConfig() = default;
  AnnotatorConfig(const AnnotatorConfig&) = delete;
  AnnotatorConfig& operator=(const AnnotatorConfig&) = delete;
  ~AnnotatorConfig();
};

// Reads the configuration text; false (after its one log line) when open must fail.
bool read_annotator_config(const char* text, AnnotatorConfig* out);

}  // namespace drovak

#endif
