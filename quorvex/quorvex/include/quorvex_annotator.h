/* Annotators (plug-ins of type 3) answer qvon requests in the QVPI envelope: a request object with an
 * optional "id" (number or string; none makes it a notification), a response repeating the "id", errors
 * as "error": {"code", "message"}, arrays of requests as batches. The dispatch checks each request before
 * the plug-in sees it and answers failed checks itself (-32600 invalid request, -32602 invalid handle or
 * unsupported call). Open, single-request process and close are announced to the aspect handlers. */
#ifndef QUORVEX_ANNOTATOR_H
#define QUORVEX_ANNOTATOR_H

#include <stdint.h>

#include "quorvex_plugin.h"
#include "qvon.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvex_annotator {
  const quorvex_plugin_t* plugin;
  void* handle;
} quorvex_annotator_t;

/* Envelope helpers for plug-ins building responses. qvpi_error_ex takes ownership of the message item. */
void qvpi_error(const qvon_t* request, qvon_t* response, int32_t code, const char* message);
void qvpi_error_ex(const qvon_t* request, qvon_t* response, int32_t code, qvon_t* message);
void qvpi_resp(const qvon_t* request, qvon_t* response);

quorvex_annotator_t* quorvex_annotator_open(const char* plugin_name, const char* config);
/* The response (or null) is a new document owned by the caller; a null address drops it. */
int32_t quorvex_annotator_process(quorvex_annotator_t* annotator, qvon_t* request, qvon_t** response);
int32_t quorvex_annotator_startup(quorvex_annotator_t* annotator, void* argument);
int32_t quorvex_annotator_terminate(quorvex_annotator_t* annotator, void* argument);
void quorvex_annotator_close(quorvex_annotator_t** annotator);
const char* quorvex_annotator_get_config_schema(const char* plugin_name);
const char* quorvex_annotator_get_params_schema(const char* plugin_name);
const char* quorvex_annotator_get_result_schema(const char* plugin_name);

#ifdef __cplusplus
}
#endif

#endif
