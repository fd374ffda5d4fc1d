// The real program under a flood of forged discovery replies, on an X server (the test runs under xvfb-run)
// and in a network namespace of the test's own: a peer at the other end of a veth pair answers the devices
// page's query with 1,000 replies a second for 20 s, each naming a camera of its own at an address that is
// not its sender's. A camsim camera plays in the live view, the devices page is shown. The window keeps
// answering its X server, no forged camera is added, the log holds no line per reply, and SIGTERM ends the
// program within a few seconds with the light off.
#include "PtyPair.h"
#include "WindowPing.h"
#include "netns_support.h"

#include <QCoreApplication>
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
    QProcess configure;
    configure.start(QStringLiteral(PYRO_SOAK_BIN),
                    {QStringLiteral("--write-config"), QStringLiteral("--remote"), QStringLiteral("127.0.0.151"),
                     QStringLiteral("--light"), light.path, QStringLiteral("--workdir"), program});
    ASSERT_TRUE(configure.waitForFinished(30000) && configure.exitCode() == 0)
        << configure.readAllStandardError().toStdString();

    QProcess pyrosight;
    pyrosight.setWorkingDirectory(program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PYROSIGHT_ALSA_PCM"), QStringLiteral("null"));
    pyrosight.setProcessEnvironment(env);
    pyrosight.setStandardOutputFile(QDir(tmp.path()).filePath(QStringLiteral("program.out")));
    pyrosight.setStandardErrorFile(QDir(tmp.path()).filePath(QStringLiteral("program.err")));
    pyrosight.start(QStringLiteral(PYRO_PROGRAM), QStringList());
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
