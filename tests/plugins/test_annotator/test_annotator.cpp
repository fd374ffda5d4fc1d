// A scripted annotator for tests. Each answer is computed from its request: {"id": the request's id,
// "targets": [{"score": 2 * v} for each number v of the request's "values"]}; a batch gets one such answer
// per request. Faults come from the configuration text (a JSON object, every member optional):
//   "status": n         process gives n (after answering);
//   "error_code": n     answers are QVPI errors of code n with "error_message" (default "Injected fault");
//   "open_fail": true   open gives no handle;
//   "drop_id": true     answers carry no "id";
//   "drop_targets": true answers carry no "targets";
//   "wrong_types": true "targets" is a string and every score a string;
//   "delay_ms": n       each process call waits n milliseconds (at most 2000) first;
//   "batch_answer": "members"  a batch is answered with one object holding each answer as a member ("r0", ...);
//   "batch_answer": "first"    a batch is answered with the first request's answer object alone;
//   "startup": n, "terminate": n  the statuses of those operations.
// The plug-in is built under any name given by TEST_ANNOTATOR_NAME.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "quorvex.h"
#include "quorvex_annotator.h"
#include "../qvpi_batch.h"

#ifndef TEST_ANNOTATOR_NAME
#define TEST_ANNOTATOR_NAME test_annotator
#endif
#define TA_TEXT2(x) #x
#define TA_TEXT(x) TA_TEXT2(x)
#define TA_JOIN2(a, b) a##b
#define TA_JOIN(a, b) TA_JOIN2(a, b)

namespace {

struct Script {
  int32_t status = 0;
  int32_t error_code = 0;
  std::string error_message = "Injected fault";
  bool drop_id = false;
  bool drop_targets = false;
  bool wrong_types = false;
  int delay_ms = 0;
  std::string batch_answer;
  int32_t startup = 0;
  int32_t terminate = 0;
};

bool flag(const qvon_t* config, const char* key) { return qvon_is_true(qvon_get_object_item(config, key)); }

#ifndef TEST_ANNOTATOR_NO_PROCESS
qvon_t* answer(const Script& s, const qvon_t* request) {
  qvon_t* response = qvon_create_object();
  if (s.error_code) {
    qvpi_error(s.drop_id ? nullptr : request, response, s.error_code, s.error_message.c_str());
    return response;
  }
  if (!s.drop_id) qvpi_resp(request, response);
  if (s.drop_targets) return response;
  if (s.wrong_types) {
    qvon_add_item_to_object(response, "targets", qvon_create_string("not a list"));
    return response;
  }
  qvon_t* targets = qvon_create_array();
  for (const qvon_t* v = qvon_child(qvon_get_object_item(request, "values")); v; v = qvon_next(v)) {
    qvon_t* target = qvon_create_object();
    qvon_add_item_to_object(target, "score", qvon_create_double(2 * qvon_get_double(v)));
    qvon_add_item_to_array(targets, target);
  }
  qvon_add_item_to_object(response, "targets", targets);
  return response;
}
#endif

void* open(void*, const char* config) {
  qvon_t* c = config ? qvon_parse(config) : nullptr;
  if (flag(c, "open_fail")) {
    qvon_deep_delete(&c);
    return nullptr;
  }
  auto* s = new Script;
  s->status = (int32_t)qvon_get_int(qvon_get_object_item(c, "status"));
  s->error_code = (int32_t)qvon_get_int(qvon_get_object_item(c, "error_code"));
  if (const char* m = qvon_get_string(qvon_get_object_item(c, "error_message"))) s->error_message = m;
  s->drop_id = flag(c, "drop_id");
  s->drop_targets = flag(c, "drop_targets");
  s->wrong_types = flag(c, "wrong_types");
  if (const char* b = qvon_get_string(qvon_get_object_item(c, "batch_answer"))) s->batch_answer = b;
  s->delay_ms = (int)qvon_get_int(qvon_get_object_item(c, "delay_ms"));
  if (s->delay_ms < 0) s->delay_ms = 0;
  if (s->delay_ms > 2000) s->delay_ms = 2000;
  s->startup = (int32_t)qvon_get_int(qvon_get_object_item(c, "startup"));
  s->terminate = (int32_t)qvon_get_int(qvon_get_object_item(c, "terminate"));
  qvon_deep_delete(&c);
  return s;
}

#ifndef TEST_ANNOTATOR_NO_PROCESS
int32_t process(void* handle, qvon_t* request, qvon_t** response) {
  const Script& s = *static_cast<Script*>(handle);
  if (s.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
  // "first" and "members" answer a batch as one object, as some plug-ins do.
  if (qvon_is_array(request) && s.batch_answer == "first") {
    *response = answer(s, qvon_child(request));
  } else if (qvon_is_array(request) && s.batch_answer == "members") {
    qvon_t* all = qvon_create_object();
    int n = 0;
    for (const qvon_t* r = qvon_child(request); r; r = qvon_next(r), ++n)
      qvon_add_item_to_object(all, ("r" + std::to_string(n)).c_str(), answer(s, r));
    *response = all;
  } else {
    *response = answer_request(request, [&](const qvon_t* r) { return answer(s, r); });
  }
  return s.status;
}
#endif

int32_t startup(void* handle, void*) { return static_cast<Script*>(handle)->startup; }
int32_t terminate(void* handle, void*) { return static_cast<Script*>(handle)->terminate; }
void close(void* handle) { delete static_cast<Script*>(handle); }

int g_instance;
void* install(quorvex_env_t*) { return &g_instance; }
void uninstall(void*) {}
const char* version() { return "1.0.0"; }

const quorvex_annotator_ops_t kOps = {
    "{\"type\": \"object\"}",
    "{\"type\": \"object\", \"properties\": {\"values\": {\"type\": \"array\", \"items\": {\"type\": \"number\"}}}}",
    "{\"type\": \"object\", \"required\": [\"targets\"]}",
    open,
    startup,
#ifdef TEST_ANNOTATOR_NO_PROCESS
    nullptr,
#else
    process,
#endif
    terminate,
    close};
const quorvex_plugin_t kPlugin = {TA_TEXT(TEST_ANNOTATOR_NAME), QUORVEX_PLUGIN_ANNOTATOR, version, version, install,
                                  uninstall, &kOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __plugin_name() { return TA_TEXT(TEST_ANNOTATOR_NAME); }
extern "C" __attribute__((visibility("default"))) const quorvex_plugin_t* TA_JOIN(register_plugin_,
                                                                                  TEST_ANNOTATOR_NAME)() {
  return &kPlugin;
}
