// Any byte string: the reader either refuses it with every slot empty or hands out sections that lie wholly
// inside what it copied, with a plausible DDT image in section 1.
#include "records/mdthelper.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MDTHelper m;
    const bool ok = m.parse(data, size);
    const uint8_t* ddt = nullptr;
    const int32_t n = m.ddt(&ddt);
    const uint8_t* s3 = nullptr;
    const int32_t n3 = m.section3(&s3);
    if (!ok) {
        if (n != 0 || ddt || n3 != 0 || s3)
            std::abort();
        return 0;
    }
    if (n < 1 || !ddt || size_t(n) > size || !MDTHelper::plausibleDdt(ddt, size_t(n)))
        std::abort();
    unsigned sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ddt[i];
    for (int32_t i = 0; i < n3; ++i)
        sum += s3[i];
    return int(sum & 0);
}
