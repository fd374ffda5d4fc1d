// A camera that logged in while records could not be stored: its device is registered at its first record
// after storing works again, and that record is stored (not only those after the camera's next login). The
// records database is process-wide and opened once, so this case has a program of its own.
#include "camsim_fixture.h"
#include "channel_fixture.h"
#include "GuardedSignalSpy.h"

#include "DeviceRegistry.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "database_manager.h"
#include "channel/thermal/roimanagerregions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using camtest::RecordingView;
using camtest::ScriptedDetector;
using camtest::SimCamera;

namespace {

constexpr int W = 160, H = 120;

int temperatureRows(DatabaseManager& db, int deviceId, int presetId)
{
    std::lock_guard<std::mutex> l(db.mutex);
    const int roi = db.targetRoiId(deviceId, presetId);
    int rows = 0;
    for (int level = 0; roi > 0 && level <= 2; ++level)
        rows += db.countTemperatures(roi, level, QString(), QString());
    return rows;
}

TEST(RecordsResume, ACameraLoggedInWhileRecordsCouldNotBeStoredStoresItsFirstRecordOnceTheyCanBe)
{
    WorkFolder tmp;
    tmp.enter(WorkFolder::Bare);
    if (HasFatalFailure())
        return;
    // A file where the records folder belongs (a disk not mounted yet, say): no database can be made there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Storage")));
    {
        QFile blocker(QStringLiteral("Storage/Data"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    }
    const auto db = DatabaseManager::instance();
    ASSERT_FALSE(db->isStoring());
    // The attempts to open again are timed by this test's clock.
    static std::atomic<int64_t> now{0};
    db->setClock([] { return now.load(); });

    AlarmOutEventLoop::instance();  // made at start, as the program does, not on the first alarm
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.223", W, H));
    RecordingView view;
    view.config->group = QStringLiteral("g");
    view.config->name = QStringLiteral("cam");
    view.config->irIpAddr = QStringLiteral("127.0.0.223");
    view.config->irSerialNum = QStringLiteral("4343");
    ASSERT_TRUE(DeviceRegistry::instance().add(view.config->group, view.config->name, view.config));
    DeviceRegistry::instance().setCurrentGroup(view.config->group);
    DeviceRegistry::instance().setCurrentName(view.config->name);
    RoiManager manager;
    RoiManagerRegions regions(manager);
    view.external = &regions;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(W, H, 7);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    GuardedSignalSpy selectedIds(mySignal, &MySignal::signalNotifyCurrentSelDbId);
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    EXPECT_EQ(channel.deviceId(), -1);

    // The folder is back; a closed database is tried again at its next use once its time has come.
    ASSERT_TRUE(QFile::remove(QStringLiteral("Storage/Data")));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Storage/Data")));
    now += DatabaseManager::kReopenIntervalMs;

    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitUntil([&] { return channel.isAlarming(); }, 15000));
    QThread::msleep(900);  // longer than the minimum duration of a face
    {
        std::lock_guard<std::mutex> l(detector->m);
        detector->answer = ObjectInfo();
    }
    ASSERT_TRUE(waitUntil([&] { return detected.count() >= 2 && !channel.isAlarming(); }, 15000));

    // Both ended faces were the first records after the database came back: both are stored, under the
    // device registered for them, and the views showing the selected device learn its rows.
    EXPECT_GT(channel.deviceId(), 0);
    EXPECT_GT(channel.presetId(), 0);
    EXPECT_EQ(temperatureRows(*db, channel.deviceId(), channel.presetId()), 2);
    EXPECT_TRUE(db->isStoring());
    // The login told the views of no rows (-1); the rows registered later are told by a queued call, which a
    // loaded machine may run after the records were stored.
    waitUntil([&] { return !selectedIds.isEmpty() && selectedIds.last().at(0).toInt() == channel.deviceId(); }, 5000);
    ASSERT_FALSE(selectedIds.isEmpty());
    EXPECT_EQ(selectedIds.last().at(0).toInt(), channel.deviceId());
    channel.stop();
    channel.logout();
    db->setClock({});
    tmp.leave();
}

} // namespace
