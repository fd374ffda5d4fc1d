// A records file that cannot be used as it is: it is kept aside untouched, a new one is started and records
// are stored again; a disk that refuses writes is told once when storing stops and once when it resumes.
#include "database_manager.h"
#include "db_file_id.h"
#include "db_test_support.h"
#include "failing_disk.h"
#include "private_mount.h"
#include "refusing_commits.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace dbtest;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putBytes(const QString& path, const QByteArray& bytes, qint64 at = -1) {
    QFile f(path);
    if (!f.open(at < 0 ? QIODevice::WriteOnly : QIODevice::ReadWrite)) return false;
    if (at >= 0 && !f.seek(at)) return false;
    return f.write(bytes) == bytes.size();
}

struct Notice {
    bool storing;
    QString database, keptAs;
    bool startedAnew = false;
    DBAction::Fault why = DBAction::Fault::None;
};

class DamagedDbTest : public DbFileTest {
protected:
    // A manager on `path` with its notices collected.
    std::unique_ptr<DatabaseManager> openManager(const QString& name = QStringLiteral("damaged")) {
        auto m = std::make_unique<DatabaseManager>(std::make_shared<DBImpl>(path, name));
        m->setClock([this] { return now.load(); });
        m->setStoringNoticeListener([this](const DatabaseManager::StoringNotice& n) {
            notices.push_back({n.storing, n.database, n.keptAs, n.startedAnew, n.why});
        });
        return m;
    }
    // A record as the thermal channel adds it (its own transaction).
    static bool addRecord(DatabaseManager& m) {
        int device = -1, preset = -1;
        if (!m.registerDevice("SN-D", "damaged", device, preset)) return false;
        DbRoi t;
        t.name = "T";
        t.shape = 1;
        m.saveRois(device, preset, {t});
        RecordRegion region;
        region.name = "T";
        region.temperature = 36500;
        return m.addRecord(device, preset, {region}, {}, 0, "d", {"01-a.jpg"}, -1, true, true);
    }
    // A whole database with one record, made and closed.
    void makeGoodFile() {
        auto m = openManager(QStringLiteral("maker"));
        ASSERT_TRUE(addRecord(*m));
        m.reset();
        notices.clear();
    }
    // The files kept aside, without the log files that went with them.
    QStringList keptFiles() const {
        QStringList kept;
        for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("data.db.damaged-*")}, QDir::Files | QDir::Dirs))
            if (!f.endsWith("-wal") && !f.endsWith("-shm") && !f.endsWith("-journal")) kept << f;
        return kept;
    }

    std::vector<Notice> notices;
    std::atomic<int64_t> now{0};  // the managers' clock, moved by the tests
};

TEST_F(DamagedDbTest, AFileThatCannotBeUsedIsKeptAsItIsAndANewOneStoresRecords) {
    struct Case {
        const char* what;
        std::function<void()> make;
        bool keptAside;
    };
    const Case cases[] = {
        {"a folder", [this] { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }, true},
        {"missing tables",
         [this] {
             makeGoodFile();
             sql("DROP TABLE base_brxrecord; DROP TABLE base_brxtemperature;");
         },
         false},
        {"a zero-byte file", [this] { ASSERT_TRUE(putBytes(path, QByteArray())); }, true},
        {"garbage",
         [this] {
             std::mt19937 rng(7);
             QByteArray junk(16384, 0);
             for (char& c : junk) c = char(rng());
             ASSERT_TRUE(putBytes(path, junk));
         },
         true},
        {"a bad header",
         [this] {
             makeGoodFile();
             sql("PRAGMA wal_checkpoint(TRUNCATE);");
             ASSERT_TRUE(putBytes(path, QByteArray("SQLite format 9\0", 16), 0));
         },
         true},
        {"damaged pages",
         [this] {
             makeGoodFile();
             sql("PRAGMA wal_checkpoint(TRUNCATE);");
             ASSERT_TRUE(putBytes(path, QByteArray(4096, '\x5a'), 4096));
         },
         true},
        {"a future schema version",
         [this] {
             makeGoodFile();
             sql("UPDATE base_brxsetting SET value='9.9.9' WHERE name='dbVersion';");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path).removeRecursively();
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(dir.filePath(f)).isDir() ? (void)QDir(dir.filePath(f)).removeRecursively()
                                               : (void)QFile::remove(dir.filePath(f));
        notices.clear();
        c.make();
        const QByteArray before = QFileInfo(path).isFile() ? bytesOf(path) : QByteArray();

        auto m = openManager();
        EXPECT_TRUE(m->isStoring());
        EXPECT_TRUE(addRecord(*m));
        // The new file holds this run's record; a file that only missed tables keeps its own as well.
        EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
        const QStringList kept = keptFiles();
        if (!c.keptAside) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_TRUE(m->keptAside().isEmpty());
            continue;
        }
        // Kept byte for byte beside the new file, and the manager says where.
        ASSERT_EQ(kept.size(), 1) << kept.join(",").toStdString();
        EXPECT_EQ(m->keptAside(), dir.filePath(kept[0]));
        if (!before.isEmpty() || QFileInfo(dir.filePath(kept[0])).isFile())
            EXPECT_EQ(bytesOf(dir.filePath(kept[0])), before);
        else
            EXPECT_TRUE(QFileInfo(dir.filePath(kept[0]) + "/inside").isDir());
        EXPECT_TRUE(notices.empty());  // storing works: nothing to tell beyond where the old file went
    }
}

// A damaged file's log and index go with it when it is moved aside: a new file beside the old log would get
// the log replayed into it. When one of them cannot be moved, nothing is moved and nothing new is started;
// when all move, the folder is flushed before the new file is made, so the move survives a power cut.
TEST_F(DamagedDbTest, ADamagedFileIsMovedAsideOnlyWithItsLogFiles) {
    const struct {
        const char* what;
        const char* stuck;  // the companion whose move is refused, or nullptr
    } cases[] = {
        {"the log cannot be moved", "-wal"},
        {"the log index cannot be moved", "-shm"},
        {"everything moves", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot))
            QFile::remove(dir.filePath(f));
        const QByteArray garbage(8192, 'g'), wal = "an old write-ahead log", shm(32768, 's');
        ASSERT_TRUE(putBytes(path, garbage));
        ASSERT_TRUE(putBytes(path + "-wal", wal));
        ASSERT_TRUE(putBytes(path + "-shm", shm));
        QTemporaryDir other;
        PrivateMount stuck;
        if (c.stuck) {
            ASSERT_TRUE(putBytes(other.filePath("x"), QByteArray(c.stuck)));
            const std::string why = stuck.bind(other.filePath("x"), path + c.stuck);
            if (!why.empty()) GTEST_SKIP() << why;
            ASSERT_FALSE(QFile::rename(path + c.stuck, path + ".probe")) << "the bind mount does not hold the file";
        }
        QStringList flushedWith;  // what the folder held at each of its flushes
        FileHelpers::setFolderSyncCall([&](const QString& folder, int fd) {
            if (QDir(folder) == QDir(dir.path()))
                flushedWith << QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).join(",");
            return ::fsync(fd);
        });
        notices.clear();
        auto m = openManager();
        FileHelpers::setFolderSyncCall({});

        if (c.stuck) {
            EXPECT_FALSE(m->isStoring());
            EXPECT_FALSE(addRecord(*m));
            EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(",").toStdString();
            EXPECT_EQ(bytesOf(path), garbage);
            if (QString(c.stuck) != "-wal") {
                EXPECT_EQ(bytesOf(path + "-wal"), wal);
            }
            EXPECT_TRUE(QFileInfo::exists(path + "-shm"));  // its contents are SQLite's to rebuild
            continue;
        }
        EXPECT_TRUE(m->isStoring());
        EXPECT_TRUE(addRecord(*m));
        const QString kept = m->keptAside();
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(bytesOf(kept), garbage);
        EXPECT_EQ(bytesOf(kept + "-wal"), wal);
        EXPECT_TRUE(QFileInfo::exists(kept + "-shm"));
        EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
        // Flushed once the three were moved and before the new file existed.
        const QString name = QFileInfo(kept).fileName();
        const QString moved = QStringList{name, name + "-shm", name + "-wal"}.join(",");
        EXPECT_TRUE(flushedWith.contains(moved)) << flushedWith.join(" | ").toStdString();
    }
}

// Damage deep inside a file is found by the page check that runs beside the program, not by the opening:
// the file is then moved aside as at the start, a new one is started, and the user is told where it went.
TEST_F(DamagedDbTest, DamageFoundByThePageCheckMovesTheFileAsideWhileTheProgramRuns) {
    makeGoodFile();
    sql("CREATE TABLE filler(id INTEGER PRIMARY KEY, b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
        "i+1 FROM n WHERE i<20000) INSERT INTO filler(b) SELECT randomblob(200) FROM n; "
        "PRAGMA wal_checkpoint(TRUNCATE);");
    // A leaf page far into the table: neither the schema nor the table's first rows lead to it.
    const int page = QString::fromStdString(sql("SELECT pageno FROM dbstat WHERE name='filler' AND "
                                                "pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 500"))
                         .toInt();
    ASSERT_GT(page, 500);
    ASSERT_TRUE(putBytes(path, QByteArray(4096, '\x5a'), qint64(page - 1) * 4096));

    std::mutex told;
    std::vector<Notice> seen;
    auto m = std::make_unique<DatabaseManager>(std::make_shared<DBImpl>(path, "deep"));
    m->setStoringListener([&](bool storing, const QString& db, const QString& kept) {
        std::lock_guard<std::mutex> lock(told);
        seen.push_back({storing, db, kept});
    });
    auto notice = [&] {
        std::lock_guard<std::mutex> lock(told);
        return seen;
    };
    QElapsedTimer waited;
    waited.start();
    while (notice().empty() && waited.elapsed() < 20000) std::this_thread::yield();
    const std::vector<Notice> got = notice();
    ASSERT_EQ(got.size(), 1u) << "the page check never told";
    EXPECT_TRUE(got[0].storing);
    EXPECT_EQ(got[0].database, path);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(got[0].keptAs, dir.filePath(keptFiles()[0]));
    EXPECT_EQ(m->keptAside(), got[0].keptAs);
    EXPECT_TRUE(addRecord(*m));
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name='filler'"), "0");
}

// A relative database path means the file under the working folder of the moment the storage is made: a
// later change of working folder must not point the checks, the move aside or the name told to the user at
// another file.
TEST_F(DamagedDbTest, ARelativePathKeepsMeaningTheSameFileAfterTheWorkingFolderChanges) {
    const struct {
        const char* what;
        QByteArray first;  // what the first folder holds under the path (empty: nothing)
    } cases[] = {
        {"a new file", QByteArray()},
        {"a damaged file", QByteArray(8192, 'g')},
    };
    struct WorkingFolder {
        const QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } keep;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir first, second;
        for (const QTemporaryDir* d : {&first, &second}) ASSERT_TRUE(QDir(d->path()).mkpath("Data"));
        const QString intended = first.filePath("Data/data.db");
        if (!c.first.isEmpty()) {
            ASSERT_TRUE(putBytes(intended, c.first));
        }
        const QByteArray other = "not this run's database";
        ASSERT_TRUE(putBytes(second.filePath("Data/data.db"), other));

        ASSERT_TRUE(QDir::setCurrent(first.path()));
        auto db = std::make_shared<DBImpl>(QStringLiteral("Data/data.db"), QStringLiteral("relative"));
        ASSERT_TRUE(QDir::setCurrent(second.path()));
        DatabaseManager m(db);
        DbUser admin;
        EXPECT_TRUE(m.findUserByName("admin", admin));
        EXPECT_EQ(m.databasePath(), intended);
        EXPECT_EQ(dbtest::sqlite3(intended, "SELECT count(*) FROM base_user"), "1");
        EXPECT_EQ(bytesOf(second.filePath("Data/data.db")), other);
        EXPECT_EQ(QDir(second.filePath("Data")).entryList(QDir::Files), QStringList{"data.db"});
        if (!c.first.isEmpty()) {
            EXPECT_TRUE(m.keptAside().startsWith(intended + ".damaged-")) << m.keptAside().toStdString();
            EXPECT_EQ(bytesOf(m.keptAside()), c.first);
        }
    }
}

// A busy or unreadable file is not damaged: it is never moved, only not used (and the user is told) until
// it can be used again.
TEST_F(DamagedDbTest, AFileThatIsOnlyLockedIsNeverMovedAside) {
    makeGoodFile();
    const QByteArray before = bytesOf(path);
    LockHolder holder(path);
    ASSERT_TRUE(holder.holds()) << holder.why();

    auto m = openManager();
    EXPECT_FALSE(m->isStoring());
    EXPECT_FALSE(addRecord(*m));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].storing);
    EXPECT_EQ(notices[0].why, DBAction::Fault::Busy) << "told as locked, not as a failed disk";
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_TRUE(m->keptAside().isEmpty());
    EXPECT_EQ(bytesOf(path), before);

    holder.release();
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].storing);
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "2");
}

// A data disk that drops out and comes back: every access through the connections made before fails
// (EIO) for good. While it is away its mount point is an empty folder of the disk below, where no database
// is started however often a record comes; once it is back the very file is opened again, storing resumes,
// and the user is told each change.
TEST_F(DamagedDbTest, ADatabaseWhoseDiskDropsOutAndComesBackIsOpenedAgain) {
    const QString folder = dir.filePath("disk");
    const QString image = dir.filePath("disk.img");
    ASSERT_TRUE(QDir().mkpath(folder));
    PrivateMount disk;
    std::string why = disk.mountImage(image, folder);
    if (!why.empty()) GTEST_SKIP() << why;
    path = folder + "/data.db";
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));

    ASSERT_TRUE(disk.dropOut());
    EXPECT_FALSE(addRecord(*m));
    EXPECT_FALSE(addRecord(*m));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].storing);

    // Its mount gone: records keep coming, each time an attempt to open again is due.
    disk.unmount();
    ASSERT_FALSE(QFileInfo::exists(path));
    for (int i = 0; i < 2; ++i) {
        now += DatabaseManager::kReopenIntervalMs;
        EXPECT_FALSE(addRecord(*m));
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(",").toStdString();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_FALSE(notices[1].storing);
    EXPECT_EQ(notices[1].why, DBAction::Fault::Gone);

    // Back, with what was on it.
    why = disk.mountImage(image, folder);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(addRecord(*m));  // not tried again before its time
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_TRUE(notices[2].storing);
    EXPECT_FALSE(notices[2].startedAnew);
    EXPECT_TRUE(addRecord(*m));
    m.reset();
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "3");
    EXPECT_TRUE(keptFiles().isEmpty());
}

// A whole copy of the data disk (its file system id and inodes) mounted over the original, which is unmounted
// lazily, while the program runs: the connections still reach the original, and no record goes into it through
// them once the path leads to the copy. The next record stops storing, which the user is told, and, after a
// long run, opens the copy at once as the disk it copies: the records go on there, where the pictures written
// since are, told as stored again.
TEST_F(DamagedDbTest, ACopyOfTheDiskMountedInItsPlaceIsToldAndTakesTheRecordsOnlyOnceOpened) {
    const QString folder = dir.filePath("disk");
    const QString image = dir.filePath("disk.img"), copy = dir.filePath("copy.img");
    ASSERT_TRUE(QDir().mkpath(folder));
    PrivateMount disk, clone;
    std::string why = disk.mountImage(image, folder);
    if (!why.empty()) GTEST_SKIP() << why;
    path = folder + "/data.db";
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));
    ::sync();
    ASSERT_TRUE(QFile::copy(image, copy));
    disk.unmount();
    why = clone.mountImage(copy, folder);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_TRUE(QFileInfo(path).isFile());

    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 2u) << "the copy in the disk's place was not told";
    EXPECT_FALSE(notices[0].storing);
    EXPECT_EQ(notices[0].why, DBAction::Fault::Gone);
    EXPECT_TRUE(notices[1].storing);
    EXPECT_FALSE(notices[1].startedAnew);
    m.reset();
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "2");  // the one copied and the one stored since
    clone.unmount();
    why = disk.mountImage(image, folder);
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1") << "a record went into the disk that was taken away";
}

// The disk fails every write (the error shows at the commit only, the reads coming from SQLite's cache)
// and comes back: the failed commit closes the database, which is opened again once it can be, and the
// records go on. A failed commit is logged once, without a rollback that has nothing to roll back.
TEST_F(DamagedDbTest, ADiskThatFailsAtCommitAndComesBackIsOpenedAgain) {
    FailingDiskScope disk;
    ASSERT_TRUE(disk.installed);
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));
    log.clear();

    FailingDisk::dropOut();
    FailingDisk::away(true);
    EXPECT_FALSE(addRecord(*m));
    EXPECT_TRUE(log.contains("Fail to commit transaction")) << (log.errors().empty() ? "" : log.errors()[0]);
    EXPECT_FALSE(log.contains("Fail to rollback"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].storing);
    EXPECT_EQ(notices[0].why, DBAction::Fault::Disk);
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_FALSE(addRecord(*m));  // still away
    EXPECT_EQ(notices.size(), 1u);

    FailingDisk::back();
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].storing);
    m.reset();
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "3");
}

// Registering a camera that meets a failed disk stops the records, and the user is told, as a record
// that failed would.
TEST_F(DamagedDbTest, ACameraRegisteredOnAFailedDiskTellsThatRecordsStopped) {
    FailingDiskScope disk;
    ASSERT_TRUE(disk.installed);
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));
    FailingDisk::dropOut();
    int device = -1, preset = -1;
    EXPECT_FALSE(m->registerDevice("SN-new", "new camera", device, preset));
    EXPECT_FALSE(m->isStoring());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].storing);
    EXPECT_EQ(notices[0].why, DBAction::Fault::Disk);
    // A disk mounted again gives new handles: opened again, the camera registers.
    FailingDisk::back();
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(m->registerDevice("SN-new", "new camera", device, preset));
    EXPECT_TRUE(addRecord(*m));
    EXPECT_TRUE(m->isStoring());
}

// The database file or its folder removed or replaced while the program runs: no record goes into the file
// the path no longer leads to. Storing stops at once and the user is told; a file removed from the folder
// of the start is followed by a new one there (told as such), anything else leaves storing stopped and
// nothing is written where the path leads now.
TEST_F(DamagedDbTest, ADatabaseFileOrFolderRemovedOrReplacedWhileRunningIsNoticed) {
    const struct Case {
        const char* what;
        std::function<void(const QString& folder, const QString& file)> change;
        bool anew;  // a new file is started in the folder
    } cases[] = {
        {"the file removed", [](const QString&, const QString& file) { ASSERT_TRUE(QFile::remove(file)); }, true},
        {"the file and its log files removed",
         [](const QString&, const QString& file) {
             for (const char* end : {"", "-wal", "-shm"}) QFile::remove(file + end);
             ASSERT_FALSE(QFileInfo::exists(file));
         },
         true},
        {"the folder removed", [](const QString& folder, const QString&) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
         false},
        {"the folder replaced by a new one",
         [](const QString& folder, const QString&) {
             ASSERT_TRUE(QDir().rename(folder, folder + "-old"));
             ASSERT_TRUE(QDir().mkpath(folder));
         },
         false},
        {"the file replaced by another database",
         [this](const QString&, const QString& file) {
             ASSERT_TRUE(QFile::copy(file, dir.filePath("copy.db")));
             ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("copy.db")).constData(), QFile::encodeName(file).constData()), 0);
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QStringLiteral("data%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        path = folder + "/data.db";
        notices.clear();
        auto m = openManager(QStringLiteral("removed%1").arg(n));
        ASSERT_TRUE(addRecord(*m));
        int device = -1, preset = -1;  // a second camera, registered once
        ASSERT_TRUE(m->registerDevice("SN-2", "second", device, preset));
        DbRoi t;
        t.name = "T";
        t.shape = 1;
        ASSERT_TRUE(m->saveRois(device, preset, {t}));
        ASSERT_TRUE(m->updateUserByName("admin", DbUser(0, "admin", "boss_pw")));
        c.change(folder, path);
        const QByteArray there = QFileInfo(path).isFile() ? bytesOf(path) : QByteArray();

        EXPECT_FALSE(addRecord(*m)) << "a record went into a file the path no longer leads to";
        const QStringList left = QDir(folder).entryList(QDir::Files);
        ASSERT_FALSE(notices.empty());
        EXPECT_FALSE(notices[0].storing);
        EXPECT_EQ(notices[0].why, DBAction::Fault::Gone);

        now += DatabaseManager::kReopenIntervalMs;
        const bool stored = addRecord(*m);
        EXPECT_EQ(stored, c.anew);
        if (c.anew) {
            ASSERT_EQ(notices.size(), 2u);
            EXPECT_TRUE(notices[1].storing);
            EXPECT_TRUE(notices[1].startedAnew);
            EXPECT_EQ(notices[1].database, path);
            // The new file keeps the program's cameras, regions and users: a camera goes on storing under
            // the ids it registered before, and the supervisor keeps a password of its own.
            RecordRegion region;
            region.name = "T";
            EXPECT_TRUE(m->addRecord(device, preset, {region}, {}, 0, "d", {"01-b.jpg"}, -1, true, true));
            EXPECT_TRUE(m->verifyPassword("admin", "boss_pw"));
            EXPECT_FALSE(m->verifyPassword("admin", DbSettings::current().builtInPassword));
            m.reset();
            EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "2");  // those said stored since, in the new file
            EXPECT_EQ(sql("SELECT count(*) FROM base_brxdevice"), "2");
            continue;
        }
        now += DatabaseManager::kReopenIntervalMs;
        EXPECT_FALSE(addRecord(*m));
        EXPECT_EQ(notices.size(), 1u);
        m.reset();
        // Nothing made or changed where the path leads now.
        if (there.isEmpty())
            EXPECT_FALSE(QFileInfo::exists(path));
        else
            EXPECT_EQ(bytesOf(path), there);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), left);
    }
}

TEST_F(DamagedDbTest, ADiskThatRefusesWritesIsToldOnceAndAgainWhenStoringResumes) {
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    PrivateMount disk;
    const std::string why = disk.mount(folder, "2m");
    if (!why.empty()) GTEST_SKIP() << why;
    path = folder + "/data.db";

    // A file system cannot be made read-only under an open writer, so "during the run" is the full disk
    // below and read-only is tested from the start.
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));
    EXPECT_TRUE(notices.empty());

    // A full disk, then room again.
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(65536, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = !addRecord(*m);
    EXPECT_TRUE(failed);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(addRecord(*m));
    ASSERT_EQ(notices.size(), 1u);  // once, however many records fail
    EXPECT_FALSE(notices[0].storing);
    EXPECT_EQ(notices[0].database, path);
    QFile::remove(folder + "/filler");
    // The failed commit closed the database; it is opened again at its time.
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].storing);
    m.reset();

    // Read-only from the start: no file is moved, the user is told at once, storing resumes when it can.
    ASSERT_TRUE(disk.setReadOnly(true));
    notices.clear();
    m = openManager(QStringLiteral("readonly"));
    EXPECT_FALSE(m->isStoring());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].storing);
    EXPECT_FALSE(addRecord(*m));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(QDir(folder).entryList({"data.db.damaged-*"}).isEmpty());
    ASSERT_TRUE(disk.setReadOnly(false));
    EXPECT_FALSE(addRecord(*m));  // a closed database is tried again only when its time has come
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(*m));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].storing);
}

// A first start on a full disk makes no database it cannot write: nothing is left at the path for the next
// start to take for a damaged file, and once there is room the database is made and stores records, with
// nothing kept aside, whether that is later in this run or at the next start.
TEST_F(DamagedDbTest, AStartOnAFullDiskLeavesNoEmptyFileThatCountsAsDamage) {
    const QString folder = dir.filePath("full");
    ASSERT_TRUE(QDir().mkpath(folder));
    PrivateMount disk;
    const std::string why = disk.mount(folder, "256k");
    if (!why.empty()) GTEST_SKIP() << why;
    path = folder + "/data.db";
    for (const bool sameRun : {true, false}) {
        SCOPED_TRACE(sameRun ? "room again in the same run" : "room again at the next start");
        {
            QFile filler(folder + "/filler");
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        notices.clear();
        auto m = openManager(QStringLiteral("full-%1").arg(sameRun));
        EXPECT_FALSE(m->isStoring());
        EXPECT_FALSE(QFileInfo::exists(path)) << "an empty file of " << QFileInfo(path).size() << " bytes is left";
        ASSERT_TRUE(QFile::remove(folder + "/filler"));
        if (sameRun) {
            now += DatabaseManager::kReopenIntervalMs;
        } else {
            m.reset();
            m = openManager(QStringLiteral("next"));
        }
        EXPECT_TRUE(addRecord(*m));
        EXPECT_TRUE(m->keptAside().isEmpty());
        EXPECT_TRUE(QDir(folder).entryList({"data.db.damaged-*"}).isEmpty());
        m.reset();
        for (const QString& f : QDir(folder).entryList({"data.db*"}, QDir::Files)) QFile::remove(folder + "/" + f);
    }
}

// The path is looked at once more just before COMMIT: a file replaced (or moved away) after the rows were written
// takes none of them, since a record committed into a file the path no longer leads to is lost with it.
TEST_F(DamagedDbTest, ARecordWhoseFileWasReplacedBeforeItsCommitIsNotCommittedIntoIt) {
    auto m = openManager();
    ASSERT_TRUE(addRecord(*m));
    int device = -1, preset = -1;
    ASSERT_TRUE(m->registerDevice("SN-D", "damaged", device, preset));
    RecordRegion region;
    region.name = "T";
    region.temperature = 36600;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        ASSERT_TRUE(m->readyForRecords());
        ASSERT_TRUE(m->beginTransaction());
        ASSERT_TRUE(m->addRecord(device, preset, {region}, {}, 0, "d", {"01-b.jpg"}, -1, false, false));
        // Between the rows and their commit the file is moved away, as a disk swapped or a file replaced.
        ASSERT_TRUE(QFile::rename(path, path + ".moved"));
        EXPECT_FALSE(m->commit());
        m->noteStoring(false);
    }
    EXPECT_FALSE(m->isStoring());
    m.reset();
    // Back under its name, beside its log: it holds the first record only.
    ASSERT_TRUE(QFile::rename(path + ".moved", path));
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
}

// A commit that fails with a code that is no disk error (SQLite refused it: a constraint, a file that takes no
// writes) is a failure of the storage all the same: the database is closed, opened again at its time, and only
// then takes records again.
TEST_F(DamagedDbTest, ACommitRefusedWithoutADiskErrorClosesTheDatabaseToBeOpenedAgain) {
    auto storage = std::make_shared<RefusingCommits>(path, QStringLiteral("refusing"));
    DatabaseManager m(storage);
    m.setClock([this] { return now.load(); });
    ASSERT_TRUE(addRecord(m));
    storage->refuse = true;
    EXPECT_FALSE(addRecord(m));
    EXPECT_FALSE(m.isStoring());
    storage->refuse = false;
    const int opens = storage->opened;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        EXPECT_FALSE(m.readyForRecords()) << "closed until its time to open again";
    }
    EXPECT_FALSE(addRecord(m));
    now += DatabaseManager::kReopenIntervalMs;
    EXPECT_TRUE(addRecord(m));
    EXPECT_EQ(storage->opened, opens + 1);
    EXPECT_TRUE(m.isStoring());
}

// One file is one inode on one file system: another disk in the same device slot has the device number of the
// one it replaced, and its root the same inode (2 on every ext4 disk), but a file system id of its own. The
// same disk mounted again under another device number keeps its file system id, and so does a whole copy of it:
// the file to open again may be found there, but the file open connections hold is the one at the path only on
// the same device.
TEST(DbFileIdSame, TheFileSystemDecidesWhereBothAreKnown) {
    const auto id = [](uint64_t device, uint64_t inode, uint64_t fileSystem) {
        DbFileId i;
        i.device = device;
        i.inode = inode;
        i.fileSystem = fileSystem;
        i.known = true;
        return i;
    };
    const struct {
        const char* what;
        DbFileId a, b;
        bool same, identical;
    } cases[] = {
        {"the same file", id(2049, 2, 77), id(2049, 2, 77), true, true},
        {"another disk in the slot", id(2049, 2, 77), id(2049, 2, 78), false, false},
        {"the disk mounted again elsewhere, or a copy of it", id(2049, 2, 77), id(2065, 2, 77), true, false},
        {"another inode", id(2049, 12, 77), id(2049, 13, 77), false, false},
        {"no file system id: the device decides", id(2049, 2, 0), id(2049, 2, 78), true, true},
        {"no file system id, another device", id(2049, 2, 77), id(2065, 2, 0), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.same(c.b), c.same);
        EXPECT_EQ(c.b.same(c.a), c.same);
        EXPECT_EQ(c.a.identical(c.b), c.identical);
        EXPECT_EQ(c.b.identical(c.a), c.identical);
    }
    DbFileId unknown = id(2049, 2, 77);
    unknown.known = false;
    EXPECT_FALSE(unknown.same(id(2049, 2, 77)));
    EXPECT_FALSE(unknown.identical(id(2049, 2, 77)));
}

}  // namespace
