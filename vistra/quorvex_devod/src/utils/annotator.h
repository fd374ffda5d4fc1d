// One opened annotator instance and the opening of one from a "models" entry of the configuration.
#ifndef DEVOD_ANNOTATOR_H
#define DEVOD_ANNOTATOR_H

#include <memory>
#include <string>

#include "quorvex_annotator.h"
#include "qvon_value.h"

namespace Quorvex {
namespace Diviz {

// Copies share the handle; the last one closes it. GetLastError is the status of the latest Startup or
// Process (0 before any; callers test IsValid first).
class Annotator {
 public:
  Annotator() = default;
  // Opens the plug-in `plugin` with the configuration text; without a handle when the open fails.
  Annotator(const std::string& plugin, const std::string& config);

  bool IsValid() const { return static_cast<bool>(handle_); }
  int GetLastError() const { return last_error_; }
  const std::string& PluginName() const { return plugin_; }
  quorvex_annotator_t* c_handle() const { return handle_.get(); }

  // The request stays the caller's; the response (possibly none) is returned to the caller. The SDK's
  // start-up operation takes the request document alone and answers with its status only.
  Qvon::Value Startup(const Qvon::Value& request);
  Qvon::Value Process(const Qvon::Value& request);
  // The start-up of a plug-in that answers it (a demuxer with its stream list): the one argument of the SDK's
  // start-up call is then the address of the response root, so no request goes with it.
  Qvon::Value StartupReply();

 private:
  std::shared_ptr<quorvex_annotator_t> handle_;
  std::string plugin_;
  int last_error_ = 0;
};

// Opens the annotator of a "models" entry, loading its plug-in library on first use. The entry gains
// "max_batch_size": 1 and the default backend options when it lacks them (in the document itself). An
// Annotator without handle when the entry is missing, its plug-in cannot be loaded under its name, or the
// open fails.
Annotator open_model_annotator(const qvon_item_ref& entry);

}  // namespace Diviz
}  // namespace Quorvex

#endif
