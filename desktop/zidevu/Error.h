#pragma once
// Error codes of the zidevu library and the calling thread's last error.
#include <cstdint>
#include <map>
#include <string>

namespace zidevu {

enum ErrorCode : int32_t {
    ErrNone = 0,
    ErrInvalidParameter = 1,
    ErrOpenFile = 2,
    ErrAllocMemory = 3,
    ErrNotImplemented = 4,
    ErrDecoderUnknown = 500,
    ErrDecoderCreate = 501,
    ErrDecoderInit = 502,
    ErrDecoderNotStarted = 503,
    ErrDecodeFrame = 504,
    ErrDecoderPixelFormat = 505,
    ErrEncoderCreate = 1201,
    ErrEncoderInit = 1202,
    ErrEncoderNotStarted = 1203,
    ErrEncodeFrame = 1204,
    ErrEncoderPixelFormat = 1205,
    ErrMuxerCreate = 1401,
    ErrMuxerNotCreated = 1402,
    ErrMuxerData = 1403,
    ErrMuxerSpsPps = 1404,
};

// Code to text; built before main and only read afterwards.
extern const std::map<int32_t, std::string> ErrorTable;

// The calling thread's last failure code (0 when nothing failed on this thread).
int lastError();
// The text of a code, empty when the code is not in the table.
std::string errorString(int code);

// Library-internal: a failing operation records its code just before it returns false.
void setLastError(int code);

} // namespace zidevu
