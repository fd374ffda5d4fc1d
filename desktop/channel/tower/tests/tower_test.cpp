// The cloud-fed channel and windows against the loopback cloud platform double: polling and downloads, files
// processed once each and in arrival order, regions mirrored, clamped and pruned, one record and one kept file
// per container, the transfer and alarm intervals, the relay link (off the window, answered later), the login
// (off the window, while the host's own name is looked up or the database is busy; stopped, logged out or
// destroyed under way), and the windows' painting offscreen. The program runs in namespaces of its own
// (SilentNameServer).
#include "CloudDouble.h"
#include "GuiStallMeter.h"
#include "db_test_support.h"
#include "SilentNameServer.h"
#include "camsim/camsim.h"
#include "files_test_support.h"
#include "records/tests/mdt_test_support.h"
#include "records/tests/waits_told.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "liveview/DisplayContainer.h"
#include "HttpUser.h"
#include "HumanbodyDialog.h"
#include "MessageBoxCatcher.h"
#include "FileHelpers.h"
#include "MySignal.h"
#include "Util.h"
#include "database_manager.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/thermal/linkattempt.h"
#include "channel/thermal/tests/fake_sdk.h"
#include "channel/tower/towerircontrol.h"
#include "db_wait.h"
#include "records/recordwriter.h"
#include "liveview/PreviewsCell.h"
#include "liveview/towerirwidget.h"
#include "channel/tower/towerregions.h"
#include "RoiShape.h"
#include "liveview/towerviswidget.h"

#include <limits>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 160, kHeight = 120;

QByteArray toBytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A DDT image of the test scene: a 36.5 degree ellipse in the middle, 20 to 30 degrees around it.
std::vector<uint8_t> sceneDdt()
{
    return filestest::makeDdt(kWidth, kHeight, filestest::scene(kWidth, kHeight));
}

struct RegionSpec {
    int kind = 2;
    int alarmType = 0;
    QPoint a, b;
    float emissivity = 1.0f;
    int t1 = 3000000, t2 = 3000000;
    QByteArray name;
    std::vector<QPoint> points;  // polygons
    int claimedPoints = INT_MIN; // the count field when it should lie
};

std::vector<uint8_t> regionRecord(const RegionSpec& s)
{
    std::vector<uint8_t> r(TowerRegion::kRecordBytes, 0);
    mdttest::put32(r, 0, uint32_t(s.kind));
    mdttest::put32(r, 4, uint32_t(s.alarmType));
    mdttest::put32(r, 28, uint32_t(s.a.x()));
    mdttest::put32(r, 32, uint32_t(s.a.y()));
    mdttest::put32(r, 36, uint32_t(s.b.x()));
    mdttest::put32(r, 40, uint32_t(s.b.y()));
    mdttest::put32(r, 44, 77);
    mdttest::putFloat(r, 48, s.emissivity);
    mdttest::put32(r, 52, uint32_t(s.t1));
    mdttest::put32(r, 56, uint32_t(s.t2));
    std::memcpy(r.data() + 60, s.name.constData(), size_t(std::min(64, int(s.name.size()))));
    mdttest::put32(r, 124, uint32_t(s.claimedPoints != INT_MIN ? s.claimedPoints : int(s.points.size())));
    for (size_t i = 0; i < s.points.size() && i < 32; ++i) {
        r[128 + i * 4] = uint8_t(s.points[i].x());
        r[129 + i * 4] = uint8_t(s.points[i].x() >> 8);
        r[130 + i * 4] = uint8_t(s.points[i].y());
        r[131 + i * 4] = uint8_t(s.points[i].y() >> 8);
    }
    return r;
}

// A container: a leading block, section 1 with the image, section 3 with the region records, the trailer.
QByteArray container(const std::vector<RegionSpec>& regions, const std::vector<uint8_t>& ddt = sceneDdt())
{
    std::vector<uint8_t> f(1024, 0xAB);
    int32_t offsets[5] = {int32_t(f.size()), 0, 0, 0, 0};
    const auto s1 = mdttest::section(0x5bb5b55b, ddt);
    f.insert(f.end(), s1.begin(), s1.end());
    std::vector<uint8_t> records;
    for (const RegionSpec& r : regions) {
        const auto rec = regionRecord(r);
        records.insert(records.end(), rec.begin(), rec.end());
    }
    if (!records.empty()) {
        offsets[2] = int32_t(f.size());
        const auto s3 = mdttest::section(0x5bb5b55d, records, true);
        f.insert(f.end(), s3.begin(), s3.end());
    }
    const auto t = mdttest::trailer(offsets);
    f.insert(f.end(), t.begin(), t.end());
    return toBytes(f);
}

QString databasePath()
{
    return QDir::current().absoluteFilePath("Storage/Data/data.db");
}

size_t takenSdkChannels()
{
    size_t n = 0;
    for (uint32_t c = 1; c <= uint32_t(CBrxDevice::kChannelCount); ++c)
        n += BRX_IsChannelAvailable(c) ? 1 : 0;
    return n;
}

// The records database busy with another thread's work for a while, as a commit on a slow disk keeps it: the
// manager's lock is held from construction until release().
class BusyDatabase {
public:
    BusyDatabase()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~BusyDatabase() { release(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void hold()
    {
        const auto busy = DatabaseManager::instance()->hold();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    std::thread m_thread{[this] { hold(); }};
};

// The link threads' work has ended and what it handed to this thread has been taken.
void settleLinkThreads()
{
    for (int round = 0; round < 3; ++round) {
        LinkAttempt::waitForAll();
        QCoreApplication::processEvents();
    }
}

RegionSpec rect(const char* name, int t1 = 3000000)
{
    RegionSpec r;
    r.name = name;
    r.a = QPoint(70, 55);
    r.b = QPoint(90, 65);
    r.t1 = t1;
    return r;
}

RegionSpec polygon(const char* name)
{
    RegionSpec r;
    r.kind = 5;
    r.name = name;
    r.points = {QPoint(20, 20), QPoint(60, 20), QPoint(60, 50), QPoint(20, 50)};
    return r;
}

class TowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int serial = 7000;
        ++serial;
        ASSERT_TRUE(server.startPlain());
        AppSettings& s = AppSettings::instance();
        s.resetToBuiltIn();
        s.httpAddr = QStringLiteral("http://127.0.0.1");
        s.httpPort = server.serverPort();
        platform.deviceId = serial;
        server.route = [this](const DoubleRequest& r) {
            DoubleReply out;
            if (platform.answer(r, out))
                return out;
            if (route)
                return route(r);
            out.body = R"({"code":404000})";
            return out;
        };
        cfg = makeCameraConfig();
        cfg->group = QStringLiteral("G");
        cfg->name = QStringLiteral("tower%1").arg(serial);
        cfg->irSerialNum = QString::number(serial);
        cfg->deviceId = serial;
        cfg->isThroughServerHttp = true;
        DeviceRegistry::instance().reset();
        view = std::make_unique<TowerIrWidget>(cfg, nullptr);
        view->resize(320, 240);
        channel = view->towerChannel();
    }
    void TearDown() override
    {
        TowerIrControl::setFileSilenceMs(0);  // a case may shorten it
        channel.reset();
        view.reset();
        DeviceRegistry::instance().reset();
    }

    // The device's key is in the alarm light's list.
    bool lit() const
    {
        return AlarmOutEventLoop::instance()->keys(AlarmOutputLight).contains(cfg->irSerialNum);
    }
    // The platform reports a new newest file; a refresh makes the channel poll once a second meanwhile.
    void addFile(int id, const char* name, const QByteArray& body)
    {
        platform.files.append({id, name, body, 1700000000 + id});
        if (channel->isPlaying())
            channel->refresh();
    }
    // Logs in and waits for the login, which runs off the window.
    void logIn()
    {
        ASSERT_TRUE(channel->login());
        ASSERT_TRUE(waitUntil([&] { return !channel->isLoggingIn(); }));
        ASSERT_TRUE(channel->isLogin());
    }
    // Logs in, plays and waits until the newest file of the platform has been processed.
    void playAndWaitFor(int fileId)
    {
        logIn();
        ASSERT_TRUE(channel->play());
        ASSERT_TRUE(waitUntil([&] { return platform.downloads(server, fileId) > 0; }));
        ASSERT_TRUE(waitUntil([&] {
            channel->joinFileThreads();
            return channel->lastFileId() == fileId && !channel->fileName().isEmpty();
        }));
        channel->joinFileThreads();
        ASSERT_TRUE(RecordWriter::instance().drain(30000));
        QCoreApplication::processEvents();
    }
    QStringList regionNames()
    {
        std::lock_guard<std::mutex> lock(view->regionManager().mutex());
        QStringList names;
        for (const Roi::ShapePtr& r : view->regionManager().regions())
            names << QString::fromStdString(r->name());
        return names;
    }
    QStringList storedRegionNames()
    {
        std::list<DbRoi> rows;
        DatabaseManager::instance()->loadRois(channel->dbDeviceId(), channel->dbPresetId(), rows);
        QStringList names;
        for (const DbRoi& r : rows)
            names << r.name;
        names.sort();
        return names;
    }
    // (file name, region count) of this device's records, oldest first: with `settled`, once the record writer
    // has stored what was handed to it.
    QList<QPair<QString, int>> records(bool settled = true)
    {
        if (settled)
            EXPECT_TRUE(RecordWriter::instance().drain(30000));
        QSqlDatabase db = QSqlDatabase::contains("probe") ? QSqlDatabase::database("probe")
                                                         : QSqlDatabase::addDatabase("QSQLITE", "probe");
        db.setDatabaseName(databasePath());
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare("SELECT ir_filename, roi_count FROM base_brxrecord WHERE device_id = ? ORDER BY id");
        q.addBindValue(channel->dbDeviceId());
        EXPECT_TRUE(q.exec());
        QList<QPair<QString, int>> out;
        while (q.next())
            out.append(qMakePair(q.value(0).toString(), q.value(1).toInt()));
        return out;
    }
    int temperatureRows()
    {
        QSqlQuery q(QSqlDatabase::database("probe"));
        q.prepare("SELECT COUNT(*) FROM base_brxtemperature WHERE device_id = ?");
        q.addBindValue(channel->dbDeviceId());
        EXPECT_TRUE(q.exec() && q.next());
        return q.value(0).toInt();
    }
    QString keptFile(const QString& name)
    {
        const QString dir = QDir(deviceMonthDir(Util::nowMs(), channel->storageDir(), false)).absolutePath();
        return QDir(dir).filePath(name);
    }

    CloudDouble server;
    DoubleDeviceFiles platform;
    std::function<DoubleReply(const DoubleRequest&)> route;
    CameraConfigPtr cfg;
    std::unique_ptr<TowerIrWidget> view;
    std::shared_ptr<TowerIrControl> channel;
};

TEST_F(TowerTest, NewestFileIsDownloadedOnceMirroredRecordedKeptAndRegionsPruned)
{
    const QByteArray first = container({rect("R1"), polygon("P1")});
    addFile(11, "a.mdt", first);
    playAndWaitFor(11);
    EXPECT_TRUE(channel->hasImage());
    EXPECT_EQ(regionNames(), (QStringList{"R1", "P1"}));
    EXPECT_EQ(storedRegionNames(), (QStringList{"P1", "R1"}));
    // The configuration takes the image's fix parameters (its emissivity is 0.95).
    EXPECT_FLOAT_EQ(cfg->fixPara.emissivity, 0.95f);
    QFile kept(keptFile("a.mdt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), first);

    // Polls that report the same newest file do not download it again.
    const int lists = server.count("/v1/file/devices/");
    channel->refresh();
    EXPECT_TRUE(channel->isBursting());
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/file/devices/") >= lists + 2; }));
    EXPECT_EQ(server.count("/v1/device/devices/" + QByteArray::number(platform.deviceId) + "/control/snapshot"), 1);
    EXPECT_EQ(platform.downloads(server, 11), 1);

    // The next file names only R1: P1 leaves the view and the database.
    addFile(12, "b.mdt", container({rect("R1")}));
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return channel->lastFileId() == 12 && records().size() == 2;
    }));
    EXPECT_EQ(regionNames(), QStringList{"R1"});
    EXPECT_EQ(storedRegionNames(), QStringList{"R1"});
    EXPECT_EQ(records(), (QList<QPair<QString, int>>{{"a.mdt", 2}, {"b.mdt", 1}}));

    // A container without region records removes every region and still stores a record, without
    // temperature rows.
    const int rowsBefore = temperatureRows();
    addFile(13, "c.jpg", container({}));
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return records().size() == 3;
    }));
    EXPECT_TRUE(regionNames().isEmpty());
    EXPECT_TRUE(storedRegionNames().isEmpty());
    EXPECT_EQ(records().last(), qMakePair(QString("c.jpg"), 0));
    EXPECT_EQ(temperatureRows(), rowsBefore);

    // Stop forgets the file: the next play downloads the newest one again.
    channel->stop();
    EXPECT_FALSE(channel->hasImage());
    EXPECT_EQ(channel->lastFileId(), -1);
    ASSERT_TRUE(channel->play());
    ASSERT_TRUE(waitUntil([&] { return platform.downloads(server, 13) == 2; }));
}

// A file is kept (and counted by the storage housekeeping) before the record that names it is stored; a file
// the disk refuses leaves a record that names no file, and the user is told.
TEST_F(TowerTest, AFileIsKeptAndCountedBeforeItsRecordAndOneTheDiskRefusesIsTold)
{
    std::mutex m;
    QStringList reported;
    // When a file is told written: its bytes on the disk, and the records that name it already stored.
    qint64 sizeWhenTold = -1;
    int rowsWhenTold = -1;
    const QString database = databasePath();
    FileHelpers::setWrittenHook([&](const QString& path) {
        const qint64 size = QFileInfo(path).size();
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "told");
            db.setDatabaseName(database);
            QSqlQuery q(db);
            if (db.open() && q.prepare("SELECT COUNT(*) FROM base_brxrecord WHERE ir_filename = ?")) {
                q.addBindValue(QFileInfo(path).fileName());
                if (q.exec() && q.next())
                    rows = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("told");
        std::lock_guard<std::mutex> l(m);
        reported << path;
        sizeWhenTold = size;
        rowsWhenTold = rows;
    });
    struct Unhook {
        ~Unhook() { FileHelpers::setWrittenHook({}); }
    } unhook;
    QSignalSpy told(mySignal, &MySignal::signalRecordFilesChanged);
    logIn();
    const QString month = QFileInfo(keptFile("x")).absolutePath();
    QDir(month).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(month).path()));
    QFile blocker(month);  // the month folder cannot be made
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    addFile(21, "refused.mdt", container({rect("R1")}));
    playAndWaitFor(21);
    ASSERT_TRUE(waitUntil([&] { return records().size() == 1 && told.count() == 1; }));
    EXPECT_EQ(records().first(), qMakePair(QString(), 1)) << "the measurement is kept, naming no file";
    EXPECT_FALSE(told.at(0).at(0).toBool());
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_TRUE(reported.isEmpty());
    }

    ASSERT_TRUE(QFile::remove(month));
    const QByteArray body = container({rect("R1")});
    addFile(22, "kept.mdt", body);
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return records().size() == 2 && told.count() == 2;
    }));
    EXPECT_EQ(records().last(), qMakePair(QString("kept.mdt"), 1));
    EXPECT_TRUE(told.at(1).at(0).toBool());
    QFile kept(keptFile("kept.mdt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), body);
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(reported, QStringList{QFileInfo(keptFile("kept.mdt")).absoluteFilePath()});
    EXPECT_EQ(sizeWhenTold, body.size()) << "the file was whole when it was told";
    EXPECT_EQ(rowsWhenTold, 0) << "and its record was not stored yet";
}

// The platform may give two files one name: both are kept, and each record names its own file.
TEST_F(TowerTest, TwoFilesWithOneNameAreBothKeptAndEachRecordNamesItsOwn)
{
    const QByteArray first = container({rect("R1")});
    addFile(31, "same.mdt", first);
    playAndWaitFor(31);
    const QByteArray second = container({rect("R1"), rect("R2")});
    addFile(32, "same.mdt", second);
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return records().size() == 2;
    }));
    const auto rows = records();
    EXPECT_NE(rows[0].first, rows[1].first);
    for (const auto& [row, body] : {qMakePair(rows[0], first), qMakePair(rows[1], second)}) {
        QFile kept(keptFile(row.first));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << row.first.toStdString();
        EXPECT_EQ(kept.readAll(), body) << row.first.toStdString();
    }
}

// The row names the folder its file went to, chosen at login, though the device was renamed since.
TEST_F(TowerTest, ARecordOfARenamedDeviceNamesTheFolderItsFileIsIn)
{
    addFile(41, "first.mdt", container({rect("R1")}));
    playAndWaitFor(41);
    const QString folderAtLogin = QFileInfo(channel->storageDir()).fileName();
    cfg->name = QStringLiteral("renamed");
    addFile(42, "second.mdt", container({rect("R1")}));
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return records().size() == 2;
    }));
    QSqlQuery q(QSqlDatabase::database("probe"));
    q.prepare("SELECT dir_name, ir_filename FROM base_brxrecord WHERE device_id = ? ORDER BY id DESC LIMIT 1");
    q.addBindValue(channel->dbDeviceId());
    ASSERT_TRUE(q.exec() && q.next());
    const QString dirName = q.value(0).toString();
    EXPECT_TRUE(dirName.startsWith(folderAtLogin + "/")) << dirName.toStdString();
    EXPECT_TRUE(QFileInfo::exists(keptFile(q.value(1).toString())));
}

TEST_F(TowerTest, FilesArrivingTogetherAreProcessedInArrivalOrder)
{
    logIn();
    ASSERT_TRUE(channel->play());
    const QStringList names{"f0.mdt", "f1.mdt", "f2.ddt", "f3.mdt", "f4.jpg", "f5.mdt", "f6.mdt", "f7.mdt"};
    // The files arrive while the view holds the channel's mutex, so every file thread waits for it at once.
    channel->withImages([&](const QImage*, const QImage*) {
        for (int i = 0; i < names.size(); ++i) {
            const QByteArray region = "Z" + QByteArray::number(i);
            const QByteArray body = names[i].endsWith(".ddt") ? toBytes(sceneDdt()) : container({rect(region)});
            channel->slotRefreshFileForDeviceFromCloud(body, names[i]);
        }
        QThread::msleep(200);
    });
    channel->joinFileThreads();
    QList<QPair<QString, int>> expected;
    for (const QString& n : names)
        if (!n.endsWith(".ddt"))
            expected.append(qMakePair(n, 1));
    EXPECT_EQ(records(), expected);
    EXPECT_EQ(regionNames(), QStringList{"Z7"});
    EXPECT_TRUE(channel->hasImage());
}

TEST_F(TowerTest, FilesOfOtherKindsBrokenFilesAndStoppedChannelsChangeNothing)
{
    logIn();
    // Not playing: a file is ignored.
    channel->slotRefreshFileForDeviceFromCloud(container({rect("A")}), "early.mdt");
    ASSERT_TRUE(channel->play());
    const struct {
        const char* name;
        QByteArray body;
    } dropped[] = {
        {"X.DDT", toBytes(sceneDdt())},
        {"x.Mdt", container({rect("A")})},
        {"x.txt", container({rect("A")})},
        {"broken.mdt", QByteArray(3000, '\x5b')},
        {"empty.mdt", QByteArray()},
    };
    for (const auto& d : dropped)
        channel->slotRefreshFileForDeviceFromCloud(d.body, d.name);
    channel->joinFileThreads();
    EXPECT_FALSE(channel->hasImage());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(regionNames().isEmpty());
    EXPECT_FALSE(QFile::exists(keptFile("broken.mdt")));
    EXPECT_FALSE(QFile::exists(keptFile("early.mdt")));

    // An image the SDK refuses leaves no picture.
    channel->slotRefreshFileForDeviceFromCloud(toBytes(sceneDdt()), "good.ddt");
    channel->joinFileThreads();
    EXPECT_TRUE(channel->hasImage());
    auto bad = sceneDdt();
    mdttest::put32(bad, 8, 100000);  // a width the SDK refuses
    channel->slotRefreshFileForDeviceFromCloud(toBytes(bad), "bad.ddt");
    channel->joinFileThreads();
    EXPECT_FALSE(channel->hasImage());
    // A container around such an image measures nothing on the image before it: no regions, record or file.
    channel->slotRefreshFileForDeviceFromCloud(container({rect("A")}, bad), "bad.mdt");
    channel->joinFileThreads();
    EXPECT_FALSE(channel->hasImage());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(regionNames().isEmpty());
    EXPECT_FALSE(QFile::exists(keptFile("bad.mdt")));
}

TEST(TowerRegionRecords, ReadingStaysInsideEachRecord)
{
    RegionSpec longName = rect("");
    longName.name = QByteArray(64, 'n');  // no terminating zero inside the record
    RegionSpec lying = polygon("L");
    lying.claimedPoints = 100000;
    RegionSpec negative = polygon("N");
    negative.claimedPoints = -3;
    negative.emissivity = std::numeric_limits<float>::quiet_NaN();  // refused: the region keeps 1.0
    lying.emissivity = 0.9f;
    std::vector<uint8_t> bytes;
    for (const RegionSpec& r : {longName, lying, negative}) {
        const auto rec = regionRecord(r);
        bytes.insert(bytes.end(), rec.begin(), rec.end());
    }
    bytes.resize(bytes.size() + 255, 0x41);  // a trailing partial record
    const auto parsed = TowerRegion::parse(bytes.data(), bytes.size());
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].name, QString(64, 'n'));
    EXPECT_EQ(parsed[0].first, QPoint(70, 55));
    EXPECT_EQ(parsed[0].second, QPoint(90, 65));
    EXPECT_EQ(parsed[1].points.size(), 32);
    EXPECT_EQ(parsed[1].points[3], QPoint(20, 50));
    EXPECT_EQ(parsed[2].points.size(), 0);
    EXPECT_FLOAT_EQ(parsed[1].alarmSettings().emissivity, 0.9f);
    EXPECT_FLOAT_EQ(parsed[2].alarmSettings().emissivity, 1.0f);

    const RoiAlarmSettings a = parsed[0].alarmSettings();
    EXPECT_EQ(a.rangeCount, 2);
    EXPECT_EQ(a.low[0], 3000000);
    EXPECT_EQ(a.high[0], 3500000);
    EXPECT_EQ(a.high[1], 4000000);
    EXPECT_EQ(a.spare, 77);
}

TEST_F(TowerTest, RegionsAreClampedToTheSensorAndAnAlarmingRegionBlinksAndLightsTheAlarm)
{
    RegionSpec outside = rect("Out");
    outside.a = QPoint(-40, -7);
    outside.b = QPoint(5000, 9000);
    RegionSpec crowded = polygon("Many");
    for (int i = 0; i < 28; ++i)
        crowded.points.push_back(QPoint(10 + i, 100 - i % 3));
    crowded.claimedPoints = 5000;
    addFile(21, "hot.mdt", container({outside, crowded, rect("Hot", 30000)}));
    playAndWaitFor(21);
    {
        std::lock_guard<std::mutex> lock(view->regionManager().mutex());
        for (const Roi::ShapePtr& r : view->regionManager().regions()) {
            const QRect b = r->bounds();
            EXPECT_TRUE(QRect(0, 0, kWidth, kHeight).contains(b)) << r->name();
        }
    }
    EXPECT_EQ(regionNames().size(), 3);
    EXPECT_TRUE(channel->isAlarming());
    ASSERT_TRUE(waitUntil([&] { return channel->isBlinking(); }));
    const auto outputs = AlarmOutEventLoop::instance();
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).contains(cfg->irSerialNum));

    // A file without an alarming region ends the blinking and the light.
    addFile(22, "cool.mdt", container({rect("Hot", 45000)}));
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return channel->lastFileId() == 22 && !channel->isBlinking();
    }));
    EXPECT_FALSE(channel->isAlarming());
    EXPECT_FALSE(outputs->keys(AlarmOutputLight).contains(cfg->irSerialNum));
}

TEST_F(TowerTest, IntervalsAreReadIntoTheConfigurationAndSetInSeconds)
{
    QList<DoubleRequest> posts;
    route = [&](const DoubleRequest& r) {
        DoubleReply out;
        out.headers = {{"Content-Type", "application/json"}};
        if (r.method == "POST") {
            posts.append(r);
            out.body = R"({"code":200500})";
        } else if (r.target.endsWith("/control/imginterval")) {
            out.body = R"({"code":200501,"data":{"interval":120}})";
        } else {
            out.body = R"({"code":200501,"data":{"interval":900}})";
        }
        return out;
    };
    cfg->httpTransferTimeUnit = 1;
    cfg->httpAlarmTimeUnit = 2;
    // Another device's request is not this channel's.
    emit mySignal->signalRequestTransferAndAlarmInterval("G", "other");
    EXPECT_EQ(server.requests.size(), 0);
    emit mySignal->signalRequestTransferAndAlarmInterval(cfg->group, cfg->name);
    EXPECT_EQ(cfg->httpTransferInterval, 120);
    EXPECT_EQ(cfg->httpTransferTimeUnit, 0);
    EXPECT_EQ(cfg->httpAlarmInterval, 900);
    EXPECT_EQ(cfg->httpAlarmTimeUnit, 0);

    // Setting asks only the selected device's channel; the values travel as value x 60^unit seconds.
    cfg->httpTransferInterval = 2;
    cfg->httpTransferTimeUnit = 1;
    cfg->httpAlarmInterval = 3;
    cfg->httpAlarmTimeUnit = 2;
    emit mySignal->signalChangeTransferAndAlarmInterval();
    EXPECT_TRUE(posts.isEmpty());
    DeviceRegistry::instance().setCurrentGroup(cfg->group);
    DeviceRegistry::instance().setCurrentName(cfg->name);
    emit mySignal->signalChangeTransferAndAlarmInterval();
    ASSERT_EQ(posts.size(), 2);
    const QByteArray id = QByteArray::number(cfg->deviceId);
    EXPECT_EQ(posts[0].target, "/v1/device/devices/" + id + "/control/imginterval");
    EXPECT_EQ(posts[0].body, R"({"interval":120})");
    EXPECT_EQ(posts[1].target, "/v1/device/devices/" + id + "/control/alarmmininterval");
    EXPECT_EQ(posts[1].body, R"({"interval":10800})");
}

// What the hub carries of the remote parameters, as the human-body dialog reads it.
struct RemoteAnswers {
    QList<std::array<const void*, 4>> responses;
    QStringList answered;        // "group/name" of each response
    FixPara fix{};               // the last record answered
    QMap<QString, FixPara> fixOf; // the last record answered for "group/name"
    QStringList pending;         // "group/name"
    QStringList reasons;
    std::vector<QMetaObject::Connection> connections;

    RemoteAnswers()
    {
        connections.push_back(QObject::connect(
            mySignal, &MySignal::signalRemoteParametersResponse,
            [this](QString g, QString n, const void* a, const void* b, const void* c, const void* d) {
                responses.append({a, b, c, d});
                answered << g + '/' + n;
                if (d) {
                    std::memcpy(&fix, d, sizeof fix);
                    fixOf[g + '/' + n] = fix;
                }
            }));
        connections.push_back(QObject::connect(mySignal, &MySignal::signalRemoteParametersPending,
                                               [this](QString g, QString n) { pending << g + '/' + n; }));
        connections.push_back(QObject::connect(mySignal, &MySignal::signalRemoteParametersUnavailable,
                                               [this](QString, QString, QString why) { reasons << why; }));
    }
    ~RemoteAnswers()
    {
        for (const auto& c : connections)
            QObject::disconnect(c);
    }
};

// Answered later, never during the request; a platform that cannot be had is told as the camera's cell
// would tell it, and the request's answer is empty; a refresh that cannot link answers nothing.
TEST_F(TowerTest, RemoteParametersWithoutARelayedCameraAnswerWithNothing)
{
    AppSettings::instance().httpAddr = QStringLiteral("http://127.0.0.24"); // nothing listens there
    RemoteAnswers answers;
    emit mySignal->signalRequestRemoteParameters("G", "other");
    EXPECT_TRUE(answers.pending.isEmpty());
    emit mySignal->signalRequestRemoteParameters(cfg->group, cfg->name);
    EXPECT_EQ(answers.pending, QStringList{cfg->group + '/' + cfg->name});
    EXPECT_TRUE(answers.responses.isEmpty()) << "answered during the request";
    ASSERT_TRUE(waitUntil([&] { return !answers.responses.isEmpty(); }, 20000));
    EXPECT_EQ(answers.responses.first(), (std::array<const void*, 4>{nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(answers.answered, QStringList{cfg->group + '/' + cfg->name});
    EXPECT_EQ(answers.reasons,
              QStringList{QStringLiteral("Fail to login ir device!\nNo answer from the platform at 127.0.0.24.")});
    // A refresh that cannot link emits no response.
    DeviceRegistry::instance().setCurrentGroup(cfg->group);
    DeviceRegistry::instance().setCurrentName(cfg->name);
    FixPara fix{};
    emit mySignal->signalRefreshRemoteParameters(nullptr, &fix, true);
    ASSERT_TRUE(waitUntil([&] { return answers.reasons.size() == 2 && channel->relayIdle(); }, 20000));
    EXPECT_EQ(answers.responses.size(), 1);
}

// A platform that takes the relay's connection and says nothing: the request and the refresh (the dialog
// asks as it opens, and again on Apply) are taken at once and answered once the link's wait is over; the
// window goes on meanwhile.
TEST_F(TowerTest, TheRemoteParametersDoNotHoldTheWindowWhileThePlatformIsSilent)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0); // takes connections (the kernel's backlog), says nothing
    ASSERT_GE(fd, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(33596);
    a.sin_addr.s_addr = inet_addr("127.0.0.25");
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    AppSettings& s = AppSettings::instance();
    s.httpAddr = QStringLiteral("http://127.0.0.25");
    s.httpUser = QStringLiteral("op");
    s.httpPassword = QStringLiteral("secret");
    DeviceRegistry::instance().setCurrentGroup(cfg->group);
    DeviceRegistry::instance().setCurrentName(cfg->name);
    RemoteAnswers answers;
    FixPara fix{};
    const std::function<void()> asks[] = {
        [&] { emit mySignal->signalRequestRemoteParameters(cfg->group, cfg->name); },
        [&] { emit mySignal->signalRefreshRemoteParameters(nullptr, &fix, true); },
    };
    for (const auto& ask : asks) {
        const int told = answers.reasons.size();
        QElapsedTimer t;
        t.start();
        ask();
        const qint64 held = t.elapsed();
        GuiStallMeter meter;
        ASSERT_TRUE(meter.runUntil([&] { return answers.reasons.size() == told + 1 && channel->relayIdle(); }, 20000));
        std::printf("asked in %lld ms, told after %lld ms, longest GUI stall %s\n", static_cast<long long>(held),
                    static_cast<long long>(t.elapsed()), meter.text().c_str());
        EXPECT_LT(held, 100) << "the window stood still while the platform was asked";
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(200));
        EXPECT_EQ(answers.reasons.last(),
                  QStringLiteral("Fail to login ir device!\nNo answer from the platform at 127.0.0.25."));
    }
    ::close(fd);
}

// Through a platform that relays the camera: its records come, and the compensation sent reaches it and
// comes back as the camera holds it.
TEST_F(TowerTest, ThroughARelayingPlatformTheCamerasRecordsComeAndTheCompensationIsSent)
{
    camsim::Config cc;
    cc.address = "127.0.0.26";
    cc.serialNumber = cfg->irSerialNum.toUInt();
    camsim::Camera relay(cc);
    std::string error;
    ASSERT_TRUE(relay.start(&error)) << error;
    AppSettings::instance().httpAddr = QStringLiteral("http://127.0.0.26");
    DeviceRegistry::instance().setCurrentGroup(cfg->group);
    DeviceRegistry::instance().setCurrentName(cfg->name);
    RemoteAnswers answers;
    emit mySignal->signalRequestRemoteParameters(cfg->group, cfg->name);
    ASSERT_TRUE(waitUntil([&] { return !answers.responses.isEmpty(); }, 20000));
    ASSERT_TRUE(answers.responses.first()[3]) << answers.reasons.join('\n').toStdString();
    EXPECT_TRUE(answers.reasons.isEmpty());
    FixPara sent = answers.fix;
    sent.offsetCorrection += 0.5f;
    emit mySignal->signalRefreshRemoteParameters(nullptr, &sent, true);
    ASSERT_TRUE(waitUntil([&] { return answers.responses.size() == 2 || !answers.reasons.isEmpty(); }, 20000));
    ASSERT_TRUE(answers.reasons.isEmpty()) << answers.reasons.join('\n').toStdString();
    ASSERT_TRUE(answers.responses[1][3]);
    EXPECT_FLOAT_EQ(answers.fix.offsetCorrection, sent.offsetCorrection);
    EXPECT_GE(relay.count(camsim::word::kFixPara), 1u);
    EXPECT_EQ(answers.pending.size(), 2);
}

// Two cloud-fed devices, each through a platform of its own. The human-body dialog opened on A and closed before
// A's camera answered, then opened on B: A's answer, which comes first, is not B's. B's dialog waits on, takes
// B's own record and sends that back to B's camera on Apply. A's answer is a record (its platform relays at once)
// or empty (its platform refuses the login); B's camera keeps its fix parameters to itself, so its link waits
// 2 s for them and its record is the SDK's defaults, not A's camera's.
TEST_F(TowerTest, TheHumanBodyDialogTakesOnlyTheAnswerOfTheDeviceItWaitsFor)
{
    camsim::Config ca;
    ca.address = "127.0.0.27";
    ca.linkUser = "op";
    ca.linkPassword = "secret";
    camsim::Camera platformA(ca);
    camsim::Config cb;
    cb.address = "127.0.0.28";
    camsim::Camera platformB(cb);
    std::string error;
    ASSERT_TRUE(platformA.start(&error)) << error;
    ASSERT_TRUE(platformB.start(&error)) << error;

    CameraConfigPtr other = makeCameraConfig();
    other->group = cfg->group;
    other->name = cfg->name + QStringLiteral("b");
    other->irSerialNum = QString::number(cfg->irSerialNum.toInt() + 500);
    other->deviceId = cfg->deviceId + 500;
    other->isThroughServerHttp = true;
    TowerIrWidget otherView(other, nullptr);
    const std::shared_ptr<TowerIrControl> otherChannel = otherView.towerChannel();
    DeviceRegistry& reg = DeviceRegistry::instance();
    ASSERT_TRUE(reg.add(cfg->group, cfg->name, cfg));
    ASSERT_TRUE(reg.add(other->group, other->name, other));
    const QString a = cfg->group + '/' + cfg->name, b = other->group + '/' + other->name;
    const auto select = [&reg](const CameraConfigPtr& device) {
        reg.setCurrentGroup(device->group);
        reg.setCurrentName(device->name);
    };

    const struct {
        const char* what;
        const char* passwordForA;
        bool recordForA;
    } cases[] = {{"A's camera answers with its record", "secret", true},
                 {"A's platform refuses the login: its answer is empty", "wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteAnswers answers;
        platformB.setFault(camsim::word::kFixPara, camsim::Fault::kDrop);
        AppSettings& s = AppSettings::instance();
        s.httpAddr = QStringLiteral("http://127.0.0.27");
        s.httpUser = QStringLiteral("op");
        s.httpPassword = QString::fromLatin1(c.passwordForA);
        select(cfg);
        auto first = std::make_unique<HumanbodyDialog>();
        EXPECT_TRUE(first->isAwaitingCamera());
        first.reset();
        s.httpAddr = QStringLiteral("http://127.0.0.28");
        s.httpPassword = QStringLiteral("secret");
        select(other);
        HumanbodyDialog dialog;
        ASSERT_TRUE(dialog.isAwaitingCamera());

        ASSERT_TRUE(waitUntil([&] { return answers.answered.contains(a); }, 20000));
        ASSERT_FALSE(answers.answered.contains(b)) << "B's camera answered before A's: this case shows nothing";
        EXPECT_EQ(answers.fixOf.contains(a), c.recordForA) << answers.reasons.join('\n').toStdString();
        EXPECT_TRUE(dialog.isAwaitingCamera()) << "A's answer ended the wait for B's";
        ASSERT_TRUE(waitUntil([&] { return answers.answered.contains(b); }, 20000));
        ASSERT_TRUE(answers.fixOf.contains(b)) << answers.reasons.join('\n').toStdString();
        platformB.setFault(camsim::word::kFixPara, camsim::Fault::kNone); // Apply's link need not wait
        EXPECT_FALSE(dialog.isAwaitingCamera());
        EXPECT_TRUE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("spinCompensate"))->isEnabled());
        const FixPara mine = answers.fixOf[b];
        if (c.recordForA) {
            ASSERT_NE(answers.fixOf[a].emissivity, mine.emissivity) << "the two records cannot be told apart";
        }

        std::vector<FixPara> sent;
        const auto listen = QObject::connect(mySignal, &MySignal::signalRefreshRemoteParameters,
                                             [&sent](const void*, const void* fix, bool) {
                                                 if (fix)
                                                     sent.push_back(*static_cast<const FixPara*>(fix));
                                             });
        MessageBoxCatcher boxes;
        EXPECT_TRUE(dialog.apply()) << boxes.seen.join('\n').toStdString();
        QObject::disconnect(listen);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FLOAT_EQ(sent[0].distance, mine.distance);
        EXPECT_FLOAT_EQ(sent[0].emissivity, mine.emissivity);
        EXPECT_FLOAT_EQ(sent[0].ambientTemp, mine.ambientTemp);
        EXPECT_FLOAT_EQ(sent[0].atmosphericTransmittance, mine.atmosphericTransmittance);
        ASSERT_TRUE(waitUntil([&] { return channel->relayIdle() && otherChannel->relayIdle(); }, 20000));
    }
}

uint32_t g_relayLinkError = 0;

// The platform's relay link fails with g_relayLinkError, sending nothing.
BRX_BOOL relayLinkFails(uint32_t, uint32_t, uint16_t, uint16_t, const char*, const char*, int32_t, const char*,
                        const char*, uint32_t)
{
    BRX_SetLastError(g_relayLinkError);
    return 0;
}

// A relay link that fails is told as the camera's cell tells why, with the platform's address.
TEST_F(TowerTest, AFailedRelayLinkTellsWhy)
{
    AppSettings& s = AppSettings::instance();
    s.httpAddr = QStringLiteral("http://127.0.0.29");
    s.httpUser = QStringLiteral("op");
    const struct {
        uint32_t error;
        const char* told;
    } rows[] = {
        {BRX_ERR_TIMEOUT, "No answer from the platform at 127.0.0.29."},
        {BRX_ERR_LOGIN_REFUSED, "The platform at 127.0.0.29 refused the login of \"op\"."},
        {BRX_ERR_LOGIN_REQUIRED, "The platform at 127.0.0.29 asks for a password."},
        {BRX_ERR_CONTESTED, "Another host answers for the camera at 127.0.0.29."},
    };
    ScopedBrxApi api;
    api->LinkCameraEx = &relayLinkFails;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.told);
        g_relayLinkError = r.error;
        RemoteAnswers answers;
        emit mySignal->signalRequestRemoteParameters(cfg->group, cfg->name);
        ASSERT_TRUE(waitUntil([&] { return !answers.responses.isEmpty() && channel->relayIdle(); }, 20000));
        ASSERT_EQ(answers.reasons.size(), 1);
        EXPECT_EQ(answers.reasons.first().toStdString(), std::string("Fail to login ir device!\n") + r.told);
        EXPECT_EQ(answers.answered, QStringList{cfg->group + '/' + cfg->name});
    }
    settleLinkThreads(); // before the SDK calls are put back
}

// The platform named by its host name while the name server answers nothing: the name is looked up off the
// window, and that it could not be is told.
TEST_F(TowerTest, TheRemoteParametersDoNotHoldTheWindowWhileThePlatformsNameIsLookedUp)
{
    REQUIRE_SILENT_NAME_SERVER();
    AppSettings::instance().httpAddr = QStringLiteral("http://") + QLatin1String(SilentNameServer::kName);
    RemoteAnswers answers;
    QElapsedTimer t;
    t.start();
    emit mySignal->signalRequestRemoteParameters(cfg->group, cfg->name);
    const qint64 held = t.elapsed();
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return !answers.reasons.isEmpty(); }, 40000));
    std::printf("asked in %lld ms, told after %lld ms, longest GUI stall %s\n", static_cast<long long>(held),
                static_cast<long long>(t.elapsed()), meter.text().c_str());
    EXPECT_LT(held, 100) << "the window stood still while the platform's name was looked up";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(200));
    EXPECT_EQ(answers.reasons.first(), QStringLiteral("Fail to login ir device!\nThe platform's name %1 could not be "
                                                      "looked up.")
                                           .arg(QLatin1String(SilentNameServer::kName)));
}

// ---- the login ----

// The host's own name missing from /etc/hosts while the name server answers nothing: the start of the SDK
// channel looks it up for about 10 s. Login and play are taken at once and the window goes on; the play starts
// when the login ends, and the platform's newest file is shown and recorded under the device.
TEST_F(TowerTest, LoginAndPlayDoNotHoldTheWindowWhileTheHostsOwnNameIsLookedUp)
{
    REQUIRE_SILENT_NAME_SERVER();
    const SilentNameServer::UnlistedHostName unlisted;
    if (!unlisted.unavailable().empty())
        GTEST_SKIP() << "the host's own name cannot be unlisted: " << unlisted.unavailable();
    // The address files beside the test program name the address to use, and the SDK then looks nothing up;
    // the installed program names a folder of its own, which need not have them.
    QTemporaryDir bare;
    ASSERT_TRUE(bare.isValid());
    qputenv(BRX_CONFIG_DIR_VARIABLE, QFile::encodeName(bare.path()));
    struct Unset {
        ~Unset() { qunsetenv(BRX_CONFIG_DIR_VARIABLE); }
    } unset;
    addFile(61, "first.mdt", container({rect("R1")}));
    QElapsedTimer t;
    t.start();
    const bool loggedIn = channel->login();
    const qint64 loginMs = t.elapsed();
    const bool played = channel->play();
    const qint64 playMs = t.elapsed() - loginMs;
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return channel->isPlaying(); }, 40000));
    const qint64 playingMs = t.elapsed();
    std::printf("login %lld ms, play %lld ms, playing after %lld ms, longest GUI stall %s\n",
                static_cast<long long>(loginMs), static_cast<long long>(playMs), static_cast<long long>(playingMs),
                meter.text().c_str());
    EXPECT_TRUE(loggedIn);
    EXPECT_TRUE(played);
    EXPECT_LT(loginMs, 500) << "the window stood still while the host's own name was looked up";
    EXPECT_LT(playMs, 500);
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(500));
    EXPECT_GE(playingMs, 4000) << "the host's own name was not looked up: this test shows nothing";
    EXPECT_TRUE(channel->isLogin());
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return channel->hasImage() && records().size() == 1;
    }));
    EXPECT_EQ(records(), (QList<QPair<QString, int>>{{"first.mdt", 1}}));
}

// Another program holds the records database's write lock for several busy times (a sync or export job, a
// sqlite3 session left open) while cloud files arrive: each file is shown and kept at once, its record waits,
// first in line, and the operator is told that records wait and how many, never that they are not stored.
// Once the program lets go, every file's record is stored, in the order the files came, naming its file.
TEST_F(TowerTest, RecordsOfCloudFilesWaitForAnotherProgramsWriteLockAndAreStoredWhenItGoes)
{
    WaitsTold waits;
    StoringTold storing;
    addFile(81, "w0.mdt", container({rect("R1")}));
    playAndWaitFor(81);
    ASSERT_EQ(records().size(), 1);
    const QStringList names{"w1.mdt", "w2.mdt", "w3.jpg"};
    QList<QByteArray> bodies;
    for (int i = 0; i < names.size(); ++i)
        bodies << container({rect("R1"), rect(QByteArray("Q" + QByteArray::number(i)).constData())});
    {
        dbtest::LockHolder holder(databasePath(), dbtest::LockHolder::Writer);
        ASSERT_TRUE(holder.holds()) << holder.why();
        QElapsedTimer held;
        held.start();
        for (int i = 0; i < names.size(); ++i) {
            // A file about every busy time; each is taken and shown, its regions mirrored, while the records
            // before it wait (a region's row waits with them).
            addFile(82 + i, names[i].toLatin1().constData(), bodies[i]);
            const QStringList mirrored{"R1", QString("Q%1").arg(i)};
            EXPECT_TRUE(waitUntil([&] {
                channel->joinFileThreads();
                return channel->lastFileId() == 82 + i && regionNames() == mirrored;
            }, 3 * DbWait::kBusyMs)) << names[i].toStdString() << " was not taken while the lock was held";
            waitUntil([] { return false; }, DbWait::kBusyMs - 1000);
        }
        waitUntil([] { return false; }, 3 * DbWait::kBusyMs + 1000 - int(held.elapsed()));
        EXPECT_EQ(records(false).size(), 1) << "held out by the lock";
        EXPECT_EQ(waits.last().why, RecordWriter::Why::Locked);
        EXPECT_EQ(waits.last().records, names.size()) << "the operator is told how many wait";
        std::printf("[ figure ] the write lock held %lld ms\n", static_cast<long long>(held.elapsed()));
    }
    auto expected = QList<QPair<QString, int>>{{"w0.mdt", 1}};
    for (const QString& n : names)
        expected.append(qMakePair(n, 2));
    EXPECT_EQ(records(), expected) << "every waiting record is stored, in order, naming its file";
    EXPECT_EQ(storedRegionNames(), (QStringList{"Q2", "R1"}));
    for (int i = 0; i < names.size(); ++i) {
        QFile kept(keptFile(names[i]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << names[i].toStdString();
        EXPECT_EQ(kept.readAll(), bodies[i]) << names[i].toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return waits.last().why == RecordWriter::Why::None; }));
    for (const RecordWriter::Waiting& w : waits.told())
        EXPECT_EQ(w.withoutPictures + w.givenUp, 0);
    EXPECT_EQ(storing.stops(), 0) << "never told as records not stored";
}

// The data disk stops answering as a cloud file is kept (a hard-mounted network folder whose server went; here
// the kept file's report hangs): the next file is still taken and its regions shown, and the operator is told
// within the record writer's bound that the records disk does not answer and how many records wait. Once it
// answers, every record is stored, in order.
TEST_F(TowerTest, ADiskThatDoesNotAnswerHoldsNoFileOfTheChannelAndIsTold)
{
    WaitsTold waits;
    addFile(91, "h0.mdt", container({rect("R1")}));
    playAndWaitFor(91);
    Gate disk;  // opened once the hook is gone, whatever ends the case
    struct Unhook {
        ~Unhook() { FileHelpers::setWrittenHook({}); }
    } unhook;
    FileHelpers::setWrittenHook([&disk](const QString&) { disk.pass(); });
    addFile(92, "h1.mdt", container({rect("R1")}));
    ASSERT_TRUE(waitUntil([&] { return disk.reached(0); }));  // the window goes on meanwhile
    QElapsedTimer hanging;
    hanging.start();
    addFile(93, "h2.mdt", container({rect("R1"), rect("Q")}));
    // Not joined: on a file thread held by the disk that would wait as long as the disk.
    EXPECT_TRUE(waitUntil([&] { return channel->lastFileId() == 93 && regionNames() == QStringList{"R1", "Q"}; },
                          10000))
        << "the next file waited for the disk";
    const int bound = RecordWriter::Limits{}.noAnswerMs;
    EXPECT_TRUE(waitUntil([&] { return waits.last().why == RecordWriter::Why::NoAnswer; }, bound + 10000));
    std::printf("[ figure ] told after %lld ms of the hang (bound %d ms)\n", static_cast<long long>(hanging.elapsed()),
                bound);
    EXPECT_EQ(waits.last().records, 2) << "the operator is told how many wait";
    disk.release();
    EXPECT_EQ(records(), (QList<QPair<QString, int>>{{"h0.mdt", 1}, {"h1.mdt", 1}, {"h2.mdt", 2}}));
    EXPECT_TRUE(waitUntil([&] { return waits.last().why == RecordWriter::Why::None; }));
}

// The records database refuses the device as the channel logs in (another program holds it for writing): the
// play asked meanwhile does not start, and the window says why. The database busy for a second: the device is
// registered once it is free, the play starts then, and the platform's newest file is recorded under the device;
// a file pushed before the rows exist is not taken. The window goes on throughout (on it, the busy database
// would have been waited for a moment, and the device refused).
TEST_F(TowerTest, TheRegistrationWaitsForABusyDatabaseOffTheWindowAndThePlayAskedMeanwhileStartsOrSaysWhyNot)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    addFile(71, "waited.mdt", container({rect("R1")}));
    {
        dbtest::LockHolder holder(databasePath(), dbtest::LockHolder::Writer);
        ASSERT_TRUE(holder.holds()) << holder.why();
        ASSERT_TRUE(channel->login());
        ASSERT_TRUE(channel->play()) << "the play asked during the login was refused";
        GuiStallMeter meter;
        ASSERT_TRUE(meter.runUntil([&] { return !channel->isLoggingIn(); }, 20000));
        std::printf("refused: longest GUI stall %s\n", meter.text().c_str());
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(500));
        EXPECT_FALSE(channel->isLogin());
        EXPECT_FALSE(channel->isPlaying());
        EXPECT_TRUE(channel->playRefused());
        EXPECT_NE(view->grab().toImage().pixelColor(2, 2), QColor(Qt::lightGray))
            << "the window does not say why it does not play";
    }

    BusyDatabase busy;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(channel->login());
    const qint64 loginMs = t.elapsed();
    ASSERT_TRUE(channel->play());
    EXPECT_TRUE(channel->isWaitingToPlay());
    EXPECT_FALSE(channel->playRefused());
    channel->slotRefreshFileForDeviceFromCloud(container({rect("R0")}), "early.mdt");
    QTimer::singleShot(1000, [&] { busy.release(); });
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return channel->isPlaying(); }, 20000));
    std::printf("login %lld ms, playing after %lld ms, longest GUI stall %s\n", static_cast<long long>(loginMs),
                static_cast<long long>(t.elapsed()), meter.text().c_str());
    EXPECT_LT(loginMs, 500);
    EXPECT_GE(t.elapsed(), 900) << "the database was not waited for";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(500));
    EXPECT_GT(channel->dbDeviceId(), 0);
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return records().size() == 1;
    }));
    EXPECT_EQ(records(), (QList<QPair<QString, int>>{{"waited.mdt", 1}}));
    QSqlQuery q(QSqlDatabase::database("probe"));
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM base_brxrecord WHERE device_id < 1") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0) << "a record under no device";
}

// A login held up by the database when the channel is stopped, logged out or destroyed with its cell: nothing
// of it reaches a channel that is gone, its SDK channel is given back, and only the stopped channel ends up
// logged in, not playing. A cell whose channel waits for its login counts as wanting its picture.
TEST_F(TowerTest, StopLogoutOrDestructionDuringTheLoginLeaveNothingBehind)
{
    const DisplayContainer::ViewFactory saved = DisplayContainer::viewFactory();
    TowerViews::install(DisplayContainer::viewFactory());
    struct Restore {
        DisplayContainer::ViewFactory factory;
        ~Restore() { DisplayContainer::viewFactory() = factory; }
    } restore{saved};
    enum class Action { Stop, Logout, Destroy };
    const struct {
        Action action;
        const char* name;
    } cases[] = {{Action::Stop, "stop"}, {Action::Logout, "logout"}, {Action::Destroy, "destruction"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg->irSerialNum = QString::number(cfg->deviceId * 10 + ++n); // a device the database does not know yet
        settleLinkThreads();
        const size_t sdkBefore = takenSdkChannels();
        auto cell = PreviewsCell::create(nullptr);
        PreviewsCell::setConfig(*cell, cfg);
        std::shared_ptr<TowerIrControl> cellChannel = std::dynamic_pointer_cast<TowerIrControl>(cell->irChannelRef());
        ASSERT_TRUE(cellChannel);
        BusyDatabase busy;
        ASSERT_TRUE(PreviewsCell::login(*cell));
        ASSERT_TRUE(PreviewsCell::play(*cell));
        EXPECT_TRUE(PreviewsCell::wantsPicture(*cell));
        QTest::qWait(300);
        ASSERT_TRUE(cellChannel->isLoggingIn());
        const std::weak_ptr<TowerIrControl> watched = cellChannel;
        switch (c.action) {
        case Action::Stop: PreviewsCell::stop(*cell); break;
        case Action::Logout: PreviewsCell::logout(*cell); break;
        case Action::Destroy:
            cellChannel.reset();
            cell.reset();
            EXPECT_TRUE(watched.expired());
            break;
        }
        if (cell) {
            EXPECT_FALSE(PreviewsCell::wantsPicture(*cell));
        }
        busy.release();
        settleLinkThreads();
        if (cellChannel) {
            EXPECT_FALSE(cellChannel->isPlaying());
            EXPECT_FALSE(cellChannel->isLoggingIn());
            EXPECT_EQ(cellChannel->isLogin(), c.action == Action::Stop);
            EXPECT_EQ(takenSdkChannels(), sdkBefore + (c.action == Action::Stop ? 1 : 0));
            cellChannel->logout();
            settleLinkThreads();
        }
        EXPECT_EQ(takenSdkChannels(), sdkBefore) << "an SDK channel was left behind";
    }
}

// ---- the windows ----

QColor pixel(QWidget& w, const QPoint& p)
{
    return w.grab().toImage().pixelColor(p);
}

TEST_F(TowerTest, ThermalWindowPaintsGreyWithoutPictureThenThePictureBarAndTime)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QImage blank = view->grab().toImage();
    for (const QPoint& p : {QPoint(0, 0), QPoint(160, 120), QPoint(319, 239)})
        EXPECT_EQ(blank.pixelColor(p), QColor(Qt::lightGray));
    EXPECT_TRUE(view->drawnPictureArea().isEmpty());

    addFile(31, "pic.ddt", toBytes(sceneDdt()));
    playAndWaitFor(31);
    ASSERT_TRUE(channel->hasImage());
    EXPECT_EQ(channel->captureTime(), Util::timeText(1700000031));
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(view->drawnPictureArea(), view->rect());
    // The picture is stretched over the window: the warm middle of the scene and its cooler left edge differ.
    const std::shared_ptr<QImage> picture = channel->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(kWidth, kHeight));
    EXPECT_EQ(shot.pixelColor(160, 120), picture->pixelColor(80, 60));
    EXPECT_NE(shot.pixelColor(160, 120), shot.pixelColor(300, 200));
    // The colour bar: width / 40 wide, from a fifth of the height for three fifths of it, in the bar's colours.
    int maximum = 0, minimum = 0;
    ASSERT_TRUE(channel->frameExtremes(maximum, minimum));
    EXPECT_GT(maximum, minimum);
    const std::shared_ptr<QImage> bar = channel->colorBar();
    ASSERT_TRUE(bar);
    QFont font(QStringLiteral("Times"), 12, 63, false);
    const int left = 2 * QFontMetrics(font).horizontalAdvance(
                             QString::number(Util::toDisplayTemperature(maximum) * 0.001, 'f', 1)) / 3;
    const QRect b(left, 240 / 5, 320 / 40, 240 * 3 / 5);
    const QImage scaled = bar->scaled(b.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y : {2, b.height() / 2, b.height() - 3})
        EXPECT_EQ(shot.pixelColor(b.left() + b.width() / 2, b.top() + y), scaled.pixelColor(b.width() / 2, y)) << y;
    // The capture time is written white near the top right corner.
    bool white = false;
    for (int y = 2; y < 30 && !white; ++y)
        for (int x = 200; x < 318 && !white; ++x)
            white = shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);

    // The readout follows the cursor under the picture's orientation: rows count from the bottom.
    const int top = channel->temperatureAt(QPoint(160, 1), view->rect());
    const int middle = channel->temperatureAt(QPoint(160, 120), view->rect());
    EXPECT_GT(middle, top);

    channel->stop();
    EXPECT_EQ(pixel(*view, QPoint(160, 120)), QColor(Qt::lightGray));
}

TEST(TowerReadout, BoxStaysInsideThePicture)
{
    const QRect r(0, 0, 320, 240);
    const QSize text(40, 16);
    const struct {
        QPoint cursor;
        QRect box;
    } cases[] = {
        {{100, 100}, {108, 92, 40, 16}},
        {{100, 2}, {108, 0, 40, 16}},     // above the top: held at the top
        {{100, 235}, {108, 223, 40, 16}},  // past the bottom: raised to end at it
        {{300, 100}, {260, 92, 40, 16}},  // past the right edge: flips to the left of the cursor
    };
    for (const auto& c : cases)
        EXPECT_EQ(TowerIrWidget::readoutBox(c.cursor, text, r), c.box) << c.cursor.x() << "," << c.cursor.y();
}

TEST_F(TowerTest, CellBuildsBothCloudWindowsAndOnlyTheThermalOneMaximises)
{
    DisplayContainer::ViewFactory saved = DisplayContainer::viewFactory();
    TowerViews::install(DisplayContainer::viewFactory());
    cfg->displayStyle = 3;
    DisplayContainer cell;
    cell.resize(640, 240);
    cell.setConfig(cfg);
    ASSERT_TRUE(cell.irWindow() && cell.visWindow());
    ASSERT_TRUE(qobject_cast<TowerIrWidget*>(cell.irWindow().get()));
    auto* vis = qobject_cast<TowerVisWidget*>(cell.visWindow().get());
    ASSERT_TRUE(vis);
    const std::shared_ptr<CameraAction> visChannel = cell.visChannelRef();
    ASSERT_TRUE(visChannel);
    int w = 0, h = 0;
    EXPECT_FALSE(visChannel->login() || visChannel->play() || visChannel->hasImage() || visChannel->isPlaying() ||
                 visChannel->snapshot(QString()) || visChannel->imageSize(w, h));
    EXPECT_TRUE(visChannel->isVisibleChannel());
    EXPECT_FALSE(cell.irChannelRef()->isVisibleChannel());

    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    EXPECT_EQ(pixel(*vis, QPoint(vis->width() / 2, vis->height() / 2)), QColor(Qt::lightGray));
    QSignalSpy maximize(mySignal, &MySignal::signalMaximizeDisplayContainer);
    QSignalSpy select(mySignal, &MySignal::signalPrepareForNewDisplayContainer);
    QTest::mouseDClick(vis, Qt::LeftButton);
    QTest::mouseClick(vis, Qt::LeftButton);
    EXPECT_TRUE(maximize.isEmpty());
    EXPECT_TRUE(select.isEmpty());
    QWidget* ir = cell.irWindow().get();
    QTest::mouseClick(ir, Qt::LeftButton);
    EXPECT_EQ(select.size(), 1);
    QTest::mouseDClick(ir, Qt::LeftButton);
    ASSERT_EQ(maximize.size(), 1);
    EXPECT_TRUE(maximize.first().at(2).toBool());
    EXPECT_TRUE(cell.isMaximized());
    DisplayContainer::viewFactory() = saved;
}

// The light key is the channel's own: it goes with stop, with a file that was on its way when the channel
// stopped, and with the channel itself; no later file could end it otherwise.
TEST_F(TowerTest, StopAndRemovalEndTheLightOfACloudChannel)
{
    const auto outputs = AlarmOutEventLoop::instance();
    addFile(41, "hot.mdt", container({rect("Hot", 30000)}));
    playAndWaitFor(41);
    ASSERT_TRUE(channel->isAlarming());
    ASSERT_TRUE(lit());
    channel->stop();
    EXPECT_FALSE(channel->isAlarming());
    EXPECT_FALSE(lit()) << "the light stays on for a channel that was stopped";

    // A file received just before the stop is measured after it, or before: either way it lights nothing.
    ASSERT_TRUE(channel->play());
    channel->slotRefreshFileForDeviceFromCloud(container({rect("Hot", 30000)}), "late.mdt");
    channel->stop();
    channel->joinFileThreads();
    EXPECT_FALSE(lit()) << "a file measured after the stop lit the light";

    // Deleted or edited while it alarms: the cell and its channel go without a stop of their own.
    ASSERT_TRUE(channel->play());
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return lit();
    }));
    channel.reset();
    view.reset();
    EXPECT_FALSE(lit()) << "the light stays on for a channel that is gone";
    outputs->remove(AlarmOutputLight, cfg->irSerialNum);  // the process-wide lists stay clean whatever failed
}

// A platform that sends no new file (the camera is off, the platform down) leaves the last alarm without end: after
// the stated time the channel ends it, and its window dims the last picture and says since when no file came.
TEST_F(TowerTest, ACloudChannelWithoutNewFilesEndsItsAlarmAndSaysSinceWhen)
{
    cfg->httpTransferInterval = 300;
    cfg->httpTransferTimeUnit = 0;
    EXPECT_EQ(channel->fileSilenceMs(), 900000);
    cfg->httpTransferInterval = 1;
    EXPECT_EQ(channel->fileSilenceMs(), TowerIrControl::kSilentPolls * TowerIrControl::kPollMs)
        << "files closer than a poll cannot be told apart";

    TowerIrControl::setFileSilenceMs(1500);
    const auto outputs = AlarmOutEventLoop::instance();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    addFile(51, "hot.mdt", container({rect("Hot", 30000)}));
    playAndWaitFor(51);
    ASSERT_TRUE(lit());
    ASSERT_FALSE(channel->filesLost());
    const QImage live = view->grab().toImage();
    QElapsedTimer t;
    t.start();
    // The platform keeps answering, with the same newest file.
    channel->refresh();
    ASSERT_TRUE(waitUntil([&] { return channel->filesLost(); }, 10000));
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_FALSE(channel->isAlarming());
    EXPECT_FALSE(channel->isBlinking());
    EXPECT_FALSE(lit()) << "the light stays on for a platform that sends nothing";
    EXPECT_EQ(platform.downloads(server, 51), 1);
    const QImage still = view->grab().toImage();
    EXPECT_LT(still.pixelColor(300, 200).lightness(), live.pixelColor(300, 200).lightness())
        << "the picture is dimmed";

    // The next file screens again.
    addFile(52, "hot2.mdt", container({rect("Hot", 30000)}));
    ASSERT_TRUE(waitUntil([&] {
        channel->joinFileThreads();
        return channel->lastFileId() == 52 && lit();
    }));
    EXPECT_FALSE(channel->filesLost());
    EXPECT_TRUE(channel->isAlarming());
    channel->stop();
    EXPECT_FALSE(lit());
}

// Mute silences the alarm under way until it ends: a cloud-fed region that alarms in file after file alarms on,
// though files come a poll (10 s) or a transfer interval apart, far longer than a live camera's frames. A file in
// which it does not alarm ends that alarm, and its next one lights the light again.
TEST_F(TowerTest, AMutedCloudAlarmStaysSilentOverTheNextFilesThatStillAlarm)
{
    cfg->httpTransferInterval = 1;  // files a poll apart
    cfg->httpTransferTimeUnit = 0;
    const auto outputs = AlarmOutEventLoop::instance();
    std::atomic<int64_t> shift{0};
    Roi::setClock([&] {
        using namespace std::chrono;
        return int64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + shift.load();
    });
    struct Restore {
        ~Restore() { Roi::setClock({}); }
    } restore;
    addFile(61, "hot.mdt", container({rect("Hot", 30000)}));
    playAndWaitFor(61);
    ASSERT_TRUE(lit());
    outputs->mute();
    ASSERT_FALSE(lit());
    const struct {
        const char* what;
        bool hot;  // the region alarms in this file
        bool lit;
    } files[] = {
        {"the next file, still alarming", true, false},
        {"the file after, still alarming", true, false},
        {"the third file, still alarming", true, false},
        {"a file in which it does not alarm", false, false},
        {"the next file, alarming again", true, true},
    };
    int id = 61;
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        shift += TowerIrControl::kPollMs;  // each file comes a poll after the one before
        const QString name = QStringLiteral("file%1.mdt").arg(++id);
        addFile(id, name.toLatin1().constData(), container({f.hot ? rect("Hot", 30000) : rect("Hot")}));
        ASSERT_TRUE(waitUntil([&] { return platform.downloads(server, id) > 0; }));
        ASSERT_TRUE(waitUntil([&] {
            channel->joinFileThreads();
            return channel->fileName() == name;
        }));
        channel->joinFileThreads();
        QCoreApplication::processEvents();
        EXPECT_EQ(channel->isAlarming(), f.hot);
        EXPECT_EQ(lit(), f.lit);
    }
    channel->stop();
    outputs->remove(AlarmOutputLight, cfg->irSerialNum);
}

// A platform that goes on sending files that carry no measurement (damaged ones, or thermal
// pictures without regions) measures nothing either: the last alarm ends after the stated time, as for a platform
// that sends nothing, and is not held lit, for ever, by every such file that comes.
TEST_F(TowerTest, PicturesWithoutRegionsAndDamagedFilesDoNotHoldTheLastAlarmLit)
{
    TowerIrControl::setFileSilenceMs(1500);
    const auto outputs = AlarmOutEventLoop::instance();
    const struct {
        const char* what;
        QByteArray body;
        const char* suffix;
    } cases[] = {
        {"damaged containers", QByteArray(3000, '\x5b'), ".mdt"},
        {"thermal pictures without regions", toBytes(sceneDdt()), ".ddt"},
    };
    int id = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        addFile(++id, "hot.mdt", container({rect("Hot", 30000)}));
        playAndWaitFor(id);
        ASSERT_TRUE(lit());
        QElapsedTimer t;
        t.start();
        for (int i = 0; t.elapsed() < 4500; ++i) {  // one every half second, for three times the silence
            channel->slotRefreshFileForDeviceFromCloud(c.body, QStringLiteral("next%1").arg(i) + c.suffix);
            QTest::qWait(500);
        }
        channel->joinFileThreads();
        QCoreApplication::processEvents();
        EXPECT_FALSE(lit()) << "4.5 s of such files kept the last measured file's alarm lit";
        EXPECT_FALSE(channel->isAlarming());
        EXPECT_TRUE(channel->filesLost());
        {
            std::lock_guard<std::mutex> lock(view->regionManager().mutex());
            for (const Roi::ShapePtr& r : view->regionManager().regions())
                EXPECT_EQ(r->alarmRecord().level, 0) << r->name() << " is drawn alarming over a newer picture";
        }
        channel->stop();
        outputs->remove(AlarmOutputLight, cfg->irSerialNum);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // One working folder for the whole run: the records database is opened once, in it.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    QDir().mkpath(QStringLiteral("Storage/Data"));
    QDir().mkpath(QStringLiteral("Storage/Local"));
    DatabaseManager::instance();
    AlarmOutEventLoop::instance();
    const int rc = RUN_ALL_TESTS();
    QSqlDatabase::removeDatabase("probe");
    return rc;
}
