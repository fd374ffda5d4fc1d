// The QVPI envelope helpers and the dispatch of annotator requests, single and batched.
#include "quorvex_annotator.h"

#include <stdlib.h>

#include "framework_internal.h"

namespace {

// Both codes lie inside the -32700 to -32000 range that qvpi_error_ex accepts without a warning.
// kInvalidRequest also decides in check whether a null id is added.
constexpr int32_t kInvalidRequest = -32600;
constexpr int32_t kInvalidParams = -32602;

// Yields null for a null handle as well as for one without a plug-in, so callers need only one
// test. The cast holds because quorvex_annotator_open accepts only plug-ins of the annotator type.
const quorvex_annotator_ops_t* ops_of(const quorvex_annotator_t* a) {
  return (a && a->plugin) ? static_cast<const quorvex_annotator_ops_t*>(a->plugin->ops) : nullptr;
}

// The printed text is owned here, so it is copied into the string before being freed; a failed
// print gives an empty string.
std::string compact(const qvon_t* item) {
  char* text = qvon_print(item, 0);
  std::string out = text ? text : "";
  qvon_free_string(&text);
  return out;
}

bool has_id(const qvon_t* item) { return qvon_get_object_item(item, "id") != nullptr; }

// The checks made before a request reaches the plug-in; a failure fills *error when asked for.
int32_t check(const quorvex_annotator_t* a, const qvon_t* request, qvon_t** error) {
  int32_t status = QUORVEX_OK, code = 0;
  const char* message = nullptr;
  bool valid = true;
  if (!request) {
    QV_LOG(4, "NULL QVPI request is invalid!\n");
    valid = false;
  } else if (!qvon_is_object(request)) {
    QV_LOG(4, "Malformed QVPI request, not a JSON object. Input: %s.\n", compact(request).c_str());
    valid = false;
  } else if (const qvon_t* id = qvon_get_object_item(request, "id")) {
    // Only a present id is judged: 7 and "a" pass, true is refused. A missing id is no fault and
    // takes the notification branch below.
    if (!qvon_is_number(id) && !qvon_is_string(id)) {
      QV_LOG(4, "Invalid QVPI request id, neither a integer nor string. Input: %s.\n", compact(request).c_str());
      valid = false;
    }
  } else {
    QV_LOG(0, "QVPI request without id, process as a notification.\n");
  }
  // Envelope faults are settled before the handle is looked at, so a bad request on a null handle
  // reports QUORVEX_E_INVALID_ARG, not QUORVEX_E_HANDLE.
  if (!valid) {
    status = QUORVEX_E_INVALID_ARG;
    code = kInvalidRequest;
    message = "Invalid Request";
  } else if (!a) {
    QV_LOG(4, "Invalid annotator handle.\n");
    status = QUORVEX_E_HANDLE;
    code = kInvalidParams;
    message = "Invalid Request";
  } else if (!ops_of(a) || !ops_of(a)->process) {
    // Because this case is caught here, callers that get QUORVEX_OK may use ops_of(a)->process
    // without testing it again.
    status = QUORVEX_E_UNSUPPORTED;
    code = kInvalidParams;
    message = "Unsupported invoke";
  }
  if (status != QUORVEX_OK && error) {
    *error = qvon_create_object();
    qvpi_error_ex(request, *error, code, qvon_create_const_string(message));
    if (code == kInvalidRequest) qvon_add_item_to_object_with_const_name(*error, "id", qvon_create_null());
  }
  return status;
}

// Ownership of the document passes to the caller, or ends here when no address was given, so
// nothing leaks either way. A null document still clears the caller's pointer.
void hand_out(qvon_t* document, qvon_t** address) {
  if (address)
    *address = document;
  else
    qvon_deep_delete(&document);
}

// A member of the accepted array that stays part of the caller's request.
qvon_t* reference_to(const qvon_t* item) {
  // A fresh node is needed because adding the original to a second list would relink it and break
  // the walk over the batch. The key is not carried over, so the flag describing it is dropped.
  qvon_t* ref = qv::new_item((item->type & ~QVON_KEY_IS_CONST) | QVON_IS_REFERENCE);
  if (!ref) return nullptr;
  ref->value = item->value;
  ref->child = item->child;
  return ref;
}

// Sorts the elements with check, sends the accepted ones to the plug-in in a single call and
// merges both kinds of answer. For [{"id":1}, 7, {"id":2}] the 7 is refused, the plug-in gets two
// requests, and the error for 7 comes first in the reply. Answers must therefore be matched by id,
// not by position.
int32_t process_batch(quorvex_annotator_t* a, qvon_t* batch, qvon_t** address) {
  qvon_t* accepted = qvon_create_array();
  qvon_t* responses = qvon_create_array();
  if (!accepted || !responses) {
    qvon_shallow_delete(&accepted);
    qvon_deep_delete(&responses);
    hand_out(nullptr, address);
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  // The handle is checked again for each element. A null handle thus leaves the accepted list
  // empty, and the function returns before the handle is dereferenced.
  for (qvon_t* e = batch->child; e; e = e->next) {
    qvon_t* error = nullptr;
    if (check(a, e, &error) != QUORVEX_OK) {
      if (error) qvon_add_item_to_array(responses, error);
    } else if (qvon_t* ref = reference_to(e)) {
      qvon_add_item_to_array(accepted, ref);
    }
  }
  // With nothing accepted the plug-in is not called. The status is QUORVEX_E_INVALID_ARG whatever
  // the cause, even a null handle; the separate reasons are found only in the error objects.
  if (!accepted->child) {
    qvon_shallow_delete(&accepted);
    if (address && responses->child) {
      *address = responses;
    } else {
      qvon_deep_delete(&responses);
      if (address) *address = nullptr;
    }
    return QUORVEX_E_INVALID_ARG;
  }
  qvon_t* result = nullptr;
  // The plug-in's status is not passed on: once one request is accepted, the batch returns
  // QUORVEX_OK and failures show only in the responses.
  ops_of(a)->process(a->handle, accepted, &result);
  // Shallow, because the references share values and children that belong to the caller's batch.
  // It must wait until process has returned.
  qvon_shallow_delete(&accepted);
  // The result's items in order, whatever it is: the elements of an array, the members of an object.
  while (result && result->child) {
    // Detaching the first item moves result->child on to the next, which is what ends the loop.
    // The item is then owned here and is either moved to the responses or deleted.
    qvon_t* item = qvon_detach_item_via_ptr(result, result->child);
    if (!has_id(item)) {
      QV_LOG(2, "[%s] Ignore QVPI response that not contains 'id' field. Refer to QVPI.\n",
             "annotator_process_batch");
      qvon_deep_delete(&item);
    } else {
      qvon_add_item_to_array(responses, item);
    }
  }
  qvon_deep_delete(&result);
  // An empty array is never handed out; when there is nothing to answer, the caller's pointer
  // becomes null.
  if (!responses->child) qvon_deep_delete(&responses);
  hand_out(responses, address);
  return QUORVEX_OK;
}

}  // namespace

extern "C" {

// Takes ownership of message on both paths: it is deleted without a response and otherwise becomes
// part of it. A code out of range, such as 5, is logged but still written.
void qvpi_error_ex(const qvon_t* request, qvon_t* response, int32_t code, qvon_t* message) {
  if (code < -32700 || code > -32000)
    QV_LOG(3, "[%s] QVPI error code is not in valid range!\n", "qvpi_error_ex");
  if (!response) {
    qvon_deep_delete(&message);
    return;
  }
  qvon_t* error = qvon_create_object();
  qvon_add_item_to_object_with_const_name(error, "code", qvon_create_int(code));
  qvon_add_item_to_object_with_const_name(error, "message", message);
  qvon_add_item_to_object_with_const_name(response, "error", error);
  // The id is duplicated so that request and response can be deleted independently.
  if (const qvon_t* id = qvon_get_object_item(request, "id"))
    qvon_add_item_to_object_with_const_name(response, "id", qvon_duplicate(id, 1));
}

// The message item is created only when there is a response to receive it.
void qvpi_error(const qvon_t* request, qvon_t* response, int32_t code, const char* message) {
  if (response) qvpi_error_ex(request, response, code, qvon_create_string(message));
}

// A request without an id leaves the response without one, and quorvex_annotator_process then
// drops it, so a notification gets no reply.
void qvpi_resp(const qvon_t* request, qvon_t* response) {
  if (!response) return;
  if (const qvon_t* id = qvon_get_object_item(request, "id"))
    qvon_add_item_to_object_with_const_name(response, "id", qvon_duplicate(id, 1));
}

quorvex_annotator_t* quorvex_annotator_open(const char* name, const char* config) {
  if (!name) return nullptr;
  void* instance = nullptr;
  const quorvex_plugin_t* plugin = quorvex_plugin_find_if_not_exist_try_load(name, &instance);
  // The type is tested before the cast below, since ops is untyped and its layout depends on the
  // kind of plug-in.
  if (!plugin || plugin->type != QUORVEX_PLUGIN_ANNOTATOR) return nullptr;
  const auto* ops = static_cast<const quorvex_annotator_ops_t*>(plugin->ops);
  if (!ops || !ops->open) return nullptr;
  auto* a = static_cast<quorvex_annotator_t*>(calloc(1, sizeof(quorvex_annotator_t)));
  if (!a) return nullptr;
  a->plugin = plugin;
  quorvex_pointcut('B', 't', plugin->name, a, "open");
  void* handle = ops->open(instance, config);
  quorvex_pointcut('E', 't', plugin->name, a, "open");
  // The wrapper is given up if the plug-in returns no handle, so an opened annotator always has
  // one.
  if (!handle) {
    free(a);
    return nullptr;
  }
  a->handle = handle;
  return a;
}

int32_t quorvex_annotator_process(quorvex_annotator_t* a, qvon_t* request, qvon_t** address) {
  // An empty array is not treated as a batch. It goes on to check, which refuses it as not being
  // an object.
  if (qvon_is_array(request) && request->child) return process_batch(a, request, address);
  qvon_t* error = nullptr;
  // A null handle (-2) and a missing operation (-1000) keep their own codes; envelope faults give -1.
  const int32_t checked = check(a, request, &error);
  if (checked != QUORVEX_OK) {
    hand_out(error, address);
    return checked;
  }
  qvon_t* response = nullptr;
  quorvex_pointcut('B', 't', a->plugin->name, a, "process");
  const int32_t status = ops_of(a)->process(a->handle, request, &response);
  quorvex_pointcut('E', 't', a->plugin->name, a, "process");
  // A response without an id is dropped, but the plug-in's status is still returned, so success
  // can come with a null response.
  if (!has_id(response)) {
    QV_LOG(2, "[%s] Ignore QVPI response that not contains 'id' field. Refer to QVPI.\n", "annotator_process");
    qvon_deep_delete(&response);
  }
  hand_out(response, address);
  return status;
}

// A null handle gives QUORVEX_E_INVALID_ARG here, whereas quorvex_annotator_process reports
// QUORVEX_E_HANDLE for it.
int32_t quorvex_annotator_startup(quorvex_annotator_t* a, void* argument) {
  if (!a) return QUORVEX_E_INVALID_ARG;
  if (!ops_of(a) || !ops_of(a)->startup) return QUORVEX_E_UNSUPPORTED;
  return ops_of(a)->startup(a->handle, argument);
}

int32_t quorvex_annotator_terminate(quorvex_annotator_t* a, void* argument) {
  if (!a) return QUORVEX_E_INVALID_ARG;
  if (!ops_of(a) || !ops_of(a)->terminate) return QUORVEX_E_UNSUPPORTED;
  return ops_of(a)->terminate(a->handle, argument);
}

// The wrapper is freed even if the plug-in offers no close operation. Clearing the caller's
// pointer makes a second call through it return at once.
void quorvex_annotator_close(quorvex_annotator_t** address) {
  if (!address || !*address) return;
  quorvex_annotator_t* a = *address;
  if (ops_of(a) && ops_of(a)->close) {
    quorvex_pointcut('B', 't', a->plugin->name, a, "close");
    ops_of(a)->close(a->handle);
    quorvex_pointcut('E', 't', a->plugin->name, a, "close");
  }
  free(a);
  *address = nullptr;
}

namespace {
// Passes no instance address because only the operation table is wanted; no annotator is opened.
const quorvex_annotator_ops_t* annotator_table(const char* name) {
  if (!name) return nullptr;
  const quorvex_plugin_t* plugin = quorvex_plugin_find_if_not_exist_try_load(name, nullptr);
  if (!plugin || plugin->type != QUORVEX_PLUGIN_ANNOTATOR) return nullptr;
  return static_cast<const quorvex_annotator_ops_t*>(plugin->ops);
}
}  // namespace

// Works from the plug-in name alone, without an open annotator. The text comes straight from the
// plug-in's table, so the caller must not free it.
const char* quorvex_annotator_get_config_schema(const char* name) {
  const quorvex_annotator_ops_t* ops = annotator_table(name);
  return ops ? ops->config_schema : nullptr;
}
const char* quorvex_annotator_get_params_schema(const char* name) {
  const quorvex_annotator_ops_t* ops = annotator_table(name);
  return ops ? ops->params_schema : nullptr;
}
const char* quorvex_annotator_get_result_schema(const char* name) {
  const quorvex_annotator_ops_t* ops = annotator_table(name);
  return ops ? ops->result_schema : nullptr;
}

}  // extern "C"
