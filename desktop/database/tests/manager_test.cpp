// DatabaseManager on a real file: devices, regions and the status-2 rule, records, users, and use from
// several threads at once.
#include "database_manager.h"
#include "db_test_support.h"
#include "password_hash.h"
#include "region_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <openssl/evp.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace dbtest;

namespace {

class ManagerTest : public DbFileTest {
protected:
    void SetUp() override {
        DbFileTest::SetUp();
        impl = std::make_shared<DBImpl>(path, QStringLiteral("test"));
        manager = std::make_unique<DatabaseManager>(impl);
        ASSERT_TRUE(manager->registerDevice("SN1", "door", device, preset));
        log.clear();
    }
    DbRoi roi(const QString& name, int kind = 1) {
        DbRoi r;
        r.name = name;
        r.shape = kind;
        r.points = RegionText::pointsToText({{10, 20}, {30, 40}});
        AlarmBands bands;
        bands.count = 1;
        bands.low[0] = 37300;
        bands.high[0] = 42500;
        r.alarm_temp = RegionText::alarmBandsText(bands);
        r.alarm_type = "0";
        return r;
    }
    static RecordRegion region(const QString& name, int t, int level = 0, int kind = 1) {
        RecordRegion r;
        r.name = name;
        r.kind = kind;
        r.temperature = t;
        r.alarmLevel = level;
        return r;
    }
    int count(const char* table) { return std::stoi(sql(QStringLiteral("SELECT count(*) FROM %1").arg(table))); }

    std::shared_ptr<DBImpl> impl;
    std::unique_ptr<DatabaseManager> manager;
    int device = -1, preset = -1;
};

TEST_F(ManagerTest, RegisterDeviceIsIdempotentAndReactivates) {
    EXPECT_GT(device, 0);
    EXPECT_GT(preset, 0);
    sql(QStringLiteral("UPDATE base_brxdevice SET status=5; UPDATE base_brxpreset SET status=5"));
    int d2 = -1, p2 = -1;
    ASSERT_TRUE(manager->registerDevice("SN1", "door", d2, p2));
    EXPECT_EQ(d2, device);
    EXPECT_EQ(p2, preset);
    EXPECT_EQ(sql("SELECT serial_number||','||name||','||status FROM base_brxdevice"), "SN1,door,0");
    EXPECT_EQ(sql("SELECT name||','||\"index\"||','||\"order\"||','||status||','||device_id FROM base_brxpreset"),
              QStringLiteral("SN1-default,-99,-1,0,%1").arg(device).toStdString());

    int d3 = -1, p3 = -1;
    ASSERT_TRUE(manager->registerDevice("SN1", "renamed", d3, p3));  // another name: another device row
    EXPECT_NE(d3, device);
    EXPECT_EQ(count("base_brxdevice"), 2);
    DbDevice found;
    EXPECT_TRUE(manager->findDeviceById(d3, found));
    EXPECT_EQ(found.name, QStringLiteral("renamed"));
}

TEST_F(ManagerTest, RegisterDeviceFailsWhenTheStorageFails) {
    sql("DROP TABLE base_brxpreset");
    int d = -1, p = -1;
    EXPECT_FALSE(manager->registerDevice("SN2", "x", d, p));
    EXPECT_EQ(p, -1);
    EXPECT_EQ(count("base_brxdevice"), 1);  // rolled back
}

// Another program writes and commits while a device is being registered (a second station's tool, the sqlite3
// shell): the registration waits for it and then writes over what it committed. Begun as a reading transaction, the
// registration read an older state than the one committed meanwhile, and SQLite refused its write at once,
// without waiting: the device was refused, and the channel never played.
TEST_F(ManagerTest, ARegistrationWaitsForAWriterThatCommitsMeanwhile) {
    LockHolder holder(path, LockHolder::Writer);
    ASSERT_TRUE(holder.holds()) << holder.why();
    auto registered = std::async(std::launch::async, [&] {
        int d = -1, p = -1;
        return manager->registerDevice("SN2", "hall", d, p) && d > 0 && p > 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.run("INSERT INTO base_brxsetting(name, value) VALUES ('written by another', '1'); COMMIT;");
    ASSERT_EQ(registered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(registered.get()) << "the device was refused after the other program's commit";
    holder.release();
    EXPECT_EQ(count("base_brxdevice"), 2);
    EXPECT_EQ(sql("SELECT value FROM base_brxsetting WHERE name='written by another'"), "1");
}

TEST_F(ManagerTest, SaveLoadAndRemoveRegionsWithTheStatusTwoRule) {
    ASSERT_TRUE(manager->saveRois(device, preset, {roi("T"), roi("A")}));
    DbRoi changed = roi("A");
    changed.points = "1,1";
    ASSERT_TRUE(manager->saveRoi(device, preset, "A", changed));  // updates in place
    EXPECT_EQ(count("base_brxroi"), 2);

    ASSERT_TRUE(manager->addRecord(device, preset, {region("T", 36600)}, {}, 0, "dir", {"a.jpg"}, 0, true, true));
    // T has a temperature row: it stays, marked 2; A has none: deleted.
    EXPECT_TRUE(manager->removeRoi(device, preset, "T"));
    EXPECT_TRUE(manager->removeRoi(device, preset, "A"));
    EXPECT_FALSE(manager->removeRoi(device, preset, "A"));
    EXPECT_EQ(sql("SELECT name||','||status||','||ref_count FROM base_brxroi"), "T,2,1");

    // The name can be stored again as a new row; only that one loads and counts.
    ASSERT_TRUE(manager->saveRoi(device, preset, "T", roi("T")));
    std::list<DbRoi> loaded;
    ASSERT_TRUE(manager->loadRois(device, preset, loaded));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.front().status, 0);
    EXPECT_EQ(loaded.front().points, QStringLiteral("10,20;30,40"));
    std::lock_guard<std::mutex> lock(manager->mutex);
    EXPECT_EQ(manager->targetRoiId(device, preset), loaded.front().id);
    EXPECT_EQ(manager->countTemperatures(loaded.front().id, 0, {}, {}), 0);
}

TEST_F(ManagerTest, RecordRowsFromRegionsFilesAndTimes) {
    ASSERT_TRUE(manager->saveRois(device, preset, {roi("A"), roi("B")}));
    const std::list<RecordRegion> regions = {region("A", 36500, 0), region("mask", 0, 0, DatabaseManager::kMaskPolygon),
                                             region("B", 38100, 2)};
    ASSERT_TRUE(manager->addRecord(device, preset, regions, "{\"airTemp\":\"25\"}", 2, "door",
                                   {"01-a.jpg", "01-a_vis.jpg"}, 1588321800250LL, true, true));
    EXPECT_EQ(sql("SELECT capture_time||'|'||alarm_level||'|'||roi_count||'|'||envs||'|'||dir_name||'|'||"
                  "ir_filename||'|'||vis_filename||'|'||video_filename FROM base_brxrecord"),
              "2020-05-01 08:30:00.250|2|2|{\"airTemp\":\"25\"}|door|01-a.jpg|01-a_vis.jpg|");
    EXPECT_EQ(sql("SELECT target_temp||','||max_temp||','||max_fixed_temp||','||min_temp||','||ave_temp||','||"
                  "alarm_level||','||is_sibling_alarm FROM base_brxtemperature ORDER BY id"),
              "36500,36500,36500,0,0,0,1\n38100,38100,38100,0,0,2,1");

    // Only mask polygons: a record with roi_count 0 and no temperature rows. Time 0 is the epoch.
    ASSERT_TRUE(manager->addRecord(device, preset, {region("m", 0, 0, DatabaseManager::kMaskPolygon)}, {}, 0, "",
                                   {}, 0, true, true));
    EXPECT_EQ(sql("SELECT capture_time||'|'||roi_count||'|'||ir_filename FROM base_brxrecord ORDER BY id DESC LIMIT 1"),
              "1970-01-01 00:00:00.000|0|");
    EXPECT_EQ(count("base_brxtemperature"), 2);

    // -1 is now, in UTC.
    const QString before = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss.zzz");
    ASSERT_TRUE(manager->addRecord(device, preset, {region("A", 1)}, {}, 0, "", {"x"}, -1, true, true));
    const QString after = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss.zzz");
    const QString stored =
        QString::fromStdString(sql("SELECT capture_time FROM base_brxrecord ORDER BY id DESC LIMIT 1"));
    EXPECT_LE(before, stored);
    EXPECT_GE(after, stored);
}

TEST_F(ManagerTest, RecordWithUnknownRegionIsRolledBackWhole) {
    ASSERT_TRUE(manager->saveRoi(device, preset, "A", roi("A")));
    EXPECT_FALSE(manager->addRecord(device, preset, {region("A", 1), region("gone", 2)}, {}, 0, "", {}, 0, true,
                                    true));
    EXPECT_EQ(count("base_brxrecord"), 0);
    EXPECT_EQ(count("base_brxtemperature"), 0);
    EXPECT_EQ(sql("SELECT ref_count FROM base_brxroi"), "0");

    // Inside the caller's own transaction the rows before the failure stay; the caller decides.
    {
        std::lock_guard<std::mutex> lock(manager->mutex);
        ASSERT_TRUE(manager->beginTransaction());
        EXPECT_FALSE(manager->addRecord(device, preset, {region("A", 1), region("gone", 2)}, {}, 0, "", {}, 0, false,
                                        false));
        EXPECT_TRUE(manager->commit());
    }
    EXPECT_EQ(count("base_brxrecord"), 1);
    EXPECT_EQ(count("base_brxtemperature"), 1);
}

TEST_F(ManagerTest, TemperatureConverterDecidesTheStoredValue) {
    ASSERT_TRUE(manager->saveRoi(device, preset, "A", roi("A")));
    manager->setTemperatureConverter([](int ambient, int measured) { return measured + (30000 - ambient) / 10; });
    RecordRegion r = region("A", 35000);
    r.ambientTemperature = 20000;
    ASSERT_TRUE(manager->addRecord(device, preset, {r}, {}, 0, "", {}, 0, true, true));
    EXPECT_EQ(sql("SELECT target_temp||','||max_temp||','||max_fixed_temp||','||min_temp FROM base_brxtemperature"),
              "36000,36000,36000,0");
}

TEST_F(ManagerTest, DeleteRecordsOfToday) {
    ASSERT_TRUE(manager->saveRoi(device, preset, "T", roi("T")));
    ASSERT_TRUE(manager->addRecord(device, preset, {region("T", 1)}, {}, 0, "", {}, -1, true, true));
    const QString today = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd");
    EXPECT_TRUE(manager->deleteRecords(device, preset, today + " 00:00:00", today + " 23:59:59"));
    EXPECT_EQ(count("base_brxrecord"), 0);
    EXPECT_EQ(count("base_brxtemperature"), 0);
}

TEST_F(ManagerTest, UsersThroughTheManager) {
    DbUser admin;
    ASSERT_TRUE(manager->findUserByName("admin", admin));
    EXPECT_EQ(admin.rank, 0);
    EXPECT_TRUE(PasswordHash::isHash(admin.password));  // the built-in account is stored hashed too
    EXPECT_TRUE(manager->verifyPassword("admin", "qzvkp"));
    EXPECT_FALSE(manager->verifyPassword("admin", "qzvkq"));
    EXPECT_FALSE(manager->verifyPassword("nobody", "qzvkp"));

    DbUser missing;
    missing.phone = "keep";
    EXPECT_FALSE(manager->findUserByName("nobody", missing));
    EXPECT_EQ(missing.phone, QStringLiteral("keep"));

    ASSERT_TRUE(manager->addUser(DbUser(20, "dave", "pw_dave")));
    EXPECT_FALSE(manager->addUser(DbUser(20, "dave", "again")));
    EXPECT_TRUE(manager->updateLastLogin("dave"));
    std::list<DbUser> users;
    ASSERT_TRUE(manager->allUsers(users));
    EXPECT_EQ(users.size(), 2u);
    EXPECT_TRUE(manager->deleteUsers({}));
    EXPECT_TRUE(manager->deleteUsers({"dave", "nobody"}));
    EXPECT_FALSE(manager->findUserByName("dave", missing));
    EXPECT_EQ(manager->databaseVersion(), QStringLiteral("0.0.2"));
}

// A row of an earlier version holds the clear password (Base64 of its bytes): accepted once, then rewritten.
TEST_F(ManagerTest, LegacyClearPasswordIsAcceptedOnceAndRewritten) {
    sql(QStringLiteral("INSERT INTO base_user(name,password,rank,create_time,last_login_time,email,phone,decsription) "
                       "VALUES('old','%1',10,'2019-01-01 00:00:00','','e','p','d')")
            .arg(QString::fromLatin1(QByteArray("secret1").toBase64())));
    EXPECT_FALSE(manager->verifyPassword("old", "secret2"));
    DbUser row;
    ASSERT_TRUE(manager->findUserByName("old", row));
    EXPECT_EQ(row.password, QStringLiteral("secret1"));  // a wrong guess rewrites nothing

    EXPECT_TRUE(manager->verifyPassword("old", "secret1"));
    ASSERT_TRUE(manager->findUserByName("old", row));
    EXPECT_TRUE(PasswordHash::isHash(row.password));
    EXPECT_EQ(row.email, QStringLiteral("e"));
    EXPECT_EQ(row.create_time, QStringLiteral("2019-01-01 00:00:00"));
    EXPECT_TRUE(manager->verifyPassword("old", "secret1"));
    EXPECT_FALSE(manager->verifyPassword("old", "secret2"));
}

// A row of the previous version holds the long hash form, too long for the column: it still verifies and the
// first successful check rewrites it in the form that fits.
TEST_F(ManagerTest, EarlierHashFormVerifiesAndIsRewrittenToFit) {
    QString earlier;
    {
        // As that version wrote it: its text form, then Base64 of the text's bytes in the column.
        const QByteArray salt(16, '\x11');
        QByteArray key(32, '\0');
        PKCS5_PBKDF2_HMAC("secret1", 7, reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), 1000,
                          EVP_sha256(), key.size(), reinterpret_cast<unsigned char*>(key.data()));
        earlier = QStringLiteral("pbkdf2_sha256$1000$%1$%2")
                      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
    }
    sql(QStringLiteral("INSERT INTO base_user(name,password,rank,create_time,last_login_time,email,phone,decsription) "
                       "VALUES('old','%1',10,'2019-01-01 00:00:00','','e','p','d')")
            .arg(QString::fromLatin1(earlier.toUtf8().toBase64())));
    EXPECT_GT(std::stoi(sql("SELECT length(password) FROM base_user WHERE name='old'")), 64);
    EXPECT_FALSE(manager->verifyPassword("old", "secret2"));
    EXPECT_GT(std::stoi(sql("SELECT length(password) FROM base_user WHERE name='old'")), 64);

    EXPECT_TRUE(manager->verifyPassword("old", "secret1"));
    EXPECT_EQ(sql("SELECT length(password) FROM base_user WHERE name='old'"), "64");
    DbUser row;
    ASSERT_TRUE(manager->findUserByName("old", row));
    EXPECT_TRUE(PasswordHash::isCurrent(row.password));
    EXPECT_EQ(row.email, QStringLiteral("e"));
    EXPECT_TRUE(manager->verifyPassword("old", "secret1"));
    EXPECT_FALSE(manager->verifyPassword("old", "secret2"));
}

TEST_F(ManagerTest, BuiltInPasswordComesFromTheSettings) {
    manager.reset();
    impl.reset();
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    DbSettings s = DbSettings::current();
    s.builtInPassword = "changed_at_install";
    DbSettings::set(s);
    DatabaseManager m(std::make_shared<DBImpl>(path, QStringLiteral("test")));
    EXPECT_TRUE(m.verifyPassword("admin", "changed_at_install"));
    EXPECT_FALSE(m.verifyPassword("admin", "qzvkp"));
    DbSettings::set(DbSettings());
}

// Four writer threads through the locking form, one record loop holding the mutex across its transaction,
// and a reader, all at once; each thread has its own connection, closed when the thread ends.
TEST_F(ManagerTest, SeveralThreadsAtOnce) {
    ASSERT_TRUE(manager->saveRois(device, preset, {roi("T"), roi("B")}));
    constexpr int kWriters = 4, kPerWriter = 40, kLoops = 20;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                if (!manager->addRecord(device, preset, {region("T", 36000 + w, i % 3), region("B", 1)}, {}, i % 3,
                                        "", {}, -1, true, true))
                    ++failures;
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kLoops; ++i) {
            std::lock_guard<std::mutex> lock(manager->mutex);
            if (!manager->beginTransaction()) {
                ++failures;
                continue;
            }
            for (const char* name : {"T", "B"})
                if (!manager->addRecord(device, preset, {region(name, 37000)}, {}, 0, "", {}, -1, false, false))
                    ++failures;
            if (!manager->commit()) ++failures;
        }
    });
    std::thread reader([&] {
        int last = 0;
        while (!done) {
            std::lock_guard<std::mutex> lock(manager->mutex);
            const int t = manager->targetRoiId(device, preset);
            const int n = manager->countTemperatures(t, 0, {}, {}) + manager->countTemperatures(t, 1, {}, {}) +
                          manager->countTemperatures(t, 2, {}, {});
            if (n < last) ++failures;  // committed rows never disappear
            last = n;
        }
    });
    for (auto& t : threads) t.join();
    done = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count("base_brxrecord"), kWriters * kPerWriter + 2 * kLoops);
    EXPECT_EQ(count("base_brxtemperature"), 2 * kWriters * kPerWriter + 2 * kLoops);
    EXPECT_EQ(sql("SELECT sum(ref_count) FROM base_brxroi"), std::to_string(2 * kWriters * kPerWriter + 2 * kLoops));
    EXPECT_EQ(impl->connectionCount(), 1);  // the clones went with their threads
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

// The data folder is not there at start (a disk not mounted yet): once it is, every kind of operation opens
// the database again by itself, without waiting for a record to be written.
TEST(ManagerReopen, EveryOperationOpensADatabaseThatFailedAtStartOnceTheFolderIsThere) {
    useFastHashes();
    QTemporaryDir dir;
    LogCapture log;
    const std::list<RecordRegion> none;
    const struct {
        const char* what;
        std::function<bool(DatabaseManager&)> run;
    } cases[] = {
        {"log-in", [](DatabaseManager& m) { return m.verifyPassword("admin", "qzvkp"); }},
        {"user by name", [](DatabaseManager& m) { DbUser u; return m.findUserByName("admin", u) && u.rank == 0; }},
        {"all users", [](DatabaseManager& m) { std::list<DbUser> u; return m.allUsers(u) && u.size() == 1; }},
        {"new user", [](DatabaseManager& m) { return m.addUser(DbUser(20, "erin", "pw_erin")); }},
        {"last log-in", [](DatabaseManager& m) { return m.updateLastLogin("admin"); }},
        {"alarm log", [](DatabaseManager& m) { std::list<DbAlarmLog> l; return m.queryAlarmLogs(l, 0, 20, ""); }},
        {"regions", [](DatabaseManager& m) { std::list<DbRoi> r; return m.loadRois(1, 1, r); }},
        {"version", [](DatabaseManager& m) { return m.databaseVersion() == QStringLiteral("0.0.2"); }},
    };
    std::vector<std::unique_ptr<DatabaseManager>> managers;
    static std::atomic<int64_t> now{0};
    for (const auto& c : cases) {
        const QString folder = dir.filePath(QString::fromLatin1(c.what));
        managers.push_back(std::make_unique<DatabaseManager>(
            std::make_shared<DBImpl>(folder + "/data.db", QStringLiteral("reopen-%1").arg(managers.size()))));
        managers.back()->setClock([] { return now.load(); });
        EXPECT_FALSE(managers.back()->isStoring()) << c.what;
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // A closed database is tried again once its time has come, not before.
    EXPECT_FALSE(cases[0].run(*managers[0]));
    now += DatabaseManager::kReopenIntervalMs;
    for (size_t i = 0; i < managers.size(); ++i)
        EXPECT_TRUE(cases[i].run(*managers[i])) << cases[i].what;
    EXPECT_TRUE(QFile::exists(dir.filePath("log-in/data.db")));
}

// The process-wide manager opens Storage/Data/data.db under the working folder.
TEST(ManagerInstance, OneManagerOnTheDefaultFile) {
    useFastHashes();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Storage/Data"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    std::shared_ptr<DatabaseManager> a, b;
    // Qt's own threads, whose thread data Qt releases (a std::thread that used Qt leaves it behind); the
    // futures make the hand-over visible to the thread sanitizer, which does not see inside Qt.
    std::promise<void> aSet, bSet;
    std::unique_ptr<QThread> t1(QThread::create([&] {
        a = DatabaseManager::instance();
        aSet.set_value();
    }));
    std::unique_ptr<QThread> t2(QThread::create([&] {
        b = DatabaseManager::instance();
        bSet.set_value();
    }));
    t1->start();
    t2->start();
    ASSERT_EQ(aSet.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(bSet.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(t1->wait(10000) && t2->wait(10000));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->databaseVersion(), QStringLiteral("0.0.2"));
    // Opened on a thread that has ended; this thread gets its own connection.
    DbUser admin;
    EXPECT_TRUE(a->findUserByName("admin", admin));
    EXPECT_TRUE(QFile::exists(dir.filePath("Storage/Data/data.db")));
    QDir::setCurrent(previous);
}

}  // namespace

namespace {

// A start whose first open failed (the file locked by another program) and a database opened later: the
// program still ends cleanly, its connections closed while Qt SQL's own objects live.
TEST(ManagerExit, AProgramWhoseFirstOpenFailedEndsWithoutACrash) {
    QTemporaryDir dir;
    QProcess child;
    child.start(QStringLiteral(DB_EXIT_ORDER), {dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(child.readAllStandardOutput().trimmed().toStdString(), "opened later");
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

}  // namespace
