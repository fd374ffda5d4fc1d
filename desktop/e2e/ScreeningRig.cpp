/*
 * Runs fever screening end to end without a window, with the program's own channels, face detector
 * and record store fed by simulated or remote cameras. A ScreeningFolder first provides a
 * temporary working folder holding the model; then channels are added, started, polled regularly
 * and stopped. Records are counted by a signal on the channels' workers, alarms by polling. After
 * the stop, storedCounts reads the database file for comparison, and the /proc helpers measure CPU
 * time and memory, with the simulator's threads listed separately.
 */
#include "ScreeningRig.h"
#include "records/recordwriter.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "Util.h"
#include "VyraFaceDetector.h"
#include "channel/thermal/brxircontrol.h"
#include "camsim/camsim.h"
#include "mkmodel.h"
#include "channel/thermal/roimanagerregions.h"
#include "screening_scene.h"
#include "stream_streamer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kModelFile = "M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model";
constexpr const char* kGroup = "screening";

} // namespace

// The regions refer to the manager, so the class must declare m_manager before m_regions: members
// are built in that order and destroyed in reverse.
HeadlessThermalView::HeadlessThermalView(CameraConfigPtr config)
    : m_config(std::move(config)), m_manager(std::make_unique<RoiManager>()),
      m_regions(std::make_unique<RoiManagerRegions>(*m_manager))
{
}

HeadlessThermalView::~HeadlessThermalView() = default;

ThermalRegions* HeadlessThermalView::regions()
{
    return m_regions.get();
}

// Supplies a plain gray picture of the requested size and reports success, so a caller gets a
// valid image although nothing is drawn.
bool HeadlessThermalView::renderPicture(int width, int height, bool, int, QImage& out)
{
    out = QImage(width, height, QImage::Format_RGB32);
    out.fill(Qt::darkGray);
    return true;
}

ScreeningRig::ScreeningRig() = default;

ScreeningRig::~ScreeningRig()
{
    stop();
    // The connection's context is mySignal, which outlives the rig, so it would not end by itself
    // and would call into a destroyed object. With no receiver given, this drops every connection
    // to the signal, not just the rig's.
    if (m_connected)
        QObject::disconnect(mySignal, &MySignal::signalNotifyDetectedObject, nullptr, nullptr);
    for (auto& c : m_channels)
        DeviceRegistry::instance().remove(c->config->group, c->config->name);
}

bool ScreeningRig::writeModel(std::string* error)
{
    const QString dir = Util::absolutePath(QStringLiteral("Storage/Model"));
    QDir().mkpath(dir);
    return mkmodel::write_container(mkmodel::build(mkmodel::Variant::Single), mkmodel::Format::Zip,
                                    QDir(dir).filePath(QString::fromLatin1(kModelFile)).toStdString(), error);
}

namespace {

CameraConfigPtr deviceFor(const std::string& address)
{
    CameraConfigPtr c = makeCameraConfig();
    c->userId = DeviceRegistry::ownerId();
    c->group = QString::fromLatin1(kGroup);
    c->name = QStringLiteral("cam-%1").arg(QString::fromStdString(address));
    c->irIpAddr = QString::fromStdString(address);
    c->isAutoAlarmEnabled = false;  // the fixed band, so that only the feverish passer alarms
    return c;
}

} // namespace

// Prepares settings and model for a program started separately. True means that the model was
// written, the pending writes are finished and the settings file exists.
bool ScreeningRig::writeProgramConfig(const std::vector<std::string>& addresses)
{
    QDir().mkpath(QStringLiteral("Storage/Local"));
    for (const std::string& a : addresses) {
        const CameraConfigPtr c = deviceFor(a);
        DeviceRegistry::instance().registerGroup(c->group);
        DeviceRegistry::instance().add(c->group, c->name, c);
    }
    AppSettings::instance().save();
    std::string error;
    if (!writeModel(&error)) {
        std::fprintf(stderr, "screening: model: %s\n", error.c_str());
        return false;
    }
    // The program started next reads the file: it is on the disk first.
    return AppSettings::waitForWrites() && QFile::exists(AppSettings::configPath());
}

// Sets up the program's side of a channel; the camera runs elsewhere, so camera, scene and
// streamer stay null. The control holds a bare pointer to the view, which must outlive it.
ScreeningRig::Channel& ScreeningRig::addRemote(const std::string& address)
{
    auto c = std::make_unique<Channel>();
    c->address = address;
    c->config = deviceFor(address);
    c->name = c->config->name;
    DeviceRegistry::instance().add(c->config->group, c->config->name, c->config);
    c->view = std::make_unique<HeadlessThermalView>(c->config);
    c->detector = std::make_shared<VyraFaceDetector>();
    c->control = std::make_unique<BrxIrControl>(c->view.get(), c->detector);
    // The channels are held by pointer, so the reference returned stays valid when more are added.
    m_channels.push_back(std::move(c));
    return *m_channels.back();
}

ScreeningRig::Channel& ScreeningRig::addSimulated(const std::string& address, int width, int height, uint32_t serial)
{
    Channel& c = addRemote(address);
    c.width = width;
    c.height = height;
    c.config->irSerialNum = QString::number(serial);
    camsim::Config cfg;
    cfg.address = address;
    cfg.name = "screening";
    cfg.serialNumber = serial;
    cfg.fpaWidth = cfg.videoWidth = uint32_t(width);
    cfg.fpaHeight = cfg.videoHeight = uint32_t(height);
    // The threads found after the start but not in this list are taken to be the camera's. Nothing
    // else may start a thread in between, or its CPU time is charged to the simulator.
    const std::vector<int> before = processThreads();
    c.camera = std::make_unique<camsim::Camera>(cfg);
    std::string error;
    if (!c.camera->start(&error))
        std::fprintf(stderr, "screening: camera on %s: %s\n", address.c_str(), error.c_str());
    c.scene = std::make_unique<camsim::ScreeningScene>(camsim::ScreeningScene::people(width, height));
    camsim::StreamConfig sc;
    // A frame each 40 ms is 25 frames a second.
    sc.intervalMs = 40;
    sc.keepSent = 0;
    c.streamer = std::make_unique<camsim::Streamer>(*c.camera, c.scene->asScene(), sc);
    c.streamer->start();
    for (int t : processThreads())
        if (std::find(before.begin(), before.end(), t) == before.end())
            c.cameraThreads.push_back(t);
    return c;
}

bool ScreeningRig::start(std::string* error)
{
    // Connected once per rig; a second connection would count each record twice.
    if (!m_connected) {
        // Emitted on the channels' workers; counted there.
        QObject::connect(mySignal, &MySignal::signalNotifyDetectedObject, mySignal,
                         [this](QString group, QString name, QString, int level) { onRecord(group, name, level); },
                         Qt::DirectConnection);
        m_connected = true;
    }
    // Ends at the first channel that does not play and leaves the earlier ones running. A repeated
    // call skips those.
    for (auto& c : m_channels) {
        if (c->control->isPlaying())
            continue;
        if (!c->control->login() || !c->control->play()) {
            if (error)
                *error = "the channel of " + c->address + " does not play";
            return false;
        }
    }
    return true;
}

void ScreeningRig::stop()
{
    // The channels stop while their cameras still answer; streamers and cameras follow, and the
    // record writer is drained last, so that the counts read afterwards are complete. A second
    // call, as from the destructor, skips channels no longer playing.
    for (auto& c : m_channels)
        if (c->control && c->control->isPlaying())
            c->control->stop();
    for (auto& c : m_channels) {
        if (c->streamer)
            c->streamer->stop();
        if (c->camera)
            c->camera->stop();
    }
    // The records of the faces held at the stop are stored by now.
    RecordWriter::instance().drain();
}

// Sees an alarm only if it is on during a call, so it has to be called often.
void ScreeningRig::poll()
{
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    for (auto& c : m_channels) {
        const bool alarming = c->control->isAlarming();
        // A gap of up to 2000 ms belongs to the same alarm. Last seen at 10000, an alarm back at
        // 11500 is no new rise, one back at 12100 is. The time is updated after this test, as
        // otherwise the gap would be 0.
        if (alarming && !c->wasAlarming && now - c->lastAlarmMs > 2000)
            ++c->alarmRises;
        if (alarming)
            c->lastAlarmMs = now;
        c->wasAlarming = alarming;
    }
}

// Runs on the channels' worker threads, so the channel list must not change while channels play.
void ScreeningRig::onRecord(const QString& group, const QString& name, int level)
{
    for (auto& c : m_channels)
        if (c->config->group == group && c->name == name) {
            ++c->records;
            if (level > 0)
                ++c->alarmRecords;
        }
}

std::vector<int> ScreeningRig::cameraThreads() const
{
    std::vector<int> all;
    for (const auto& c : m_channels)
        all.insert(all.end(), c->cameraThreads.begin(), c->cameraThreads.end());
    return all;
}

// The old folder is noted before the change. The Storage paths are relative, so from here on they
// lead into the temporary folder.
ScreeningFolder::ScreeningFolder() : m_old(QDir::currentPath())
{
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path())) {
        error = "no working folder";
        return;
    }
    QDir().mkpath(QStringLiteral("Storage/Data"));
    QDir().mkpath(QStringLiteral("Storage/Local"));
    AppSettings::instance().resetToBuiltIn();
    ready = ScreeningRig::writeModel(&error);
}

// Leaves the temporary folder before m_dir, destroyed after this body, removes it.
ScreeningFolder::~ScreeningFolder() { QDir::setCurrent(m_old); }

StoredCounts storedCounts(bool checkIntegrity, const QString& path)
{
    StoredCounts out;
    const QString connection = QStringLiteral("screening-counts");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(path) && db.open()) {
            QSqlQuery q(db);
            // -1 marks a failed query, as distinct from 0 for an empty table.
            auto one = [&](const char* sql) { return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toInt() : -1; };
            out.records = one("SELECT COUNT(*) FROM base_brxrecord");
            out.temperatureRows = one("SELECT COUNT(*) FROM base_brxtemperature");
            out.recordsWithoutTemperature = one("SELECT COUNT(*) FROM base_brxrecord r WHERE NOT EXISTS (SELECT 1 FROM "
                                                "base_brxtemperature t WHERE t.record_id = r.id)");
            if (checkIntegrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                out.integrity = q.value(0).toString();
            q.finish();
            db.close();
        }
    }
    // The inner block has ended the database handle and the query by now; Qt requires that before
    // a connection is removed.
    QSqlDatabase::removeDatabase(connection);
    return out;
}

std::vector<int> processThreads()
{
    std::vector<int> tids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                tids.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    return tids;
}

namespace {

// utime + stime (fields 14 and 15) of a stat line, in clock ticks.
double statCpuSeconds(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    // A thread that has ended has no file any more and counts as 0.
    if (!std::getline(f, line))
        return 0;
    // The name may hold parentheses too, so the last one is searched for.
    const size_t close = line.rfind(')');  // the command may hold blanks
    if (close == std::string::npos)
        return 0;
    // Skips the parenthesis and the blank; the next field is number 3, where the loop starts
    // counting.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

// Take the sum while the threads are alive: an ended one drops out, and a later sum can be
// smaller.
double threadsCpuSeconds(const std::vector<int>& tids)
{
    double s = 0;
    for (int t : tids)
        s += statCpuSeconds("/proc/self/task/" + std::to_string(t) + "/stat");
    return s;
}

// User and system time of the whole process, including threads that have ended.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB()
{
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    // The second field counts pages: with 4096-byte pages, 1000 of them are 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
