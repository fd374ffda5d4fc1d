// Setting up a pipeline from its configuration text: parse, validate against the embedded schema, create the
// requested modules through the registry and initialise each with the whole document.
#ifndef DEVOD_UTILS_H
#define DEVOD_UTILS_H

#include <memory>
#include <string>

#include "module_base.h"
#include "qvon_value.h"

namespace Quorvex {
namespace Diviz {

// Status codes of the pipeline's own tests.
constexpr int kDevodInvalid = 75;

// With `module_count` >= 1 and names: exactly those modules, in that order (each must be a schema module).
// Otherwise every member of "modules" in document order (each must be a registered module). `identity` makes
// "selector" an identity selector. Returns 0, 75 for a text that is no JSON document, the validator's code
// for a document that fails the schema, -1 for an unknown module name, or the first failing init's code.
// `doc` receives the parsed document. From the first module on `modules` holds a new map, also on failure
// (with the modules made so far, the failing one included); before that it is left as it was.
int init_from_filename(const std::string& config, int module_count, const char* const* module_names,
                       bool identity, Qvon::Value& doc, std::unique_ptr<module_map>* modules);

}  // namespace Diviz
}  // namespace Quorvex

#endif
