// One opened detector: what open builds from the annotator configuration and the model, and close tears down.
// The model container is held only while open runs; the networks keep what they need of it.
#ifndef DROVAK_DETECTOR_INSTANCE_H
#define DROVAK_DETECTOR_INSTANCE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "detection_parameters.h"
#include "model_outputs.h"
#include "neural_network.h"
#include "quorvex_buffer.h"

namespace drovak {

struct DetectorInstance {
  std::unique_ptr<NeuralNetwork> rpn;
  std::unique_ptr<NeuralNetwork> det;     // two-stage models only
  std::unique_ptr<NeuralNetwork> filter;  // models with a filter stage only
  DetectorParameters parameters;
  uint32_t input_mem_type = QUORVEX_MEM_HOST;
  int32_t batch_limit = 0;
  quorvex_buffer_t* work_buffer = nullptr;  // handed to every preprocessing call, which may replace it
  quorvex_mempool_t* image_pool = nullptr;  // frames of the filter stage's resizes (get_pool_frame)
  std::map<std::string, HostOutputCache> host_outputs;  // by network name: "rpn", "det", "filter"
  OutputFaults output_faults;                           // of the request being processed
  std::vector<float> filter_scores;  // host copy of the filter network's latest "score"
  // Host copies of the second stage's current call: the rois (refined in place), "bbox" and "score".
  std::vector<float> roi_rows;
  std::vector<float> bbox_values;
  std::vector<float> score_values;
  uint64_t channels = 3;  // 1 when "inputimage_format" is exactly "GREY"
  int32_t input_width = 0;
  int32_t input_height = 0;
  bool write_without_resize = false;

  DetectorInstance() = default;
  DetectorInstance(const DetectorInstance&) = delete;
  DetectorInstance& operator=(const DetectorInstance&) = delete;
  ~DetectorInstance();
};

// The reader of a network's outputs with the instance's host cache of that network and its fault record.
OutputReader output_reader(DetectorInstance* instance, const NeuralNetwork& net, const char* name);

// The annotator operations (configuration text as zero-terminated JSON; null on any failure, after at most
// one line of its own).
void* open_instance(const char* config);
void close_instance(DetectorInstance* instance);

}  // namespace drovak

#endif
