// The save dialog of the file-writing exports: the host's hook, each export's dialog set-up (extension,
// filter, default name) and the completion rules for a chosen name.
#pragma once
#include <string>

namespace brx {

// Bitmap (a thermal picture) and VideoSnapshot share the BMP dialog: a time-stamped name, ".bmp" added to a name
// without a dot.
enum class SaveKind { Ddt, Bxt, Fir, Avi, Bxs, VideoSnapshot, Bitmap };

// Asks the host's hook for a path; true with the completed UTF-8 path in `out`, false when no hook is
// installed or the user cancelled.
bool askSavePath(SaveKind kind, std::string& out);

// Rule A: the extension is appended when the fourth character from the end is not a dot.
std::wstring completeWhenNoThreeLetterExtension(const std::wstring& chosen, const wchar_t* extension);
// Rule B: the extension is appended when the name is empty or has no dot at all.
std::wstring completeWhenNoDot(const std::wstring& chosen, const wchar_t* extension);

}  // namespace brx
