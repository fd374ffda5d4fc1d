// Base64 decoding (standard and URL-safe alphabets; other characters skipped; stops at "=").
#pragma once

#include <cstddef>
#include <string>

namespace quorvex_nxr {

std::string base64Decode(const char* text, std::size_t length);

}  // namespace quorvex_nxr
