// The real program screening simulated people, end to end, on an X server (the test runs under xvfb-run):
// camsim cameras (384x288 and 640x512) stream the people scene and log every crossing, the configuration
// names them with the synthetic detector container as the model and the alarm light on a pty the test
// holds. Every passer who crossed a picture is recorded once, the feverish one with an alarm that reaches the
// light and the alarm sound (an ALSA file sink); what is stored is the temperature of the mode (inner body:
// the under-arm estimate; forehead: as measured); the live view's cells show moving pictures, the feverish
// face in a red box, the gallery page the passers' faces and the alarm list one entry per alarm record with
// the temperature it stores; a selected device without a camera keeps its counters at 0; SIGTERM ends the
// program with nothing left behind and the light off.
#include "PtyPair.h"
#include "lan_forger.h"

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
#include <QRegularExpression>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

const QByteArray kLightOn = QByteArray::fromHex("0110001A000101CE18");
const QByteArray kLightOff = QByteArray::fromHex("0110001A0001000FD8");
constexpr int kSettleMs = 4000;  // a region ends half a second after its face left, then waits for its track
// A switch-on of the light this soon after its switch-off goes on with the same alarm episode: on a loaded
// machine frames come late, a picture counts as lost after 3 s without one and a face's alarm rises again
// after it; a passer with a fever of their own walks by 16 s after the last.
constexpr qint64 kSameEpisodeMs = 5000;

struct Camera {
    QString address;
    int width, height;
    QString serial;
    QString crossingsPath;
    std::unique_ptr<QProcess> process;
    QStringList options = {};  // camsim-stream's own, beyond the scene's
};

struct Crossing {
    int walker = 0;
    bool feverish = false;
    qint64 endedMs = 0;
    int faceMilli = 0;  // the forehead's temperature in the scene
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
                       qint64(o.value(QStringLiteral("ended_ms")).toDouble()), o.value(QStringLiteral("face_mC")).toInt()});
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


// Gallery tiles on a screenshot: blobs of the tiles' own grey (their frame and text background) around a
// picture. Alarm-list tiles are wider than high, the gallery page's higher than wide.
struct Tiles {
    int page = 0, alarm = 0;
};

Tiles tilesOn(const QImage& shot)
{
    const QRgb tileGrey = qRgb(120, 120, 120);
    const int w = shot.width(), h = shot.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    Tiles t;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || (shot.pixel(x0, y0) & 0xffffff) != (tileGrey & 0xffffff))
                continue;
            QRect box(x0, y0, 1, 1);
            int n = 0;
            std::vector<QPoint> stack{{x0, y0}};
            seen[size_t(y0) * w + x0] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++n;
                box |= QRect(p, QSize(1, 1));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[size_t(q.y()) * w + q.x()] ||
                        (shot.pixel(q) & 0xffffff) != (tileGrey & 0xffffff))
                        continue;
                    seen[size_t(q.y()) * w + q.x()] = 1;
                    stack.push_back(q);
                }
            }
            // A tile: a solid frame around a picture (neither a thin outline nor a flat grey area).
            const double fill = double(n) / (double(box.width()) * box.height());
            if (box.width() < 40 || box.height() < 40 || fill < 0.15 || fill > 0.9)
                continue;
            (box.width() > box.height() ? t.alarm : t.page) += 1;
        }
    return t;
}

// Pure red pixels (the alarm box) inside an area, away from the cell's blinking frame.
int redInside(const QImage& shot, QRect area)
{
    area = area.adjusted(12, 12, -12, -12) & shot.rect();
    const QImage rgb = shot.format() == QImage::Format_RGB32 ? shot : shot.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            n += qRed(line[x]) > 225 && qGreen(line[x]) < 40 && qBlue(line[x]) < 40;
    }
    return n;
}

// Where the statistics panel starts: the left end of its title's plain light grey (rgb(200, 200, 200)) in the
// top quarter of the screen; the screen's width where there is none.
int statisticsPanelLeft(const QImage& shot)
{
    int left = shot.width();
    for (int y = 0; y < shot.height() / 4; ++y)
        for (int x = 0, run = 0; x < shot.width(); ++x) {
            run = (shot.pixel(x, y) & 0xffffff) == 0xc8c8c8 ? run + 1 : 0;
            if (run == 40)
                left = std::min(left, x - 39);
        }
    return left;
}

// The daily counter's bar: the first band of rows in which the bar's plain grey (rgb(100, 100, 100)) runs
// unbroken over at least 40 % of the screen, from the left edge of the screen to 16 pixels short of the
// statistics panel, which shares the grey and lies beside the cells; nothing in it moves but the counts.
QRect counterBar(const QImage& shot)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        int best = 0;
        for (int x = 0, run = 0; x < shot.width(); ++x) {
            run = (shot.pixel(x, y) & 0xffffff) == 0x646464 ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best * 10 >= shot.width() * 4) {
            if (top < 0)
                top = y;
            bottom = y;
        } else if (top >= 0) {
            break;
        }
    }
    if (top < 0)
        return QRect();
    return QRect(0, top, statisticsPanelLeft(shot) - 16, bottom - top + 1);
}

// What the alarm list showed, from the program's log: per "serial/track" every temperature it showed.
std::map<QString, std::vector<int>> alarmListEntries(const QString& log, int* entries = nullptr)
{
    std::map<QString, std::vector<int>> shown;
    int n = 0;
    const QRegularExpression line(QStringLiteral("Alarm list (entry|updated): (\\S*) track (\\d+), (-?\\d+) mC\\."));
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        n += m.captured(1) == QLatin1String("entry");
        shown[m.captured(2) + QLatin1Char('/') + m.captured(3)].push_back(m.captured(4).toInt());
    }
    if (entries)
        *entries = n;
    return shown;
}

// The alarm list against the alarm records: one entry per alarm record, under the camera's serial, showing
// the temperature its record stores (per camera, the readings the entries ended with are the stored
// readings of its alarm records). Empty when they agree, else what differs.
QString alarmListVersusRecords(const QString& log, const QString& dbPath, const std::vector<Camera>& cameras,
                               int* alarmRecords)
{
    QStringList differences;
    int entries = 0;
    const std::map<QString, std::vector<int>> shown = alarmListEntries(log, &entries);
    if (entries != int(shown.size()))
        differences << QStringLiteral("%1 entries for %2 faces").arg(entries).arg(shown.size());
    *alarmRecords = 0;
    for (const Camera& c : cameras) {
        std::multiset<int> stored, listed;
        for (const Record& r : readRecords(dbPath, QStringLiteral("cam-") + c.address))
            if (r.level > 0)
                stored.insert(r.temperature);
        for (const auto& e : shown)
            if (e.first.startsWith(c.serial + QLatin1Char('/')))
                listed.insert(e.second.back());
        *alarmRecords += int(stored.size());
        auto text = [](const std::multiset<int>& v) {
            QStringList t;
            for (int x : v)
                t << QString::number(x);
            return t.join(QLatin1Char(' '));
        };
        if (listed != stored)
            differences << QStringLiteral("camera %1: alarm list {%2}, alarm records {%3}")
                               .arg(c.serial, text(listed), text(stored));
    }
    return differences.join(QStringLiteral("; "));
}

// The stored temperature of a passer in a mode: inner body (1) the under-arm estimate of the forehead,
// which lies well above it; forehead (0) the forehead as measured.
void expectStoredTemperature(int mode, const Crossing& x, int stored)
{
    SCOPED_TRACE(QStringLiteral("walker %1, forehead %2, stored %3").arg(x.walker).arg(x.faceMilli).arg(stored).toStdString());
    if (mode == 0) {
        EXPECT_NEAR(stored, x.faceMilli, 1200);
        if (!x.feverish) {
            EXPECT_LT(stored, 36500);
        }
    } else {
        EXPECT_GE(stored, x.faceMilli + 1000);
        if (!x.feverish) {
            EXPECT_GE(stored, 36000);
            EXPECT_LE(stored, 37800);
        }
    }
    if (x.feverish) {
        EXPECT_GE(stored, 38000);
    }
}

// One run of the program in a folder of its own against camsim cameras; stopped and cleaned up with it.
struct ProgramRun {
    QTemporaryDir tmp;
    QString program;
    PtyPair light;
    QByteArray lightBytes;
    std::vector<std::pair<int, qint64>> lightArrivals;  // the line's length after a read, and when it came
    QElapsedTimer clock;
    std::vector<Camera> cameras;
    QProcess pyrosight;
    QString dbPath, logPath, soundPath;
    int cameraSeconds = 120;  // camsim-stream's own bound

    void pump() { takeLight(light.readFor(5)); }
    void takeLight(const QByteArray& got)
    {
        if (got.isEmpty())
            return;
        lightBytes += got;
        lightArrivals.emplace_back(lightBytes.size(), clock.elapsed());
    }
    // When the frame at `at` of the line came, in milliseconds of the run.
    qint64 lightCameAt(int at) const
    {
        for (const auto& a : lightArrivals)
            if (a.first > at)
                return a.second;
        return clock.elapsed();
    }
    // The light's switch-ons, and its alarm episodes: a switch-on within kSameEpisodeMs of the switch-off
    // before it belongs to that switch-off's episode.
    void lightSwitchOns(int* ons, int* episodes) const
    {
        std::map<int, bool> frames;  // where on the line, on
        for (int at = lightBytes.indexOf(kLightOn); at >= 0; at = lightBytes.indexOf(kLightOn, at + 1))
            frames[at] = true;
        for (int at = lightBytes.indexOf(kLightOff); at >= 0; at = lightBytes.indexOf(kLightOff, at + 1))
            frames[at] = false;
        *ons = *episodes = 0;
        qint64 offAt = -1;
        bool on = false;
        for (const auto& f : frames) {
            if (f.second && !on) {
                ++*ons;
                *episodes += offAt < 0 || lightCameAt(f.first) - offAt > kSameEpisodeMs;
            } else if (!f.second && on) {
                offAt = lightCameAt(f.first);
            }
            on = f.second;
        }
    }
    bool running() const { return pyrosight.state() == QProcess::Running; }
    QString log() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    qint64 soundBytes() const { return QFileInfo(soundPath).size(); }

    // Cameras at the given addresses (with their sizes and serials), a configuration naming `cameraless`
    // first (a device nobody answers for) and then them, in the temperature mode given; the program started.
    bool start(const std::vector<Camera>& wanted, const QString& cameraless, int temperatureMode)
    {
        if (!tmp.isValid() || !light.ok())
            return false;
        clock.start();
        if (qEnvironmentVariableIsSet("PYRO_E2E_KEEP")) {  // to look into a failure afterwards
            tmp.setAutoRemove(false);
            std::cout << "[ folder   ] " << tmp.path().toStdString() << "\n";
        }
        program = QDir(tmp.path()).filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        QStringList addresses;
        if (!cameraless.isEmpty())
            addresses << cameraless;
        for (const Camera& w : wanted) {
            cameras.push_back({w.address, w.width, w.height, w.serial, QString(), nullptr, w.options});
            Camera& c = cameras.back();
            c.crossingsPath = QDir(tmp.path()).filePath(QStringLiteral("crossings-%1.jsonl").arg(c.address));
            c.process = std::make_unique<QProcess>();
            c.process->setProcessChannelMode(QProcess::MergedChannels);
            // Bounded by itself too, should this test be killed.
            c.process->start(QStringLiteral(PYRO_CAMSIM_STREAM),
                             QStringList{QStringLiteral("--address"), c.address, QStringLiteral("--scene"),
                                         QStringLiteral("people"), QStringLiteral("--width"), QString::number(c.width),
                                         QStringLiteral("--height"), QString::number(c.height),
                                         QStringLiteral("--frame-ms"), QStringLiteral("40"), QStringLiteral("--serial"),
                                         c.serial, QStringLiteral("--seconds"), QString::number(cameraSeconds),
                                         QStringLiteral("--crossings"), c.crossingsPath} +
                                 c.options);
            if (!c.process->waitForReadyRead(10000) || !c.process->readAll().contains("camsim-stream on")) {
                ADD_FAILURE() << "camsim on " << c.address.toStdString();
                return false;
            }
            addresses << c.address;
        }
        QProcess configure;
        configure.setWorkingDirectory(program);
        configure.start(QStringLiteral(PYRO_SOAK_BIN), {QStringLiteral("--write-config"), QStringLiteral("--remote"),
                                                        addresses.join(','), QStringLiteral("--light"), light.path,
                                                        QStringLiteral("--workdir"), program});
        if (!configure.waitForFinished(30000) || configure.exitCode() != 0) {
            ADD_FAILURE() << configure.readAllStandardError().toStdString();
            return false;
        }
        const QString config = QDir(program).filePath(QStringLiteral("Storage/Local/group_cfg.json"));
        QFile f(config);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        if (!o.contains(QStringLiteral("temperatureMode"))) {
            ADD_FAILURE() << "no temperatureMode in the configuration";
            return false;
        }
        o.insert(QStringLiteral("temperatureMode"), temperatureMode);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(o).toJson()) <= 0)
            return false;
        f.close();

        dbPath = QDir(program).filePath(QStringLiteral("Storage/Data/data.db"));
        logPath = QDir(program).filePath(QStringLiteral("Storage/Local/log.txt"));
        soundPath = QDir(tmp.path()).filePath(QStringLiteral("sound.raw"));
        pyrosight.setWorkingDirectory(program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The alarm sound's samples into a file (ALSA's file plug-in in front of its null device).
        env.insert(QStringLiteral("PYROSIGHT_ALSA_PCM"), QStringLiteral("file:FILE=%1,FORMAT=raw").arg(soundPath));
        pyrosight.setProcessEnvironment(env);
        pyrosight.setStandardOutputFile(QDir(tmp.path()).filePath(QStringLiteral("program.out")));
        pyrosight.setStandardErrorFile(QDir(tmp.path()).filePath(QStringLiteral("program.err")));
        pyrosight.start(QStringLiteral(PYRO_PROGRAM), QStringList());
        return pyrosight.waitForStarted(10000);
    }

    // Each camera's first `walks` rounds of five passers settled: their records had time to come.
    bool firstRoundsSettled(size_t walks = 1)
    {
        for (const Camera& c : cameras) {
            const std::vector<Crossing> all = readCrossings(c.crossingsPath);
            if (all.size() < 5 * walks || QDateTime::currentMSecsSinceEpoch() <= all[5 * walks - 1].endedMs + kSettleMs)
                return false;
        }
        return true;
    }

    // Every settled crossing matched to its record of its own kind, the stored temperature as the mode
    // stores it, and no alarm record besides those of the feverish passers; returns how many feverish
    // passers were seen.
    int checkRecords(int mode)
    {
        const qint64 checked = QDateTime::currentMSecsSinceEpoch();
        int feverishSeen = 0;
        for (const Camera& c : cameras) {
            SCOPED_TRACE(c.address.toStdString());
            const std::vector<Crossing> crossings = readCrossings(c.crossingsPath);
            std::vector<Record> records = readRecords(dbPath, QStringLiteral("cam-") + c.address);
            int settled = 0;
            qint64 lastSettledMs = 0;
            for (const Crossing& x : crossings) {
                if (x.endedMs > checked - kSettleMs)
                    continue;
                ++settled;
                lastSettledMs = std::max(lastSettledMs, x.endedMs);
                feverishSeen += x.feverish;
                auto match = std::find_if(records.begin(), records.end(), [&](const Record& r) {
                    const bool alarm = r.level > 0;
                    return !r.used && alarm == x.feverish && r.utcMs >= x.endedMs - 1500 &&
                           r.utcMs <= x.endedMs + kSettleMs;
                });
                if (match == records.end()) {
                    ADD_FAILURE() << "no record for walker " << x.walker << " who left at " << x.endedMs;
                    continue;
                }
                match->used = true;
                expectStoredTemperature(mode, x, match->temperature);
            }
            EXPECT_GE(settled, 5);
            // One alarm record per feverish passer: an alarm record from before the last settled passer left
            // that no feverish passer took is a second one of someone's.
            std::vector<qint64> extraAlarms;
            for (const Record& r : records)
                if (!r.used && r.level > 0 && r.utcMs < lastSettledMs)
                    extraAlarms.push_back(r.utcMs);
            EXPECT_TRUE(extraAlarms.empty()) << extraAlarms.size() << " alarm records that no feverish passer took, "
                                             << "the first at " << (extraAlarms.empty() ? 0 : extraAlarms[0]);
            // A walker still in view may already have split into a second track id (the tracker's limit at
            // the picture's edges and under occlusion, about one record in a hundred here): one record more
            // is allowed.
            EXPECT_LE(records.size(), crossings.size() + 1) << "more records than passers who left, beyond one split";
        }
        return feverishSeen;
    }

    size_t recordCount()
    {
        size_t n = 0;
        for (const Camera& c : cameras)
            n += readRecords(dbPath, QStringLiteral("cam-") + c.address).size();
        return n;
    }

    // SIGTERM: the program's normal way out, with nothing of it left running.
    void terminate()
    {
        pyrosight.terminate();
        ASSERT_TRUE(waitUntil([&] { return pyrosight.waitForFinished(50); }, 30000, [&] { pump(); })) << log().toStdString();
        EXPECT_EQ(pyrosight.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(pyrosight.exitCode(), 0);
        takeLight(light.readFor(300));
        EXPECT_TRUE(log().contains(QStringLiteral("Application exit."))) << log().toStdString();
        EXPECT_EQ(processesOf(QStringLiteral(PYRO_PROGRAM), program), 0);
    }

    ~ProgramRun()
    {
        if (running()) {
            pyrosight.kill();
            pyrosight.waitForFinished(5000);
        }
        for (Camera& c : cameras) {
            c.process->terminate();
            if (!c.process->waitForFinished(10000)) {
                c.process->kill();
                c.process->waitForFinished(5000);
            }
        }
    }
};

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

TEST(ProgramEndToEnd, ScreensSimulatedPeopleRecordsEachCrossingOnceAlarmsTheFeverishOneAndStopsCleanly)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    ProgramRun run;
    std::vector<Camera> wanted;
    wanted.push_back({QStringLiteral("127.0.0.141"), 384, 288, QStringLiteral("6201"), QString(), nullptr});
    wanted.push_back({QStringLiteral("127.0.0.142"), 640, 512, QStringLiteral("6202"), QString(), nullptr});
    ASSERT_TRUE(run.start(wanted, QString(), 1));  // inner body, the built-in mode
    std::vector<Camera>& cameras = run.cameras;
    auto pump = [&] { run.pump(); };
    auto running = [&] { return run.running(); };

    // While the first passers walk: both cells show their pictures, moving.
    ASSERT_TRUE(waitUntil([&] { return !running() || !readCrossings(cameras[0].crossingsPath).empty(); }, 40000, pump));
    ASSERT_TRUE(running()) << run.log().toStdString();
    // The cells lie above the daily counter's bar and left of its end; the panels beside and below them
    // fill with faces meanwhile. Two screenshots 600 ms apart, taken again until both cells move: the second
    // camera's picture may start a little after the first camera's first passer has crossed.
    // A loaded machine can take seconds over it, long enough for the first feverish passer to cross: the
    // screenshots taken while the light is on are kept, to be looked at for the alarm box once the pictures
    // are known.
    QImage second;
    QRect bar;
    std::vector<QRect> pictures;
    std::vector<QImage> shotsWhileAlarmed;
    (void)waitUntil([&] {  // what it waited for is asserted below, with the screenshot named
        if (!running())
            return true;
        const QImage first = screen();
        QThread::msleep(600);
        second = screen();
        pump();
        if (run.lightBytes.contains(kLightOn) && shotsWhileAlarmed.size() < 40)
            shotsWhileAlarmed.push_back(second);
        bar = counterBar(second);
        if (bar.isEmpty())
            return false;
        const QRect cells(0, 0, bar.right() + 16, bar.top() - 2);
        pictures = movingAreas(first.copy(cells), second.copy(cells));
        return pictures.size() == cameras.size();
    }, 20000, pump);
    QDir().mkpath(QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path());
    second.save(QStringLiteral(PYRO_SCREENSHOT_PATH));
    ASSERT_TRUE(running()) << run.log().toStdString();
    ASSERT_FALSE(bar.isEmpty()) << "screenshot: " << PYRO_SCREENSHOT_PATH;
    ASSERT_EQ(pictures.size(), cameras.size()) << "screenshot: " << PYRO_SCREENSHOT_PATH;
    for (const QRect& p : pictures) {
        EXPECT_GE(p.width() * p.height(), 150 * 100) << "a picture of " << p.width() << "x" << p.height();
        EXPECT_GE(distinctColours(second, p), 16) << "a flat area at " << p.x() << "," << p.y();
    }

    // Each camera's first round of five passers, their records given time to come. Meanwhile, once the alarm
    // has switched the light on, the feverish face is drawn in a red box. The cells are looked at from then on,
    // not only while the light's last frame is the on frame: on a loaded machine the picture shown may lag the
    // light, and the light may go off and on again during one episode.
    int mostRed = 0;
    QImage alarmShot;
    QRect cells;
    for (const QRect& p : pictures)
        cells |= p;
    const auto lookForAlarmBox = [&](const QImage& shot, QPoint origin) {
        for (const QRect& p : pictures)
            if (const int red = redInside(shot, p.translated(-origin)); red > mostRed) {
                mostRed = red;
                alarmShot = shot;
            }
    };
    for (const QImage& shot : shotsWhileAlarmed)
        lookForAlarmBox(shot, QPoint(0, 0));
    shotsWhileAlarmed.clear();
    ASSERT_TRUE(waitUntil([&] { return !running() || run.firstRoundsSettled(); }, 50000, [&] {
        pump();
        if (run.lightBytes.contains(kLightOn))
            lookForAlarmBox(QGuiApplication::primaryScreen()->grabWindow(0, cells.x(), cells.y(), cells.width(),
                                                                        cells.height()).toImage(),
                            cells.topLeft());
    }));
    ASSERT_TRUE(running()) << run.log().toStdString();
    const QString alarmShotPath = QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path() + "/pyrosight-e2e-alarm.png";
    if (!alarmShot.isNull())
        alarmShot.save(alarmShotPath);
    std::cout << "[ figures  ] most red pixels of an alarm box in a cell: " << mostRed << "\n";
    EXPECT_GE(mostRed, 100) << "red pixels of an alarm box; screenshot: " << alarmShotPath.toStdString();
    EXPECT_EQ(run.checkRecords(1), 2);
    pump();
    EXPECT_TRUE(run.lightBytes.contains(kLightOn)) << run.lightBytes.toHex(' ').toStdString();

    // The alarm sound plays: no sound file was missing, and its samples reach the sink (counted at the end: a
    // loaded machine plays fewer of them by now, the alarms being shorter and its player put off).
    EXPECT_GT(run.soundBytes(), 0) << run.soundPath.toStdString();
    EXPECT_FALSE(run.log().contains(QStringLiteral("Fail to play"))) << run.log().toStdString();

    // The panels: the gallery page holds faces of the passers recorded so far, the alarm list the
    // feverish ones, each tile with its picture.
    const QImage panels = screen();
    const QString panelsPath = QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path() + "/pyrosight-e2e-panels.png";
    panels.save(panelsPath);
    const Tiles tiles = tilesOn(panels);
    EXPECT_GE(tiles.page, 4) << "gallery tiles; screenshot: " << panelsPath.toStdString();
    EXPECT_GE(tiles.alarm, 1) << "alarm-list tiles; screenshot: " << panelsPath.toStdString();

    // The alarm list holds one entry per alarm record with the temperature the record stores. An entry
    // follows its record's commit by a moment while passers keep walking: the two agree at some moment.
    QString mismatch;
    int alarmRecords = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            mismatch = alarmListVersusRecords(run.log(), run.dbPath, cameras, &alarmRecords);
            return mismatch.isEmpty();
        },
        10000, pump))
        << mismatch.toStdString();
    EXPECT_GE(alarmRecords, 2);

    // SIGTERM: the program's normal way out.
    const size_t recordsBefore = run.recordCount();
    run.terminate();
    QByteArray& lightBytes = run.lightBytes;
    // The light is off: the last frame on the line is the off frame, and it was switched on only for
    // the feverish passers (one episode each at most; both cameras saw one in the first round).
    ASSERT_GE(lightBytes.size(), kLightOff.size());
    EXPECT_EQ(lightBytes.right(kLightOff.size()), kLightOff) << lightBytes.toHex(' ').toStdString();
    int ons = 0, episodes = 0;
    run.lightSwitchOns(&ons, &episodes);
    int feverishWalks = 0;
    for (const Camera& c : cameras)
        for (const Crossing& x : readCrossings(c.crossingsPath))
            feverishWalks += x.feverish;
    std::cout << "[ figures  ] the light switched on " << ons << " times in " << episodes << " episodes for "
              << feverishWalks << " feverish passers\n";
    EXPECT_GE(ons, 1);
    EXPECT_LE(episodes, feverishWalks + int(cameras.size()));  // the walks still under way at the end included
    std::cout << "[ figures  ] alarm sound samples at the sink: " << run.soundBytes() << " bytes\n";
    EXPECT_GT(run.soundBytes(), 16000) << run.soundPath.toStdString();
    // No lock or journal file stays behind, and the records are all there.
    QStringList leftovers;
    for (QDirIterator it(run.program, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = QFileInfo(it.next()).fileName();
        if (f.endsWith(QLatin1String(".lock")) || f.startsWith(QLatin1String("LCK..")) ||
            f.endsWith(QLatin1String("-journal")) || f.endsWith(QLatin1String("-wal")) || f.endsWith(QLatin1String("-shm")))
            leftovers << f;
    }
    const QString ptyLock = QStringLiteral("LCK..") + QFileInfo(run.light.path).fileName();
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"})
        if (QFile::exists(QDir(QString::fromLatin1(dir)).filePath(ptyLock)))
            leftovers << QDir(QString::fromLatin1(dir)).filePath(ptyLock);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    QString integrity;
    size_t recordsAfter = readRecords(run.dbPath, QStringLiteral("cam-") + cameras[0].address, &integrity).size();
    recordsAfter += readRecords(run.dbPath, QStringLiteral("cam-") + cameras[1].address).size();
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    EXPECT_GE(recordsAfter, recordsBefore);

    // The faces still in view at the end are recorded on the way out, when the alarm list closes: no entry
    // is shown twice, and none without its record.
    int entries = 0;
    const std::map<QString, std::vector<int>> shown = alarmListEntries(run.log(), &entries);
    EXPECT_EQ(entries, int(shown.size())) << "one entry per alarming face";
    int alarmRecordsAfter = 0;
    for (const Camera& c : cameras)
        for (const Record& r : readRecords(run.dbPath, QStringLiteral("cam-") + c.address))
            alarmRecordsAfter += r.level > 0;
    EXPECT_LE(entries, alarmRecordsAfter);
}

// The forehead mode stores the temperatures as measured; and a selected device that has no camera at its
// address keeps its daily counters at 0 while the other cameras screen and record.
TEST(ProgramEndToEnd, ForeheadModeStoresTheMeasuredTemperatureAndASelectedDeviceWithoutACameraCountsNothing)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    ProgramRun run;
    std::vector<Camera> wanted;
    wanted.push_back({QStringLiteral("127.0.0.146"), 384, 288, QStringLiteral("6206"), QString(), nullptr});
    wanted.push_back({QStringLiteral("127.0.0.147"), 640, 512, QStringLiteral("6207"), QString(), nullptr});
    ASSERT_TRUE(run.start(wanted, QStringLiteral("127.0.0.145"), 0));  // the first device, selected, has none
    auto pump = [&] { run.pump(); };

    // The selected device's counters once the first passers walk, and after the first rounds are recorded.
    ASSERT_TRUE(waitUntil([&] { return !run.running() || !readCrossings(run.cameras[0].crossingsPath).empty(); },
                          40000, pump));
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    const QImage early = screen();
    ASSERT_TRUE(waitUntil([&] { return !run.running() || run.firstRoundsSettled(); }, 60000, pump));
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    EXPECT_EQ(run.checkRecords(0), 2);
    EXPECT_GE(run.recordCount(), 10u);
    const QImage later = screen();
    const QString path = QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path() + "/pyrosight-e2e-forehead.png";
    later.save(path);
    const QRect bar = counterBar(later);
    ASSERT_FALSE(bar.isEmpty()) << "no counter on the screenshot " << path.toStdString();
    EXPECT_EQ(early.copy(bar), later.copy(bar)) << "the counter moved; screenshot: " << path.toStdString();
    run.terminate();
}

// Nine walks and more through one camera of the larger sensor, and through eight of both sizes: every passer
// who left is recorded, every feverish one with one alarm record however often the detector misses him on the
// way (the larger sensor's feverish passer walks past another passer's body from the fourth walk on).
void screenNineWalks(const std::vector<Camera>& wanted)
{
    ProgramRun run;
    run.cameraSeconds = 240;
    ASSERT_TRUE(run.start(wanted, QString(), 1));
    auto pump = [&] { run.pump(); };
    ASSERT_TRUE(waitUntil([&] { return !run.running() || run.firstRoundsSettled(9); }, 220000, pump));
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    EXPECT_GE(run.checkRecords(1), 9 * int(wanted.size()));
    run.terminate();
}

TEST(ProgramEndToEnd, OneCameraRecordsEveryFeverishPasserOfNineWalksOnce)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    std::vector<Camera> wanted;
    wanted.push_back({QStringLiteral("127.0.0.150"), 640, 512, QStringLiteral("6210"), QString(), nullptr});
    screenNineWalks(wanted);
}

TEST(ProgramEndToEnd, EightCamerasOfBothSizesRecordEveryFeverishPasserOfNineWalksOnce)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    // Eight detectors at the cameras' rate want a processor each: with fewer, detection falls behind and the
    // count would measure the machine, not the program.
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) < 8)
        GTEST_SKIP() << "eight cameras want eight processors; this machine gives " << CPU_COUNT(&usable);
    std::vector<Camera> wanted;
    for (int k = 0; k < 8; ++k)
        wanted.push_back({QStringLiteral("127.0.0.%1").arg(151 + k), k % 2 ? 384 : 640, k % 2 ? 288 : 512,
                          QString::number(6211 + k), QString(), nullptr});
    screenNineWalks(wanted);
}

// Two shots of the live view 600 ms apart: the pictures that moved in its cells (above the daily counter's bar,
// left of its end); empty while the bar is not shown. The second shot goes to `shot`.
std::vector<QRect> movingPictures(QImage* shot)
{
    const QImage first = screen();
    QThread::msleep(600);
    *shot = screen();
    const QRect bar = counterBar(*shot);
    if (bar.isEmpty())
        return {};
    const QRect cells(0, 0, bar.right() + 16, bar.top() - 2);
    return movingAreas(first.copy(cells), shot->copy(cells));
}

// Puts the test in a network namespace of its own with its loopback up, and gives the raw socket that forges
// datagrams in it; null, with why, when either cannot be had.
std::unique_ptr<lanforger::Spoofer> forgingNetwork(const char** why)
{
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        *why = "no network namespace of the test's own";
        return nullptr;
    }
    auto spoofer = std::make_unique<lanforger::Spoofer>();
    if (!spoofer->ready()) {
        *why = "no raw socket";
        return nullptr;
    }
    return spoofer;
}

// Sends each of `ms` in the names of the two cameras at `to` to the program's first eight command ports,
// `perSecond` times a second, for at most 90 s or until it goes.
struct Sender {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread thread;
    Sender(const lanforger::Spoofer& spoofer, const char* const* to, std::vector<std::vector<uint8_t>> ms,
           int perSecond)
        : thread([this, &spoofer, to, ms, perSecond] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
              for (auto next = std::chrono::steady_clock::now(); !stop && next < end;
                   next += std::chrono::microseconds(1000000 / perSecond)) {
                  for (int a = 0; a < 2; ++a)
                      for (int k = 0; k < 8; ++k)
                          for (const auto& m : ms)
                              sent += spoofer.send(inet_addr(to[a]), lanforger::kCameraPort,
                                                   uint16_t(33596 + 256 * k), m);
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    ~Sender()
    {
        stop = true;
        thread.join();
    }
};

// A peer on the LAN that says "no" in the cameras' names: to every link request it sees, at once, and as a flood
// of 100 a second to each of the program's first command ports. The program runs in a network namespace of the
// test's own against a camera whose command side is UDP only (answering from ports of the system's choice) and
// one that also takes a TCP command connection (answering from its own ports), neither asking for a password.
// Both are linked, and their pictures move, within 10 s of the program's first request to them, and no link
// fails.
TEST(ProgramEndToEnd, APeerOnTheLanThatSaysNoToEveryLinkKeepsNoCameraDark)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    const char* why = "";
    const std::unique_ptr<lanforger::Spoofer> forging = forgingNetwork(&why);
    if (!forging)
        GTEST_SKIP() << why;
    const lanforger::Spoofer& spoofer = *forging;
    const std::vector<uint8_t> no = lanforger::message(0x5BB5B5F1, {2, 0, 0, 0});  // the login answer's no
    constexpr uint32_t kLinkRequest = 0x5BB5B55F, kEnumRequest = 0x5BB5B55C;
    const char* addresses[] = {"127.0.0.148", "127.0.0.149"};
    std::vector<std::unique_ptr<lanforger::RequestForger>> peers;
    for (const char* a : addresses) {
        // The enumeration request a link over a fresh channel begins with is only watched for: the peer sees
        // when each link begins.
        peers.push_back(std::make_unique<lanforger::RequestForger>(
            spoofer, inet_addr(a),
            std::vector<lanforger::RequestForger::Answer>{{kLinkRequest, no}, {kEnumRequest, {}}}));
        ASSERT_TRUE(peers.back()->ready());
    }
    const Sender flood(spoofer, addresses, {no}, 100);

    ProgramRun run;
    std::vector<Camera> wanted;
    wanted.push_back({QString::fromLatin1(addresses[0]), 384, 288, QStringLiteral("6208"), QString(), nullptr, {}});
    wanted.push_back({QString::fromLatin1(addresses[1]), 384, 288, QStringLiteral("6209"), QString(), nullptr,
                      {QStringLiteral("--tcp"), QStringLiteral("--fixed-ports")}});
    ASSERT_TRUE(run.start(wanted, QString(), 1));
    auto pump = [&] { run.pump(); };
    // When the program first asked each camera, in the run's clock.
    qint64 asked[2] = {-1, -1}, linked[2] = {-1, -1};
    auto watch = [&] {
        pump();
        const QString log = run.log();
        for (int i = 0; i < 2; ++i) {
            if (asked[i] < 0 && peers[size_t(i)]->seen() > 0)
                asked[i] = run.clock.elapsed();
            if (linked[i] < 0 && log.contains(QStringLiteral("[sn:%1]").arg(wanted[size_t(i)].serial)))
                linked[i] = run.clock.elapsed();
        }
    };
    ASSERT_TRUE(waitUntil([&] { return !run.running() || (asked[0] >= 0 && asked[1] >= 0); }, 40000, watch))
        << "the program never asked its cameras";
    QImage shot;
    std::vector<QRect> pictures;
    const bool moved = waitUntil(
        [&] {
            watch();
            pictures = movingPictures(&shot);
            return !run.running() || pictures.size() == wanted.size();
        },
        20000, watch);
    const qint64 screened = run.clock.elapsed();
    // The log is written behind the program's work: its link lines may come a little after the pictures.
    waitUntil([&] { return !run.running() || (linked[0] >= 0 && linked[1] >= 0); }, 10000, watch);
    const QString path = QFileInfo(QStringLiteral(PYRO_SCREENSHOT_PATH)).path() + "/pyrosight-e2e-forged-no.png";
    QDir().mkpath(QFileInfo(path).path());
    shot.save(path);
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    EXPECT_TRUE(moved && pictures.size() == wanted.size()) << pictures.size() << " pictures move; screenshot: "
                                                            << path.toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(addresses[i]);
        EXPECT_GE(linked[i], 0) << "never linked";
        EXPECT_LE(screened - asked[i], 10000);
        if (linked[i] >= 0)
            std::cout << "[ figures  ] " << addresses[i] << (i ? " (TCP)" : " (UDP only)") << ": the pictures moving "
                      << screened - asked[i] << " ms after the program's first request to it (its link in the log "
                      << linked[i] - asked[i] << " ms after it); the peer said no to " << peers[size_t(i)]->answered()
                      << " link requests\n";
    }
    EXPECT_GE(peers[0]->answered(), 1u) << "the peer never said no to a link request";
    EXPECT_GT(flood.sent.load(), 100);
    EXPECT_FALSE(run.log().contains(QStringLiteral("Fail to login ir"))) << run.log().toStdString();
    run.terminate();
}

// Blind senders that know only the cameras' addresses send to each of the program's first command ports in their
// names, 100 a second (PYRO_E2E_BLIND_RATE sets another rate): enumeration answers naming no controller and link
// yeses with other stream words, while the program starts and links a UDP-only camera and one that also takes a
// TCP command connection. Both are linked and their pictures move within 15 s of the start. Then a forged close
// word a second to every one of those ports for 12 s: the pictures keep moving all the while (no link is cut), and
// no link fails.
TEST(ProgramEndToEnd, ForgedWordsInTheCamerasNamesKeepNoPictureDark)
{
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray()) << "run under xvfb-run -a";
    const char* why = "";
    const std::unique_ptr<lanforger::Spoofer> forging = forgingNetwork(&why);
    if (!forging)
        GTEST_SKIP() << why;
    const lanforger::Spoofer& spoofer = *forging;
    const int rate = qEnvironmentVariableIsSet("PYRO_E2E_BLIND_RATE") ? qEnvironmentVariableIntValue("PYRO_E2E_BLIND_RATE") : 100;
    std::vector<uint8_t> naming(48, 0);
    naming[0] = 0x00, naming[1] = 0x01, naming[2] = 0xFF, naming[3] = 0x3F;  // an accepted camera type
    const std::vector<uint8_t> enumAnswer = lanforger::message(0x5BB5B55D, naming);
    const std::vector<uint8_t> yes = lanforger::message(0x5BB5B560, {1, 0, 0, 0, 0xD0, 0xBA, 0xAD, 0x0B});
    const std::vector<uint8_t> close = lanforger::message(0x5BB5B561, {});
    const char* addresses[] = {"127.0.0.152", "127.0.0.153"};
    auto blind = std::make_unique<Sender>(spoofer, addresses, std::vector<std::vector<uint8_t>>{enumAnswer, yes}, rate);

    ProgramRun run;
    std::vector<Camera> wanted;
    wanted.push_back({QString::fromLatin1(addresses[0]), 384, 288, QStringLiteral("6212"), QString(), nullptr, {}});
    wanted.push_back({QString::fromLatin1(addresses[1]), 384, 288, QStringLiteral("6213"), QString(), nullptr,
                      {QStringLiteral("--tcp"), QStringLiteral("--fixed-ports")}});
    ASSERT_TRUE(run.start(wanted, QString(), 1));
    auto pump = [&] { run.pump(); };
    QImage shot;
    std::vector<QRect> pictures;
    const bool moved = waitUntil(
        [&] {
            pictures = movingPictures(&shot);
            return !run.running() || pictures.size() == wanted.size();
        },
        40000, pump);
    const qint64 screened = run.clock.elapsed();
    blind.reset();
    ASSERT_TRUE(run.running()) << run.log().toStdString();
    ASSERT_TRUE(moved && pictures.size() == wanted.size()) << pictures.size() << " pictures move";
    EXPECT_LT(screened, 15000);
    std::cout << "[ figures  ] blind senders at " << rate << "/s: both pictures moving " << screened
              << " ms after the program's start\n";

    // The pictures are looked at every second or so for 12 s, without a forger and then under a forged close word
    // a second: the scene's walkers stand still at times, so the looks under the forger are held to those without.
    auto look = [&](int* looks, int* bothMoving) {
        QElapsedTimer phase;
        phase.start();
        while (phase.elapsed() < 12000 && run.running()) {
            pump();
            ++*looks;
            *bothMoving += movingPictures(&shot).size() == wanted.size();
            QThread::msleep(400);
        }
    };
    int calmLooks = 0, calmMoving = 0, looks = 0, bothMoving = 0;
    look(&calmLooks, &calmMoving);
    const int picturesLostBefore = run.log().count(QStringLiteral("No picture from"));
    // A forged yes with other stream words that comes while the UDP-only camera's own answer is on its way (a
    // loaded machine delays it past the forger's 10 ms) contests that link, and it is tried again: under the
    // blind senders a login may fail so, and only so; under the close word none may.
    const QString linking = run.log();
    const int loginFailsBefore = linking.count(QStringLiteral("Fail to login ir"));
    EXPECT_EQ(linking.count(QStringLiteral("another host answers for it")), loginFailsBefore) << linking.toStdString();
    std::cout << "[ figures  ] links contested by the blind senders: " << loginFailsBefore << "\n";
    {
        Sender closer(spoofer, addresses, {close}, 1);
        look(&looks, &bothMoving);
        EXPECT_GE(closer.sent.load(), 2 * 8 * 10);
    }
    QElapsedTimer after;
    after.start();
    EXPECT_TRUE(waitUntil([&] { return movingPictures(&shot).size() == wanted.size(); }, 10000, pump));
    const qint64 back = after.elapsed();
    std::cout << "[ figures  ] a forged close word a second for 12 s: both pictures moving in " << bothMoving << " of "
              << looks << " looks (" << calmMoving << " of " << calmLooks << " without the forger); after it "
              << "stopped, both moving within " << back << " ms\n";
    EXPECT_GE(bothMoving * calmLooks, (calmMoving - 2) * looks);
    const QString log = run.log();
    EXPECT_EQ(log.count(QStringLiteral("No picture from")), picturesLostBefore) << "a picture was lost";
    EXPECT_EQ(log.count(QStringLiteral("Fail to login ir")), loginFailsBefore) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("reconnect begin"))) << "a link was cut";
    run.terminate();
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
