// qvon text form: whatever parses must print, and its printed form must parse back to the same document
// (compared through its compact and formatted prints).
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "qvon.h"

namespace {

std::string print(const qvon_t* doc, int formatted) {
  char* text = qvon_print(doc, formatted);
  if (!text) __builtin_trap();
  std::string s = text;
  qvon_free_string(&text);
  return s;
}

std::string reprint(const std::string& text, int formatted) {
  qvon_t* doc = qvon_parse(text.c_str());
  if (!doc) __builtin_trap();  // a printed document must parse
  std::string s = print(doc, formatted);
  qvon_deep_delete(&doc);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qvon_t* doc = qvon_parse(input.c_str());
  if (!doc) return 0;
  const std::string compact = print(doc, 0);
  const std::string formatted = print(doc, 1);
  qvon_deep_delete(&doc);
  if (reprint(compact, 0) != compact) __builtin_trap();
  if (reprint(formatted, 0) != compact) __builtin_trap();
  if (reprint(compact, 1) != formatted) __builtin_trap();
  return 0;
}
