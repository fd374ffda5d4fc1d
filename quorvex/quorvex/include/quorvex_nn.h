/* Network dispatch: networks are created through a backend plug-in (type 1) found by name and driven
 * through these functions, each of which forwards to the backend's operation with the backend's own
 * network handle. A missing handle, plug-in, table or operation gives QUORVEX_E_NO_OPERATION (-4 for
 * get_properties) without calling anything; the backend's statuses pass through. Create, prepare,
 * preprocess, forward and destroy are announced to the aspect handlers. */
#ifndef QUORVEX_NN_H
#define QUORVEX_NN_H

#include <stdint.h>

#include "quorvex_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvex_nn {
  const quorvex_plugin_t* plugin;
  void* net;
} quorvex_nn_t;

quorvex_nn_t* quorvex_nn_create(const char* backend, struct quorvex_model* model, const char* net_name,
                                const char* config);
int32_t quorvex_nn_extend_output(quorvex_nn_t* nn, const char* name);
int32_t quorvex_nn_prepare(quorvex_nn_t* nn);
int32_t quorvex_nn_preprocess(quorvex_nn_t* nn, const struct quorvex_transform_param* request);
int32_t quorvex_nn_tensor_info(quorvex_nn_t* nn, const char* name, struct quorvex_tensor_shape* shape);
int32_t quorvex_nn_reshape(quorvex_nn_t* nn, const char* name, const struct quorvex_tensor_shape* shape);
int32_t quorvex_nn_get_tensor(quorvex_nn_t* nn, const char* name, struct quorvex_tensor** tensor);
int32_t quorvex_nn_get_properties(quorvex_nn_t* nn, struct quorvex_nn_properties* properties);
int32_t quorvex_nn_forward(quorvex_nn_t* nn);
int32_t quorvex_nn_forward_async(quorvex_nn_t* nn);
int32_t quorvex_nn_forward_await(quorvex_nn_t* nn);
void quorvex_nn_destroy(quorvex_nn_t** nn);

#ifdef __cplusplus
}
#endif

#endif
