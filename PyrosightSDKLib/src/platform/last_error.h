// The calling thread's last-error code, standing in for the platform's per-thread value.
#pragma once
#include <cstdint>

namespace brx {

uint32_t lastError();
void setLastError(uint32_t code);

// Sets the code and hands back the export's failure value, so a failing path stays one line.
template <typename T>
inline T fail(uint32_t code, T failureValue) {
  setLastError(code);
  return failureValue;
}
inline void fail(uint32_t code) { setLastError(code); }

}  // namespace brx
