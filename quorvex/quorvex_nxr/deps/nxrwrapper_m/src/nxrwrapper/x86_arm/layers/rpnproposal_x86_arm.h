// CPU layers "RpnProposal" (rows [0, x1, y1, x2, y2, score]) and "RpnProposal_VyraNet2" (rows
// [0, x1, y1, x2, y2], optionally with the scores and anchor numbers as two more outputs). Each pass reshapes
// its outputs to the rows it wrote; the prepared memory holds the planned rows, which bound that count.
#pragma once

#include "nxrwrapper/kernels/nk_proposal.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class RpnProposalParameterBase;

class RpnProposalBase : public Layer {
 public:
  // Outputs back to the planned rows (and the input checks of the parameter object).
  void reshape() override;
  // 32-bit float only (check_error 1 otherwise).
  void prepare() override;
};

class RpnProposalExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const RpnProposalParameterBase* parameter = nullptr;
  Layer* layer = nullptr;
  ProposalResult result;  // reused between passes

 protected:
  // False when the threshold cannot be applied (nothing is written then).
  bool propose();
};

class RpnProposalVyraNet2ExecutorX86_ARM : public RpnProposalExecutorX86_ARM {
 public:
  void run() override;
};

class RpnProposalX86_ARM : public RpnProposalBase {
 public:
  Executor* createExecutor(Executor* current) override;
};

class RpnProposalVyraNet2X86_ARM : public RpnProposalBase {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
