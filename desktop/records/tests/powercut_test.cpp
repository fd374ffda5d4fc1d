// Power cuts while records are committed. The data folder is an ext4 file system on a loop device; the
// writer process commits records through the thermal channel's commit road and says which ones returned.
// The cut: the writer is killed and, at that moment, the loop device's backing image is copied. The copy
// holds what the kernel had written to the device; whatever still sat only in the page cache (not flushed)
// is missing from it, as after a real power cut. The copy is then mounted (the journal replayed) and
// checked, and the next round runs on it. No device-mapper here, so this model stands in for dm-flakey.
// Needs root (mount namespace, loop devices); skips otherwise.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <random>
#include <set>

namespace {

bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A picture file as the writer makes it: its name on the first line, then a fixed pattern.
bool wholeFile(const QString& path, const QString& name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    const QByteArray head = name.toUtf8() + '\n';
    if (b.size() < 12000 || !b.startsWith(head))
        return false;
    for (int i = head.size(); i < b.size(); ++i)
        if (b[i] != char('a' + i % 26))
            return false;
    return true;
}

class PowerCutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for loop devices and a mount namespace";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace";
        ASSERT_TRUE(tmp.isValid());
        image = tmp.filePath("disk.img");
        mnt = tmp.filePath("mnt");
        ASSERT_TRUE(QDir().mkpath(mnt));
        QString out;
        if (!run("truncate", {"-s", "96M", image}) || !run("mkfs.ext4", {"-q", "-F", image}, &out))
            GTEST_SKIP() << "cannot make an ext4 image: " << out.toStdString();
        if (!run("mount", {"-o", "loop", image, mnt}, &out))
            GTEST_SKIP() << "cannot mount a loop device: " << out.toStdString();
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            run("umount", {"-l", mnt});
    }

    QTemporaryDir tmp;
    QString image, mnt;
    bool mounted = false;
};

TEST_F(PowerCutTest, NoCommittedRecordIsLostAndNoRecordNamesAnEmptyFile)
{
    std::mt19937 rng(45);
    long committedInAll = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(QStringLiteral(POWERCUT_WRITER), {mnt + "/Data"});
        ASSERT_TRUE(writer.waitForStarted(5000));
        QByteArray out;
        std::set<QString> committed;
        static const QRegularExpression line(QStringLiteral("committed (\\S+) (\\S+)\\n"));
        auto collect = [&] {
            out += writer.readAllStandardOutput();
            committed.clear();
            for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
                const auto m = it.next();
                committed.insert(m.captured(1));
            }
        };
        // Let it commit for a while, then cut wherever it is.
        const int want = 6 + int(rng() % 20);
        for (int i = 0; i < 300 && committed.size() < size_t(want) && writer.state() == QProcess::Running; ++i) {
            writer.waitForReadyRead(100);
            collect();
        }
        ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
        writer.kill();
        const QString cut = tmp.filePath("cut.img");
        QFile::remove(cut);
        ASSERT_TRUE(QFile::copy(image, cut));
        ASSERT_TRUE(writer.waitForFinished(5000));
        collect();
        ASSERT_GE(committed.size(), size_t(want));
        committedInAll += long(committed.size());

        // Power back: the disk as it was at the cut.
        ASSERT_TRUE(run("umount", {mnt}));
        mounted = false;
        ASSERT_TRUE(QFile::remove(image));
        ASSERT_TRUE(QFile::rename(cut, image));
        QString why;
        ASSERT_TRUE(run("mount", {"-o", "loop", image, mnt}, &why)) << why.toStdString();
        mounted = true;

        QString rows;
        ASSERT_TRUE(run("sqlite3", {"-batch", mnt + "/Data/data.db",
                                    "PRAGMA integrity_check; SELECT ir_filename || ' ' || vis_filename FROM "
                                    "base_brxrecord;"},
                        &rows))
            << rows.toStdString();
        QStringList lines = rows.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.takeFirst(), "ok");
        std::set<QString> stored;
        const QString month = mnt + "/Data/cam(1)/2026.12/";
        for (const QString& l : lines) {
            const QStringList names = l.split(' ');
            ASSERT_EQ(names.size(), 2) << l.toStdString();
            stored.insert(names[0]);
            // Every stored record, committed as far as the writer knew or not, has its whole files.
            for (const QString& n : names)
                EXPECT_TRUE(wholeFile(month + n, n)) << n.toStdString();
        }
        for (const QString& n : committed)
            EXPECT_TRUE(stored.count(n)) << "committed record lost: " << n.toStdString();
        EXPECT_TRUE(QDir(mnt + "/Data").entryList({"data.db.damaged-*"}).isEmpty());
    }
    EXPECT_GT(committedInAll, 60);
}

} // namespace
