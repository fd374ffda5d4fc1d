// The storage tests run in a fixed UTC+8 zone without daylight saving, so local/UTC conversions are checked
// against known texts whatever the machine's zone is.
#include <cstdlib>
#include <ctime>

namespace {
struct FixedZone {
    FixedZone() {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
} fixedZone;
}  // namespace
