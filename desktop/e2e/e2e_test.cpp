// The screening core under faults, bounded in time: a screening process killed with SIGKILL and started again,
// cameras that fall silent, send garbage and come back while the others keep screening, and a storage that
// fills up during screening.
#include "ScreeningRig.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "channel/thermal/brxircontrol.h"
#include "camsim/camsim.h"
#include "net/link_timing.h"
#include "screening_scene.h"
#include "stream_streamer.h"
#include "EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>

namespace {

// Cameras with the people scene served by the test for a screening process of its own.
struct ServedCameras {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<std::unique_ptr<camsim::Streamer>> streamers;
    QStringList addresses;

    bool start(const std::vector<std::string>& list, int width = 384, int height = 288)
    {
        uint32_t serial = 7100;
        for (const std::string& a : list) {
            camsim::Config cfg;
            cfg.address = a;
            cfg.serialNumber = serial++;
            cfg.fpaWidth = cfg.videoWidth = uint32_t(width);
            cfg.fpaHeight = cfg.videoHeight = uint32_t(height);
            cameras.push_back(std::make_unique<camsim::Camera>(cfg));
            std::string error;
            if (!cameras.back()->start(&error)) {
                ADD_FAILURE() << a << ": " << error;
                return false;
            }
            camsim::StreamConfig sc;
            sc.intervalMs = 40;
            sc.keepSent = 0;
            streamers.push_back(std::make_unique<camsim::Streamer>(
                *cameras.back(), camsim::ScreeningScene::people(width, height).asScene(), sc));
            if (!streamers.back()->start())
                return false;
            addresses << QString::fromStdString(a);
        }
        return true;
    }
    ~ServedCameras()
    {
        for (auto& s : streamers)
            s->stop();
        for (auto& c : cameras)
            c->stop();
    }
};

// The screening program in a process of its own, its report lines read as they come.
struct ScreeningProcess {
    QProcess process;
    QString out, err;

    void start(const QString& workdir, const QStringList& cameras, const QString& wrapper = QString())
    {
        QStringList args{QStringLiteral("--remote"), cameras.join(','), QStringLiteral("--seconds"),
                         QStringLiteral("0"), QStringLiteral("--report"), QStringLiteral("1"),
                         QStringLiteral("--workdir"), workdir, QStringLiteral("--log")};
        if (wrapper.isEmpty()) {
            process.start(QStringLiteral(PYRO_SOAK_BIN), args);
        } else {
            args.prepend(QStringLiteral(PYRO_SOAK_BIN));
            process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), wrapper, QStringLiteral("sh")} + args);
        }
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void read()
    {
        out += QString::fromLocal8Bit(process.readAllStandardOutput());
        err += QString::fromLocal8Bit(process.readAllStandardError());
    }
    // The last value of `key` in the report lines (committed, records, frames); -1 before the first.
    int last(const char* key)
    {
        read();
        const QRegularExpression re(QStringLiteral("%1 (-?\\d+)").arg(QLatin1String(key)));
        int value = -1;
        auto it = re.globalMatch(out);
        while (it.hasNext())
            value = it.next().captured(1).toInt();
        return value;
    }
    bool waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return done();
            process.waitForReadyRead(200);
        }
        return true;
    }
    void terminate()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        read();
    }
    ~ScreeningProcess() { terminate(); }
};

} // namespace

TEST(ScreeningEndToEnd, AKilledScreeningLeavesEveryCommittedRecordAndResumesAfterARestart)
{
    ServedCameras cams;
    ASSERT_TRUE(cams.start({"127.0.0.210", "127.0.0.211"}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = QDir(dir.path()).filePath(QStringLiteral("Storage/Data/data.db"));

    int committed = -1;
    {
        ScreeningProcess p;
        p.start(dir.path(), cams.addresses);
        ASSERT_TRUE(p.waitUntil([&] { return p.last("committed") >= 4; }, 60000)) << p.out.toStdString() << p.err.toStdString();
        committed = p.last("committed");
        // Killed in the middle of screening, records still coming.
        ::kill(pid_t(p.process.processId()), SIGKILL);
        ASSERT_TRUE(p.process.waitForFinished(10000));
        EXPECT_EQ(p.process.exitStatus(), QProcess::CrashExit);
    }
    const StoredCounts after = storedCounts(true, db);
    EXPECT_EQ(after.integrity, QStringLiteral("ok"));
    EXPECT_GE(after.records, committed);
    EXPECT_EQ(after.recordsWithoutTemperature, 0);
    EXPECT_GE(after.temperatureRows, after.records);

    // Started again on the same folder: the records stay and screening goes on adding to them.
    ScreeningProcess again;
    again.start(dir.path(), cams.addresses);
    ASSERT_TRUE(again.waitUntil([&] { return again.last("committed") >= after.records + 2; }, 60000))
        << again.out.toStdString() << again.err.toStdString();
    again.terminate();
    EXPECT_EQ(again.process.exitCode(), 0) << again.err.toStdString();
    const StoredCounts end = storedCounts(true, db);
    EXPECT_EQ(end.integrity, QStringLiteral("ok"));
    EXPECT_EQ(end.recordsWithoutTemperature, 0);
    EXPECT_GE(end.records, after.records + 2);
}

TEST(ScreeningEndToEnd, AFullStorageIsLoggedWhileScreeningGoesOn)
{
    ServedCameras cams;
    ASSERT_TRUE(cams.start({"127.0.0.220"}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("Storage")));
    // A small storage of its own: a 1 MiB tmpfs in a private mount namespace where that is allowed, else a
    // file-size limit of 64 KiB (a full disk as the writer sees it: writes beyond it fail).
    const QString wrapper = QStringLiteral(
        "if unshare -m true 2>/dev/null; then exec unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs \"%1/Storage\" "
        "&& exec \"$0\" \"$@\"' \"$@\"; else trap '' XFSZ; ulimit -f 64; exec \"$@\"; fi").arg(dir.path());
    ScreeningProcess p;
    p.start(dir.path(), cams.addresses, wrapper);
    // Records keep coming after the storage is full; the failure is said in the log.
    ASSERT_TRUE(p.waitUntil([&] { p.read(); return p.err.contains(QStringLiteral("Fail to save mdt.")); }, 60000))
        << p.out.toStdString() << p.err.toStdString();
    const int frames = p.last("frames"), records = p.last("records");
    EXPECT_TRUE(p.waitUntil([&] { return p.last("frames") > frames + 50 && p.last("records") > records; }, 40000))
        << p.out.toStdString();
    EXPECT_EQ(p.process.state(), QProcess::Running);
    p.terminate();
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.process.exitCode(), 0);
}

namespace {

// Random datagrams at the host's stream port and random messages on the command channel.
void sendGarbage(camsim::Camera& camera, int count)
{
    std::mt19937 random(7);
    const auto starts = camera.messages(0x5BB5B563);
    if (!starts.empty()) {
        const camsim::Message& m = starts.back();
        const uint16_t port = uint16_t(m.bytes[8] << 8 | m.bytes[9]);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = m.fromIp;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> junk(size_t(random() % 1400 + 1));
            for (uint8_t& b : junk)
                b = uint8_t(random());
            if (i % 4 == 0 && junk.size() >= 4)  // some look like the start of a frame
                junk[0] = 0x5A, junk[1] = 0xA5, junk[2] = 0xA5, junk[3] = 0x5A;
            sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        close(fd);
    }
    for (int i = 0; i < count / 10; ++i) {
        std::vector<uint8_t> junk(size_t(random() % 64 + 4));
        for (uint8_t& b : junk)
            b = uint8_t(random());
        camera.sendRaw(junk);
    }
}

} // namespace

TEST(ScreeningEndToEnd, SilentAndGarbledCamerasLeaveTheOthersScreeningAndTheSilentOneReconnects)
{
    ScreeningFolder folder;
    ASSERT_TRUE(folder.ready) << folder.error;
    std::string error;
    brx::setLinkTimeScale(20);  // heart beat every 100 ms, a link counts as lost after 1 s of silence
    AlarmOutEventLoop::instance();
    {
        ScreeningRig rig;
        auto& silent = rig.addSimulated("127.0.0.215", 384, 288, 7201);
        auto& garbled = rig.addSimulated("127.0.0.216", 384, 288, 7202);
        auto& steady = rig.addSimulated("127.0.0.217", 384, 288, 7203);
        ASSERT_TRUE(rig.start(&error)) << error;
        auto tracked = [](ScreeningRig::Channel& c) { return c.control->trackedFrames(); };
        ASSERT_TRUE(waitUntil([&] { return tracked(silent) > 10 && tracked(garbled) > 10 && tracked(steady) > 10; }, 20000));

        silent.camera->setSilent(true);
        silent.streamer->stop();
        const int garbledBefore = tracked(garbled), steadyBefore = tracked(steady);
        for (int round = 0; round < 5; ++round) {
            sendGarbage(*garbled.camera, 200);
            waitUntil([] { return false; }, 300);
        }
        // The others go on being screened meanwhile, and records keep coming.
        const int recordsBefore = steady.records + garbled.records;
        EXPECT_TRUE(waitUntil([&] { return tracked(garbled) > garbledBefore + 40 && tracked(steady) > steadyBefore + 40; }, 20000))
            << tracked(garbled) << " " << tracked(steady);
        EXPECT_TRUE(waitUntil([&] { return steady.records + garbled.records > recordsBefore; }, 30000));
        EXPECT_TRUE(garbled.control->isPlaying());

        // The silent one comes back and delivers again.
        const int silentBefore = silent.control->frameCount();
        silent.camera->setSilent(false);
        ASSERT_TRUE(silent.streamer->start());
        EXPECT_TRUE(waitUntil([&] { return silent.control->frameCount() > silentBefore + 10; }, 30000))
            << "frames " << silent.control->frameCount() << " before " << silentBefore;
        EXPECT_TRUE(silent.control->isPlaying());
        rig.stop();
    }
    brx::setLinkTimeScale(1);
}
