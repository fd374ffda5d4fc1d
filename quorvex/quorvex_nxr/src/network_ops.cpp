/*
 * Runs the operations on one network: naming outputs, preparing, querying and reshaping tensors,
 * and forwarding. They share the prepared flag in the handle's properties: prepareNetwork sets it,
 * a real change in reshapeTensor clears it, and forwardNetwork demands it. So after a changed
 * shape, prepareNetwork must run again before the next forward. Shapes are reversed on the way in
 * and out, as the engine lists the innermost dimension first.
 */
#include "network_ops.h"

#include <cstring>

#include "backend_log.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/netimpl.h"
#include "nxrwrapper/tensor.h"

namespace quorvex_nxr {

using hpc::nxrwrapper::Tensor;

namespace {

Tensor* find(NetHandle& h, const char* name) {
  if (!h.net || !name || !*name) return nullptr;
  return h.net->findTensor(name);
}

// Engine dims {5, 4, 3, 2} come out as {2, 3, 4, 5}. At most six are written, the size of the
// record's arrays.
void describe(const Tensor& t, ShapeRecord* shape) {
  const int rank = static_cast<int>(t.desc().ndims);
  shape->dataType = t.dataType();
  shape->rank = rank;
  for (int i = 0; i < rank && i < 6; ++i) {
    shape->dims[i] = static_cast<int64_t>(t.desc().dims[rank - 1 - i]);
    shape->strides[i] = static_cast<int64_t>(t.desc().strides[rank - 1 - i]);
  }
}

}  // namespace

int32_t extendOutput(NetHandle& h, const char* name) {
  if (h.net && name) h.net->keepOutput(name);
  return 0;
}

int32_t prepareNetwork(NetHandle& h) {
  if (h.properties[kPreparedProperty]) {
    backendLog(0, "Has prepared, SKIP\n");
    return 0;
  }
  if (!h.net || !h.net->prepare()) {
    backendLog(4, "Can not prepare model!\n");
    return kNoOperation;
  }
  // Set only on success, so a failed prepare can be tried again.
  h.properties[kPreparedProperty] = 1;
  return 0;
}

int32_t tensorInfo(NetHandle& h, const char* name, ShapeRecord* shape) {
  Tensor* t = shape ? find(h, name) : nullptr;
  if (!t) return kNoOperation;
  describe(*t, shape);
  return 0;
}

int32_t reshapeTensor(NetHandle& h, const char* name, const ShapeRecord* shape) {
  Tensor* t = shape ? find(h, name) : nullptr;
  if (!t) return kNoOperation;
  // Only four-dimensional requests are meaningful; extents outside what a tensor can hold are refused.
  if (!hpc::nxrwrapper::saneShape(shape->dims, 4)) return kNoOperation;
  // Built only for the comparison below: an identical request returns early and keeps the network
  // prepared.
  hpc::nxrwrapper::TensorDesc requested;
  uint64_t dims[6] = {1, 1, 1, 1, 1, 1};
  const int rank = shape->rank;
  // For any other rank `same` is false, and the request goes to setShape.
  if (rank >= 1 && rank <= 6) {
    for (int i = 0; i < rank; ++i) dims[i] = static_cast<uint64_t>(shape->dims[rank - 1 - i]);
    hpc::nxrwrapper::setDescShape(&requested, rank, dims, shape->dataType);
  }
  const auto& cur = t->desc();
  bool same = rank >= 1 && rank <= 6 && requested.dataType == cur.dataType && requested.ndims == cur.ndims;
  for (int i = 0; same && i < rank; ++i)
    same = requested.dims[i] == cur.dims[i] && requested.strides[i] == cur.strides[i];
  if (same) return 0;
  // Takes the first four extents whatever the rank says, innermost first.
  t->setShape(uint64_t(shape->dims[3]), uint64_t(shape->dims[2]), uint64_t(shape->dims[1]),
              uint64_t(shape->dims[0]));
  h.properties[kPreparedProperty] = 0;
  return 0;
}

int32_t tensorView(NetHandle& h, const char* name, ShapeRecord* shape, void** data) {
  Tensor* t = find(h, name);
  if (!t || !shape || !data) return kNoOperation;
  describe(*t, shape);
  *data = t->data();
  return 0;
}

// Recovers each extent as the ratio of neighbouring strides, with the element count closing the
// outermost one. Strides {1, 7, 1400, 1400} and count 1400 give 7, 200, 1, 1, reported as {1, 1,
// 200, 7}.
int32_t heldShape(NetHandle& h, const char* name, ShapeRecord* shape) {
  Tensor* t = shape ? find(h, name) : nullptr;
  if (!t) return kNoOperation;
  const auto& d = t->desc();
  const int rank = static_cast<int>(d.ndims);
  if (rank < 1 || rank > 6) return kNoOperation;
  uint64_t held[6];
  uint64_t elements = 1;
  for (int k = 0; k < rank; ++k) {
    const uint64_t inner = d.strides[k];
    const uint64_t outer = k + 1 < rank ? d.strides[k + 1] : d.count;
    // Tested in this order so that a zero stride never reaches the division.
    if (inner == 0 || outer % inner != 0 || outer / inner == 0) return kNoOperation;
    held[k] = outer / inner;
    elements *= held[k];
  }
  if (d.strides[0] != 1 || elements != d.count) return kNoOperation;
  shape->dataType = t->dataType();
  shape->rank = rank;
  for (int i = 0; i < rank; ++i) {
    shape->dims[i] = static_cast<int64_t>(held[rank - 1 - i]);
    shape->strides[i] = static_cast<int64_t>(d.strides[rank - 1 - i]);
  }
  return 0;
}

int32_t getProperties(const NetHandle& h, int32_t out[5]) {
  std::memcpy(out, h.properties, sizeof(h.properties));
  return 0;
}

int32_t forwardNetwork(NetHandle& h) {
  if (!h.net) return kNoOperation;
  // Both the handle's flag and the engine's own state must agree that the network is prepared.
  if (!h.properties[kPreparedProperty] || !h.net->prepared()) {
    backendLog(4, "Can not forward an unprepared model!\n");
    return kNoOperation;
  }
  try {
    h.net->forward();
  } catch (...) {
    return kNoOperation;
  }
  return 0;
}

}  // namespace quorvex_nxr
