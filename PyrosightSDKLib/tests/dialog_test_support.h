// A scripted save dialog for the file-writing exports: installed as the SDK's dialog hook, it records how the
// export set the dialog up and answers with a chosen name (or cancels).
#pragma once
#include <cstdint>
#include <cwchar>
#include <string>

#include "PyrosightSDK.h"

namespace dialogtest {

struct DialogScript {
  std::wstring answer;  // empty: the user cancels
  std::wstring extension, filter, defaultName;
  int calls = 0;
};

inline BRX_BOOL scriptedDialog(const wchar_t* ext, const wchar_t* filter, const wchar_t* name, wchar_t* chosen,
                               uint32_t capacity, uint64_t user) {
  auto* s = reinterpret_cast<DialogScript*>(user);
  ++s->calls;
  s->extension = ext;
  s->filter = filter;
  s->defaultName = name ? name : L"";
  if (s->answer.empty() || s->answer.size() + 1 > capacity) return 0;
  std::wcscpy(chosen, s->answer.c_str());
  return 1;
}

inline void install(DialogScript& script) {
  BRX_SetSaveDialogHook(scriptedDialog, reinterpret_cast<uint64_t>(&script));
}

}  // namespace dialogtest
