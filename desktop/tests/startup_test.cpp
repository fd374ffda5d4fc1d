// Runs the program in an empty working folder under the offscreen platform and ends it with SIGTERM (and with
// the other signals by which a user ends it); its command line; one station per folder.
// Every wait is for something the program does (a file it creates, a line it logs), bounded in time.
// The tests, and the programs they start, run in a network namespace of their own: the addresses of the devices
// they give the program are empty whatever else plays cameras on the loopback the tests were started on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "PtyPair.h"
#include "private_mount.h"
#include "pyro_version.h"

#ifdef PYRO_HAVE_DATABASE
#include "database_manager.h"
#include "db_settings.h"
#include "dbimpl.h"
#endif

namespace {
// Sanitizer builds on a loaded machine start slowly; the bound only matters when something is wrong.
constexpr int kReadyTimeoutMs = 120000;

QString logPath(const QString& dir)
{
    return dir + "/Storage/Local/log.txt";
}

QStringList logLines(const QString& dir)
{
    QFile f(logPath(dir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool waitFor(const std::function<bool()>& ready, QProcess& p)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        // Waiting for its end rather than sleeping: the state of a process that ended is only seen so.
        if (p.state() == QProcess::NotRunning || t.elapsed() > kReadyTimeoutMs || p.waitForFinished(2))
            return false;
    }
    return true;
}

// Starts the program, waits until `ready` holds, asks it to stop and tells whether it ended cleanly.
bool runProgram(const QString& dir, const std::function<bool()>& ready)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    if (!p.waitForStarted(10000))
        return false;
    const bool wasReady = waitFor(ready, p);
    p.terminate();
    if (!p.waitForFinished(kReadyTimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    EXPECT_TRUE(wasReady);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The log file is made by the program's logger, after its stop handlers are in place.
std::function<bool()> logFileExists(const QString& dir)
{
    return [dir] { return QFileInfo::exists(logPath(dir)); };
}

#ifdef PYRO_HAVE_DATABASE
// The records database of an earlier start, made with cheap password hashes: the first start's hashing of
// the built-in account dominates a sanitizer build's start-up, and one test of an empty folder is enough.
void seedDatabase(const QString& dir)
{
    ASSERT_TRUE(QDir(dir).mkpath("Storage/Data"));
    DbSettings s = DbSettings::current();
    s.passwordIterations = 1000;
    DbSettings::set(s);
    DatabaseManager(std::make_shared<DBImpl>(dir + "/Storage/Data/data.db", QStringLiteral("seed")));
}
#else
void seedDatabase(const QString&) {}
#endif

void writeTwoDevices(const QString& dir)
{
    seedDatabase(dir);
    ASSERT_TRUE(QDir(dir).mkpath("Storage/Local"));
    QFile f(dir + "/Storage/Local/group_cfg.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"appLanguage": 1, "devices": [
        {"userId": "__", "group": "Gate", "name": "Cam 1", "irSerialNum": "1001", "irIpAddr": "127.0.0.61"},
        {"userId": "__", "group": "Hall", "name": "Cam 2", "irSerialNum": "1002", "irIpAddr": "127.0.0.62"}]})");
}

QJsonArray writtenDevices(const QString& dir)
{
    QFile f(dir + "/Storage/Local/group_cfg.json");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray();
}
} // namespace

namespace {
const QByteArray kLightOff = QByteArray::fromHex("0110001A0001000FD8");

// A configuration with the alarm light on the pty `port`.
void writeLightConfig(const QString& dir, const QString& port)
{
    seedDatabase(dir);
    ASSERT_TRUE(QDir(dir).mkpath("Storage/Local"));
    QFile f(dir + "/Storage/Local/group_cfg.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"eelinkEnabled", true}, {"eelink", QJsonObject{{"portName", port}}}}).toJson());
}
} // namespace

// A stop, an interrupt, a closed terminal and a logout all end the program as a normal close does: a normal
// exit, the exit logged and the alarm light left off.
TEST(ProgramStart, EveryWayAUserEndsTheProgramClosesItCleanlyWithTheLightOff)
{
    const struct {
        const char* what;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        PtyPair light;
        ASSERT_TRUE(light.ok());
        writeLightConfig(tmp.path(), light.path);
        QProcess p;
        p.setWorkingDirectory(tmp.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PYRO_PROGRAM), QStringList());
        ASSERT_TRUE(p.waitForStarted(10000));
        // Ready once the light is open: the program switches it off as it opens it.
        QByteArray bytes;
        QElapsedTimer t;
        t.start();
        while (!bytes.contains(kLightOff) && p.state() == QProcess::Running && t.elapsed() < kReadyTimeoutMs)
            bytes += light.read(kLightOff.size(), 100);
        ASSERT_TRUE(bytes.contains(kLightOff)) << bytes.toHex(' ').toStdString();
        ASSERT_EQ(::kill(pid_t(p.processId()), c.signal), 0);
        if (!p.waitForFinished(kReadyTimeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            FAIL() << "still running after the signal";
        }
        bytes += light.readFor(100);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        // Nothing but the off frame after the start's: a light lit at the signal is switched off on the way out
        // as after any normal close.
        EXPECT_TRUE(bytes.endsWith(kLightOff)) << "the light's frames: " << bytes.toHex(' ').toStdString();
        const QStringList lines = logLines(tmp.path());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith("Application exit.")) << lines.last().toStdString();
    }
}

TEST(ProgramStart, EmptyFolderCreatesStorageAndLogsStartAndExit)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(runProgram(tmp.path(), logFileExists(tmp.path())));
    for (const char* d : {"Storage/Local", "Storage/Model", "Storage/Data"})
        EXPECT_TRUE(QFileInfo(tmp.path() + "/" + d).isDir()) << d;
    const QStringList lines = logLines(tmp.path());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().endsWith("] [_I_] [thread " + lines.first().section("[thread ", 1).section(']', 0, 0) +
                                       "] Application start."))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith("Application exit.")) << lines.last().toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/Storage/Local/group_cfg.json"));
}

TEST(ProgramStart, GivenDevicesAreShownAndWrittenBack)
{
    QTemporaryDir tmp;
    writeTwoDevices(tmp.path());
    // Ready once the start sequence has tried the last device (no camera answers in the test's own network).
    const QString dir = tmp.path();
    ASSERT_TRUE(runProgram(dir, [dir] {
        return !logLines(dir).filter("Fail to login ir for Cam 2 (sn=1002, ip=127.0.0.62): no answer.").isEmpty();
    }));
    const QStringList lines = logLines(tmp.path());
    // The start sequence tried each device once. Their links wait side by side, so the two failures are
    // logged in whichever order the waits end.
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 1 (sn=1001, ip=127.0.0.61): no answer.").size(), 1);
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 2 (sn=1002, ip=127.0.0.62): no answer.").size(), 1);
    EXPECT_TRUE(lines.last().endsWith("Application exit."));
    const QJsonArray devs = writtenDevices(tmp.path());
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs[0].toObject().value("name").toString(), "Cam 1");
    EXPECT_EQ(devs[1].toObject().value("group").toString(), "Hall");
}

TEST(ProgramStart, StopDuringStartUpEndsCleanlyAndKeepsTheDevices)
{
    QTemporaryDir tmp;
    writeTwoDevices(tmp.path());
    // Stopped as early as the program can be seen running, long before its window exists.
    ASSERT_TRUE(runProgram(tmp.path(), logFileExists(tmp.path())));
    const QStringList lines = logLines(tmp.path());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().endsWith("Application start.")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith("Application exit.")) << lines.last().toStdString();
    const QJsonArray devs = writtenDevices(tmp.path());
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs[1].toObject().value("name").toString(), "Cam 2");
}

TEST(ProgramStart, DamagedConfigurationIsKeptAndNotWrittenOver)
{
    QTemporaryDir tmp;
    writeTwoDevices(tmp.path());
    const QString cfg = tmp.path() + "/Storage/Local/group_cfg.json";
    QFile f(cfg);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    const QByteArray cut = whole.left(whole.indexOf("\"irSerialNum\": \"1002\""));
    f.resize(0);
    f.write(cut);
    f.close();
    const QString dir = tmp.path();
    ASSERT_TRUE(runProgram(dir, [dir] { return !logLines(dir).filter("Fail to login ir for Cam 1").isEmpty(); }));
    const QStringList kept = QDir(tmp.path() + "/Storage/Local").entryList({"group_cfg.json.damaged-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile k(tmp.path() + "/Storage/Local/" + kept[0]);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), cut);
    EXPECT_EQ(logLines(tmp.path()).filter("[_W_]").filter(kept[0]).size(), 1);
    const QJsonArray devs = writtenDevices(tmp.path());
    ASSERT_EQ(devs.size(), 1);
    EXPECT_EQ(devs[0].toObject().value("name").toString(), "Cam 1");
}

namespace {
struct Answer {
    bool finished = false;
    int code = -1;
    QByteArray out, err;
};

// The environment of a machine without a display: no X or Wayland display, no platform named.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    return env;
}

Answer runToTheEnd(const QString& dir, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRO_PROGRAM), args);
    Answer a;
    a.finished = p.waitForStarted(10000) && p.waitForFinished(kReadyTimeoutMs);
    if (!a.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    a.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.out = p.readAllStandardOutput();
    a.err = p.readAllStandardError();
    return a;
}

int countLines(const QString& dir, const QString& text)
{
    return logLines(dir).filter(text).size();
}
} // namespace

// --help and --version answer on the standard output and an argument that neither the program nor Qt takes is
// refused on the standard error stream, each before anything is made: no display is needed (Qt is not even
// started) and the folder stays empty.
TEST(ProgramCommandLine, AnswersAndRefusalsComeBeforeAnythingIsMade)
{
    // The build's version, with its commit (a '+' and dots, as they stand).
    const std::string version =
        "^" + QRegularExpression::escape(QStringLiteral("Pyrosight " PYRO_BUILD_VERSION)).toStdString() + "\n$";
    const struct {
        QStringList args;
        int code;
        bool onOut;
        const char* pattern;
    } cases[] = {
        {{"--help"}, 0, true, "^Usage: pyrosight \\[--help\\] \\[--version\\]"},
        {{"-h"}, 0, true, "Storage/Local/group_cfg.json"},
        {{"--version"}, 0, true, version.c_str()},
        {{"-platform", "xcb", "-style", "fusion", "--version"}, 0, true, "^Pyrosight "},
        {{"--frobnicate"}, 2, false, "unknown option --frobnicate \\(see --help\\)"},
        {{"-style=fusion", "-nosuchqtoption"}, 2, false, "unknown option -nosuchqtoption"},
        {{"-platform"}, 2, false, "-platform needs a value"},
        // Qt takes a platform only as the next argument: given after "=" it would be lost.
        {{"-platform=offscreen"}, 2, false, "unknown option -platform=offscreen"},
        {{"stray"}, 2, false, "unexpected argument \"stray\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir tmp;
        const Answer a = runToTheEnd(tmp.path(), c.args, withoutDisplay());
        ASSERT_TRUE(a.finished);
        EXPECT_EQ(a.code, c.code) << a.out.toStdString() << a.err.toStdString();
        const QByteArray& said = c.onOut ? a.out : a.err;
        EXPECT_TRUE(QString::fromLocal8Bit(said).contains(QRegularExpression(QString::fromUtf8(c.pattern))))
            << said.toStdString();
        EXPECT_TRUE((c.onOut ? a.err : a.out).isEmpty()) << (c.onOut ? a.err : a.out).toStdString();
        EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

// Qt's own options still reach Qt, with one dash or two: with no platform in the environment the program runs
// on the one its options name.
TEST(ProgramCommandLine, QtsOwnOptionsStillReachQt)
{
    const QStringList cases[] = {{"-platform", "offscreen"},
                                 {"--platform", "offscreen", "-style", "fusion", "-reverse"},
                                 {"-platform", "offscreen", "--style=fusion", "-stylesheet=none.qss"}};
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QTemporaryDir tmp;
        seedDatabase(tmp.path());
        QProcess p;
        p.setWorkingDirectory(tmp.path());
        p.setProcessEnvironment(withoutDisplay());
        p.start(QStringLiteral(PYRO_PROGRAM), args);
        ASSERT_TRUE(p.waitForStarted(10000));
        const QString dir = tmp.path();
        const bool started = waitFor([dir] { return countLines(dir, "Application start.") == 1; }, p);
        p.terminate();
        if (!p.waitForFinished(kReadyTimeoutMs))
            p.kill();
        EXPECT_TRUE(started) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

// One station per folder. A second start on a folder that a running station holds says so on the standard
// error stream and ends with 1 without writing there; once the station is killed, its lock is stale and the
// next start takes the folder over.
TEST(ProgramStart, ASecondStartLeavesAHeldFolderAloneAndAKilledStationsFolderIsTakenOver)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    seedDatabase(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess station;
    station.setWorkingDirectory(dir);
    station.setProcessEnvironment(env);
    station.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    ASSERT_TRUE(station.waitForStarted(10000));
    ASSERT_TRUE(waitFor([dir] { return countLines(dir, "Application start.") == 1; }, station));

    const Answer second = runToTheEnd(dir, {}, env);
    EXPECT_TRUE(second.finished) << "the second start ran on";
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.err.contains(QStringLiteral("Pyrosight already runs in %1 (process %2 ")
                                        .arg(QDir(dir).canonicalPath())
                                        .arg(station.processId())
                                        .toLocal8Bit()))
        << second.err.toStdString();
    EXPECT_EQ(countLines(dir, "Application start."), 1);
    EXPECT_EQ(station.state(), QProcess::Running);

    ::kill(pid_t(station.processId()), SIGKILL);
    station.waitForFinished(10000);
    ASSERT_TRUE(QFileInfo::exists(dir + "/Storage/pyrosight.lock")) << "a killed station leaves its lock";
    QProcess next;
    next.setWorkingDirectory(dir);
    next.setProcessEnvironment(env);
    next.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    ASSERT_TRUE(next.waitForStarted(10000));
    const bool tookOver = waitFor([dir] { return countLines(dir, "Application start.") == 2; }, next);
    next.terminate();
    if (!next.waitForFinished(kReadyTimeoutMs))
        next.kill();
    EXPECT_TRUE(tookOver) << next.readAllStandardError().toStdString();
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/Storage/pyrosight.lock")) << "the lock is released at exit";
}

namespace {
bool runs(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The first child of process `pid` (0 when it has none).
qint64 childOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).trimmed().toLongLong() : 0;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}
} // namespace

// A station run as process 1 of a PID namespace of its own, as a container runs it, and killed: the next one,
// process 1 of its own namespace too, runs, since no station that is gone holds the folder whatever its process
// id was.
TEST(ProgramStart, AStationKilledAsProcessOneOfItsNamespaceLeavesTheFolderToTheNext)
{
    // With the namespace's own /proc, as in a container: process 1 there is the station itself.
    const QStringList container{"-p", "-f", "--mount-proc"};
    if (!runs("unshare", container + QStringList{"true"}))
        GTEST_SKIP() << "no PID namespace of the test's own (unshare -p -f --mount-proc needs root)";
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    seedDatabase(dir);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        QProcess station;
        station.setWorkingDirectory(dir);
        station.setProcessEnvironment(offscreen());
        station.start("unshare", container + QStringList{QStringLiteral(PYRO_PROGRAM)});
        ASSERT_TRUE(station.waitForStarted(10000));
        const bool started = waitFor([dir, start] { return countLines(dir, "Application start.") == start; }, station);
        if (!started) {
            station.kill();
            station.waitForFinished(5000);
        }
        ASSERT_TRUE(started) << station.readAllStandardError().toStdString();
        EXPECT_TRUE(bytesOf(dir + "/Storage/pyrosight.lock").startsWith("1\n")) << "the station is not process 1";
        const qint64 pid = childOf(station.processId());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        EXPECT_TRUE(station.waitForFinished(10000));
    }
}

// A station started on a full disk holds its folder all the same, since holding it takes no room: a second one
// started there once there is room again says so and ends, and the first runs on alone. (The log folder is a
// disk of its own, so that the first one's start can be seen.)
TEST(ProgramStart, AStationStartedOnAFullDiskHoldsItsFolderAgainstASecondOne)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    dbtest::PrivateMount disk, local;
    std::string why = disk.mount(dir, "256k");
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(QDir(dir).mkpath("Storage/Local"));
    why = local.mount(dir + "/Storage/Local", "16m");
    ASSERT_TRUE(why.empty()) << why;
    {
        QFile filler(dir + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QFile probe(dir + "/Storage/probe");
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    ASSERT_TRUE(probe.write("x") != 1 || !probe.flush()) << "the disk is not full";
    probe.close();
    probe.remove();

    QProcess first;
    first.setWorkingDirectory(dir);
    first.setProcessEnvironment(offscreen());
    first.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([dir] { return countLines(dir, "Application start.") == 1; }, first))
        << first.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(dir + "/filler"));
    // Once there is room, the lock files name their holder, so a refusal can say who holds the folder.
    const QByteArray name = QByteArray::number(first.processId()) + '\n';
    const bool named = waitFor(
        [&] {
            return bytesOf(dir + "/Storage/pyrosight.lock").startsWith(name) &&
                   bytesOf(dir + "/Storage/Data/pyrosight.lock").startsWith(name);
        },
        first);
    EXPECT_TRUE(named) << "the lock files stay empty: " << bytesOf(dir + "/Storage/pyrosight.lock").toStdString();

    QProcess second;
    second.setWorkingDirectory(dir);
    second.setProcessEnvironment(offscreen());
    second.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForStarted(10000));
    // Until it ends, or starts beside the first (the fault).
    waitFor([dir] { return countLines(dir, "Application start.") > 1; }, second);
    const bool ended = second.state() == QProcess::NotRunning || second.waitForFinished(10000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "a second station runs beside the first";
    EXPECT_EQ(second.exitCode(), 1);
    const QByteArray refused = second.readAllStandardError();
    EXPECT_TRUE(refused.contains(QStringLiteral("Pyrosight already runs in %1 (process %2 on ")
                                     .arg(QDir(dir).canonicalPath())
                                     .arg(first.processId())
                                     .toLocal8Bit()))
        << refused.toStdString();
    EXPECT_EQ(countLines(dir, "Application start."), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(kReadyTimeoutMs))
        first.kill();
    EXPECT_EQ(first.exitCode(), 0);
}

// A station on another host sharing the data folder over NFS or CIFS holds the file that names it, whose hold the
// server keeps, but not the folder, whose hold stays on that host: a start here says so and ends, and leaves its
// name. Once that station ends, a start here runs.
TEST(ProgramStart, AStationHoldingOnlyTheNamedFileIsLeftTheFolder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    seedDatabase(dir);
    ASSERT_TRUE(QDir(dir).mkpath("Storage"));
    const QString file = dir + "/Storage/pyrosight.lock";
    const QByteArray name = "4242\nfar-host\n";
    const int elsewhere = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(elsewhere, 0);
    ASSERT_EQ(::write(elsewhere, name.constData(), size_t(name.size())), name.size());
    ASSERT_EQ(::flock(elsewhere, LOCK_EX | LOCK_NB), 0);

    const Answer refused = runToTheEnd(dir, {}, offscreen());
    EXPECT_TRUE(refused.finished) << "a station runs beside one on another host";
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Pyrosight already runs in %1 (process 4242 on far-host).")
                                         .arg(QDir(dir).canonicalPath())
                                         .toLocal8Bit()))
        << refused.err.toStdString();
    EXPECT_EQ(countLines(dir, "Application start."), 0);
    EXPECT_EQ(bytesOf(file), name);

    ::close(elsewhere);
    QProcess next;
    next.setWorkingDirectory(dir);
    next.setProcessEnvironment(offscreen());
    next.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    ASSERT_TRUE(next.waitForStarted(10000));
    const bool started = waitFor([dir] { return countLines(dir, "Application start.") == 1; }, next);
    EXPECT_TRUE(bytesOf(file).startsWith(QByteArray::number(next.processId()) + '\n'));
    next.terminate();
    if (!next.waitForFinished(kReadyTimeoutMs))
        next.kill();
    EXPECT_TRUE(started) << next.readAllStandardError().toStdString();
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(file)) << "the name is removed at exit";
}

// A Storage/ that cannot be held (here a file in its place) is no place to run: the start says why and ends.
TEST(ProgramStart, AStartOnAFolderItCannotHoldSaysWhyAndEnds)
{
    QTemporaryDir other;
    {
        QFile storage(other.path() + "/Storage");
        ASSERT_TRUE(storage.open(QIODevice::WriteOnly));
    }
    const Answer refused = runToTheEnd(other.path(), {}, offscreen());
    EXPECT_TRUE(refused.finished) << "a station runs on a folder it cannot hold";
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("Pyrosight cannot hold the folder " + QFile::encodeName(other.path()) +
                                     "/Storage (Not a directory)"))
        << refused.err.toStdString();
}

namespace {
// How a start beside a running station went: refused (ended by itself, with its code and error text), or ran
// (it logged its start in `dir`, and was stopped).
struct Beside {
    bool ran = false;
    int code = -1;
    QByteArray err;
};

Beside startBeside(const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(offscreen());
    p.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    Beside b;
    if (!p.waitForStarted(10000))
        return b;
    b.ran = waitFor([dir] { return countLines(dir, "Application start.") > 0; }, p);
    if (b.ran || p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(kReadyTimeoutMs))
            p.kill();
        p.waitForFinished(5000);
    }
    b.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    b.err = p.readAllStandardError();
    return b;
}

// A station started in `dir`, running once it logged its start; stopped at the end of the scope.
struct Station {
    QProcess p;
    explicit Station(const QString& dir)
    {
        p.setWorkingDirectory(dir);
        p.setProcessEnvironment(offscreen());
        p.start(QStringLiteral(PYRO_PROGRAM), QStringList());
        running = p.waitForStarted(10000) &&
                  waitFor([dir] { return countLines(dir, "Application start.") == 1; }, p);
    }
    ~Station()
    {
        p.terminate();
        if (!p.waitForFinished(kReadyTimeoutMs))
            p.kill();
        p.waitForFinished(5000);
    }
    bool running = false;
};
} // namespace

// Two stations, each in a Storage/ of its own, whose records folder (or database file) is one: through a bind
// mount, as a shared network folder gives, a linked folder, or a linked database file. The second start says
// who stores the records there and ends; nothing of it reaches the first one's records.
TEST(ProgramStart, ASecondStationOnTheSameRecordsIsRefusedWhateverLeadsItThere)
{
    const struct {
        const char* what;
        bool mount;  // a bind mount, in a mount namespace of the test's own
        bool linkFolder;
    } layouts[] = {
        {"Storage/Data bind-mounted from the first station", true, false},
        {"Storage/Data a link to the first station's", false, true},
        {"Storage/Data/data.db a link to the first station's", false, false},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        QTemporaryDir tmp;
        const QString first = tmp.path() + "/first", second = tmp.path() + "/second";
        seedDatabase(first);
        ASSERT_TRUE(QDir().mkpath(second + "/Storage"));
        const QString shared = first + "/Storage/Data";
        dbtest::PrivateMount mount;
        if (layout.mount) {
            ASSERT_TRUE(QDir().mkpath(second + "/Storage/Data"));
            const std::string why = mount.bind(shared, second + "/Storage/Data");
            if (!why.empty()) {
                std::fprintf(stderr, "%s: left out, %s\n", layout.what, why.c_str());
                continue;
            }
        } else if (layout.linkFolder) {
            ASSERT_TRUE(QFile::link(shared, second + "/Storage/Data"));
        } else {
            ASSERT_TRUE(QDir().mkpath(second + "/Storage/Data"));
            ASSERT_TRUE(QFile::link(shared + "/data.db", second + "/Storage/Data/data.db"));
        }
        Station station(first);
        ASSERT_TRUE(station.running) << station.p.readAllStandardError().toStdString();

        const Beside beside = startBeside(second);
        EXPECT_FALSE(beside.ran) << "two stations store into one database";
        EXPECT_EQ(beside.code, 1);
        const QByteArray text = QStringLiteral("Another Pyrosight already stores its records in %1 (process %2 ")
                                    .arg(layout.linkFolder || layout.mount ? QDir(second).canonicalPath() + "/Storage/Data"
                                                                         : QDir(shared).canonicalPath())
                                    .arg(station.p.processId())
                                    .toLocal8Bit();
        EXPECT_TRUE(beside.err.contains(text)) << beside.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(second + "/Storage/Local/log.txt")) << "the second one started its log";
        EXPECT_EQ(station.p.state(), QProcess::Running);
    }
}

// A link or another file planted at a lock file's name is never written through, truncated or removed: the
// start names it and ends, and the file it leads to keeps what it held.
TEST(ProgramStart, ALinkAtALockFileIsLeftAsItIsAndTheStartEnds)
{
    const struct {
        const char* what;
        const char* lock;  // below the working folder
        bool hard;         // a hard link, else a symbolic one
        bool dangling;     // a symbolic link to a file that does not exist
    } cases[] = {
        {"a symbolic link at Storage/", "Storage/pyrosight.lock", false, false},
        {"a hard link at Storage/", "Storage/pyrosight.lock", true, false},
        {"a dangling link at Storage/", "Storage/pyrosight.lock", false, true},
        {"a symbolic link in the records folder", "Storage/Data/pyrosight.lock", false, false},
        {"a hard link in the records folder", "Storage/Data/pyrosight.lock", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/station";
        seedDatabase(dir);
        const QString victim = tmp.path() + "/precious.txt";
        const QByteArray held = "someone else's file\n";
        if (!c.dangling) {
            QFile v(victim);
            ASSERT_TRUE(v.open(QIODevice::WriteOnly));
            v.write(held);
        }
        const QString lock = dir + "/" + c.lock;
        if (c.hard)
            ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(lock).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(victim, lock));

        const Beside start = startBeside(dir);
        EXPECT_FALSE(start.ran) << "the station ran on a planted lock file";
        EXPECT_EQ(start.code, 1);
        EXPECT_TRUE(start.err.contains(
            QStringLiteral("The lock file %1/%2 is a link or not a lock file of Pyrosight.")
                .arg(QDir(dir).canonicalPath(), QLatin1String(c.lock))
                .toLocal8Bit()))
            << start.err.toStdString();
        if (c.dangling) {
            EXPECT_FALSE(QFileInfo::exists(victim)) << "the link's target was made";
        } else {
            EXPECT_EQ(bytesOf(victim), held);
        }
        EXPECT_TRUE(QFileInfo(lock).isSymLink() || c.hard) << "the link is gone";
    }
}

#ifdef PYRO_HAVE_DATABASE
// A station killed while it stored a batch leaves that batch's pictures, which no record names; the next start
// removes them once it has read the records, and keeps every picture a record names, a cleared record's
// pictures, and the operator's snapshots.
TEST(ProgramStart, PicturesAKilledStationLeftWithoutARecordAreRemovedAtTheNextStart)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    seedDatabase(dir);
    const QString month = "Gate(1001)/2026.12";
    {
        DatabaseManager db(std::make_shared<DBImpl>(dir + "/Storage/Data/data.db", QStringLiteral("records")));
        int device = -1, preset = -1;
        ASSERT_TRUE(db.registerDevice("1001", "Gate", device, preset));
        DbRoi t;
        t.name = "T";
        t.shape = 1;
        ASSERT_TRUE(db.saveRois(device, preset, {t}));
        RecordRegion region;
        region.name = "T";
        region.temperature = 36500;
        for (const char* stem : {"01-26121810000000000-01", "01-26121810050000000-01"})
            ASSERT_TRUE(db.addRecord(device, preset, {region}, {}, 0, month,
                                     {QString(stem) + ".jpg", QString(stem) + "_vis.jpg"}, -1, true, true));
    }
    const QString folder = dir + "/Storage/Data/" + month + "/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList stay{"01-26121810000000000-01.jpg", "01-26121810000000000-01_vis.jpg",
                           "01-26121810050000000-01.jpg", "01-26121810050000000-01_vis.jpg",
                           "01-26121809000000000-01.jpg", "cap_261218100700.jpg"};
    const QStringList go{"01-26121810060000000-01.jpg", "01-26121810060000000-01_vis.jpg"};
    for (const QString& name : stay + go) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'p'));
    }
    // What a killed station leaves: its lock file, naming it.
    {
        QFile lock(dir + "/Storage/pyrosight.lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("4242\nvm\n");
    }

    {
        Station station(dir);
        ASSERT_TRUE(station.running) << station.p.readAllStandardError().toStdString();
        const bool swept = waitFor([dir] { return countLines(dir, "no record names it") == 2; }, station.p);
        EXPECT_TRUE(swept) << logLines(dir).join('\n').toStdString();
    }
    for (const QString& name : go)
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();
    for (const QString& name : stay)
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
}
#endif
