/*
 * Turns a host-supplied callback into a finished output path for each kind of export. The callback
 * and its user value sit in one locked place, written by the exported setter and copied out by
 * askSavePath. askSavePath then picks the dialog's texts by kind, calls the callback, completes
 * the chosen name by one of two rules and converts it to UTF-8.
 */
#include "dialog/save_dialog.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include "brx/brx_dialog.h"
#include "platform/wide_path.h"

namespace brx {
namespace {

struct Hook {
  std::mutex lock;
  BRX_SaveDialogHook hook = nullptr;
  uint64_t user = 0;
};
Hook& hook() {
  // Being local to the function, it is built on first use, so a hook can be installed even during
  // static initialisation.
  static Hook h;
  return h;
}

struct DialogSpec {
  const wchar_t* extension;
  const wchar_t* filter;
  bool timeStampedName;
  bool completeWhenNoDot;  // rule B; otherwise rule A
};

DialogSpec specOf(SaveKind kind) {
  switch (kind) {
    case SaveKind::Ddt:
      return {L"ddt", L"Brennix Device Dependent Temperature Files(*.ddt)|*.ddt|All Files(*.*)|*.*||", false, false};
    case SaveKind::Bxt: return {L"bxt", L"Brennix Temperature Files(*.bxt)|*.bxt|All Files(*.*)|*.*||", false, false};
    case SaveKind::Fir: return {L"fir", L"FIR Files(*.fir)|*.fir|All Files(*.*)|*.*||", false, false};
    case SaveKind::Avi: return {L"avi", L"AVI Files(*.avi)|*.avi|All Files(*.*)|*.*||", false, false};
    case SaveKind::Bxs: return {L"bxs", L"BXS Files(*.bxs)|*.bxs|All Files(*.*)|*.*||", false, false};
    case SaveKind::VideoSnapshot:
    case SaveKind::Bitmap:
      break;
  }
  return {L"bmp", L"Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||", true, true};
}

// Hyphens stand in for colons, which Windows file names forbid. The name has no dot, so accepting
// it unchanged gets ".bmp" from rule B.
std::wstring localTimeName() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &tm);
  return std::wstring(text, text + n);
}

}  // namespace

// "scan.jpg" is kept even for ddt, while "scan.jpeg" becomes "scan.jpeg.ddt". The length test also
// keeps the unsigned index from wrapping on short names.
std::wstring completeWhenNoThreeLetterExtension(const std::wstring& chosen, const wchar_t* extension) {
  if (chosen.size() >= 4 && chosen[chosen.size() - 4] == L'.') return chosen;
  return chosen + L"." + extension;
}

std::wstring completeWhenNoDot(const std::wstring& chosen, const wchar_t* extension) {
  if (!chosen.empty() && chosen.find(L'.') != std::wstring::npos) return chosen;
  return chosen + L"." + extension;
}

bool askSavePath(SaveKind kind, std::string& out) {
  BRX_SaveDialogHook h;
  uint64_t user;
  {
    // Both values are copied as a pair and the lock is released before the call, so an open dialog
    // does not block the setter and the hook may itself install another.
    std::lock_guard<std::mutex> g(hook().lock);
    h = hook().hook;
    user = hook().user;
  }
  if (!h) return false;
  const DialogSpec spec = specOf(kind);
  const std::wstring name = spec.timeStampedName ? localTimeName() : std::wstring();
  std::vector<wchar_t> chosen(4096, L'\0');
  if (!h(spec.extension, spec.filter, spec.timeStampedName ? name.c_str() : nullptr, chosen.data(),
         uint32_t(chosen.size()), user))
    return false;
  chosen.back() = L'\0';  // a hook that filled the whole buffer still ends in a terminator
  const std::wstring picked(chosen.data());
  if (picked.empty()) return false;  // an empty choice names no file (".bmp" alone would be a hidden file)
  const std::wstring done = spec.completeWhenNoDot ? completeWhenNoDot(picked, spec.extension)
                                                   : completeWhenNoThreeLetterExtension(picked, spec.extension);
  out = utf8FromWide(done.c_str());
  return true;
}

}  // namespace brx

BRX_API void BRX_SetSaveDialogHook(BRX_SaveDialogHook h, uint64_t userData) {
  std::lock_guard<std::mutex> g(brx::hook().lock);
  brx::hook().hook = h;
  brx::hook().user = userData;
}
