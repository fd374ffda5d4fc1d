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
        return !logLines(dir).filter("Fail to login ir for Cam 2 (sn=1002, ip=127.0.0.62).").isEmpty();
    }));
    const QStringList lines = logLines(tmp.path());
    // The start sequence tried each device once. Their links wait side by side, so the two failures are
    // logged in whichever order the waits end.
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 1 (sn=1001, ip=127.0.0.61).").size(), 1);
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 2 (sn=1002, ip=127.0.0.62).").size(), 1);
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
    EXPECT_TRUE(second.readAllStandardError().contains(
        QStringLiteral("Pyrosight already runs in %1").arg(QDir(dir).canonicalPath()).toLocal8Bit()));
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
