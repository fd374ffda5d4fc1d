/*
 * Builds and frees the handle's module map and brackets a traced scope with paired pointcut
 * notifications; a repeated Init drops the old modules before it builds new ones.
 */
#include "devod_api.h"

#include "quorvex_env.h"

namespace Quorvex {
namespace Diviz {

ApiTrace::ApiTrace(const char* prefix, const char* method) : text_(std::string(prefix) + method) {
  quorvex_pointcut('B', 't', "devod", nullptr, text_.c_str());
}

ApiTrace::~ApiTrace() { quorvex_pointcut('E', 't', "devod", nullptr, text_.c_str()); }

CDevod::CDevod(const std::string& config, int module_count, const char* const* module_names) {
  // A constructor cannot return the status, so it is read afterwards through GetLastError() or
  // IsInitialized().
  Init(config, module_count, module_names);
}

CDevod::~CDevod() { Release(); }

int CDevod::Init(const std::string& config, int module_count, const char* const* module_names) {
  if (modules_) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "double init!\n");
    Release();
  }
  ApiTrace trace("[API] CDevod ", "Quorvex::Diviz::CDevod::Init");
  Qvon::Value doc;
  last_error_ = init_from_filename(config, module_count, module_names, false, doc, &modules_);
  return last_error_;
}

// last_error_ keeps its value here; module operations then answer 75 until an Init fills the map
// again.
void CDevod::Release() { modules_.reset(); }

}  // namespace Diviz
}  // namespace Quorvex
