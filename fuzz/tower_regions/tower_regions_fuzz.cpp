// Region records of a cloud-fed camera's container, as the platform delivers them: any bytes, any length.
#include "channel/tower/towerregions.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<TowerRegion> regions = TowerRegion::parse(data, size);
    if (regions.size() != size / TowerRegion::kRecordBytes)
        std::abort();
    for (const TowerRegion& r : regions) {
        if (r.points.size() > TowerRegion::kMaxPoints || r.name.size() > 64)
            std::abort();
        (void)r.alarmSettings();
    }
    return 0;
}
