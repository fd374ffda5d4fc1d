// The real program screening simulated people, end to end, on an X server (the test runs under xvfb-run):
// two camsim cameras (384x288 and 640x512) stream the people scene and log every crossing, the configuration
// names them with the synthetic detector container as the model and the alarm light on a pty the test
// holds. Every passer who crossed a picture is recorded once, the feverish one with an alarm that reaches the
// light; the live view's cells show moving pictures; SIGTERM ends the program with nothing left behind and
// the light off.
#include "PtyPair.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const QByteArray kLightOn = QByteArray::fromHex("0110001A000101CE18");
const QByteArray kLightOff = QByteArray::fromHex("0110001A0001000FD8");
constexpr int kSettleMs = 4000;  // a region ends half a second after its face left, then waits for its track

struct Camera {
    QString address;
    int width, height;
    QString serial;
    QString crossingsPath;
    std::unique_ptr<QProcess> process;
};

struct Crossing {
    int walker = 0;
    bool feverish = false;
    qint64 endedMs = 0;
};

struct Record {
    int level = 0;
    int temperature = 0;
    qint64 utcMs = 0;
    bool used = false;
};

std::vector<Crossing> readCrossings(const QString& path)
{
    std::vector<Crossing> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;  // a line still being written
        out.push_back({o.value(QStringLiteral("walker")).toInt(), o.value(QStringLiteral("feverish")).toBool(),
                       qint64(o.value(QStringLiteral("ended_ms")).toDouble())});
    }
    return out;
}

// The records of one device, read through a connection of the test's own.
std::vector<Record> readRecords(const QString& dbPath, const QString& deviceName, QString* integrity = nullptr)
{
    std::vector<Record> out;
    const QString name = QStringLiteral("e2e-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
        if (QFile::exists(dbPath) && db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT r.alarm_level, t.max_fixed_temp, r.capture_time FROM base_brxrecord r "
                                     "JOIN base_brxtemperature t ON t.record_id = r.id JOIN base_brxdevice d ON "
                                     "d.id = r.device_id WHERE d.name = ? ORDER BY r.capture_time"));
            q.addBindValue(deviceName);
            if (q.exec())
                while (q.next()) {
                    QDateTime t = QDateTime::fromString(q.value(2).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                    t.setTimeSpec(Qt::UTC);
                    out.push_back({q.value(0).toInt(), q.value(1).toInt(), t.toMSecsSinceEpoch()});
                }
            if (integrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                *integrity = q.value(0).toString();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Columns (or rows) of the screen where the picture moved between two shots: one run per live picture.
std::vector<QRect> movingAreas(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    std::vector<int> columns(size_t(w), 0), rows(size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++columns[size_t(x)], ++rows[size_t(y)];
    auto runs = [](const std::vector<int>& counts, int minCount, int minLength) {
        std::vector<std::pair<int, int>> out;
        int start = -1;
        for (int i = 0; i <= int(counts.size()); ++i) {
            const bool on = i < int(counts.size()) && counts[size_t(i)] >= minCount;
            if (on && start < 0)
                start = i;
            if (!on && start >= 0) {
                if (i - start >= minLength)
                    out.emplace_back(start, i - start);
                start = -1;
            }
        }
        return out;
    };
    std::vector<QRect> areas;
    const auto byColumn = runs(columns, 10, 120);
    if (byColumn.size() >= 2) {
        for (const auto& r : byColumn)
            areas.emplace_back(r.first, 0, r.second, h);
    } else {
        for (const auto& r : runs(rows, 10, 90))
            areas.emplace_back(0, r.first, w, r.second);
    }
    // Each area shrunk to the rows (or columns) that moved in it.
    for (QRect& area : areas) {
        QRect moved;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2)
                if (a.pixel(x, y) != b.pixel(x, y))
                    moved |= QRect(x, y, 1, 1);
        area = moved;
    }
    return areas;
}

int distinctColours(const QImage& shot, const QRect& area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3)
            colours.insert(shot.pixel(x, y));
    return colours.size();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& meanwhile)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return done();
        meanwhile();
        QThread::msleep(50);
    }
    return true;
}

// Processes running the given program from the given working folder.
int processesOf(const QString& program, const QString& workdir)
{
    int n = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.toInt())
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        n += QFileInfo(exe) == QFileInfo(program) && QDir(cwd) == QDir(workdir);
    }
    return n;
}

} // namespace

TEST(ProgramEndToEnd, ScreensSimulatedPeopleRecordsEachCrossingOnceAlarmsTheFeverishOneAndStopsCleanly)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    if (qEnvironmentVariableIsSet("PYRO_E2E_KEEP")) {  // to look into a failure afterwards
        tmp.setAutoRemove(false);
        std::cout << "[ folder   ] " << tmp.path().toStdString() << "\n";
    }
    const QString program = QDir(tmp.path()).filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    PtyPair light;
    ASSERT_TRUE(light.ok());
    QByteArray lightBytes;
    auto pump = [&] { lightBytes += light.readFor(5); };

    std::vector<Camera> cameras;
    cameras.push_back({QStringLiteral("127.0.0.141"), 384, 288, QStringLiteral("6201"), QString(), nullptr});
    cameras.push_back({QStringLiteral("127.0.0.142"), 640, 512, QStringLiteral("6202"), QString(), nullptr});
    QStringList addresses;
    for (Camera& c : cameras) {
        c.crossingsPath = QDir(tmp.path()).filePath(QStringLiteral("crossings-%1.jsonl").arg(c.address));
        c.process = std::make_unique<QProcess>();
        c.process->setProcessChannelMode(QProcess::MergedChannels);
        // Bounded by itself too, should this test be killed.
        c.process->start(QStringLiteral(PYRO_CAMSIM_STREAM),
                         {QStringLiteral("--address"), c.address, QStringLiteral("--scene"), QStringLiteral("people"),
                          QStringLiteral("--width"), QString::number(c.width), QStringLiteral("--height"),
                          QString::number(c.height), QStringLiteral("--frame-ms"), QStringLiteral("40"),
                          QStringLiteral("--serial"), c.serial, QStringLiteral("--seconds"), QStringLiteral("120"),
                          QStringLiteral("--crossings"), c.crossingsPath});
        ASSERT_TRUE(c.process->waitForReadyRead(10000)) << c.address.toStdString();
        ASSERT_TRUE(c.process->readAll().contains("camsim-stream on")) << c.address.toStdString();
        addresses << c.address;
    }

    QProcess configure;
    configure.setWorkingDirectory(program);
    configure.start(QStringLiteral(PYRO_SOAK_BIN), {QStringLiteral("--write-config"), QStringLiteral("--remote"),
                                                    addresses.join(','), QStringLiteral("--light"), light.path,
                                                    QStringLiteral("--workdir"), program});
    ASSERT_TRUE(configure.waitForFinished(30000));
    ASSERT_EQ(configure.exitCode(), 0) << configure.readAllStandardError().toStdString();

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
    auto running = [&] { return pyrosight.state() == QProcess::Running; };
    const QString dbPath = QDir(program).filePath(QStringLiteral("Storage/Data/data.db"));
    const QString logPath = QDir(program).filePath(QStringLiteral("Storage/Local/log.txt"));
    auto log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // While the first passers walk: both cells show their pictures, moving.
    ASSERT_TRUE(waitUntil([&] { return !running() || !readCrossings(cameras[0].crossingsPath).empty(); }, 40000, pump));
    ASSERT_TRUE(running()) << log().toStdString();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage first = screen->grabWindow(0).toImage();
    QThread::msleep(600);
    const QImage second = screen->grabWindow(0).toImage();
    QDir().mkpath(QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path());
    second.save(QStringLiteral(PYRO_SCREENSHOT_PATH));
    const std::vector<QRect> pictures = movingAreas(first, second);
    ASSERT_EQ(pictures.size(), cameras.size()) << "screenshot: " << PYRO_SCREENSHOT_PATH;
    for (const QRect& p : pictures) {
        EXPECT_GE(p.width() * p.height(), 150 * 100) << "a picture of " << p.width() << "x" << p.height();
        EXPECT_GE(distinctColours(second, p), 16) << "a flat area at " << p.x() << "," << p.y();
    }

    // Each camera's first round of five passers, their records given time to come.
    auto settledRound = [&](const Camera& c) {
        const std::vector<Crossing> all = readCrossings(c.crossingsPath);
        return all.size() >= 5 && QDateTime::currentMSecsSinceEpoch() > all[4].endedMs + kSettleMs;
    };
    ASSERT_TRUE(waitUntil([&] { return !running() || (settledRound(cameras[0]) && settledRound(cameras[1])); }, 50000, pump));
    ASSERT_TRUE(running()) << log().toStdString();
    const qint64 checked = QDateTime::currentMSecsSinceEpoch();
    int feverishSeen = 0;
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.address.toStdString());
        const std::vector<Crossing> crossings = readCrossings(c.crossingsPath);
        std::vector<Record> records = readRecords(dbPath, QStringLiteral("cam-") + c.address);
        // Once per crossing: every settled crossing has its record of its own kind, and no record is more.
        int settled = 0;
        for (const Crossing& x : crossings) {
            if (x.endedMs > checked - kSettleMs)
                continue;
            ++settled;
            feverishSeen += x.feverish;
            auto match = std::find_if(records.begin(), records.end(), [&](const Record& r) {
                const bool alarm = r.level > 0;
                return !r.used && alarm == x.feverish && r.utcMs >= x.endedMs - 1500 && r.utcMs <= x.endedMs + kSettleMs;
            });
            ASSERT_NE(match, records.end()) << "no record for walker " << x.walker << " who left at " << x.endedMs;
            match->used = true;
            if (x.feverish)
                EXPECT_GE(match->temperature, 38000);
            else
                EXPECT_LT(match->temperature, 36500);
        }
        EXPECT_GE(settled, 5);
        // A walker still in view may already have split into a second track id (the tracker's limit at the
        // picture's edges and under occlusion, about one record in a hundred here): one record more is allowed.
        EXPECT_LE(records.size(), crossings.size() + 1) << "more records than passers who left, beyond one split";
    }
    EXPECT_EQ(feverishSeen, 2);
    pump();
    EXPECT_TRUE(lightBytes.contains(kLightOn)) << lightBytes.toHex(' ').toStdString();

    // SIGTERM: the program's normal way out.
    const size_t recordsBefore = readRecords(dbPath, QStringLiteral("cam-") + cameras[0].address).size() +
                                 readRecords(dbPath, QStringLiteral("cam-") + cameras[1].address).size();
    pyrosight.terminate();
    ASSERT_TRUE(waitUntil([&] { return pyrosight.waitForFinished(50); }, 30000, pump)) << log().toStdString();
    EXPECT_EQ(pyrosight.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pyrosight.exitCode(), 0);
    lightBytes += light.readFor(300);
    EXPECT_TRUE(log().contains(QStringLiteral("Application exit."))) << log().toStdString();
    // No thread of it is left: no process of the program runs in its folder any more.
    EXPECT_EQ(processesOf(QStringLiteral(PYRO_PROGRAM), program), 0);
    // The light is off: the last frame on the line is the off frame, and it was switched on only for
    // the feverish passers (once per episode at most; both cameras saw one in the first round).
    ASSERT_GE(lightBytes.size(), kLightOff.size());
    EXPECT_EQ(lightBytes.right(kLightOff.size()), kLightOff) << lightBytes.toHex(' ').toStdString();
    int ons = 0;
    for (int at = lightBytes.indexOf(kLightOn); at >= 0; at = lightBytes.indexOf(kLightOn, at + 1))
        ++ons;
    int feverishWalks = 0;
    for (const Camera& c : cameras)
        for (const Crossing& x : readCrossings(c.crossingsPath))
            feverishWalks += x.feverish;
    EXPECT_GE(ons, 1);
    EXPECT_LE(ons, feverishWalks + int(cameras.size()));  // the walks still under way at the end included
    // No lock or journal file stays behind, and the records are all there.
    QStringList leftovers;
    for (QDirIterator it(program, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = QFileInfo(it.next()).fileName();
        if (f.endsWith(QLatin1String(".lock")) || f.startsWith(QLatin1String("LCK..")) ||
            f.endsWith(QLatin1String("-journal")) || f.endsWith(QLatin1String("-wal")) || f.endsWith(QLatin1String("-shm")))
            leftovers << f;
    }
    const QString ptyLock = QStringLiteral("LCK..") + QFileInfo(light.path).fileName();
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"})
        if (QFile::exists(QDir(QString::fromLatin1(dir)).filePath(ptyLock)))
            leftovers << QDir(QString::fromLatin1(dir)).filePath(ptyLock);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    QString integrity;
    size_t recordsAfter = readRecords(dbPath, QStringLiteral("cam-") + cameras[0].address, &integrity).size();
    recordsAfter += readRecords(dbPath, QStringLiteral("cam-") + cameras[1].address).size();
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    EXPECT_GE(recordsAfter, recordsBefore);

    for (Camera& c : cameras) {
        c.process->terminate();
        if (!c.process->waitForFinished(10000)) {
            c.process->kill();
            c.process->waitForFinished(5000);
        }
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
