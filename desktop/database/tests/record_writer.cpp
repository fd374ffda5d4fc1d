// Child process of the durability test: runs the thermal channel's record loop on a database file until it
// is killed, printing "committed N" after each commit. It ends by itself after 60 s or when its parent dies.
#include "database_manager.h"
#include "db_settings.h"
#include "dbimpl.h"

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database file>\n", argv[0]);
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    DbSettings s;
    s.passwordIterations = 1000;
    DbSettings::set(s);

    DatabaseManager manager(std::make_shared<DBImpl>(QString::fromLocal8Bit(argv[1])));
    int device = -1, preset = -1;
    if (!manager.registerDevice("SN-DUR", "durable", device, preset)) return 3;
    const char* names[] = {"T", "R1", "R2", "R3"};
    std::list<DbRoi> rois;
    for (const char* n : names) {
        DbRoi r;
        r.name = n;
        r.shape = 1;
        rois.push_back(r);
    }
    if (!manager.saveRois(device, preset, rois)) return 4;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long loop = 1; std::chrono::steady_clock::now() < end; ++loop) {
        {
            std::lock_guard<std::mutex> lock(manager.mutex);
            if (!manager.beginTransaction()) return 5;
            for (const char* n : names) {
                RecordRegion region;
                region.name = n;
                region.temperature = 36000;
                if (!manager.addRecord(device, preset, {region}, {}, 0, "durable", {"01-a.jpg", "01-a_vis.jpg"}, -1,
                                       false, false))
                    return 6;
                // Widens the window in which a kill lands inside the transaction.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!manager.commit()) return 7;
        }
        std::printf("committed %ld\n", loop);
        std::fflush(stdout);
    }
    return 0;
}
