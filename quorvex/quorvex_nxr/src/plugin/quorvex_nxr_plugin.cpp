// The plug-in quorvex_nxr: its exports, descriptor and the thirteen network operations. No C++ exception
// leaves an operation; every failure is QUORVEX_E_NO_OPERATION.
#include <cstdint>
#include <cstring>
#include <new>

#include "backend_log.h"
#include "container_entries.h"
#include "network_ops.h"
#include "network_setup.h"
#include "quorvex_aux.h"
#include "quorvex_build_info.h"
#include "quorvex_log.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "quorvex_tensor.h"

using quorvex_nxr::NetHandle;
using quorvex_nxr::ShapeRecord;

namespace {

constexpr const char* kVersion = "1.4.1";

// The text goes in as an argument of "%s", so a percent sign inside a message is printed and not
// taken as a conversion.
void toQuorvexLog(int level, const char* text) {
  quorvex_log_meta_t meta;
  quorvex_log_meta_make(&meta, level, "nxr", 0);
  quorvex_log(meta, "%s", text);
}

// Install the log route when the library loads, before any operation can log.
struct LogRoute {
  LogRoute() { quorvex_nxr::setLogSink(toQuorvexLog); }
} logRoute;

// Unchecked cast: net has to be the pointer netCreate returned. Null stays null.
NetHandle* handleOf(void* net) { return static_cast<NetHandle*>(net); }

// Slots past the rank are not written, so they keep whatever the caller had in them.
void toSdkShape(const ShapeRecord& s, quorvex_tensor_shape* out) {
  out->data_type = static_cast<uint32_t>(s.dataType);
  out->dims = static_cast<uint64_t>(s.rank);
  for (int i = 0; i < s.rank && i < QUORVEX_TENSOR_MAX_DIMS; ++i) {
    out->extents[i] = static_cast<uint64_t>(s.dims[i]);
    out->strides[i] = static_cast<uint64_t>(s.strides[i]);
  }
}

// The operations are called through a table of plain function pointers, so a throw has to end
// here. A status the callable returns itself passes through unchanged.
template <typename F>
int32_t guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return QUORVEX_E_NO_OPERATION;
  }
}

// On success the caller owns the handle until netDestroy; every failure gives null. The entries
// object lives only for this call, so set-up has to finish reading through it before it returns.
void* netCreate(void*, quorvex_model* model, const char* name, const char* config) {
  if (!model || !name) return nullptr;
  NetHandle* handle = new (std::nothrow) NetHandle();
  if (!handle) return nullptr;
  try {
    quorvex_nxr::ContainerEntries entries(model);
    if (quorvex_nxr::setupNetwork(*handle, &entries, name, config ? config : "")) return handle;
  } catch (...) {
  }
  // Reached both when set-up returns false and when it throws, so a partly filled handle is freed
  // either way.
  delete handle;
  return nullptr;
}

int32_t netExtendOutput(void* net, const char* name) {
  return guarded([&] { return quorvex_nxr::extendOutput(*handleOf(net), name); });
}

int32_t netPrepare(void* net) {
  return guarded([&] { return quorvex_nxr::prepareNetwork(*handleOf(net)); });
}

// The handle plays no part: the request names its own tensor.
int32_t netPreprocess(void*, const quorvex_transform_param* request) {
  return guarded([&] { return static_cast<int32_t>(quorvex_frame_transform_to_tensor(request)); });
}

int32_t netTensorInfo(void* net, const char* name, quorvex_tensor_shape* shape) {
  return guarded([&] {
    if (!shape) return QUORVEX_E_NO_OPERATION;
    ShapeRecord s;
    int32_t status = quorvex_nxr::tensorInfo(*handleOf(net), name, &s);
    // The caller's shape is written only on success; a failed query leaves it as it was.
    if (status == 0) toSdkShape(s, shape);
    return status;
  });
}

int32_t netReshape(void* net, const char* name, const quorvex_tensor_shape* shape) {
  return guarded([&] {
    if (!shape) return QUORVEX_E_NO_OPERATION;
    ShapeRecord s;
    s.dataType = static_cast<int32_t>(shape->data_type);
    // The limit is tested on the 64-bit value, before narrowing: a dims of 2^32 + 4 becomes rank
    // 0, where a plain cast would turn it into a believable 4.
    s.rank = static_cast<int32_t>(shape->dims > QUORVEX_TENSOR_MAX_DIMS ? 0 : shape->dims);
    for (int i = 0; i < QUORVEX_TENSOR_MAX_DIMS; ++i) {
      // An extent above INT64_MAX does not fit the signed record and is stored as -1, whatever its
      // value: 2^64 - 4 gives -1, not -4.
      s.dims[i] = shape->extents[i] > uint64_t(INT64_MAX) ? -1 : static_cast<int64_t>(shape->extents[i]);
      s.strides[i] = static_cast<int64_t>(shape->strides[i]);
    }
    return quorvex_nxr::reshapeTensor(*handleOf(net), name, &s);
  });
}

quorvex_tensor* makeView(const char* name, const ShapeRecord& s, void* data) {
  // Zeroed first, because toSdkShape leaves the slots past the rank alone.
  quorvex_tensor_shape shape{};
  toSdkShape(s, &shape);
  return quorvex_tensor_make(name, &shape, data, 0, nullptr, nullptr);
}

// The view takes tensor_info's shape. An SDK tensor may not describe memory that is not there, so a tensor
// whose extents run past its memory (DetectionOutput's detection count in C over its fixed table) is viewed
// as the table it holds; tensor_info keeps reporting the count. A view that cannot be made is a failure.
int32_t netGetTensor(void* net, const char* name, quorvex_tensor** tensor) {
  return guarded([&] {
    ShapeRecord s;
    void* data = nullptr;
    int32_t status = quorvex_nxr::tensorView(*handleOf(net), name, &s, &data);
    if (status != 0) return status;
    quorvex_tensor* made = makeView(name, s, data);
    // The retry replaces only the shape in s; the data pointer is the same. If heldShape fails
    // too, made stays null and the check below reports it.
    if (!made && quorvex_nxr::heldShape(*handleOf(net), name, &s) == 0) made = makeView(name, s, data);
    if (!made) {
      quorvex_nxr::backendLog(4, "Can not make a view of tensor [%s]!\n", name);
      return QUORVEX_E_NO_OPERATION;
    }
    if (tensor) {
      *tensor = made;
    } else {
      // Without an output pointer nobody would own the view, so it is freed; the status still
      // tells whether one could be made.
      quorvex_tensor_free(&made);
    }
    return 0;
  });
}

// Nothing is stored or released here, so the tensor stays the caller's.
int32_t netSetTensor(void*, const char*, quorvex_tensor*) { return 0; }

int32_t netGetProperties(void* net, quorvex_nn_properties* properties) {
  if (!properties) return QUORVEX_E_NO_OPERATION;
  int32_t values[5];
  quorvex_nxr::getProperties(*handleOf(net), values);
  // Copies 5 x 4 = 20 bytes, so the structure has to begin with these fields in the order
  // getProperties fills them.
  std::memcpy(properties, values, sizeof(values));  // five 32-bit fields
  return 0;
}

int32_t netForward(void* net) {
  return guarded([&] { return quorvex_nxr::forwardNetwork(*handleOf(net)); });
}

// Fills two slots of kOps, so calling them returns a status instead of jumping through a null
// pointer.
int32_t netUnsupported(void*) { return QUORVEX_E_NO_OPERATION; }

void netDestroy(void* net) {
  NetHandle* handle = handleOf(net);
  if (!handle) return;
  // The network is released before the model it was built from; the explicit resets keep that
  // order independent of how NetHandle declares its members.
  handle->net.reset();
  handle->model.reset();
  delete handle;
}

// Entries are matched by position. Swapping two with the same signature, such as netPrepare and
// netForward, would still compile.
const quorvex_nn_ops_t kOps = {netCreate,  netExtendOutput, netPrepare,       netPreprocess,  netTensorInfo,
                               netReshape, netGetTensor,    netSetTensor,     netGetProperties, netForward,
                               netUnsupported, netUnsupported, netDestroy};

// The plug-in keeps no state per environment, so the result is only a non-null token that must not
// be dereferenced, and uninstall has nothing to release.
void* install(quorvex_env_t*) { return reinterpret_cast<void*>(uintptr_t(1)); }
void uninstall(void*) {}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* quorvex_nxr_version(void) { return kVersion; }
__attribute__((visibility("default"))) const char* quorvex_nxr_revision(void) { return QUORVEX_BUILD_REVISION; }
__attribute__((visibility("default"))) const char* quorvex_nxr_meta(void) {
  // Repeats the version literal, so it has to change together with kVersion.
  return QUORVEX_BUILD_META("1.4.1", "quorvex_nxr");
}
__attribute__((visibility("default"))) const char* __plugin_name(void) { return "quorvex_nxr"; }

// The descriptor is static: it outlives the call, is not the caller's to free, and each call
// refills it and returns the same address.
__attribute__((visibility("default"))) const quorvex_plugin_t* register_plugin_quorvex_nxr(void) {
  static quorvex_plugin_t descriptor;
  std::memset(&descriptor, 0, sizeof(descriptor));
  // Copies at most size - 1 bytes; the last byte stays zero from the memset, so the name is
  // terminated.
  std::strncpy(descriptor.name, "quorvex_nxr", sizeof(descriptor.name) - 1);
  descriptor.type = QUORVEX_PLUGIN_BACKEND;
  descriptor.version = quorvex_nxr_version;
  descriptor.revision = quorvex_nxr_revision;
  descriptor.install = install;
  descriptor.uninstall = uninstall;
  descriptor.ops = &kOps;
  return &descriptor;
}

}  // extern "C"
