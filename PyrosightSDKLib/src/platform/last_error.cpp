/*
 * Keeps one code per thread, 0 at first; reading it through BRX_GetLastError does not clear it.
 */
#include "platform/last_error.h"

#include "brx/brx_channel.h"

namespace brx {
namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t lastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }

}  // namespace brx

BRX_API uint32_t BRX_GetLastError(void) { return brx::lastError(); }
BRX_API void BRX_SetLastError(uint32_t code) { brx::setLastError(code); }
