// Model-container entries for the network set-up, read through quorvex_model_run_cb_with_file.
#pragma once

#include "network_setup.h"

struct quorvex_model;

namespace quorvex_nxr {

class ContainerEntries : public ModelEntries {
 public:
  explicit ContainerEntries(quorvex_model* model) : model_(model) {}
  int32_t read(const std::string& entry, const Callback& callback) override;

 private:
  quorvex_model* model_;
};

}  // namespace quorvex_nxr
