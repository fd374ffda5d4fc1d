// Diagnostic texts of the network client. The SDK writes no log of its own: texts go to an optional sink
// (none by default). Passwords and digests are never part of a text.
#pragma once

namespace brx {

using TraceSink = void (*)(const char* text);
void setTraceSink(TraceSink sink);
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brx
