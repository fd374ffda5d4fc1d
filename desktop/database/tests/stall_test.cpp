// The GUI thread never waits on storage for long: measured as the longest gap between the ticks of a timer
// on that thread while it does what the pages do (counts, alarm log, users), with the database locked by
// another process while a camera's record road waits for it, and while a large database is opened.
#include "GuiStallMeter.h"
#include "database_manager.h"
#include "db_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace dbtest;

namespace {

// About 100 ms at most on the GUI thread; the rest is room for a loaded machine.
constexpr qint64 kLongestStallMs = 250;

class StallTest : public DbFileTest {
protected:
    void SetUp() override {
        DbFileTest::SetUp();
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

    // One device with its target region and a record, so that the counts read rows.
    void prepare(DatabaseManager& m) {
        ASSERT_TRUE(m.registerDevice("SN-S", "stall", device, preset));
        DbRoi t;
        t.name = "T";
        t.shape = 1;
        ASSERT_TRUE(m.saveRois(device, preset, {t}));
        ASSERT_TRUE(addRecord(m));
    }
    bool addRecord(DatabaseManager& m) {
        RecordRegion region;
        region.name = "T";
        region.temperature = 36500;
        return m.addRecord(device, preset, {region}, {}, 0, "s", {"01-a.jpg"}, -1, true, true);
    }
    // What the counter, the alarm strip and the users page ask on the GUI thread.
    static void pages(DatabaseManager& m, int device, int preset) {
        {
            auto hold = m.hold();
            if (hold.owns_lock()) {
                const int roi = m.targetRoiId(device, preset);
                for (int level = 0; level <= 2; ++level) m.countTemperatures(roi, level, QString(), QString());
            }
        }
        std::list<DbAlarmLog> logs;
        m.queryAlarmLogs(logs, 0, 20, QStringLiteral("2020-01-01 00:00:00"));
        DbUser admin;
        m.findUserByName("admin", admin);
        m.isStoring();
    }
    static void report(const char* what, const GuiStallMeter& meter) {
        std::printf("longest GUI stall %s: %s\n", what, meter.text().c_str());
        ::testing::Test::RecordProperty(what, static_cast<int>(meter.longestMs()));
    }

    int argc = 1;
    char name[8] = "stall";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    int device = -1, preset = -1;
};

TEST_F(StallTest, TheGuiThreadDoesNotWaitForADatabaseAnotherProcessHoldsLocked) {
    DatabaseManager m(std::make_shared<DBImpl>(path, "stall-locked"));
    prepare(m);
    LockHolder holder(path, LockHolder::Writer);
    ASSERT_TRUE(holder.holds()) << holder.why();

    // A camera's record road: each record waits SQLite's busy time for the file, holding the manager's lock.
    std::atomic<int> tried{0};
    std::atomic<bool> stop{false};
    std::thread road([&] {
        while (!stop) {
            addRecord(m);
            ++tried;
        }
    });
    int asked = 0;
    QTimer gui;
    QObject::connect(&gui, &QTimer::timeout, [&] {
        pages(m, device, preset);
        ++asked;
    });
    gui.start(10);
    GuiStallMeter meter;
    const bool roadWaited = meter.runUntil([&] { return tried >= 2; }, 40000);
    gui.stop();
    EXPECT_FALSE(m.isStoring());  // the road's records failed, which is told
    stop = true;
    holder.release();
    road.join();
    ASSERT_TRUE(roadWaited);
    report("while the database is locked", meter);
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    EXPECT_GT(asked, 20);
}

TEST_F(StallTest, TheGuiThreadDoesNotWaitForTheCheckOfALargeDatabaseAtStart) {
    {
        DatabaseManager m(std::make_shared<DBImpl>(path, "stall-maker"));
        prepare(m);
    }
    // Rows enough that reading every page takes a good part of a second.
    sqlite3(path, "PRAGMA synchronous=OFF; CREATE TABLE filler(id INTEGER PRIMARY KEY, t TEXT, b BLOB); CREATE INDEX "
        "filler_t ON filler(t); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400000) "
        "INSERT INTO filler(t, b) SELECT hex(randomblob(8)), randomblob(200) FROM n; "
        "PRAGMA wal_checkpoint(TRUNCATE);", 120000);
    ASSERT_GT(QFileInfo(path).size(), 80 << 20);
    {
        // On the disk, as after an earlier run: the start is not made to write back this test's pages.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(::fsync(f.handle()), 0);
    }

    std::unique_ptr<DatabaseManager> m;
    bool answered = false;
    QTimer::singleShot(20, [&] {
        m = std::make_unique<DatabaseManager>(std::make_shared<DBImpl>(path, "stall-start"));
        DbUser admin;
        answered = m->findUserByName("admin", admin);
    });
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return m != nullptr; }, 30000));
    // The page check still runs; leaving does not wait for it either.
    QTimer::singleShot(20, [&] { m.reset(); });
    ASSERT_TRUE(meter.runUntil([&] { return m == nullptr; }, 30000));
    report("opening a large database", meter);
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    EXPECT_TRUE(answered);
}

}  // namespace
