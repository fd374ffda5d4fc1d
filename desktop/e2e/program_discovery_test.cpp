// The real program under floods of forged discovery replies, on an X server (the test runs under xvfb-run)
// and in a network namespace of the test's own, a peer at the other end of a veth pair:
// - it answers the devices page's query with 1,000 replies a second for 20 s, each naming a camera of its own at
//   an address that is not its sender's, while a camsim camera plays in the live view and the devices page is
//   shown. The window keeps answering its X server, no forged camera is added, the log holds no line per reply,
//   and SIGTERM ends the program within a few seconds with the light off;
// - 300 made-up hosts, their addresses forged with a raw socket, answer every query with a reply naming
//   themselves and hold every row before the station's configured camera answers: it is listed within two
//   discovery cycles of its first answer.
#include "PtyPair.h"
#include "WindowPing.h"
#include "lan_forger.h"
#include "lan_peers.h"
#include "netns_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

const QByteArray kLightOff = QByteArray::fromHex("0110001A0001000FD8");
constexpr int kFloodSeconds = 20;
constexpr int kRepliesPerSecond = 1000;
constexpr uint16_t kCameraPort = 33596;

void put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

// The peer, in its own namespace (no Qt here: it is a forked child): waits for the page's discovery query,
// then floods the socket that sent it. Its exit code says whether the whole flood went out.
int floodPeer()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kCameraPort);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return 2;
    sockaddr_in page{};
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);;) {
        if (std::chrono::steady_clock::now() > end)
            return 3;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uint8_t q[16];
        socklen_t n = sizeof page;
        const ssize_t got = ::recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&page), &n);
        if (got == 4 && q[0] == 0xc1 && q[1] == 0xb5 && q[2] == 0xb5 && q[3] == 0x5b)
            break;
    }
    uint8_t d[128] = {};
    put32(d, 0x5bb5b5c1);
    std::memcpy(d + 12, "forged", 6);
    const uint8_t mask[4] = {255, 255, 255, 0};
    std::memcpy(d + 56, mask, 4);
    int sent = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFloodSeconds * kRepliesPerSecond; ++i) {
        put32(d + 44, uint32_t(700000 + i)); // a camera of its own in every reply
        const uint8_t ip[4] = {10, 62, uint8_t(1 + i / 250 % 200), uint8_t(1 + i % 250)}; // never the sender
        std::memcpy(d + 52, ip, 4);
        put32(d + 124, uint32_t(i));
        if (::sendto(fd, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&page), sizeof page) == ssize_t(sizeof d))
            ++sent;
        next += std::chrono::microseconds(1000000 / kRepliesPerSecond);
        std::this_thread::sleep_until(next);
    }
    return sent >= kFloodSeconds * kRepliesPerSecond * 95 / 100 ? 0 : 4;
}

constexpr int kMadeUpHosts = 300;

// The second test's peer: the made-up hosts 10.62.1.1 to 10.62.2.50, each answering every discovery query it sees
// at once with a reply naming itself, and, from the fourth query on, the station's camera at 10.62.0.2 (camsim's
// IP-configuration responder, serial 4711). Into `timesFile` it writes a line "query <ms>" for each query it saw
// and "camera <ms>" when the camera began to listen, in wall-clock milliseconds. Its exit code says whether it saw
// the queries and sent every reply.
int madeUpHostsPeer(const std::string& timesFile)
{
    const lanforger::Spoofer spoofer;
    const int sniff = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    FILE* times = std::fopen(timesFile.c_str(), "w");
    if (!spoofer.ready() || sniff < 0 || !times)
        return 2;
    auto note = [times](const char* what) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::fprintf(times, "%s %lld\n", what,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        std::fflush(times);
    };
    camsim::IpCfgResponder::Record camera;
    camera.serial = 4711;
    camera.ip = inet_addr("10.62.0.2");
    camera.mask = inet_addr("255.255.0.0");
    camera.gateway = inet_addr("10.62.0.254");
    camsim::IpCfgResponder responder(camera);
    std::thread serving;
    int queries = 0, unsent = 0;
    uint8_t d[128] = {};
    put32(d, 0x5bb5b5c1);
    std::memcpy(d + 12, "made-up", 7);
    const uint8_t mask[4] = {255, 255, 0, 0};
    std::memcpy(d + 56, mask, 4);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         queries < 12 && std::chrono::steady_clock::now() < end;) {
        pollfd p{sniff, POLLIN, 0};
        uint8_t packet[256];
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(sniff, packet, sizeof packet, 0);
        if (got < 20)
            continue;
        const size_t at = size_t(packet[0] & 0x0f) * 4;
        if (size_t(got) != at + 8 + 4 || (packet[at + 2] << 8 | packet[at + 3]) != kCameraPort ||
            std::memcmp(packet + at + 8, "\xc1\xb5\xb5\x5b", 4) != 0)
            continue;
        note("query");
        uint32_t page;
        std::memcpy(&page, packet + 12, 4);
        const uint16_t pagePort = uint16_t(packet[at] << 8 | packet[at + 1]);
        for (int i = 0; i < kMadeUpHosts; ++i) {
            const uint8_t ip[4] = {10, 62, uint8_t(1 + i / 250), uint8_t(1 + i % 250)};
            uint32_t from;
            std::memcpy(&from, ip, 4);
            std::memcpy(d + 52, ip, 4);
            put32(d + 44, uint32_t(800000 + i));
            unsent += !spoofer.send(from, kCameraPort, pagePort, std::vector<uint8_t>(d, d + sizeof d), page);
        }
        if (++queries == 3) {
            serving = std::thread([&responder] { responder.serve(60, nullptr); });
            note("camera");
        }
    }
    responder.stop();
    if (serving.joinable())
        serving.join();
    ::close(sniff);
    std::fclose(times);
    return queries < 12 ? 3 : unsent > 0 ? 4 : 0;
}

// Writes the program's configuration into `program`: one camera at `remote` and the alarm light at `light`. Says
// why not, if not.
std::string configureProgram(const QString& program, const QString& light, const QString& remote)
{
    QProcess configure;
    configure.start(QStringLiteral(PYRO_SOAK_BIN), {QStringLiteral("--write-config"), QStringLiteral("--remote"), remote,
                                                    QStringLiteral("--light"), light, QStringLiteral("--workdir"),
                                                    program});
    if (configure.waitForFinished(30000) && configure.exitCode() == 0)
        return std::string();
    return "screening-soak: " + configure.readAllStandardError().toStdString();
}

// Starts the real program in `program` on the X server, its output into `outDir`.
void startProgram(QProcess& pyrosight, const QString& program, const QString& outDir)
{
    pyrosight.setWorkingDirectory(program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PYROSIGHT_ALSA_PCM"), QStringLiteral("null"));
    pyrosight.setProcessEnvironment(env);
    pyrosight.setStandardOutputFile(QDir(outDir).filePath(QStringLiteral("program.out")));
    pyrosight.setStandardErrorFile(QDir(outDir).filePath(QStringLiteral("program.err")));
    pyrosight.start(QStringLiteral(PYRO_PROGRAM), QStringList());
}

// The whole screen as the X server shows it.
QImage screen(xcb_connection_t* c)
{
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
        nullptr);
    QImage shot;
    if (r && r->depth == 24 && xcb_get_image_data_length(r) >= s->width_in_pixels * s->height_in_pixels * 4)
        shot = QImage(xcb_get_image_data(r), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32).copy();
    free(r);
    return shot;
}

} // namespace

TEST(ProgramDiscoveryFlood, TheWindowKeepsAnsweringNoForgedCameraIsAddedAndSigtermEndsItWithTheLightOff)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    netns::Pair lan;
    NETNS_START_OR_SKIP(lan, (std::vector<std::string>{"ip addr add 10.62.0.1/24 dev va", "ip link set va up"}),
                        (std::vector<std::string>{"ip addr add 10.62.0.2/24 dev vb", "ip link set vb up"}), floodPeer);

    QTemporaryDir tmp;
    PtyPair light;
    ASSERT_TRUE(tmp.isValid() && light.ok());
    if (qEnvironmentVariableIsSet("PYRO_E2E_KEEP")) { // to look into a failure afterwards
        tmp.setAutoRemove(false);
        std::cout << "[ folder   ] " << tmp.path().toStdString() << "\n";
    }
    const QString program = QDir(tmp.path()).filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    QProcess camera;
    camera.setProcessChannelMode(QProcess::MergedChannels);
    camera.start(QStringLiteral(PYRO_CAMSIM_STREAM),
                 {QStringLiteral("--address"), QStringLiteral("127.0.0.151"), QStringLiteral("--scene"),
                  QStringLiteral("people"), QStringLiteral("--width"), QStringLiteral("384"), QStringLiteral("--height"),
                  QStringLiteral("288"), QStringLiteral("--frame-ms"), QStringLiteral("40"), QStringLiteral("--serial"),
                  QStringLiteral("6301"), QStringLiteral("--seconds"), QStringLiteral("120")});
    ASSERT_TRUE(camera.waitForReadyRead(10000) && camera.readAll().contains("camsim-stream on"));
    ASSERT_EQ(configureProgram(program, light.path, QStringLiteral("127.0.0.151")), std::string());

    QProcess pyrosight;
    startProgram(pyrosight, program, tmp.path());
    ASSERT_TRUE(pyrosight.waitForStarted(10000));
    const QString logPath = QDir(program).filePath(QStringLiteral("Storage/Local/log.txt"));
    auto log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray lightBytes;
    // `done` is asked once per round: it may take what it looks at (a finished process).
    auto until = [&](const std::function<bool()>& done, int timeoutMs, const std::function<void()>& meanwhile) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (done())
                return true;
            if (t.elapsed() >= timeoutMs)
                return false;
            meanwhile();
            lightBytes += light.readFor(10);
        }
    };

    WindowPing window;
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(until([&] { return window.findWindowOf(uint32_t(pyrosight.processId())); }, 30000, [] {}));
    // The camera plays before the flood begins.
    ASSERT_TRUE(until([&] { return log().contains("[sn:6301]"); }, 30000, [] {})) << log().toStdString();
    window.click(167, 40); // the title bar's "Device" button: the devices page
    until([] { return false; }, 1000, [&] { window.ping(); });
    const long long beforeFlood = window.longestMs();

    lan.go();
    WindowPing flood; // the stall during the flood and the ageing after it, on a clean count
    ASSERT_TRUE(flood.ok() && flood.findWindowOf(uint32_t(pyrosight.processId())));
    QElapsedTimer floodTime;
    floodTime.start();
    int peerExit = -1;
    bool pictured = false;
    until([&] { return peerExit != -1; }, (kFloodSeconds + 40) * 1000, [&] {
        flood.ping();
        peerExit = lan.wait(1);
        if (!pictured && floodTime.elapsed() > (kFloodSeconds - 5) * 1000) {
            pictured = true;
            QDir().mkpath(QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path());
            flood.forgetPending();
            screen(flood.connection()).save(QStringLiteral(PYRO_SCREENSHOT_PATH));
            flood.forgetPending();
        }
    });
    EXPECT_EQ(peerExit, 0) << "the peer did not get the query or could not send its flood";
    // Five cycles of ageing after the flood, still pinged.
    until([] { return false; }, 7000, [&] { flood.ping(); });
    const long long stall = flood.longestMs();
    std::cout << "[ figures  ] longest wait for the window during the flood and after it: " << stall << " ms ("
              << flood.answered() << " pings answered; " << beforeFlood << " ms before the flood)\n";
    EXPECT_GT(flood.answered(), 1000);
    EXPECT_LT(stall, 1000) << "the window stood still";

    QElapsedTimer exit;
    exit.start();
    ASSERT_EQ(::kill(pid_t(pyrosight.processId()), SIGTERM), 0);
    ASSERT_TRUE(until([&] { return pyrosight.waitForFinished(10); }, 30000, [] {})) << "SIGTERM did not end it";
    const qint64 exitMs = exit.elapsed();
    std::cout << "[ figures  ] SIGTERM to exit: " << exitMs << " ms\n";
    EXPECT_LT(exitMs, 5000);
    EXPECT_EQ(pyrosight.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pyrosight.exitCode(), 0);
    lightBytes += light.readFor(300);
    ASSERT_GE(lightBytes.size(), kLightOff.size());
    EXPECT_EQ(lightBytes.right(kLightOff.size()), kLightOff) << lightBytes.toHex(' ').toStdString();

    const QByteArray text = log();
    EXPECT_TRUE(text.contains("Application exit."));
    EXPECT_TRUE(text.contains("replies dropped")) << "the dropped replies are counted in the log";
    EXPECT_LT(text.count('\n'), kFloodSeconds * kRepliesPerSecond / 20) << "a log line per reply";
    // The configuration the program wrote at its exit names the camera it was given, and no forged one.
    QFile config(QDir(program).filePath(QStringLiteral("Storage/Local/group_cfg.json")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QJsonArray devices = QJsonDocument::fromJson(config.readAll()).object().value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("irIpAddr")).toString(), QStringLiteral("127.0.0.151"));
    camera.terminate();
    camera.waitForFinished(10000);
}

// 300 made-up hosts answer every query of the devices page from addresses of their own, each naming itself, and
// hold every row; then the station's own camera, configured with its serial number and address, starts
// answering: it is listed within two discovery cycles of its first answer.
TEST(ProgramDiscoveryFlood, TheStationsCameraIsListedWithinTwoCyclesWhatever300MadeUpHostsHold)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    QTemporaryDir tmp;
    PtyPair light;
    ASSERT_TRUE(tmp.isValid() && light.ok());
    const std::string timesFile = QDir(tmp.path()).filePath(QStringLiteral("peer-times")).toStdString();
    netns::Pair lan;
    NETNS_START_OR_SKIP(lan, (std::vector<std::string>{"ip addr add 10.62.0.1/16 dev va", "ip link set va up"}),
                        (std::vector<std::string>{"ip addr add 10.62.0.2/16 dev vb", "ip link set vb up"}),
                        [timesFile] { return madeUpHostsPeer(timesFile); });

    const QString program = QDir(tmp.path()).filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    ASSERT_EQ(configureProgram(program, light.path, QStringLiteral("127.0.0.2")), std::string());
    // The device's camera is at 10.62.0.2 (the rig writes loopback cameras only), and the device knows its serial
    // number, as it does once it was linked.
    QFile config(QDir(program).filePath(QStringLiteral("Storage/Local/group_cfg.json")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(config.readAll()).object();
    config.close();
    QJsonArray devices = o.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 1);
    QJsonObject device = devices[0].toObject();
    device.insert(QStringLiteral("irIpAddr"), QStringLiteral("10.62.0.2"));
    device.insert(QStringLiteral("irSerialNum"), QStringLiteral("4711"));
    devices[0] = device;
    o.insert(QStringLiteral("devices"), devices);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(config.write(QJsonDocument(o).toJson()), 0);
    config.close();

    lan.go();
    QProcess pyrosight;
    startProgram(pyrosight, program, tmp.path());
    ASSERT_TRUE(pyrosight.waitForStarted(10000));
    const QString logPath = QDir(program).filePath(QStringLiteral("Storage/Local/log.txt"));
    auto log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The log is written to its file every 3 s and stamps whole seconds: the cycle the camera was listed in is
    // told by the queries the peer saw before the end of the second its line is stamped with, which counts a
    // listing late rather than early.
    const QByteArray listed = "] Found camera 4711 at 10.62.0.2 (reply from 10.62.0.2).";
    int peerExit = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && (!log().contains(listed) || peerExit == -1)) {
        if (peerExit == -1)
            peerExit = lan.wait(1);
        QThread::msleep(50);
    }
    EXPECT_EQ(peerExit, 0) << "the peer did not see the queries or could not send its replies";
    const QByteArray text = log();
    const int line = text.indexOf(listed);
    ASSERT_GE(line, 0) << "the camera was never listed; the log:\n" << text.right(4000).toStdString();
    // "[yy-MM-dd HH:mm:ss] [_I_] [thread n] Found camera ...": the stamp opens the line.
    const int open = text.lastIndexOf('\n', line) + 1;
    const QDateTime stamp =
        QDateTime::fromString(QString::fromLatin1(text.mid(open + 1, 17)), QStringLiteral("yy-MM-dd HH:mm:ss"))
            .addYears(100);
    ASSERT_TRUE(stamp.isValid()) << text.mid(open, 40).toStdString();
    const qint64 secondEnds = stamp.toMSecsSinceEpoch() + 1000;
    QFile timesIn(QString::fromStdString(timesFile));
    ASSERT_TRUE(timesIn.open(QIODevice::ReadOnly));
    bool cameraOn = false;
    int cycle = 0; // the cycles the camera answered in, up to and including the one it was listed in
    for (const QByteArray& l : timesIn.readAll().split('\n')) {
        const QList<QByteArray> w = l.split(' ');
        if (w.size() != 2)
            continue;
        if (w[0] == "camera")
            cameraOn = true;
        else if (cameraOn && w[1].toLongLong() < secondEnds)
            ++cycle;
    }
    ASSERT_TRUE(cameraOn) << "the camera never started";
    std::cout << "[ figures  ] the station's camera listed in discovery cycle " << cycle
              << " of its answers (cycles of 1000 ms), " << kMadeUpHosts << " made-up hosts answering every query\n";
    EXPECT_GE(cycle, 1);
    EXPECT_LE(cycle, 2) << "more than two discovery cycles";
    EXPECT_TRUE(text.contains("replies dropped")) << "the made-up hosts never filled the rows";

    ASSERT_EQ(::kill(pid_t(pyrosight.processId()), SIGTERM), 0);
    ASSERT_TRUE(pyrosight.waitForFinished(30000)) << "SIGTERM did not end it";
    EXPECT_EQ(pyrosight.exitCode(), 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
