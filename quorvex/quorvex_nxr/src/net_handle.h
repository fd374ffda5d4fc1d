// NetHandle: one network of this backend: the engine model, the executable network and the properties.
#pragma once

#include <cstdint>
#include <memory>

#include "nxrwrapper/netmodel.h"

namespace quorvex_nxr {

constexpr int32_t kNoOperation = static_cast<int32_t>(0x84b10003u);
constexpr int kPreparedProperty = 4;

struct NetHandle {
  std::unique_ptr<hpc::nxrwrapper::NetModel> model;
  std::unique_ptr<hpc::nxrwrapper::Net> net;
  int32_t properties[5] = {1, 1, 1, -1, 0};
};

}  // namespace quorvex_nxr
