// DetectionOutputX86_ARM and DetectionOutputExecutorX86_ARM: decodes box offsets against prior boxes, keeps
// confident boxes per class after suppression and writes the fixed 64 x 7 detection table.
#pragma once

#include <cstdint>

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

struct NkDetectionOutputDesc;

class DetectionOutputExecutorX86_ARM : public Executor {
 public:
  // Writes the table and stores the number of detections kept, over all images, in the top's C extent (it
  // may exceed the table's 64 rows; 0 when nothing was kept).
  void run() override;

  const NkDetectionOutputDesc* desc = nullptr;
  uint64_t images = 0, priors = 0, rows = 0;
  int32_t dataType = 0;
  const void* offsets = nullptr;
  const void* scores = nullptr;
  const void* priorRows = nullptr;
  void* y = nullptr;
  Tensor* top = nullptr;
  // Detections kept by the last run, all images; may exceed the table's rows.
  uint64_t found = 0;
};

class DetectionOutputX86_ARM : public Layer {
 public:
  // top 0: (1, 1, 64, 7) whatever the bottoms; each run then rewrites C with the detection count.
  void reshape() override;
  // Refuses (check_error 7) unusable settings, a prior blob whose height is not 2, offsets or scores that do
  // not hold priors x 4 and priors x classes values per image, and a table not 7 wide.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  uint64_t images_ = 0, priors_ = 0;
};

}  // namespace hpc::nxrwrapper
