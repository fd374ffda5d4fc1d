// The thermal channel's records as the user meets them: what is said stored is in the database, a record
// whose picture the disk refuses is told, a record carries the time its face was last seen, and storing never
// holds the GUI thread (faces held at a stop or at exit are stored all the same).
#include "channel_records.h"
#include "GuardedSignalSpy.h"

#include "GuiStallMeter.h"

#include "MySignal.h"
#include "Util.h"
#include "records/recordwriter.h"
#include "records/tests/waits_told.h"
#include "FileHelpers.h"
#include "db_test_support.h"
#include "db_wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <thread>
#include <unistd.h>

using camtest::ChannelTest;
using camtest::ManagedCamera;
using camtest::ScriptedDetector;
using camtest::kH;
using camtest::kW;
using camtest::sceneFaces;

namespace {

int rowsOf(int deviceId, int presetId)
{
    const auto db = DatabaseManager::instance();
    std::lock_guard<std::mutex> l(db->mutex);
    const int roi = db->targetRoiId(deviceId, presetId);
    int rows = 0;
    for (int level = 0; roi > 0 && level <= 2; ++level)
        rows += db->countTemperatures(roi, level, QString(), QString());
    return rows;
}

// One column of a device's records, oldest first.
QStringList recordValues(int deviceId, const char* column)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("names"));
        db.setDatabaseName(ChannelTest::recordsDatabase());
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM base_brxrecord WHERE device_id = ? ORDER BY id")
                      .arg(QLatin1String(column)));
        q.addBindValue(deviceId);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        while (q.next())
            values << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("names"));
    return values;
}

// The thermal file names of a device's records, oldest first (an empty name: stored without it).
QStringList thermalNames(int deviceId)
{
    return recordValues(deviceId, "ir_filename");
}

void answer(ScriptedDetector& detector, const ObjectInfo& info)
{
    std::lock_guard<std::mutex> l(detector.m);
    detector.answer = info;
}

// The longest gap between the ticks of a fast timer on the GUI thread while it lives.
class StallMeter {
public:
    StallMeter()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            maxGapMs = std::max(maxGapMs, clock.restart());
        });
        timer.start(5);
    }
    qint64 longest() { return std::max(maxGapMs, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 maxGapMs = 0;
};

class RecordsTest : public ChannelTest {
protected:
    // Two faces followed long enough to be recorded, then gone; their regions have ended and wait in the
    // channel's hold (the stable-frame count keeps them there until the channel stops).
    void twoFacesHeld(ManagedCamera& camera, ScriptedDetector& detector, BrxIrControl& channel)
    {
        ASSERT_TRUE(channel.login());
        ASSERT_TRUE(channel.play());
        ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
        QThread::msleep(900);  // followed for longer than the minimum duration of a face
        {
            std::lock_guard<std::mutex> l(detector.m);
            detector.answer = ObjectInfo();
        }
        ASSERT_TRUE(waitFor([&] { return channel.heldFaces() == 2; }));
        (void)camera;
    }
};

// The database is busy for seconds (another writer, a slow disk) when the channel stops or is destroyed with
// faces held: the GUI thread goes on, and the faces are stored once the database is free; at exit the program
// waits for them, after the window is gone.
TEST_F(RecordsTest, FacesHeldAtAStopOrAtExitAreStoredWithoutHoldingTheGuiThread)
{
    struct Case {
        const char* how;
        const char* address;
        bool destroy;
    };
    for (const Case& c : {Case{"stop", "127.0.0.244", false}, Case{"exit", "127.0.0.245", true}}) {
        SCOPED_TRACE(c.how);
        DeviceRegistry::instance().reset();
        ManagedCamera camera;
        ASSERT_TRUE(camera.start(c.address));
        camera.view.config->stableFrameCount = 200;
        auto detector = std::make_shared<ScriptedDetector>();
        detector->answer = camtest::standardFaces(kW, kH, 21);
        GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
        auto channel = std::make_unique<BrxIrControl>(&camera.view, detector);
        twoFacesHeld(camera, *detector, *channel);
        const int deviceId = channel->deviceId(), presetId = channel->presetId();
        const int rowsBefore = rowsOf(deviceId, presetId);

        constexpr int kBusyMs = 3000;
        std::atomic<bool> held{false};
        std::thread busy([&] {
            const auto db = DatabaseManager::instance();
            std::lock_guard<std::mutex> l(db->mutex);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
        });
        struct Join {
            std::thread& t;
            ~Join() { t.join(); }
        } join{busy};
        ASSERT_TRUE(waitFor([&] { return held.load(); }));

        StallMeter meter;
        QElapsedTimer call;
        call.start();
        if (c.destroy)
            channel.reset();
        else
            channel->stop();
        const qint64 callMs = call.elapsed();
        if (c.destroy) {
            // What main does once the window is gone.
            ASSERT_TRUE(RecordWriter::instance().drain(kBusyMs + 20000));
        } else {
            ASSERT_TRUE(waitFor([&] { return detected.count() == 2; }, kBusyMs + 20000));
        }
        const qint64 stall = c.destroy ? callMs : meter.longest();
        std::cout << "[ figure ] " << c.how << ": the call took " << callMs << " ms, longest GUI stall " << stall
                  << " ms while the database was busy for " << kBusyMs << " ms" << std::endl;
        EXPECT_LT(callMs, 500);
        EXPECT_LT(stall, 500);
        EXPECT_EQ(rowsOf(deviceId, presetId) - rowsBefore, 2) << "every held face is stored";
        EXPECT_EQ(detected.count(), 2);
    }
}

// A disk that refuses the pictures (full, read-only; here the month folder cannot be made) still stores the
// records, naming no file; the user is told once, and once again when pictures are written again.
TEST_F(RecordsTest, RecordsWhosePicturesCannotBeWrittenAreToldOnceAndCountedAsStored)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.246"));
    camera.view.config->irSerialNum = QStringLiteral("5151");
    camera.view.config->stableFrameCount = 200;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(kW, kH, 31);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    QSignalSpy files(mySignal, &MySignal::signalRecordFilesChanged);
    BrxIrControl channel(&camera.view, detector);
    ASSERT_TRUE(channel.login());
    const QString month = QDir(deviceMonthDir(Util::nowMs(), channel.storageDir(), false)).absolutePath();
    QDir(month).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(month).path()));
    QFile blocker(month);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int recordsBefore = thermalNames(channel.deviceId()).size();
    twoFacesHeld(camera, *detector, channel);
    channel.stop();
    ASSERT_TRUE(waitFor([&] { return detected.count() == 2 && files.count() == 1; }));
    EXPECT_FALSE(files.at(0).at(0).toBool());
    EXPECT_EQ(files.at(0).at(1).toString(), month);
    QStringList names = thermalNames(channel.deviceId()).mid(recordsBefore);
    EXPECT_EQ(names, QStringList({QString(), QString()})) << "stored, naming no file";

    // The disk takes pictures again: the next record has its file, and the user hears of it once.
    ASSERT_TRUE(QFile::remove(month));
    {
        std::lock_guard<std::mutex> l(detector->m);
        detector->answer = camtest::standardFaces(kW, kH, 41);
    }
    twoFacesHeld(camera, *detector, channel);
    channel.stop();
    ASSERT_TRUE(waitFor([&] { return detected.count() == 4 && files.count() == 2; }));
    EXPECT_TRUE(files.at(1).at(0).toBool());
    names = thermalNames(channel.deviceId()).mid(recordsBefore);
    ASSERT_EQ(names.size(), 4);
    for (const QString& n : names.mid(2))
        EXPECT_TRUE(QFileInfo(QDir(month).filePath(n)).size() > 0) << n.toStdString();
    ASSERT_TRUE(RecordWriter::instance().drain(5000));
    EXPECT_EQ(files.count(), 2) << "told once per change";
}

// Another program holds the database's write lock for several busy times (a sync or export job, a sqlite3
// session left open): the records wait, first in line, and nothing of them is counted meanwhile (the counters
// count what the database holds); the operator is told that they wait and how many, never that they are not
// stored. Once the program lets go, every one of them is stored and counted.
TEST_F(RecordsTest, RecordsWaitForAnotherProgramsWriteLockAndAreStoredWhenItGoes)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.247"));
    camera.view.config->stableFrameCount = 200;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(kW, kH, 51);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    WaitsTold waits;
    auto told = [&] { return waits.told(); };
    StoringTold storing;
    // The records' folder flushes: one per folder and try that wrote the pictures.
    std::atomic<int> flushes{0};
    FileHelpers::setFolderSyncCall([&](const QString&, int fd) {
        ++flushes;
        return ::fsync(fd);
    });
    struct Unsync {
        ~Unsync() { FileHelpers::setFolderSyncCall({}); }
    } unsync;
    BrxIrControl channel(&camera.view, detector);
    // A first pass stored as usual (the camera's rows are there), then two faces held.
    twoFacesHeld(camera, *detector, channel);
    channel.stop();
    ASSERT_TRUE(waitFor([&] { return detected.count() == 2; }));
    const int counted = detected.count();
    answer(*detector, camtest::standardFaces(kW, kH, 61));
    twoFacesHeld(camera, *detector, channel);
    const int rowsBefore = rowsOf(channel.deviceId(), channel.presetId());
    {
        // A process of its own holds the write lock, as another program would.
        dbtest::LockHolder holder(ChannelTest::recordsDatabase(), dbtest::LockHolder::Writer);
        ASSERT_TRUE(holder.holds()) << holder.why();
        QElapsedTimer held;
        held.start();
        channel.stop();
        ASSERT_TRUE(waitFor(
            [&] {
                const auto w = told();
                return !w.empty() && w.back().why == RecordWriter::Why::Locked;
            },
            3 * DbWait::kBusyMs));
        EXPECT_EQ(told().back().records, 2) << "the operator is told how many wait";
        const int flushesRefused = flushes;
        // Several busy times. The tries that follow the first wait only briefly under the manager's lock:
        // the window's reads (a login, a page), which the other program's lock does not stop, go on.
        int reads = 0, readsDone = 0;
        while (held.elapsed() < 3 * DbWait::kBusyMs + 1000) {
            waitFor([] { return false; }, 1200);
            DbUser admin;
            ++reads;
            readsDone += DatabaseManager::instance()->findUserByName(QStringLiteral("admin"), admin);
        }
        std::cout << "[ figure ] " << readsDone << " of " << reads << " reads on the GUI thread done meanwhile"
                  << std::endl;
        EXPECT_GE(readsDone, reads * 2 / 3);
        EXPECT_EQ(flushes, flushesRefused) << "the pictures are not written again at every try";
        EXPECT_EQ(rowsOf(channel.deviceId(), channel.presetId()), rowsBefore) << "held out by the lock";
        EXPECT_EQ(detected.count(), counted) << "so nothing is counted yet";
        EXPECT_EQ(told().back().why, RecordWriter::Why::Locked);
        EXPECT_EQ(told().back().records, 2);
        std::cout << "[ figure ] the write lock held " << held.elapsed() << " ms" << std::endl;
    }
    ASSERT_TRUE(RecordWriter::instance().drain(3 * DbWait::kBusyMs));
    EXPECT_EQ(rowsOf(channel.deviceId(), channel.presetId()) - rowsBefore, 2) << "every waiting record is stored";
    ASSERT_TRUE(waitFor([&] { return detected.count() == counted + 2; }));
    EXPECT_TRUE(waitFor([&] { return told().back().why == RecordWriter::Why::None; }));
    for (const RecordWriter::Waiting& w : told())
        EXPECT_EQ(w.withoutPictures + w.givenUp, 0);
    EXPECT_EQ(storing.stops(), 0) << "never told as records not stored";
    for (const QString& name : thermalNames(channel.deviceId()).mid(thermalNames(channel.deviceId()).size() - 2))
        EXPECT_FALSE(name.isEmpty()) << "stored with their pictures";
}

// The data disk stops answering (a store hangs in it; here the folder flush, as a hard-mounted network
// folder whose server went): the alarm list still takes the alarming faces at once, the channel's stop does
// not wait, and the operator is told within the bound that the records disk does not answer and how many
// records wait. Once the disk answers they are stored.
TEST_F(RecordsTest, ADiskThatDoesNotAnswerIsToldAndHoldsNeitherTheAlarmListNorTheChannel)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.243"));
    camera.view.config->stableFrameCount = 200;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(kW, kH, 71);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    QSignalSpy alarmList(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery);
    QSignalSpy page(mySignal, &MySignal::signalAddOrUpdatePhotoInGallery);
    std::mutex m;
    std::condition_variable cv;
    bool answering = false;
    int hung = 0;
    FileHelpers::setFolderSyncCall([&](const QString&, int fd) {
        std::unique_lock<std::mutex> l(m);
        ++hung;
        cv.wait(l, [&] { return answering; });
        return ::fsync(fd);
    });
    auto answer = [&] {
        std::lock_guard<std::mutex> l(m);
        answering = true;
        cv.notify_all();
    };
    struct Restore {
        std::function<void()> answer;
        ~Restore()
        {
            answer();
            RecordWriter::instance().drain(30000);
            FileHelpers::setFolderSyncCall({});
        }
    } restore{answer};
    WaitsTold waits;
    auto told = [&] { return waits.told(); };
    BrxIrControl channel(&camera.view, detector);
    twoFacesHeld(camera, *detector, channel);
    const int rowsBefore = rowsOf(channel.deviceId(), channel.presetId());
    const int tilesBefore = alarmList.count() + page.count();
    QElapsedTimer clock;
    clock.start();
    channel.stop();
    EXPECT_LT(clock.elapsed(), 500) << "the stop does not wait for the disk";
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> l(m);
        return hung > 0;
    }));
    // Both records' tiles, the alarming one in the alarm list, while their store hangs.
    ASSERT_TRUE(waitFor([&] { return alarmList.count() + page.count() - tilesBefore >= 2; }));
    EXPECT_GE(alarmList.count(), 1);
    const RecordWriter::Limits limits;
    ASSERT_TRUE(waitFor([&] { return !told().empty(); }, limits.noAnswerMs + 15000));
    const qint64 toldMs = clock.elapsed();
    std::cout << "[ figure ] a disk that does not answer told after " << toldMs << " ms (bound "
              << limits.noAnswerMs << " ms)" << std::endl;
    EXPECT_GE(toldMs, limits.noAnswerMs - 1000);
    EXPECT_EQ(told().front().why, RecordWriter::Why::NoAnswer);
    EXPECT_EQ(told().front().records, 2);
    EXPECT_GT(RecordWriter::instance().queuedBytes(), 0u);
    EXPECT_EQ(detected.count(), 0);
    EXPECT_EQ(rowsOf(channel.deviceId(), channel.presetId()), rowsBefore);

    answer();
    ASSERT_TRUE(RecordWriter::instance().drain(20000));
    EXPECT_EQ(rowsOf(channel.deviceId(), channel.presetId()) - rowsBefore, 2);
    EXPECT_TRUE(waitFor([&] { return detected.count() == 2; }));
    EXPECT_TRUE(waitFor([&] { return told().back().why == RecordWriter::Why::None; }));
}

// A camera that stops sending (link lost, reconnected later) with a face on screen: the face's record comes
// once results flow again, stamped with the time the face was last seen, not with the time it came.
TEST_F(RecordsTest, AFaceOnScreenWhenResultsStopIsRecordedAtTheTimeItWasLastSeen)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.248"));
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::sceneFace(1, 61);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&camera.view, detector);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);  // followed for longer than the minimum duration of a face
    struct Resume {
        ScriptedDetector& d;
        ~Resume() { d.pause(false); }  // before the channel stops and joins its worker
    } resume{*detector};
    detector->pause(true);
    const int64_t lastSeen = Util::nowMs();
    QElapsedTimer outage;
    outage.start();
    constexpr int kOutageMs = 2500;
    ASSERT_FALSE(waitFor([&] { return outage.elapsed() > kOutageMs && detected.count() > 0; }, kOutageMs));
    {
        std::lock_guard<std::mutex> l(detector->m);
        detector->answer = ObjectInfo();
    }
    detector->pause(false);
    ASSERT_TRUE(waitFor([&] { return detected.count() == 1; }));
    channel.stop();
    const QString month = deviceMonthDir(Util::nowMs(), channel.storageDir(), false);
    const QStringList files = QDir(month).entryList({QStringLiteral("01-*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 1);
    // "01-" + yyMMddHHmmsszzz of the record's time.
    const QDateTime stamped =
        QDateTime::fromString(QStringLiteral("20") + files[0].mid(3, 15), QStringLiteral("yyyyMMddHHmmsszzz"));
    ASSERT_TRUE(stamped.isValid()) << files[0].toStdString();
    const int64_t ms = stamped.toMSecsSinceEpoch();
    EXPECT_LE(ms, lastSeen + 200) << "stamped " << (ms - lastSeen) << " ms after the face was last seen";
    EXPECT_GT(ms, lastSeen - 2000);
}

// Faces recorded together at a stop come in batches by the time they were last seen, and a face lost and
// found again keeps its place in the hold: two batches of one time, each numbering its files from 00. Every
// record has pictures of its own all the same, and none is written over.
TEST_F(RecordsTest, RecordsOfOneTimeNeverShareAPictureFile)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.249"));
    camera.view.config->stableFrameCount = 200;  // nothing leaves the hold before the stop
    auto detector = std::make_shared<ScriptedDetector>();
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&camera.view, detector);
    ASSERT_TRUE(channel.login());
    const int recordsBefore = thermalNames(channel.deviceId()).size();
    answer(*detector, sceneFaces({{0, 81}, {1, 82}}));
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);  // followed for longer than the minimum duration of a face
    answer(*detector, sceneFaces({{1, 82}}));  // 81 is lost for a while
    ASSERT_TRUE(waitFor([&] { return channel.heldFaces() == 1; }));
    answer(*detector, ObjectInfo());
    ASSERT_TRUE(waitFor([&] { return channel.heldFaces() == 2 && !channel.isAlarming(); }));
    answer(*detector, sceneFaces({{0, 81}, {1, 83}}));  // 81 found again, with a newcomer
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);
    answer(*detector, ObjectInfo());  // both leave in the same result
    ASSERT_TRUE(waitFor([&] { return channel.heldFaces() == 3; }));
    channel.stop();
    ASSERT_TRUE(waitFor([&] { return detected.count() == 3; }));
    ASSERT_TRUE(RecordWriter::instance().drain(10000));

    const QStringList names = thermalNames(channel.deviceId()).mid(recordsBefore);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3) << names.join(' ').toStdString();
    const QString month = deviceMonthDir(Util::nowMs(), channel.storageDir(), false);
    const QRegularExpression form(QStringLiteral("^01-\\d{15}\\d{2}-%1\\.jpg$")
                                      .arg(channel.device()->channel(), 2, 10, QLatin1Char('0')));
    for (const QString& n : names) {
        EXPECT_TRUE(form.match(n).hasMatch()) << n.toStdString();
        EXPECT_GT(QFileInfo(QDir(month).filePath(n)).size(), 0) << n.toStdString();
    }
    EXPECT_EQ(QDir(month).entryList({QStringLiteral("01-*.jpg")}, QDir::Files).size(), recordsBefore + 3);
}

// A camera renamed while it plays (the device dialog changes the shared record in place) stores the faces
// it still holds where their files are: in the folder it writes to since its login.
TEST_F(RecordsTest, FacesHeldByACameraRenamedWhileItPlaysAreStoredWhereTheirFilesAre)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.250", QStringLiteral("door")));
    camera.view.config->stableFrameCount = 200;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(kW, kH, 91);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&camera.view, detector);
    twoFacesHeld(camera, *detector, channel);
    const int recordsBefore = thermalNames(channel.deviceId()).size();
    camera.view.config->name = QStringLiteral("door-renamed");
    channel.stop();
    ASSERT_TRUE(waitFor([&] { return detected.count() == 2; }));

    const QStringList folders = recordValues(channel.deviceId(), "dir_name").mid(recordsBefore);
    const QStringList names = thermalNames(channel.deviceId()).mid(recordsBefore);
    ASSERT_EQ(names.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(folders[i].startsWith(QStringLiteral("door(4242)/"))) << folders[i].toStdString();
        EXPECT_TRUE(QFileInfo(QStringLiteral("Storage/Data/") + folders[i] + QLatin1Char('/') + names[i]).isFile())
            << folders[i].toStdString() << "/" << names[i].toStdString();
    }
}

// Two cameras, one of whose picture folders refuses files: the user hears of that folder once, and of it
// again only when it takes pictures again; the other camera's pictures say nothing.
TEST_F(RecordsTest, PicturesThatCannotBeWrittenAreToldPerCameraFolder)
{
    ManagedCamera refusing, writing;
    ASSERT_TRUE(refusing.start("127.0.0.251", QStringLiteral("left")));
    ASSERT_TRUE(writing.start("127.0.0.252", QStringLiteral("right")));
    QSignalSpy files(mySignal, &MySignal::signalRecordFilesChanged);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    std::vector<std::shared_ptr<ScriptedDetector>> detectors;
    std::vector<std::unique_ptr<BrxIrControl>> channels;
    for (ManagedCamera* c : {&refusing, &writing}) {
        c->view.config->stableFrameCount = 200;
        detectors.push_back(std::make_shared<ScriptedDetector>());
        channels.push_back(std::make_unique<BrxIrControl>(&c->view, detectors.back()));
        ASSERT_TRUE(channels.back()->login());
    }
    const QString month = QDir(deviceMonthDir(Util::nowMs(), channels[0]->storageDir(), false)).absolutePath();
    QDir(month).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(month).path()));
    {
        QFile blocker(month);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Records come from both cameras in turn, as the two screen side by side.
    auto recordFrom = [&](size_t camera, int firstId) {
        answer(*detectors[camera], camtest::standardFaces(kW, kH, firstId));
        const int before = detected.count();
        twoFacesHeld(camera ? writing : refusing, *detectors[camera], *channels[camera]);
        channels[camera]->stop();
        ASSERT_TRUE(waitFor([&] { return detected.count() == before + 2; }));
        ASSERT_TRUE(RecordWriter::instance().drain(10000));
        QCoreApplication::processEvents();
    };
    const int toldBefore = files.count();
    recordFrom(0, 101);
    recordFrom(1, 111);
    recordFrom(0, 121);
    recordFrom(1, 131);
    ASSERT_TRUE(QFile::remove(month));
    recordFrom(1, 141);
    recordFrom(0, 151);
    ASSERT_TRUE(waitFor([&] { return files.count() >= toldBefore + 2; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(files.count(), toldBefore + 2);
    EXPECT_FALSE(files.at(toldBefore).at(0).toBool());
    EXPECT_EQ(files.at(toldBefore).at(1).toString(), month);
    EXPECT_TRUE(files.at(toldBefore + 1).at(0).toBool());
    EXPECT_EQ(files.at(toldBefore + 1).at(1).toString(), month);
}

// A camera logged in while the database was busy has its rows registered by the record writer, never on the
// frame road: the view, which paints under the camera's frame lock, goes on while the database stays busy
// for seconds, and the records are stored under the rows registered for them once it is free.
TEST_F(RecordsTest, RowsRegisteredAfterLoginNeverHoldTheFrameRoadOrTheWindow)
{
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.253", QStringLiteral("late")));
    DeviceRegistry::instance().setCurrentGroup(camera.view.config->group);
    DeviceRegistry::instance().setCurrentName(camera.view.config->name);
    auto detector = std::make_shared<ScriptedDetector>();
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    QSignalSpy selectedIds(mySignal, &MySignal::signalNotifyCurrentSelDbId);
    BrxIrControl channel(&camera.view, detector);

    // Another writer holds the database through the login, and for seconds after the faces went to the
    // records (a long commit on a slow disk, SQLite's busy wait).
    constexpr int kBusyMs = 2500;
    std::atomic<bool> held{false};
    QElapsedTimer busyFor;
    std::thread busy([&] {
        const auto db = DatabaseManager::instance();
        std::lock_guard<std::mutex> l(db->mutex);
        held = true;
        const bool sawHeld = camtest::eventually([&] { return channel.heldFaces() == 2; }, 30000);
        const bool sawDue = sawHeld && camtest::eventually([&] { return channel.heldFaces() == 0; }, 30000);
        if (sawDue)
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
    });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } join{busy};
    ASSERT_TRUE(camtest::eventually([&] { return held.load(); }));
    ASSERT_TRUE(channel.login());
    ASSERT_EQ(channel.deviceId(), -1) << "the login could not register the rows";
    selectedIds.clear();

    // The view paints the picture under the frame lock, as the thermal view does.
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { (void)channel.picture(); });
    painter.start(10);
    answer(*detector, camtest::standardFaces(kW, kH, 161));
    ASSERT_TRUE(channel.play());
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return channel.isAlarming(); }, 15000));
    QThread::msleep(900);  // followed for longer than the minimum duration of a face
    answer(*detector, ObjectInfo());
    // The faces leave the hold and go to the records while the database is still busy.
    ASSERT_TRUE(meter.runUntil([&] { return channel.heldFaces() == 0; }, 15000));
    busyFor.start();
    const int tracked = detector->tracks.load();
    ASSERT_TRUE(meter.runUntil([&] { return busyFor.elapsed() > kBusyMs / 2; }, 15000));
    EXPECT_GT(detector->tracks.load(), tracked) << "frames went on to the detector";
    ASSERT_TRUE(meter.runUntil([&] { return detected.count() == 2; }, 20000));
    std::cout << "[ figure ] rows registered after login: longest GUI-thread wait " << meter.text()
              << " while the database was busy for " << kBusyMs << " ms after the faces left" << std::endl;
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(300));
    EXPECT_GT(channel.deviceId(), 0);
    EXPECT_EQ(rowsOf(channel.deviceId(), channel.presetId()), 2);
    // Handed back to the views: the selected device's views learn its rows.
    ASSERT_TRUE(waitFor([&] { return !selectedIds.isEmpty(); }));
    EXPECT_EQ(selectedIds.last().at(0).toInt(), channel.deviceId());
    EXPECT_EQ(selectedIds.last().at(1).toInt(), channel.presetId());
    channel.stop();
}

} // namespace
