// A schema text and a document text (separated by the first NUL byte): build, validate, delete.
#include <string.h>

#include <string>

#include "quorvex.h"
#include "qvon_schema.h"

namespace {
int silent(quorvex_log_meta_t, const char*, va_list) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvex_log_set_callback(silent, nullptr);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string schema = input.substr(0, split);
  const std::string document = split == std::string::npos ? "{}" : input.substr(split + 1);
  qvon_t* validator = qvon_schema_build(schema.c_str());
  qvon_t* doc = qvon_parse(document.c_str());
  qvon_schema_validate(validator, doc);
  qvon_deep_delete(&doc);
  qvon_deep_delete(&validator);
  return 0;
}
