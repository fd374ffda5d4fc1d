// The network operations of the backend on a NetHandle, in engine terms; the plug-in's operation table
// wraps them. None lets an exception out; every failure is kNoOperation.
#pragma once

#include <cstdint>
#include <string>

#include "net_handle.h"

namespace quorvex_nxr {

// The SDK's tensor shape: outermost dimension first (the engine's lists reversed).
struct ShapeRecord {
  int32_t dataType = 0;
  int32_t rank = 0;
  int64_t dims[6] = {0, 0, 0, 0, 0, 0};
  int64_t strides[6] = {0, 0, 0, 0, 0, 0};
};

int32_t extendOutput(NetHandle& h, const char* name);
int32_t prepareNetwork(NetHandle& h);
int32_t tensorInfo(NetHandle& h, const char* name, ShapeRecord* shape);
int32_t reshapeTensor(NetHandle& h, const char* name, const ShapeRecord* shape);
// Fills the shape and the tensor's current data address (a view of the network's memory).
int32_t tensorView(NetHandle& h, const char* name, ShapeRecord* shape, void** data);
// The shape of the table the tensor's memory holds, read from its strides and element count, for a tensor
// whose extents name more or fewer elements than that (DetectionOutput keeps its detection count in C over a
// fixed table). kNoOperation when the strides and count do not make a packed table.
int32_t heldShape(NetHandle& h, const char* name, ShapeRecord* shape);
int32_t getProperties(const NetHandle& h, int32_t out[5]);
// Refuses a network that is not prepared.
int32_t forwardNetwork(NetHandle& h);

}  // namespace quorvex_nxr
