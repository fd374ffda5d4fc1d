/*
 * Keeps the texts for the library's error codes and one last-error code per thread, which failing
 * operations record and callers then turn into text.
 */
#include "Error.h"

namespace zidevu {

const std::map<int32_t, std::string> ErrorTable = {
    {0, ""},
    {1, "Invalid parameter."},
    {2, "Open file failed."},
    {3, "Alloc memory failed."},
    {4, "Not implemented"},
    {500, "Unknown error."},
    {501, "Create decoder failed."},
    {502, "Initialize deoder failed."},
    {503, "Decoder not started."},
    {504, "Decode frame failed."},
    {505, "Pixel format unsupported."},
    {1201, "Create encoder failed."},
    {1202, "Initialize encoder failed."},
    {1203, "Encoder not started."},
    {1204, "Encode frame failed."},
    {1205, "Pixel format unsupported."},
    {1401, "Muxer create failed."},
    {1402, "Muxer not created."},
    {1403, "Muxer received data error."},
    {1404, "Muxer spspps not found."},
};

namespace {
// Thread-local, so a failure on one thread leaves the code another thread reads unchanged; it
// starts at 0 on each thread.
thread_local int t_lastError = 0;
}

int lastError() { return t_lastError; }

void setLastError(int code) { t_lastError = code; }

std::string errorString(int code)
{
    // find leaves the const table untouched; code 5, for instance, has no entry and gives an empty
    // string.
    auto it = ErrorTable.find(code);
    return it == ErrorTable.end() ? std::string() : it->second;
}

} // namespace zidevu
