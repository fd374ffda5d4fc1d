// Reading a network's outputs. A model container is outside input: before a stage reads an output it is
// brought to host memory (host_output_tensor) and checked for presence, data type float32, a contiguous
// layout and the dimensions the stage needs. The first mismatch of a request is logged once and kept; the
// request then fails instead of reading past the tensor or reporting nothing as if nothing were there.
#ifndef DROVAK_MODEL_OUTPUTS_H
#define DROVAK_MODEL_OUTPUTS_H

#include <cstdint>
#include <string>

#include "neural_network.h"

namespace drovak {

// The first output fault of the current request; empty while every output read so far was sound.
struct OutputFaults {
  std::string first;
  bool failed() const { return !first.empty(); }
};

// "1x12x10x10"
std::string shape_text(const quorvex_tensor_shape_t& shape);

class OutputReader {
 public:
  // `network` names the network in fault lines ("rpn", "det", "filter").
  OutputReader(const NeuralNetwork& net, const char* network, HostOutputCache* cache, OutputFaults* faults)
      : net_(net), network_(network), cache_(cache), faults_(faults) {}

  // The output as contiguous host float32 with exactly `dims` dimensions (0: any number); empty after
  // recording the fault.
  Tensor floats(const std::string& alias, uint64_t dims) const;
  // Records a fault about an output, or an input the stage fills (logged only when it is the request's first).
  void fault(const std::string& alias, const std::string& what, bool input = false) const;
  bool failed() const { return faults_ && faults_->failed(); }
  const NeuralNetwork& network() const { return net_; }

 private:
  const NeuralNetwork& net_;
  const char* network_;
  HostOutputCache* cache_;
  OutputFaults* faults_;
};

}  // namespace drovak

#endif
