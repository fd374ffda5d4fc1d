// The records' commit road and their folders: a record row is stored only once its files and every folder
// leading to them are flushed, and a folder made for new files is flushed into its parent.
#include "DeviceRegistry.h"
#include "FileHelpers.h"
#include "Util.h"
#include "db_settings.h"
#include "dbimpl.h"
#include "records/recordcommit.h"
#include "refusing_commits.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace {

// Stands in for the folder flush: records each folder flushed (and whether it then held `watchFile`), and
// fails the flush of `failing` as a disk error would.
struct FolderFlushes {
    std::mutex m;
    QStringList flushed;
    QString failing;

    FolderFlushes()
    {
        FileHelpers::setFolderSyncCall([this](const QString& folder, int fd) {
            std::lock_guard<std::mutex> lock(m);
            flushed << QDir::cleanPath(folder);
            if (QDir::cleanPath(folder) == failing) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        });
    }
    ~FolderFlushes() { FileHelpers::setFolderSyncCall({}); }
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(m);
        QStringList out;
        out.swap(flushed);
        return out;
    }
};

class RecordFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        DbSettings s;
        s.passwordIterations = 1000;
        DbSettings::set(s);
        data = QDir::cleanPath(tmp.filePath("Data"));
        ASSERT_TRUE(QDir().mkpath(data));
        storage = std::make_shared<dbtest::RefusingCommits>(data + "/data.db", "folders");
        openManager();
        ASSERT_TRUE(db->registerDevice("SN-F", "folders", device, preset));
        DbRoi t;
        t.name = "T";
        t.shape = 1;
        ASSERT_TRUE(db->saveRois(device, preset, {t}));
    }
    void openManager()
    {
        db.reset();
        db = std::make_unique<DatabaseManager>(storage);
        db->setClock([this] { return now.load(); });
        db->setStoringListener([this](bool storing, const QString&, const QString&) { told.push_back(storing); });
    }
    // The same record as batch(), given the camera's folder: the commit makes the month folder.
    RecordBatch batchIn(const QString& deviceFolder, const QString& stem)
    {
        RecordBatch b = batch(deviceFolder, stem, false);
        b.deviceFolder = data + "/" + deviceFolder;
        b.monthDir.clear();
        b.dirName.clear();
        return b;
    }
    // One record with both files, into the month folder of `deviceFolder` (made here as the commit makes it).
    RecordBatch batch(const QString& deviceFolder, const QString& stem, bool makeFolder = true)
    {
        RecordBatch b;
        b.deviceId = device;
        b.presetId = preset;
        b.monthDir =
            QDir::cleanPath(QDir(deviceMonthDir(ms, data + "/" + deviceFolder, makeFolder)).absolutePath());
        b.dirName = deviceFolder + "/" + Util::monthText(ms, false);
        PendingRecord r;
        r.region.name = "T";
        r.region.temperature = 36600;
        r.thermalName = stem + ".jpg";
        r.thermalBytes = QByteArray(2000, 't');
        r.visibleName = stem + "_vis.jpg";
        r.visibleBytes = QByteArray(1000, 'v');
        b.records.push_back(r);
        return b;
    }
    // The records in the file, read through a connection of the test's own (the manager's may be closed).
    int records() const
    {
        int n = -1;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "count");
            c.setDatabaseName(data + "/data.db");
            c.setConnectOptions("QSQLITE_OPEN_READONLY");
            QSqlQuery q(c);
            if (c.open() && q.exec("SELECT count(*) FROM base_brxrecord") && q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("count");
        return n;
    }

    QTemporaryDir tmp;
    QString data;
    const int64_t ms = 1797379200000;  // 2026-12-16
    std::shared_ptr<dbtest::RefusingCommits> storage;
    std::unique_ptr<DatabaseManager> db;
    std::atomic<int64_t> now{0};  // the manager's clock, moved by the tests
    int device = -1, preset = -1;
    std::vector<bool> told;
};

// The month folder names the files, the device folder the month folder, the data folder the device folder:
// a record whose rows outlive any of these names after a power cut points at files that are gone.
TEST_F(RecordFoldersTest, ARecordIsStoredOnlyAfterEveryFolderThatLeadsToItsFilesIsFlushed)
{
    const struct {
        const char* what;
        const char* failing;  // relative to the data folder, %1 the month; "-" none, "" the data folder itself
    } cases[] = {
        {"every flush works", "-"},
        {"the month folder's flush fails", "cam(1)/%1"},
        {"the device folder's flush fails", "cam(1)"},
        {"the data folder's flush fails", ""},
    };
    int stored = 0, n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FolderFlushes flushes;
        RecordBatch b = batch("cam(1)", QStringLiteral("01-%1").arg(n++));
        flushes.take();  // the folders were made (and flushed) before this test's point
        const QString failing = QString(c.failing).replace("%1", Util::monthText(ms, false));
        flushes.failing = failing == "-" ? QString() : QDir::cleanPath(data + "/" + failing);
        const bool expectStored = flushes.failing.isEmpty();
        told.clear();

        EXPECT_EQ(RecordCommit::commit(*db, b), expectStored);
        if (expectStored)
            ++stored;
        EXPECT_EQ(records(), stored);
        // A record that is not stored leaves none of its files: no row would name them.
        EXPECT_EQ(QFileInfo(b.monthDir + "/" + b.records[0].thermalName).isFile(), expectStored);
        EXPECT_EQ(QFileInfo(b.monthDir + "/" + b.records[0].visibleName).isFile(), expectStored);
        EXPECT_EQ(db->isStoring(), expectStored);
        if (expectStored) {
            const QStringList flushed = flushes.take();
            for (const QString& folder : {b.monthDir, data + "/cam(1)", data})
                EXPECT_TRUE(flushed.contains(folder)) << folder.toStdString() << " not flushed";
            continue;
        }
        // Told once; and once more when the next record is stored.
        EXPECT_EQ(told, std::vector<bool>{false});
        flushes.failing.clear();
        RecordBatch next = batch("cam(1)", QStringLiteral("01-%1").arg(n++));
        EXPECT_TRUE(RecordCommit::commit(*db, next));
        EXPECT_EQ(records(), ++stored);
        EXPECT_EQ(told, (std::vector<bool>{false, true}));
    }
}

// Two records of one camera and one time: the second never writes over the first's pictures. Named by the
// commit, it takes the next number; with names of its own that are taken, it names no file.
TEST_F(RecordFoldersTest, ARecordNeverWritesOverAnotherRecordsPictures)
{
    const QString prefix = QStringLiteral("01-261216080000123");
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named by the commit" : "names given");
        const QString deviceFolder = named ? QStringLiteral("cam(8)") : QStringLiteral("cam(9)");
        std::vector<QStringList> names;
        QList<QByteArray> bodies;
        for (char body : {'a', 'b', 'c'}) {
            RecordBatch b = batch(deviceFolder, prefix + QStringLiteral("00-07"));
            PendingRecord& r = b.records[0];
            if (named) {
                r.namePrefix = prefix;
                r.nameSuffix = QStringLiteral("-07");
            }
            r.thermalBytes = QByteArray(3000, body);
            r.visibleBytes = body == 'c' ? QByteArray() : QByteArray(1500, body);  // the last has no visible crop
            std::vector<QStringList> stored;
            ASSERT_TRUE(RecordCommit::commit(*db, b, &stored));
            ASSERT_EQ(stored.size(), 1u);
            names.push_back(stored[0]);
            bodies << r.thermalBytes;
            if (body == 'a')
                continue;
            // The first record's pictures are as it wrote them.
            QFile first(b.monthDir + "/" + prefix + "00-07.jpg");
            ASSERT_TRUE(first.open(QIODevice::ReadOnly));
            EXPECT_EQ(first.readAll(), bodies[0]);
        }
        const QStringList expected = named
            ? QStringList{prefix + "00-07.jpg", prefix + "00-07_vis.jpg", prefix + "01-07.jpg",
                          prefix + "01-07_vis.jpg", prefix + "02-07.jpg", QString()}
            : QStringList{prefix + "00-07.jpg", prefix + "00-07_vis.jpg", QString(), QString(), QString(), QString()};
        EXPECT_EQ(names[0] + names[1] + names[2], expected);
    }
}

// A new folder's name is in its parent: until the parent is flushed, a power cut can lose the folder with
// every file written into it.
TEST_F(RecordFoldersTest, AFolderMadeForNewFilesIsFlushedIntoItsParent)
{
    const struct {
        const char* what;
        const char* existing;  // made before, relative to the data folder, %1 the month ("" none)
        QStringList parentsFlushed;
    } cases[] = {
        {"a new device", "", {"", "cam(2)"}},
        {"a new month of a known device", "cam(3)", {"cam(3)"}},
        {"a known month", "cam(4)/%1", {}},
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString deviceFolder = QStringLiteral("cam(%1)").arg(n++);
        if (*c.existing) {
            ASSERT_TRUE(QDir().mkpath(data + "/" + QString(c.existing).replace("%1", Util::monthText(ms, false))));
        }
        FolderFlushes flushes;
        const QString month = deviceMonthDir(ms, data + "/" + deviceFolder, true);
        EXPECT_TRUE(QFileInfo(month).isDir());
        QStringList expected;
        for (const QString& p : c.parentsFlushed)
            expected << QDir::cleanPath(data + "/" + p);
        EXPECT_EQ(flushes.take(), expected);
    }
}


// A data folder that went away (a disk that dropped out leaves the empty folder below its mount point) takes
// no pictures: their rows could not be stored, and they would fill the wrong disk.
// Neither a folder nor a file: the camera's folder is given as the channel gives it, and the commit would make
// the month folder in it.
TEST_F(RecordFoldersTest, NoPictureIsWrittenWhileTheDatabaseIsGone)
{
    ASSERT_TRUE(QDir().rename(data, data + ".away"));
    ASSERT_TRUE(QDir().mkpath(data));
    RecordBatch b = batchIn("cam(5)", "01-2612160800001230-05");
    told.clear();
    EXPECT_FALSE(RecordCommit::commit(*db, b));
    EXPECT_FALSE(QFileInfo::exists(data + "/cam(5)"));
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_FALSE(QFileInfo::exists(data + "/data.db"));
}

// A database that opens but refuses what is written (a file made immutable, a commit refused with a code that
// is no disk error): each reopen tries a batch, and a batch whose commit fails leaves none of its files, nor
// are they told to the housekeeping, which would count them and delete stored records' pictures for room.
TEST_F(RecordFoldersTest, ABatchWhoseCommitFailsLeavesNoneOfItsFilesAtAnyReopen)
{
    QStringList reported;
    std::mutex reportedMutex;
    FileHelpers::setWrittenHook([&](const QString& path) {
        std::lock_guard<std::mutex> lock(reportedMutex);
        reported << path;
    });
    const std::shared_ptr<void> unhook(nullptr, [](void*) { FileHelpers::setWrittenHook({}); });
    const QString file = data + "/data.db";
    enum class Refusal { Immutable, CommitRefused };
    for (const Refusal how : {Refusal::Immutable, Refusal::CommitRefused}) {
        SCOPED_TRACE(how == Refusal::Immutable ? "immutable file" : "commit refused");
        const QString camera = how == Refusal::Immutable ? "cam(6)" : "cam(7)";
        if (how == Refusal::Immutable) {
            QProcess chattr;
            chattr.start("chattr", {"+i", file});
            if (!chattr.waitForFinished(10000) || chattr.exitStatus() != QProcess::NormalExit ||
                chattr.exitCode() != 0) {
                std::cout << "[  SKIPPED ] chattr +i is not available here\n";
                continue;
            }
            openManager();  // opened as the program opens it at start: it reads, and takes no writes
        } else {
            storage->refuse = true;
        }
        const std::shared_ptr<void> release(nullptr, [&](void*) {
            QProcess::execute("chattr", {"-i", file});
            storage->refuse = false;
        });
        const int before = records();
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(attempt);
            RecordBatch b = batchIn(camera, QStringLiteral("01-26121608000%1").arg(attempt));
            b.records.push_back(b.records[0]);  // two faces of one sighting
            b.records[1].thermalName = b.records[0].thermalName + "-2.jpg";
            b.records[1].visibleName = b.records[0].visibleName + "-2.jpg";
            std::vector<QStringList> names;
            EXPECT_FALSE(RecordCommit::commit(*db, b, &names));
            EXPECT_EQ(records(), before);
            // It opened: the batch got as far as its files.
            ASSERT_FALSE(b.monthDir.isEmpty());
            EXPECT_EQ(QDir(b.monthDir).entryList(QDir::Files | QDir::Hidden), QStringList());
            for (const QStringList& pair : names)
                EXPECT_EQ(pair, (QStringList{QString(), QString()}));
            now += DatabaseManager::kReopenIntervalMs;  // the next batch finds it opened again
        }
        std::lock_guard<std::mutex> lock(reportedMutex);
        EXPECT_EQ(reported, QStringList());
    }
    // Writes are taken again: the next batch is stored with its files.
    now += DatabaseManager::kReopenIntervalMs;
    RecordBatch b = batchIn("cam(7)", "01-2612160800009");
    EXPECT_TRUE(RecordCommit::commit(*db, b));
    EXPECT_TRUE(QFileInfo(b.monthDir + "/" + b.records[0].thermalName).isFile());
}

} // namespace
