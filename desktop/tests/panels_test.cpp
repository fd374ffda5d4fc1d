// The record panels over a real database file: the daily counter across days and devices, the statistics
// panel's reset, image folder and viewer arguments, and the galleries' capacity, placement and updates.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "EventWait.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "ObjectCounterWidget.h"
#include "ObjectStatisticWidget.h"
#include "PhotoGallery.h"
#include "PhotoShowWidget.h"
#include "PhotoTemp.h"
#include "QtTestEnv.h"
#include "Util.h"
#include "database_manager.h"
#include "db_test_support.h"
#include "dbimpl.h"
#include "region_text.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PanelsTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        db = std::make_shared<DatabaseManager>(
            std::make_shared<DBImpl>(tmp.filePath(QStringLiteral("panels.db")), QStringLiteral("panels")));
        ASSERT_TRUE(db->registerDevice("A1", "door", devA, presetA));
        ASSERT_TRUE(db->registerDevice("B2", "hall", devB, presetB));
        ASSERT_TRUE(db->registerDevice("C3", "gate", devC, presetC));  // no target region
        ASSERT_TRUE(db->saveRoi(devA, presetA, "T", roi("T")));
        ASSERT_TRUE(db->saveRoi(devB, presetB, "T", roi("T")));
        ASSERT_TRUE(db->saveRoi(devC, presetC, "A", roi("A")));
        const int64_t midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
        const int64_t today = midnight + 1000;
        const int64_t yesterday = midnight - 3600 * 1000;
        for (int level : {0, 0, 1, 2})
            add(devA, presetA, level, today);
        add(devA, presetA, 0, midnight + 86400 * 1000 - 500);  // the last second of the day
        add(devA, presetA, 0, yesterday);
        add(devA, presetA, 2, yesterday);
        for (int i = 0; i < 3; ++i)
            add(devB, presetB, 1, today);
    }
    static DbRoi roi(const char* name)
    {
        DbRoi r;
        r.shape = 1;
        r.name = QLatin1String(name);
        r.points = "1,1;20,20";
        r.alarm_temp = "37300,42500";
        r.alarm_type = "0";
        return r;
    }
    void add(int device, int preset, int level, int64_t ms)
    {
        RecordRegion r;
        r.name = "T";
        r.kind = 1;
        r.temperature = 36500;
        r.alarmLevel = level;
        ASSERT_TRUE(db->addRecord(device, preset, {r}, {}, level, "dir", {"t.jpg"}, ms, true, true));
    }
    // The device "door" (serial A1) in the registry, selected, until the result goes.
    static std::shared_ptr<void> selectDoor()
    {
        CameraConfigPtr door = makeCameraConfig();
        door->group = "g";
        door->name = "door";
        door->irSerialNum = "A1";
        EXPECT_TRUE(DeviceRegistry::instance().add(door->group, door->name, door));
        DeviceRegistry::instance().setCurrentGroup("g");
        DeviceRegistry::instance().setCurrentName("door");
        return std::shared_ptr<void>(nullptr, [](void*) { DeviceRegistry::instance().remove("g", "door"); });
    }
    int rows(int device, int preset)
    {
        const int roi = db->targetRoiId(device, preset);
        int n = 0;
        for (int level : {0, 1, 2})
            n += db->countTemperatures(roi, level, {}, {});
        return n;
    }
    static QImage face() { QImage i(40, 50, QImage::Format_RGB32); i.fill(Qt::gray); return i; }

    std::shared_ptr<DatabaseManager> db;
    int devA = -1, presetA = -1, devB = -1, presetB = -1, devC = -1, presetC = -1;
};

TEST_F(PanelsTest, CounterShowsTodayOfTheSelectedDeviceAndAddsItsNotices)
{
    ObjectCounterWidget c;
    c.setDatabase(db);
    emit mySignal->signalNotifyDetectedObject("g", "door", "A1", 2);
    EXPECT_EQ(c.detectText(), QString()) << "no selection yet";

    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    EXPECT_EQ(c.detectText(), "5");
    EXPECT_EQ(c.alarmText(), "2");

    const struct { const char* serial; int level; int detect, alarm; } notices[] = {
        {"A1", 0, 6, 2}, {"A1", 2, 7, 3}, {"B2", 1, 7, 3}, {"a1", 1, 7, 3}, {"A1", 1, 8, 4}};
    for (const auto& n : notices) {
        emit mySignal->signalNotifyDetectedObject("g", "x", n.serial, n.level);
        EXPECT_EQ(c.detectCount(), n.detect) << n.serial << n.level;
        EXPECT_EQ(c.alarmCount(), n.alarm) << n.serial << n.level;
    }

    // A selected device without a camera (no database ids): zeros that stay zeros while the device
    // selected before it goes on screening, also across a refresh.
    emit mySignal->signalNotifyCurrentSelDbId(-1, -1);
    EXPECT_EQ(c.detectText(), "0");
    EXPECT_EQ(c.alarmText(), "0");
    for (int level : {0, 2, 1})
        emit mySignal->signalNotifyDetectedObject("g", "door", "A1", level);
    EXPECT_EQ(c.detectText(), "0");
    EXPECT_EQ(c.alarmText(), "0");
    c.refreshFromDatabase();
    EXPECT_EQ(c.detectCount(), 0);

    emit mySignal->signalNotifyCurrentSelDbId(devB, presetB);
    EXPECT_EQ(c.detectCount(), 3);
    EXPECT_EQ(c.alarmCount(), 3);
    emit mySignal->signalNotifyCurrentSelDbId(devC, presetC);
    EXPECT_EQ(c.detectText(), "0");
    EXPECT_EQ(c.alarmText(), "0");
}

// A new database holds none of the records counted so far: when one is started (the one in use was gone, or a
// damaged one moved aside) the counts are those it holds, and its records' notices count from there. A stop,
// or storing resumed in the same file, changes nothing.
TEST_F(PanelsTest, ACounterCountsWhatANewDatabaseHolds)
{
    ObjectCounterWidget c;
    c.setDatabase(db);
    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    ASSERT_EQ(c.detectCount(), 5);
    const struct {
        const char* what;
        bool storing;
        const char* keptAs;
        int change;
        int detect, alarm;  // after the notice
    } changes[] = {
        {"storing stopped", false, "", MySignal::StoppedGone, 5, 2},
        {"stored again in the same file", true, "", MySignal::StoredAgain, 5, 2},
        {"a new file in place of the one gone", true, "", MySignal::StartedAnew, 0, 0},
        {"a damaged file moved aside", true, "data.db.damaged-1", MySignal::StoredAgain, 0, 0},
    };
    for (const auto& ch : changes) {
        SCOPED_TRACE(ch.what);
        emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
        emit mySignal->signalRecordStorageChanged(ch.storing, "data.db", QString::fromLatin1(ch.keptAs), ch.change);
        EXPECT_EQ(c.detectText(), QString::number(ch.detect));
        EXPECT_EQ(c.alarmText(), QString::number(ch.alarm));
    }
    // The new file's first records, told after it was started.
    for (int level : {0, 2})
        emit mySignal->signalNotifyDetectedObject("g", "door", "A1", level);
    EXPECT_EQ(c.detectCount(), 2);
    EXPECT_EQ(c.alarmCount(), 1);
    // Nothing selected: nothing shown either.
    ObjectCounterWidget none;
    none.setDatabase(db);
    emit mySignal->signalRecordStorageChanged(true, "data.db", QString(), MySignal::StartedAnew);
    EXPECT_EQ(none.detectText(), QString());
}

// The counts are fields that only show: under the program's style sheet they draw no frame, not even when the
// pointer is over them, as a field one could type into would.
TEST_F(PanelsTest, CountsDrawNoFrame)
{
    QFile css(QStringLiteral(PYRO_DESKTOP_DIR "/res/qss/dark.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    const std::shared_ptr<void> restore(nullptr, [before](void*) { qApp->setStyleSheet(before); });
    ObjectCounterWidget c;
    c.setDatabase(db);
    c.resize(779, 40);
    c.show();
    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    for (const char* field : {"textEditIn", "textEditAlarm"}) {
        auto* edit = c.findChild<QTextEdit*>(QLatin1String(field));
        ASSERT_TRUE(edit);
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(std::string(field) + (hovered ? " under the pointer" : ""));
            edit->setAttribute(Qt::WA_UnderMouse, hovered);
            edit->style()->unpolish(edit);
            edit->style()->polish(edit);
            const QImage shot = edit->grab().toImage();
            const QRgb ground = shot.pixel(shot.width() / 2, 1);
            int framed = 0;
            for (int y = 0; y < shot.height(); ++y)
                framed += (shot.pixel(0, y) != ground) + (shot.pixel(shot.width() - 1, y) != ground);
            EXPECT_EQ(framed, 0);
        }
    }
}

// The counts are drawn in their own colours on the panel's grey: no selection is left over them, which would
// paint them in the selection's colours.
TEST_F(PanelsTest, CountsAreDrawnInTheirColoursNotAsASelection)
{
    ObjectCounterWidget c;
    c.setDatabase(db);
    c.resize(779, 40);
    c.show();
    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    const struct { const char* field; QRgb ink; } fields[] = {{"textEditIn", qRgb(0, 0, 255)},
                                                             {"textEditAlarm", qRgb(255, 0, 0)}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        auto* edit = c.findChild<QTextEdit*>(QLatin1String(f.field));
        ASSERT_TRUE(edit);
        EXPECT_FALSE(edit->textCursor().hasSelection());
        const QImage shot = edit->grab().toImage();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) ink += shot.pixel(x, y) == f.ink ? 1 : 0;
        EXPECT_GT(ink, 5) << "digits in their colour";
    }
}

// The question before today's records are cleared names the device they are cleared of, and waits for its
// answer: a question that closed itself went before the operator's OK, and nothing was cleared.
TEST_F(PanelsTest, TheResetQuestionNamesTheDevice)
{
    ObjectStatisticWidget stats;
    stats.setDatabase(db);
    DeviceRegistry::instance().setCurrentGroup("g");
    DeviceRegistry::instance().setCurrentName("door");
    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    MessageBoxCatcher boxes;
    QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(boxes.seen, QStringList{"Clear statistic data / Are you sure to clear statistic data? After do that, "
                                      "data can't be recovered.\nToday's records of door will be deleted."});
    EXPECT_EQ(boxes.closesAfterMs, QList<int>{0});
    EXPECT_EQ(rows(devA, presetA), 2) << "answered OK: today's rows are gone";
}

// Reset deletes today's records of the selected device only: the alarm list loses that camera's entries and
// keeps the other cameras', whose records stay.
TEST_F(PanelsTest, ResetClearsTodayOfTheSelectedDeviceOnlyAndItsAlarmListEntries)
{
    const std::shared_ptr<void> selected = selectDoor();
    PhotoShowWidget page;
    page.counterWidget()->setDatabase(db);
    ObjectStatisticWidget stats;
    stats.setDatabase(db);
    int asked = 0;
    bool answer = false;
    stats.confirmReset = [&] { ++asked; return answer; };
    QDir().mkpath("Storage/Data/door(A1)/2026.12");
    QFile snapshot("Storage/Data/door(A1)/2026.12/t.jpg");
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
    snapshot.close();

    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    emit mySignal->signalAddOrUpdatePhotoInGallery("A1", 1, face(), 36500, 0, "12-15", "10:00");
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("A1", 2, face(), 38500, 1, "12-15", "10:01");
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("B2", 5, face(), 38600, 1, "12-15", "10:01");
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("A1", 6, face(), 38700, 1, "12-15", "10:02");
    ASSERT_EQ(page.gallery()->photos().size(), 1);
    ASSERT_EQ(stats.alarmGallery()->photos().size(), 3);

    QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rows(devA, presetA), 7) << "refused: nothing deleted";
    EXPECT_EQ(page.gallery()->photos().size(), 1);

    answer = true;
    QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(rows(devA, presetA), 2) << "yesterday's rows stay";
    EXPECT_EQ(rows(devB, presetB), 3);
    EXPECT_TRUE(snapshot.exists());
    EXPECT_TRUE(page.gallery()->photos().isEmpty());
    ASSERT_EQ(stats.alarmGallery()->photos().size(), 1) << "the other camera's alarms went with the reset";
    EXPECT_EQ(stats.alarmGallery()->photos()[0]->info().serialNumber, "B2");
    EXPECT_EQ(page.counterWidget()->detectText(), "0");

    // Without a selection nothing is deleted, and the live gallery and counter are still cleared; the alarm
    // list keeps what nothing deleted.
    emit mySignal->signalNotifyCurrentSelDbId(-1, -1);
    emit mySignal->signalAddOrUpdatePhotoInGallery("B2", 3, face(), 36500, 0, "12-15", "10:02");
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("B2", 4, face(), 38500, 1, "12-15", "10:03");
    QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(rows(devB, presetB), 3);
    EXPECT_TRUE(page.gallery()->photos().isEmpty());
    EXPECT_EQ(stats.alarmGallery()->photos().size(), 2);
}

// A reset the database refuses (another program holds the file locked) clears nothing: the counter and
// the galleries keep showing what the database still holds, and the user is told to try again.
TEST_F(PanelsTest, AResetTheDatabaseRefusesClearsNothingAndSaysSo)
{
    PhotoShowWidget page;
    page.counterWidget()->setDatabase(db);
    ObjectStatisticWidget stats;
    stats.setDatabase(db);
    stats.confirmReset = [] { return true; };
    QStringList told;
    stats.notice = [&](const QString& title, const QString& text) { told << title + " / " + text; };
    const std::shared_ptr<void> selected = selectDoor();
    emit mySignal->signalNotifyCurrentSelDbId(devA, presetA);
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("A1", 2, face(), 38500, 1, "12-15", "10:01");
    const QString counted = page.counterWidget()->detectText();
    ASSERT_NE(counted, "0");

    {
        dbtest::LockHolder holder(tmp.filePath(QStringLiteral("panels.db")), dbtest::LockHolder::Writer);
        ASSERT_TRUE(holder.holds()) << holder.why();
        QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    }
    EXPECT_EQ(rows(devA, presetA), 7);
    EXPECT_EQ(page.counterWidget()->detectText(), counted);
    EXPECT_EQ(stats.alarmGallery()->photos().size(), 1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("busy")) << told[0].toStdString();

    // Once the lock is let go, trying again works.
    QTest::mouseClick(stats.findChild<QPushButton*>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(rows(devA, presetA), 2);
    EXPECT_EQ(page.counterWidget()->detectText(), "0");
    EXPECT_TRUE(stats.alarmGallery()->photos().isEmpty());
    EXPECT_EQ(told.size(), 1);
}

TEST_F(PanelsTest, ImageFolderAndHistoryViewerArguments)
{
    ObjectStatisticWidget stats;
    stats.setDatabase(db);
    QStringList opened;
    stats.openFolder = [&](const QString& p) { opened << p; };
    QList<QList<int>> viewer;
    stats.openHistory = [&](int mode, int id, int lang) { viewer << QList<int>{mode, id, lang}; };

    QTest::mouseClick(stats.findChild<QPushButton*>("btnImageFolder"), Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()) << "no folder, nothing opened";

    int devD = -1, presetD = -1, devE = -1, presetE = -1;
    ASSERT_TRUE(db->registerDevice("D4", "lobby", devD, presetD));
    ASSERT_TRUE(db->registerDevice("E5", "yard", devE, presetE));
    for (const char* d : {"Storage/Data/zed(A12)/2026.12", "Storage/Data/Hall(B2)/2026.01",
                          "Storage/Data/Hall(B2)/2026.11", "Storage/Data/door(A1)/2025.12", "Storage/Data/empty(C3)",
                          "Storage/Data/lobby()/2026.10", "Storage/Data/yard()/2026.09", "Storage/Data/yard(E5)/2026.12"})
        QDir().mkpath(d);
    const QString data = QDir::current().absoluteFilePath("Storage/Data/");
    const struct { int device; const char* folder; } cases[] = {
        {-1, "door(A1)/2025.12"},  // the first device folder, ignoring case
        {devB, "Hall(B2)/2026.11"},
        {devA, "door(A1)/2025.12"},  // "(A1)" is not "(A12)"
        {devC, "empty(C3)"},         // no month folder: the device folder itself
        {4711, "door(A1)/2025.12"},  // no such device
        {devD, "lobby()/2026.10"},   // stored before its camera's serial was known
        {devE, "yard(E5)/2026.12"},  // the serial's folder before the one of the earlier runs
    };
    for (const auto& c : cases) {
        emit mySignal->signalNotifyCurrentSelDbId(c.device, 1);
        EXPECT_EQ(stats.imageFolder(), data + QLatin1String(c.folder)) << c.device;
    }
    QDir().rmdir("Storage/Data/empty(C3)");
    ASSERT_TRUE(QDir().mkpath("Storage/Data/other(X9)/2020.01"));
    emit mySignal->signalNotifyCurrentSelDbId(devC, 1);  // a device without a folder yet
    QTest::mouseClick(stats.findChild<QPushButton*>("btnImageFolder"), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{data + "door(A1)/2025.12"});

    AppSettings::instance().appLanguage = 1;
    emit mySignal->signalNotifyCurrentSelDbId(devB, presetB);
    QTest::mouseClick(stats.findChild<QPushButton*>("btnDataList"), Qt::LeftButton);
    QTest::mouseClick(stats.findChild<QPushButton*>("btnChart"), Qt::LeftButton);
    EXPECT_EQ(viewer, (QList<QList<int>>{{1, devB, 1}, {2, devB, 1}}));
}

// Where nothing can show the folder (no desktop opener, or one that finds no file manager) the user is
// given its path; an opener that shows it is taken at its word.
TEST_F(PanelsTest, AnImageFolderThatNoFileManagerOpensIsToldByItsPath)
{
    ASSERT_TRUE(QDir().mkpath("Storage/Data/door(A1)/2026.12"));
    const QString folder = QDir::current().absoluteFilePath("Storage/Data/door(A1)/2026.12");
    const QByteArray oldPath = qgetenv("PATH");
    const struct { const char* opener; bool shown; } cases[] = {
        {nullptr, false},                 // no xdg-open at all
        {"#!/bin/sh\nexit 3\n", false},   // it finds no program for folders
        {"#!/bin/sh\nexit 0\n", true},    // a file manager showed it
    };
    for (const auto& c : cases) {
        const char* what = c.opener ? c.opener : "no opener";
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        if (c.opener) {
            QFile script(bin.filePath("xdg-open"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(c.opener);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.path().toLocal8Bit());
        int answers = 0;
        bool shown = !c.shown;
        ObjectStatisticWidget::openInFileManager(folder, [&](bool s) { ++answers; shown = s; });
        EXPECT_TRUE(waitUntil([&] { return answers > 0; }, 5000)) << what;
        EXPECT_EQ(answers, 1) << what;
        EXPECT_EQ(shown, c.shown) << what;

        ObjectStatisticWidget stats;
        stats.setDatabase(db);
        MessageBoxCatcher boxes;
        QTest::mouseClick(stats.findChild<QPushButton*>("btnImageFolder"), Qt::LeftButton);
        if (!c.shown) {
            EXPECT_TRUE(waitUntil([&] { return !boxes.seen.isEmpty(); }, 5000)) << what;
            ASSERT_EQ(boxes.seen.size(), 1) << what;
            EXPECT_TRUE(boxes.seen[0].contains(QDir::toNativeSeparators(folder))) << boxes.seen[0].toStdString();
        }
    }
    qputenv("PATH", oldPath);
}

// The panel's own dark ground is not the ground of the boxes it opens: their text stays readable.
TEST_F(PanelsTest, ThePanelsMessageBoxesKeepALightGround)
{
    QWidget host;
    auto* stats = new ObjectStatisticWidget(&host);
    stats->setDatabase(db);
    host.show();
    QStringList grounds;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                grounds << QStringLiteral("%1 %2").arg(box->palette().color(QPalette::Window).lightness())
                                                  .arg(box->palette().color(QPalette::WindowText).lightness());
                box->done(QMessageBox::Ok);
            }
    });
    look.start(5);
    QTest::mouseClick(stats->findChild<QPushButton*>("btnDataList"), Qt::LeftButton);
    ASSERT_EQ(grounds.size(), 1);
    const QStringList shades = grounds[0].split(' ');
    EXPECT_GT(shades[0].toInt(), 180) << "ground " << grounds[0].toStdString();
    EXPECT_LT(shades[1].toInt(), 100) << "text " << grounds[0].toStdString();
}

// The viewer is a separate program; where it is missing "Show data" and "Show chart" say so, naming it.
TEST_F(PanelsTest, AMissingHistoryViewerIsToldByName)
{
    ASSERT_FALSE(QFileInfo::exists(Util::historyViewerPath()));
    ObjectStatisticWidget stats;
    stats.setDatabase(db);
    MessageBoxCatcher boxes;
    for (const char* button : {"btnDataList", "btnChart"})
        QTest::mouseClick(stats.findChild<QPushButton*>(button), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 2);
    for (const QString& seen : boxes.seen) {
        EXPECT_TRUE(seen.contains(QDir::toNativeSeparators(Util::historyViewerPath()))) << seen.toStdString();
        EXPECT_TRUE(seen.contains("not installed")) << seen.toStdString();
    }
    EXPECT_FALSE(ObjectStatisticWidget::openHistoryViewer(0, -1, 1, nullptr));
}

TEST_F(PanelsTest, GalleriesKeepTheNewestPlaceThemAndFollowTheUnit)
{
    PhotoShowWidget page;
    page.counterWidget()->setDatabase(db);
    for (int i = 1; i <= 16; ++i)
        emit mySignal->signalAddOrUpdatePhotoInGallery("A1", i, face(), 36000 + i, 0, "12-15", "10:00");
    const auto& tiles = page.gallery()->photos();
    ASSERT_EQ(tiles.size(), 15);
    EXPECT_EQ(tiles.first()->info().id, 2);
    EXPECT_EQ(tiles.last()->info().id, 16);
    EXPECT_EQ(tiles.last()->timeText(), "(12-15 10:00)");

    // An update keeps the tile, its style and the page's brackets around the time.
    emit mySignal->signalAddOrUpdatePhotoInGallery("A1", 16, face(), 36500, 1, "12-15", "10:05");
    EXPECT_EQ(tiles.size(), 15);
    EXPECT_EQ(tiles.last()->timeText(), "(12-15 10:05)");
    EXPECT_EQ(tiles.last()->temperatureText(), "36.5");
    EXPECT_TRUE(tiles.last()->findChildren<QLabel*>().at(1)->styleSheet().contains("240, 240, 240"));

    AppSettings::instance().tempUnit = 1;
    emit mySignal->signalTemperatureUnitChanged();
    EXPECT_EQ(tiles.last()->temperatureText(), "97.7");
    AppSettings::instance().tempUnit = 0;
    emit mySignal->signalTemperatureUnitChanged();
    EXPECT_EQ(tiles.last()->temperatureText(), "36.5");

    // A face that turns into an alarm leaves the page for the alarm gallery; a second notice replaces it.
    ObjectStatisticWidget stats;
    emit mySignal->signalDeletePhotoInGallery("A1", 16);
    emit mySignal->signalDeletePhotoInGallery("a1", 15);  // serial numbers are case-sensitive
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("A1", 16, face(), 38000, 1, "12-15", "10:06");
    emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("A1", 16, face(), 38400, 1, "12-15", "10:07");
    EXPECT_EQ(tiles.size(), 14);
    EXPECT_EQ(page.gallery()->findPhoto("A1", 16), nullptr);
    ASSERT_EQ(stats.alarmGallery()->photos().size(), 1);
    EXPECT_EQ(stats.alarmGallery()->photos().first()->temperatureText(), "38.4");
    EXPECT_EQ(stats.alarmGallery()->photos().first()->timeText(), "12-15 10:07");
    for (int i = 0; i < 16; ++i)
        emit mySignal->signalAddOrUpdatePhotoInAlarmGallery("B2", i, face(), 38000, 1, "12-15", "10:08");
    EXPECT_EQ(stats.alarmGallery()->photos().size(), 15);
    EXPECT_EQ(stats.alarmGallery()->photos().first()->info().id, 1);
}

// A tile has the size its gallery gives it, whatever the size of its face crop: the picture shrinks to the
// room left, and the temperature and the capture time are shown whole.
TEST_F(PanelsTest, ATileShowsItsTextsWholeWhateverThePicturesSize)
{
    struct Case { bool alarm; QSize tile; };
    const Case layouts[] = {{true, QSize(200, 120)}, {false, QSize(147, 184)}};  // as the program's galleries
    const QSize pictures[] = {QSize(40, 50), QSize(240, 240), QSize(320, 100), QSize(90, 300)};
    for (const Case& c : layouts)
        for (const QSize& p : pictures) {
            QImage picture(p, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            QWidget gallery;  // placed as a gallery places it
            gallery.resize(c.tile + QSize(10, 10));
            PhotoTemp tile(picture, PhotoInfo{"S", 1, 38500, c.alarm ? 1 : 0, "12-16", "01:10"}, c.alarm, &gallery);
            tile.setGeometry(QRect(QPoint(5, 5), c.tile));
            gallery.show();
            QApplication::processEvents();
            const QList<QLabel*> labels = tile.findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 3);
            for (QLabel* text : {labels.at(1), labels.at(2)}) {
                SCOPED_TRACE(QStringLiteral("%1 layout, %2x%3 picture, \"%4\"")
                                 .arg(c.alarm ? "alarm" : "page").arg(p.width()).arg(p.height()).arg(text->text())
                                 .toStdString());
                EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text()));
                EXPECT_TRUE(tile.rect().contains(text->geometry())) << text->geometry().width();
            }
        }
}

TEST_F(PanelsTest, StripAndColumnPlaceTheNewestTiles)
{
    auto tile = [](qint64 id) { return new PhotoTemp(face(), PhotoInfo{"S", id, 36500, 0, "d", "t"}, false); };
    struct Case { int vertical; QSize size; int count; QList<QRect> expected; };  // newest first
    const Case cases[] = {
        // 476 wide: h 143, w 114, four tiles of 119; the newest at the right end.
        {0, QSize(476, 153), 6, {QRect(357, 5, 114, 143), QRect(238, 5, 114, 143), QRect(119, 5, 114, 143),
                                 QRect(0, 5, 114, 143)}},
        // 210 wide: w 200, h 120, two tiles of 125 in 260; the newest on top.
        {1, QSize(210, 260), 5, {QRect(5, 5, 200, 120), QRect(5, 130, 200, 120)}},
        // Too small for one tile: still one.
        {0, QSize(20, 20), 3, {QRect(0, 5, 8, 10)}},
    };
    for (const Case& c : cases) {
        PhotoGallery g;
        GalleryLayout l;
        l.vertical = c.vertical;
        l.capacity = 15;
        l.top = 5;
        l.bottom = c.vertical ? 0 : 5;
        l.left = c.vertical ? 5 : 0;
        l.right = 5;
        l.spacing = QSize(5, 5);
        g.setLayoutOptions(l);
        g.resize(c.size);
        for (int i = 0; i < c.count; ++i)
            g.addPhoto(tile(i));
        const auto& tiles = g.photos();
        for (int i = 0; i < c.expected.size(); ++i) {
            PhotoTemp* t = tiles.at(tiles.size() - 1 - i);
            EXPECT_EQ(t->geometry(), c.expected.at(i)) << c.vertical << " newest-" << i;
            EXPECT_FALSE(t->isHidden());
        }
    }
    PhotoGallery none;
    none.addPhoto(tile(1));  // capacity 0: not adopted
    EXPECT_TRUE(none.photos().isEmpty());
}

} // namespace
