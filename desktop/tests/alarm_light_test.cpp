// The alarm light on a pseudo-terminal: exact frames, idempotent start and stop, reopen rules and the
// line settings that reach the terminal.
#include "Eelight.h"
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "MySignal.h"
#include "PtyPair.h"
#include "SerialBase.h"
#include "StuckLight.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {
// Modbus RTU CRC-16, written here from its definition (reflected 0xA001, start 0xFFFF, low byte first).
QByteArray withModbusCrc(QByteArray frame)
{
    uint16_t crc = 0xFFFF;
    for (char c : frame) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

QByteArray registerWrite(uint8_t value)
{
    return withModbusCrc(QByteArray::fromHex("0110001A0001").append(char(value)));
}

const QByteArray kOn = registerWrite(1);
const QByteArray kOff = registerWrite(0);

SerialSettings settingsFor(const PtyPair& pty, int baud = 9600)
{
    SerialSettings s;
    s.portName = pty.path;
    s.baudRate = baud;
    return s;
}
} // namespace

TEST(AlarmLightFrames, EveryCommandTextCarriesItsModbusCrc)
{
    EXPECT_EQ(kOn, QByteArray::fromHex("0110001A000101CE18"));
    const struct { const char* text; uint8_t value; } frames[] = {
        {Eelight::kStop, 0},   {Eelight::kStart, 1},  {Eelight::kValue2, 2},
        {Eelight::kValue3, 3}, {Eelight::kValue4, 4}, {Eelight::kValue5, 5}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(Eelight::frameBytes(f.text), registerWrite(f.value));
    }
}

// A light opened on its own pseudo-terminal at 9600 baud; the off frame of the open is read.
class AlarmLight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(light.open(settingsFor(pty)));
        ASSERT_EQ(pty.read(9, 300), kOff);
    }
    PtyPair pty;
    Eelight light;
};

TEST(AlarmLightStart, OpeningDarkensALightThatAKilledRunLeftLit)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // A run that lit the light and was killed (SIGKILL) before it could switch it off.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Eelight killed;
        killed.open(settingsFor(pty));
        killed.start();
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(pty.read(18, 1000).endsWith(kOn));
    // The dead run's descriptors are gone; the test's own end of the line keeps the terminal marked
    // exclusive, which a real line would not be once nobody holds it.
    ::ioctl(pty.slave, TIOCNXCL);

    Eelight light;
    ASSERT_TRUE(light.open(settingsFor(pty)));
    EXPECT_EQ(pty.read(9, 300), kOff) << "the light stays as the killed run left it";
    EXPECT_FALSE(light.isLit());
    light.start();
    EXPECT_EQ(pty.read(9, 300), kOn);
}

TEST_F(AlarmLight, StartTwiceWritesOneFrameAndStopWhileDarkWritesNothing)
{
    light.stop();
    EXPECT_TRUE(pty.readFor(100).isEmpty());

    light.start();
    light.start();
    EXPECT_TRUE(light.isLit());
    EXPECT_EQ(pty.read(18, 300), kOn);
    light.stop();
    light.stop();
    EXPECT_FALSE(light.isLit());
    EXPECT_EQ(pty.read(18, 300), kOff);
}

TEST_F(AlarmLight, SameSettingsWriteNothingAndKeepTheLightLit)
{
    light.start();
    ASSERT_EQ(pty.read(9, 300), kOn);
    EXPECT_TRUE(light.open(settingsFor(pty)));
    EXPECT_TRUE(pty.readFor(100).isEmpty());
    EXPECT_TRUE(light.isLit());
}

TEST_F(AlarmLight, ReopenSendsTheOffFrameToTheOldPortAndTheNewOne)
{
    const PtyPair& oldPty = pty;
    PtyPair newPty;
    ASSERT_TRUE(newPty.ok());
    light.start();
    ASSERT_EQ(oldPty.read(9, 300), kOn);

    ASSERT_TRUE(light.open(settingsFor(newPty)));
    EXPECT_EQ(oldPty.read(18, 300), kOff);
    EXPECT_EQ(newPty.read(18, 300), kOff);
    EXPECT_FALSE(light.isLit());

    // Counted dark, so the next alarm lights the new port.
    light.start();
    EXPECT_EQ(newPty.read(18, 300), kOn);
    EXPECT_TRUE(oldPty.readFor(50).isEmpty());
}

TEST_F(AlarmLight, NewLineSettingsOnTheSameDeviceReopenIt)
{
    // The port is held exclusively, so opening the new settings before closing the old would fail.
    SerialBase second(settingsFor(pty, 19200));
    EXPECT_FALSE(second.isOpen());

    ASSERT_TRUE(light.open(settingsFor(pty, 19200)));
    EXPECT_TRUE(light.isOpen());
    EXPECT_EQ(pty.read(18, 300), kOff + kOff);  // the old line's off frame, then the new one's
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B19200));
}

TEST_F(AlarmLight, CloseWritesTheOffFrameEvenWhenDarkAndAFailedOpenLeavesNoPort)
{
    light.close();
    EXPECT_FALSE(light.isOpen());
    EXPECT_EQ(pty.read(18, 300), kOff);

    ASSERT_TRUE(light.open(settingsFor(pty)));
    SerialSettings missing;
    missing.portName = QStringLiteral("/dev/pyrosight-no-such-tty");
    EXPECT_FALSE(light.open(missing));
    EXPECT_FALSE(light.isOpen());
    light.start();
    EXPECT_FALSE(light.isLit());
}

TEST_F(AlarmLight, AStuckLineTimesOutAndLeavesTheLightCountedDark)
{
    pty.jam();
    QElapsedTimer t;
    t.start();
    light.start();
    const qint64 ms = t.elapsed();
    EXPECT_FALSE(light.isLit());
    EXPECT_GE(ms, SerialBase::kWriteTimeoutMs - 50);
    EXPECT_LT(ms, 5000);
    pty.unjam();
    light.start();
    EXPECT_TRUE(light.isLit());
}

// A pseudo-terminal keeps eight data bits and no parity whatever it is told, so the line codes are
// checked on the attributes the port builds, the speed and raw mode on the terminal itself.
TEST(SerialPort, LineSettingsReachTheTerminal)
{
    const struct Row {
        int baud, dataBits, parity, stopBits;
        bool opens;
        speed_t speed;
        tcflag_t size, parityFlags, stopFlag;
    } rows[] = {
        {9600, 8, 0, 0, true, B9600, CS8, 0, 0},
        {1200, 7, 1, 0, true, B1200, CS7, PARENB | PARODD, 0},
        {115200, 6, 2, 2, true, B115200, CS6, PARENB, CSTOPB},
        {4800, 8, 3, 0, true, B4800, CS8, PARENB | PARODD | CMSPAR, 0},
        {57600, 8, 4, 2, true, B57600, CS8, PARENB | CMSPAR, CSTOPB},
        {2400, 5, 0, 1, true, B2400, CS5, 0, CSTOPB}, // one and a half
        {14400, 8, 0, 0, false, 0, 0, 0, 0},          // no such line speed
        {9600, 9, 0, 0, false, 0, 0, 0, 0},
        {9600, 8, 5, 0, false, 0, 0, 0, 0},
        {9600, 8, 0, 3, false, 0, 0, 0, 0},
        {9600, 8, 0, 1, false, 0, 0, 0, 0}, // one and a half needs five data bits
        {9600, 5, 0, 2, false, 0, 0, 0, 0}, // two stop bits need six or more
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.baud << " " << r.dataBits << " " << r.parity << " " << r.stopBits);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        SerialSettings s = settingsFor(pty, r.baud);
        s.dataBits = r.dataBits;
        s.parity = r.parity;
        s.stopBits = r.stopBits;
        termios built{};
        built.c_cflag = CRTSCTS | HUPCL;
        built.c_iflag = IXON | IXOFF;
        ASSERT_EQ(SerialBase::applyLineSettings(s, built), r.opens);
        SerialBase port(s);
        ASSERT_EQ(port.isOpen(), r.opens);
        if (!r.opens)
            continue;
        EXPECT_EQ(built.c_cflag & CSIZE, r.size);
        EXPECT_EQ(built.c_cflag & (PARENB | PARODD | CMSPAR), r.parityFlags);
        EXPECT_EQ(built.c_cflag & CSTOPB, r.stopFlag);
        EXPECT_EQ(built.c_cflag & (CRTSCTS | HUPCL), tcflag_t(0));
        EXPECT_EQ(built.c_iflag & (IXON | IXOFF), tcflag_t(0));
        EXPECT_EQ(::cfgetospeed(&built), r.speed);

        EXPECT_TRUE(port.sameSettings(s));
        s.flowControl = 2;
        EXPECT_FALSE(port.sameSettings(s));
        termios tio{};
        ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), r.speed);
        EXPECT_EQ(tio.c_cflag & CSTOPB, r.stopFlag);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        EXPECT_EQ(tio.c_oflag & OPOST, tcflag_t(0));
    }
}

TEST(SerialPort, PortNamesMapToDevicesOnly)
{
    const struct { const char* name; const char* path; } rows[] = {
        {"ttyS0", "/dev/ttyS0"},
        {"ttyUSB1", "/dev/ttyUSB1"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"", ""},
        {"/etc/passwd", ""},
        {"/dev/../etc/passwd", ""},
        {"../etc/passwd", ""},
        {"/dev//ttyS0", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SerialBase::devicePath(QString::fromLatin1(r.name)), QString::fromLatin1(r.path)) << r.name;
    EXPECT_TRUE(SerialBase::devicePath(QString(255, QLatin1Char('a'))).isEmpty());
    EXPECT_FALSE(SerialBase::devicePath(QString(254, QLatin1Char('a'))).isEmpty());
}

namespace {
// Opens as the system does again when the test ends, whatever failed.
struct OpenFault {
    explicit OpenFault(std::function<int(const QString&)> fault) { SerialBase::setOpenFault(std::move(fault)); }
    ~OpenFault() { SerialBase::setOpenFault({}); }
};

QString currentUser()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

// The (port, problem) pairs the light told, once the queued signals arrived.
QList<QPair<QString, QString>> told(QSignalSpy& spy)
{
    QCoreApplication::processEvents();
    QList<QPair<QString, QString>> out;
    for (const QList<QVariant>& args : spy)
        out << qMakePair(args.at(0).toString(), args.at(1).toString());
    return out;
}
} // namespace

// A port that cannot be opened is told with its reason, once, and for a port this user may not open, with the
// group to join (on Debian a serial port belongs to "dialout"). Permission is refused by an injected errno: the
// suite runs as root, whom no device refuses.
TEST(AlarmLightTrouble, APortThatCannotBeOpenedSaysWhyAndForPermissionTheGroupToJoin)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // The port as a serial adapter's is: read and write for its group.
    const group* dialout = ::geteuid() == 0 ? ::getgrnam("dialout") : nullptr;
    if (dialout) {
        ASSERT_EQ(::chown(pty.path.toUtf8().constData(), uid_t(-1), dialout->gr_gid), 0);
    }
    ASSERT_EQ(::chmod(pty.path.toUtf8().constData(), 0660), 0);
    struct stat st{};
    ASSERT_EQ(::stat(pty.path.toUtf8().constData(), &st), 0);
    const group* owner = ::getgrgid(st.st_gid);
    ASSERT_TRUE(owner);
    const QString groupName = QString::fromLocal8Bit(owner->gr_name);
    const QString user = currentUser();

    PtyPair busy;
    ASSERT_TRUE(busy.ok());
    SerialSettings busySettings = settingsFor(busy);
    SerialBase holder(busySettings);  // another program holds the line
    ASSERT_TRUE(holder.isOpen());

    const struct Row {
        const char* what;
        QString port;
        int injected;
        QString says;
    } rows[] = {
        {"permission", pty.path, EACCES,
         QStringLiteral("The alarm light on %1 cannot be used: the user %2 may not open it; add %2 to the group %3 "
                        "(sudo usermod -aG %3 %2) and log in again.").arg(pty.path, user, groupName)},
        {"missing", QStringLiteral("/dev/pyrosight-no-such-tty"), 0,
         QStringLiteral("The alarm light on /dev/pyrosight-no-such-tty cannot be used: it is not there (unplugged, "
                        "or known by another name).")},
        {"busy", busy.path, 0,
         QStringLiteral("The alarm light on %1 cannot be used: another program is using it.").arg(busy.path)},
        {"outside /dev", QStringLiteral("/tmp/light"), 0,
         QStringLiteral("The alarm light on /tmp/light cannot be used: it is not a device under /dev.")},
        {"no port", QString(), 0, QStringLiteral("The alarm light on  cannot be used: no port is chosen.")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OpenFault fault([&r](const QString&) { return r.injected; });
        QSignalSpy spy(mySignal, &MySignal::signalAlarmLightChanged);
        Eelight light;
        SerialSettings s;
        s.portName = r.port;
        EXPECT_FALSE(light.open(s));
        EXPECT_EQ(light.problem(), r.says);
        EXPECT_FALSE(light.open(s)) << "tried again on Confirm";
        EXPECT_EQ(told(spy), (QList<QPair<QString, QString>>{{r.port, r.says}})) << "told once";
        light.close();
        EXPECT_TRUE(light.problem().isEmpty()) << "no light wanted, no problem";
    }
    EXPECT_TRUE(pty.readFor(50).isEmpty());
}

// A light that is not there, or refused, is tried again while it is wanted: once it opens it is set dark, told
// back, and lit when an alarm is on meanwhile. A line that breaks under a write is told too.
TEST(AlarmLightTrouble, ALightThatComesBackIsUsedAgain)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<int> refusal{ENOENT};
    OpenFault fault([&](const QString&) { return refusal.load(); });
    QSignalSpy spy(mySignal, &MySignal::signalAlarmLightChanged);
    Eelight light;
    ASSERT_FALSE(light.open(settingsFor(pty)));
    EXPECT_TRUE(light.problem().contains("it is not there")) << light.problem().toStdString();
    light.start();  // an alarm while the light is away
    EXPECT_FALSE(light.isLit());
    QTest::qWait(Eelight::kRetryMs + 500);
    EXPECT_TRUE(pty.readFor(50).isEmpty()) << "nothing reaches a port that is not there";

    refusal = 0;  // plugged in again
    EXPECT_EQ(pty.read(18, Eelight::kRetryMs * 3), kOff + kOn) << "set dark, then lit for the alarm under way";
    // The light's thread counts it lit once its write has returned, which may be after the pty has the bytes.
    EXPECT_TRUE(waitUntil([&] { return light.isLit(); }, 2000));
    EXPECT_TRUE(light.problem().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return told(spy).size() == 2; }, 2000));
    EXPECT_EQ(told(spy).last(), qMakePair(pty.path, QString())) << "told back";
    light.stop();
    EXPECT_EQ(pty.read(9, 300), kOff);

    // The line breaks (the adapter is pulled out): the write fails, and that is told.
    ::close(pty.master);
    pty.master = -1;
    light.start();
    EXPECT_FALSE(light.isLit());
    EXPECT_FALSE(light.isOpen());
    EXPECT_TRUE(light.problem().contains("stopped taking frames")) << light.problem().toStdString();
    ASSERT_TRUE(waitUntil([&] { return told(spy).size() == 3; }, 2000));
    EXPECT_EQ(told(spy).last().second, light.problem());
}

// The window asks the light how it is (the settings page, the start-up notices) while the dispatcher's writes
// wait for a line that takes nothing, each for the write time-out: the answers do not wait for the writes.
TEST(AlarmLightTrouble, ItsStateIsReadWithoutWaitingForAWriteOnAStuckLine)
{
    Eelight light;
    StuckLight stuck(light);
    ASSERT_TRUE(stuck.opened());
    int answers = 0;
    QTimer ask;
    ask.setInterval(10);
    QObject::connect(&ask, &QTimer::timeout, [&] {
        EXPECT_TRUE(light.problem().isEmpty());
        EXPECT_TRUE(light.isOpen());
        ++answers;
    });
    ask.start();
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return stuck.writes() >= 3; }, 20000));
    ask.stop();
    std::cout << "[ figures  ] longest GUI stall asking the light while it writes to a stuck line: " << meter.text()
              << ", " << answers << " answers\n";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(150)) << "the window waited for the line";
    EXPECT_FALSE(light.isLit());
}
