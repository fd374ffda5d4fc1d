// Child process of the exit test: a program whose records database was locked by another connection at its
// start, so that the first open failed, and which opened it later; it then ends as the desktop program
// does, the process-wide manager going last. Exit code 0 when it got that far.
#include "database_manager.h"
#include "db_settings.h"

#include <QCoreApplication>
#include <QDir>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])) || !QDir().mkpath("Storage/Data")) {
        std::fprintf(stderr, "usage: %s <empty working folder>\n", argv[0]);
        return 2;
    }
    DbSettings s;
    s.passwordIterations = 1000;
    DbSettings::set(s);

    sqlite3* holder = nullptr;
    if (sqlite3_open("Storage/Data/data.db", &holder) != SQLITE_OK ||
        sqlite3_exec(holder,
                     "PRAGMA journal_mode=WAL; CREATE TABLE other(a); PRAGMA locking_mode=EXCLUSIVE; "
                     "BEGIN EXCLUSIVE; INSERT INTO other VALUES(1);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return 3;

    QCoreApplication app(argc, argv);
    const auto db = DatabaseManager::instance();
    if (db->isStoring()) return 4;  // the lock did not keep the first open out

    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    static std::atomic<int64_t> now{0};
    db->setClock([] { return now.load(); });
    now += DatabaseManager::kReopenIntervalMs;
    bool registered = false;
    std::thread([&] {
        int device = -1, preset = -1;
        registered = db->registerDevice("SN-EXIT", "exit", device, preset);
    }).join();
    if (!registered) return 5;
    std::printf("opened later\n");
    std::fflush(stdout);
    return 0;
}
