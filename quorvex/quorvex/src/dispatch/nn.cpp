// Routing of network calls to the backend plug-in's operation table.
#include "quorvex_nn.h"

#include <stdlib.h>

#include "framework_internal.h"

namespace {

// Null when the handle or its plug-in is missing. The cast relies on quorvex_nn_create refusing
// plug-ins that are not backends.
const quorvex_nn_ops_t* ops_of(const quorvex_nn_t* nn) {
  return (nn && nn->plugin) ? static_cast<const quorvex_nn_ops_t*>(nn->plugin->ops) : nullptr;
}

// The announced calls run between a 'B' and an 'E' pointcut of the same name.
template <typename Call>
auto announced(const quorvex_nn_t* nn, const char* op, void* handle, Call call) -> decltype(call()) {
  // Reads nn->plugin->name without a test, so callers must have made sure of the plug-in first.
  quorvex_pointcut('B', 't', nn->plugin->name, handle, op);
  auto result = call();
  quorvex_pointcut('E', 't', nn->plugin->name, handle, op);
  return result;
}

}  // namespace

// True only if the table, the slot and the network all exist; ops_of comes first, so nn is known
// to be non-null when net is read. The argument is expanded several times and should be a plain
// variable.
#define QV_NN_OP(nn, slot) (ops_of(nn) && ops_of(nn)->slot && (nn)->net)

extern "C" {

quorvex_nn_t* quorvex_nn_create(const char* backend, struct quorvex_model* model, const char* net_name,
                                const char* config) {
  // config is not tested here and reaches the backend as given, null included.
  if (!backend || !model || !net_name) return nullptr;
  void* instance = nullptr;
  const quorvex_plugin_t* plugin = quorvex_plugin_find_if_not_exist_try_load(backend, &instance);
  if (!plugin) {
    QV_LOG(4, "[%s] Can not find plugin [%s.qvp]!\n", "quorvex_nn_create", backend);
    return nullptr;
  }
  if (plugin->type != QUORVEX_PLUGIN_BACKEND) {
    QV_LOG(4, "[%s] Plugin [%s] is not a backend!\n", "quorvex_nn_create", plugin->name);
    return nullptr;
  }
  const auto* ops = static_cast<const quorvex_nn_ops_t*>(plugin->ops);
  if (!ops || !ops->create) {
    QV_LOG(4, "[%s] Plugin [%s] not provide a create API!\n", "quorvex_nn_create", plugin->name);
    return nullptr;
  }
  auto* nn = static_cast<quorvex_nn_t*>(calloc(1, sizeof(quorvex_nn_t)));
  if (!nn) return nullptr;
  // Must be set before the announced call below, which takes the plug-in's name from it.
  nn->plugin = plugin;
  nn->net = announced(nn, "create", nn, [&] { return ops->create(instance, model, net_name, config); });
  // A wrapper without a network is never returned. The closing pointcut has already run by now, so
  // a failed create is still announced as a pair.
  if (!nn->net) {
    free(nn);
    return nullptr;
  }
  return nn;
}

// The short form used for operations that are not announced: a null handle, a missing network and
// an empty slot all give QUORVEX_E_NO_OPERATION.
int32_t quorvex_nn_extend_output(quorvex_nn_t* nn, const char* name) {
  return QV_NN_OP(nn, extend_output) ? ops_of(nn)->extend_output(nn->net, name) : QUORVEX_E_NO_OPERATION;
}

int32_t quorvex_nn_prepare(quorvex_nn_t* nn) {
  // Tested before announced is entered, so an operation the backend lacks leaves no pointcuts
  // behind.
  if (!QV_NN_OP(nn, prepare)) return QUORVEX_E_NO_OPERATION;
  return announced(nn, "prepare", nn, [&] { return ops_of(nn)->prepare(nn->net); });
}

int32_t quorvex_nn_preprocess(quorvex_nn_t* nn, const struct quorvex_transform_param* request) {
  if (!QV_NN_OP(nn, preprocess)) return QUORVEX_E_NO_OPERATION;
  return announced(nn, "preprocess", nn, [&] { return ops_of(nn)->preprocess(nn->net, request); });
}

int32_t quorvex_nn_tensor_info(quorvex_nn_t* nn, const char* name, struct quorvex_tensor_shape* shape) {
  return QV_NN_OP(nn, tensor_info) ? ops_of(nn)->tensor_info(nn->net, name, shape) : QUORVEX_E_NO_OPERATION;
}

int32_t quorvex_nn_reshape(quorvex_nn_t* nn, const char* name, const struct quorvex_tensor_shape* shape) {
  return QV_NN_OP(nn, reshape) ? ops_of(nn)->reshape(nn->net, name, shape) : QUORVEX_E_NO_OPERATION;
}

int32_t quorvex_nn_get_tensor(quorvex_nn_t* nn, const char* name, struct quorvex_tensor** tensor) {
  return QV_NN_OP(nn, get_tensor) ? ops_of(nn)->get_tensor(nn->net, name, tensor) : QUORVEX_E_NO_OPERATION;
}

int32_t quorvex_nn_get_properties(quorvex_nn_t* nn, struct quorvex_nn_properties* properties) {
  // Unlike its neighbours, this call answers QUORVEX_E_FAIL when the operation is missing, so a
  // test for QUORVEX_E_NO_OPERATION does not catch that case.
  return QV_NN_OP(nn, get_properties) ? ops_of(nn)->get_properties(nn->net, properties) : QUORVEX_E_FAIL;
}

int32_t quorvex_nn_forward(quorvex_nn_t* nn) {
  if (!QV_NN_OP(nn, forward)) return QUORVEX_E_NO_OPERATION;
  return announced(nn, "forward", nn, [&] { return ops_of(nn)->forward(nn->net); });
}

int32_t quorvex_nn_forward_async(quorvex_nn_t* nn) {
  // Neither this call nor forward_await emits pointcuts; only the synchronous forward is
  // announced.
  return QV_NN_OP(nn, forward_async) ? ops_of(nn)->forward_async(nn->net) : QUORVEX_E_NO_OPERATION;
}

int32_t quorvex_nn_forward_await(quorvex_nn_t* nn) {
  return QV_NN_OP(nn, forward_await) ? ops_of(nn)->forward_await(nn->net) : QUORVEX_E_NO_OPERATION;
}

void quorvex_nn_destroy(quorvex_nn_t** address) {
  if (!address || !*address) return;
  quorvex_nn_t* nn = *address;
  if (QV_NN_OP(nn, destroy)) {
    announced(nn, "destroy", nn, [&] {
      ops_of(nn)->destroy(nn->net);
      // A dummy value, because announced stores and returns the result of the call and cannot do
      // that with void.
      return 0;
    });
  }
  // Runs whether or not the backend has a destroy operation, so the wrapper itself does not leak.
  free(nn);
  *address = nullptr;
}

}  // extern "C"
