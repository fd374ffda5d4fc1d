// Annotator plug-ins inside the calling process, answering through functions the caller gives: the
// scripted detectors and trackers of the tracking tests, benchmarks, fuzz targets and the scene demo. They
// are opened like any plug-in, by their name in a "models" entry.
#ifndef SCENETRACK_MEMORY_ANNOTATOR_H
#define SCENETRACK_MEMORY_ANNOTATOR_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "qvon.h"

namespace scenetrack {

struct MemoryAnnotator {
  // Answers one request: the status, and *response (left null for none). Unset: status 0, no response.
  std::function<int32_t(const qvon_t* request, qvon_t** response)> process;
  // The start-up operation with its request. Unset: status 0.
  std::function<int32_t(const qvon_t* request)> startup;
};

// Makes `name` a plug-in of this process answering with `behaviour`; a later call for the same name changes
// the behaviour of its open instances too. False when the framework refuses the plug-in (not initialised).
bool install_memory_annotator(const std::string& name, MemoryAnnotator behaviour);

struct Box {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

struct Target {
  int64_t id;
  int64_t label;
  Box roi;
  double confidence;
};

// {"id": the request's id, "targets": [{"confidence", "id", "image_id": 0, "label", "roi"}]}.
qvon_t* targets_response(const qvon_t* request, const std::vector<Target>& targets);

}  // namespace scenetrack

#endif
