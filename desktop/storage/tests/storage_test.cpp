// Storage housekeeping over real files: what the scan counts, which files a report removes, and that
// nothing outside the month folders of the root is ever touched.
#include "AppSettings.h"
#include "Storage.h"
#include "StorageManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class HousekeepingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/Data");
        ASSERT_TRUE(QDir().mkpath(root));
        AppSettings::instance().resetToBuiltIn();
    }
    void TearDown() override { AppSettings::instance().resetToBuiltIn(); }

    // A file of `size` bytes (sparse) whose age is `ms`.
    QString make(const QString& relative, int64_t size, int64_t ms)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        ages[key(path)] = ms;
        return path;
    }
    Storage::FileTime fileTime()
    {
        return [this](const QString& path, int64_t) {
            const auto it = ages.find(key(path));
            return it == ages.end() ? int64_t(0) : it->second;
        };
    }
    static bool exists(const QString& p) { return QFileInfo::exists(p); }
    static QString key(const QString& p)
    {
        const QString c = QFileInfo(p).canonicalFilePath();
        return c.isEmpty() ? QFileInfo(p).absoluteFilePath() : c;
    }

    QTemporaryDir tmp;
    QString root;
    std::map<QString, int64_t> ages;
};

constexpr int64_t kTenMiBLimit = 10 * 1048576 - 5000000;  // 5485760

TEST(HousekeepingLimit, SmallCapacitiesFallBackToTenGiB)
{
    const struct { int capacity; int64_t limit; } cases[] = {
        {0, 10737418240}, {5, 10737418240}, {9, 10737418240}, {10, 5485760}, {10240, 10732418240}, {-3, 10737418240}};
    for (const auto& c : cases)
        EXPECT_EQ(Storage::limitFor(c.capacity), c.limit) << c.capacity;
}

TEST_F(HousekeepingTest, TheScanCountsOnlyPlainFilesOfTheMonthFolders)
{
    make("cam(1)/2026.12/a.jpg", 100, 1);
    make("cam(1)/2026.11/b.bxt", 200, 2);
    make("cam(2)/2026.12/c.jpg", 300, 3);
    make("data.db", 1000, 0);                       // beside the device folders
    make("cam(1)/top.jpg", 1000, 0);                // in a device folder
    make("cam(1)/2026.12/deeper/d.jpg", 1000, 0);   // below a month folder
    make("cam(1)/2026.12/.hidden", 1000, 0);
    QFile::link(root + "/cam(1)/2026.12/a.jpg", root + "/cam(1)/2026.12/link.jpg");
    QTemporaryDir outside;
    QDir().mkpath(outside.path() + "/m");
    QFile(outside.path() + "/m/x").open(QIODevice::WriteOnly);
    QFile::link(outside.path(), root + "/linked(9)");

    Storage s(root, fileTime());
    EXPECT_EQ(s.total(), 600);
    EXPECT_EQ(s.listed(), QStringList({"cam(1)/2026.12/a.jpg", "cam(1)/2026.11/b.bxt", "cam(2)/2026.12/c.jpg"}));
    EXPECT_TRUE(s.root().endsWith('/'));
}

TEST_F(HousekeepingTest, AReportOneByteOverTheLimitRemovesExactlyTheOldestFile)
{
    AppSettings::instance().storageCapacity = 10;
    const QString oldest = make("cam(1)/2026.11/old.jpg", 1000, 10);
    const QString middle = make("cam(1)/2026.12/mid.jpg", 1000, 20);
    Storage s(root, fileTime());
    const QString fresh = make("cam(1)/2026.12/new.jpg", kTenMiBLimit - 2000 + 1, 30);
    s.slotStorageChanged(fresh);

    EXPECT_FALSE(exists(oldest));
    EXPECT_TRUE(exists(middle));
    EXPECT_TRUE(exists(fresh));
    EXPECT_EQ(s.total(), kTenMiBLimit - 1000 + 1);
    EXPECT_EQ(s.listed(), QStringList({"cam(1)/2026.12/mid.jpg", "cam(1)/2026.12/new.jpg"}));
    EXPECT_TRUE(QDir(root + "/cam(1)/2026.11").exists()) << "folders stay";

    // Within the limit: nothing more goes.
    const QString small = make("cam(2)/2026.12/s.jpg", 999, 40);
    s.slotStorageChanged(small);
    EXPECT_TRUE(exists(middle));
    EXPECT_EQ(s.total(), kTenMiBLimit);
}

TEST_F(HousekeepingTest, FilesOfOneMillisecondAreBothCountedAndEachRemovedOnce)
{
    AppSettings::instance().storageCapacity = 10;
    const QString a = make("cam(1)/2026.12/a.jpg", 1000, 5);
    const QString b = make("cam(1)/2026.12/b.jpg", 1000, 5);
    Storage s(root, fileTime());
    EXPECT_EQ(s.fileCount(), 2u);
    EXPECT_EQ(s.total(), 2000);

    const QString big = make("cam(1)/2026.12/big.jpg", kTenMiBLimit - 500, 6);
    s.slotStorageChanged(big);  // 1500 over: both of the same millisecond go
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_TRUE(exists(big));
    EXPECT_EQ(s.total(), kTenMiBLimit - 500);
    EXPECT_EQ(s.fileCount(), 1u);
}

TEST_F(HousekeepingTest, AFileReportedTwiceCountsOnce)
{
    const QString a = make("cam(1)/2026.12/a.jpg", 100, 5);
    Storage s(root, fileTime());
    s.slotStorageChanged(a);
    s.slotStorageChanged(root + "/cam(1)/./2026.12/a.jpg");
    EXPECT_EQ(s.total(), 100);
    EXPECT_EQ(s.fileCount(), 1u);
}

TEST_F(HousekeepingTest, ATotalAboveTheLimitAtStartRemovesNothingUntilTheFirstReport)
{
    AppSettings::instance().storageCapacity = 10;
    const QString a = make("cam(1)/2026.12/a.jpg", kTenMiBLimit, 1);
    const QString b = make("cam(1)/2026.12/b.jpg", 1000, 2);
    Storage s(root, fileTime());
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    const QString c = make("cam(1)/2026.12/c.jpg", 10, 3);
    s.slotStorageChanged(c);
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_TRUE(exists(c));
}

TEST_F(HousekeepingTest, ReportsOutsideTheMonthFoldersOfTheRootAreIgnored)
{
    AppSettings::instance().storageCapacity = 10;
    const QString old = make("cam(1)/2026.12/old.jpg", 1000, 1);
    Storage s(root, fileTime());

    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path() + "/huge.bin";
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTenMiBLimit * 2));
    }
    QDir().mkpath(outsideDir.path() + "/2026.12");
    QFile::link(outsideDir.path(), root + "/linked(2)");
    {
        QFile f(outsideDir.path() + "/2026.12/far.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTenMiBLimit * 2));
    }
    const QString deep = make("cam(1)/2026.12/x/deep.jpg", kTenMiBLimit * 2, 2);
    const QString top = make("top.bin", kTenMiBLimit * 2, 2);
    for (const QString& p : {outside, root + "/../" + QFileInfo(outside).fileName(), deep, top,
                             root + "/linked(2)/2026.12/far.jpg", root + "/cam(1)/2026.12/missing.jpg",
                             QString("relative/2026.12/r.jpg"), QString()})
        s.slotStorageChanged(p);

    EXPECT_TRUE(exists(old));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(outsideDir.path() + "/2026.12/far.jpg"));
    EXPECT_EQ(s.total(), 1000);
}

// The usual set-up with a second disk: the data folder is a symbolic link to it, and the savers report
// their files through the link.
TEST_F(HousekeepingTest, ADataFolderLinkedToAnotherDiskCountsAndRemovesFilesReportedThroughTheLink)
{
    AppSettings::instance().storageCapacity = 10;
    QTemporaryDir disk;
    ASSERT_TRUE(QDir().mkpath(disk.path() + "/Data"));
    const QString linked = tmp.path() + "/Linked";
    ASSERT_TRUE(QFile::link(disk.path() + "/Data", linked));
    root = linked;
    const QString old = make("cam(1)/2026.12/old.jpg", 1000, 1);
    Storage s(linked, fileTime());
    EXPECT_EQ(s.total(), 1000);

    const QString fresh = make("cam(1)/2026.12/new.jpg", kTenMiBLimit, 2);
    s.slotStorageChanged(fresh);
    EXPECT_FALSE(exists(old));
    EXPECT_FALSE(exists(disk.path() + "/Data/cam(1)/2026.12/old.jpg"));
    EXPECT_TRUE(exists(fresh));
    EXPECT_EQ(s.total(), kTenMiBLimit);
}

TEST_F(HousekeepingTest, AFileThatCannotBeRemovedStaysCountedAndUsesUpTheExcess)
{
    AppSettings::instance().storageCapacity = 10;
    const QString gone = make("cam(1)/2026.12/gone.jpg", 1000, 1);
    const QString next = make("cam(1)/2026.12/next.jpg", 1000, 2);
    Storage s(root, fileTime());
    ASSERT_TRUE(QFile::remove(gone));  // removed behind the storage's back
    const QString fresh = make("cam(1)/2026.12/fresh.jpg", kTenMiBLimit - 2000 + 500, 3);
    s.slotStorageChanged(fresh);  // 500 over, covered by the failed removal
    EXPECT_TRUE(exists(next));
    EXPECT_EQ(s.total(), kTenMiBLimit + 500);
    EXPECT_EQ(s.listed().first(), QString("cam(1)/2026.12/gone.jpg"));
}

// Hidden temporary files of writers killed while writing: removed once nobody writes them any more, and
// counted while one still does, until its writer gives it its name.
TEST_F(HousekeepingTest, LeftoverTemporaryFilesAreRemovedOnceAbandonedAndCountedWhileWritten)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a writer that is gone
    const QString self = QString::number(::getpid());
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* what;
        QString name;
        QDateTime modified;
        bool kept;
    } cases[] = {
        {"writer gone", ".a.jpg.tmp-" + QString::number(child) + "-0", now, false},
        {"untouched for an hour", ".b.jpg.tmp-" + self + "-1", now.addSecs(-3600), false},
        {"still written", ".c.jpg.tmp-" + self + "-2", now, true},
        {"another hidden file", ".d.jpg.tmp-x-3", now.addSecs(-3600), true},
    };
    make("cam(1)/2026.12/a.jpg", 100, 1);
    for (const auto& c : cases) {
        QFile f(make("cam(1)/2026.12/" + c.name, 1000, 2));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(c.modified, QFileDevice::FileModificationTime));
    }

    Storage s(root, fileTime());
    for (const auto& c : cases)
        EXPECT_EQ(exists(root + "/cam(1)/2026.12/" + c.name), c.kept) << c.what;
    EXPECT_EQ(s.total(), 100 + 1000) << "the one still written counts, the hidden file of another kind not";
    EXPECT_EQ(s.listed(), QStringList{"cam(1)/2026.12/a.jpg"});

    // Its writer names it and reports it: counted once.
    ASSERT_TRUE(QFile::rename(root + "/cam(1)/2026.12/" + cases[2].name, root + "/cam(1)/2026.12/c.jpg"));
    ages[key(root + "/cam(1)/2026.12/c.jpg")] = 3;
    s.slotStorageChanged(root + "/cam(1)/2026.12/c.jpg");
    EXPECT_EQ(s.total(), 100 + 1000);
    EXPECT_EQ(s.listed(), (QStringList{"cam(1)/2026.12/a.jpg", "cam(1)/2026.12/c.jpg"}));
}

// The pictures of a batch a station was storing when it ended abruptly are named by no row and come after every
// record of their camera: they go once the rows can be read. Everything else stays: named pictures, pictures of
// cleared records (older than the newest record), what is not a record picture, a camera folder no row names,
// a picture written after the scan, and everything while the rows cannot be read.
TEST_F(HousekeepingTest, RecordPicturesNoRowNamesAfterTheNewestRecordOfTheirCameraAreRemoved)
{
    const QString cam = "Gate(1001)/2026.12/";
    struct File {
        const char* name;
        bool named, stays;
    };
    const File files[] = {
        {"01-26121810000000000-01.jpg", true, true},
        {"01-26121810000000000-01_vis.jpg", true, true},
        {"01-26121810050000001-01.jpg", true, true},      // the newest record
        {"01-26121810010000000-01.jpg", false, true},     // a cleared record's picture: older
        {"01-26121810050000002-01.jpg", false, true},     // same time, earlier schema row naming no folder
        {"01-26121810060000000-01.jpg", false, false},    // the batch in flight
        {"01-26121810060000000-01_vis.jpg", false, false},
        {"01-26121810060000001-01.jpg", false, false},
        {"cap_261218100700.jpg", false, true},            // a snapshot the operator took
        {"01-2612181007-01.jpg", false, true},            // not a record picture's name
    };
    std::vector<QString> paths;
    for (const File& f : files)
        paths.push_back(make(cam + f.name, 1000, 1));
    const QString otherCamera = make("Hall(1002)/2026.12/01-26121810060000000-01.jpg", 1000, 1);
    Storage s(root, fileTime());
    const QString later = make(cam + "01-26121810070000000-01.jpg", 1000, 2);  // stored in this run
    s.slotStorageChanged(later);
    const int64_t before = s.total();

    const auto rows = [&](Storage::RecordNames& names) {
        for (const File& f : files)
            if (f.named)
                names.add("Gate(1001)/2026.12", f.name);
        names.add(QString(), "01-26121810050000002-01.jpg");
        names.add("Gate(1001)/2026.12", QString());  // a row without that file
        return true;
    };
    EXPECT_FALSE(s.sweepUnnamed([](Storage::RecordNames&) { return false; }));
    for (const QString& p : paths)
        EXPECT_TRUE(exists(p)) << "removed while the rows could not be read: " << p.toStdString();

    EXPECT_TRUE(s.sweepUnnamed(rows));
    int removed = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(exists(paths[i]), files[i].stays) << files[i].name;
        removed += files[i].stays ? 0 : 1;
    }
    EXPECT_TRUE(exists(otherCamera));
    EXPECT_TRUE(exists(later));
    EXPECT_EQ(s.total(), before - removed * 1000);
    EXPECT_FALSE(s.listed().contains(cam + "01-26121810060000000-01.jpg"));
}

TEST_F(HousekeepingTest, TheManagerDoesTheWorkOnItsThreadForReportsFromAnyThread)
{
    AppSettings::instance().storageCapacity = 10;
    const QString old = make("cam(1)/2026.12/old.jpg", 1000, 1);
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    {
        StorageManager manager(root);
        // Real creation times: the new file is younger than the old one.
        QThread::msleep(20);
        const QString fresh = make("cam(1)/2026.12/new.jpg", kTenMiBLimit, 2);
        std::thread saver([&] { emit manager.signalStorageChanged(fresh); });
        saver.join();
        QElapsedTimer t;
        t.start();
        while (exists(old) && t.elapsed() < 10000)
            QThread::msleep(5);
        EXPECT_FALSE(exists(old));
        EXPECT_TRUE(exists(fresh));
    }  // joins the worker
}

} // namespace
