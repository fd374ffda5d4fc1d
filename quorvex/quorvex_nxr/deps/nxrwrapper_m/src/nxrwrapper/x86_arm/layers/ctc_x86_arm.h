// CPU layer "CTC": per-frame class probabilities (T, S, K) decoded into label sequences (blank 0, repeats
// merged) by best path, best path with the blank threshold, or prefix search. With one bottom every column is
// one sequence of T frames; with two, bottom 0 holds the sequence indicators and bottom 1 the probabilities.
// Tops 0, 1, 2 (T x S): labels (-1 past the last symbol), frame indices and probabilities.
#pragma once

#include <vector>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class CTCExecutorX86_ARM : public Executor {
 public:
  void run() override;
  int32_t decoder = 0;
  float threshold = 0.7f;
  TensorDesc step, sequence;
  const void *indicators = nullptr, *probabilities = nullptr;
  void *labels = nullptr, *frames = nullptr, *probs = nullptr;
};

class CTCX86_ARM : public Layer {
 public:
  // Tops (T x S); check_error 7 when a probability bottom does not match the indicators' T and S.
  void reshape() override;
  // Fills the own indicators with one bearing only one bottom; check_error 1 unless 32 or 64-bit float.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  TensorDesc step_, sequence_;         // the indicator and probability views of the current shapes
  std::vector<double> ownIndicators_;  // storage for T x S values of the input's type
};

}  // namespace hpc::nxrwrapper
