// File-writing exports take wide-character paths; the file system here speaks UTF-8.
#pragma once
#include <string>

namespace brx {

// UTF-32 wchar_t text (this platform's wide characters) to UTF-8; null gives an empty text.
std::string utf8FromWide(const wchar_t* wide);

}  // namespace brx
