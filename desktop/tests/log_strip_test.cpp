// The alarm log strip: the 20 newest alarms since start from the database, oldest of them first.
#include "ConfigFlushHook.h"
#include "LogWidget.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "database_manager.h"
#include "db_log.h"
#include "dbimpl.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QHBoxLayout>

#include <cerrno>
#include <cstring>

namespace {

class LogStrip : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        impl = std::make_shared<DBImpl>(tmp.filePath("alarms.db"), QStringLiteral("logstrip"));
        db = std::make_shared<DatabaseManager>(impl);
    }
    void TearDown() override
    {
        db.reset();
        impl.reset();
        WorkDirTest::TearDown();
    }
    void addAlarm(const QDateTime& when, const QString& device, const QString& region, int level, int milli,
                  const QString& ip = QStringLiteral("127.0.0.9"))
    {
        DbAlarmLog l;
        l.capture_time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        l.device_name = device;
        l.roi_name = region;
        l.alarm_level = level;
        l.target_temp = milli;
        l.ipaddr = ip;
        ASSERT_GT(impl->insertAlarmLog(&l), 0);
    }
    static QStringList lines(LogWidget& w)
    {
        const QString text = w.findChild<QTextEdit*>("textEdit")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    std::shared_ptr<DBImpl> impl;
    std::shared_ptr<DatabaseManager> db;
};

TEST(LogStripLine, ReadsAsTheOperatorExpects)
{
    DbAlarmLog l;
    l.capture_time = "2020-03-01 08:30:05";
    l.device_name = "Gate 1";
    l.roi_name = "T";
    l.alarm_level = 2;
    l.target_temp = 37560;
    l.ipaddr = "192.168.1.20";
    EXPECT_EQ(LogWidget::lineFor(l),
              "[2020-03-01 08:30:05] [rank 2] Gate 1 triggered alarm at T, temperature is 37.6 (ip = 192.168.1.20).");
    // Names are shown as typed, even when they look like place markers.
    l.device_name = "Gate %4";
    l.roi_name = "%5";
    l.target_temp = 36049;
    EXPECT_EQ(LogWidget::lineFor(l),
              "[2020-03-01 08:30:05] [rank 2] Gate %4 triggered alarm at %5, temperature is 36.0 (ip = 192.168.1.20).");
}

TEST_F(LogStrip, EmptyWithoutAlarmsSinceStart)
{
    const QDateTime now = QDateTime::currentDateTime();
    addAlarm(now.addSecs(-3600), "Old", "T", 1, 38000);
    LogWidget w;
    w.setDatabase(db);
    w.show();
    EXPECT_TRUE(lines(w).isEmpty());
}

TEST_F(LogStrip, ShowsTheTwentyNewestOldestFirstAndFollowsNewAlarms)
{
    LogWidget w;
    w.setDatabase(db);
    w.resize(400, 64);
    const QDateTime start = QDateTime::fromString(w.startTime(), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(start.isValid());
    addAlarm(start.addSecs(-1), "Before", "T", 1, 38000);
    for (int i = 0; i < 25; ++i)
        addAlarm(start.addSecs(i), QStringLiteral("Cam%1").arg(i), "T", 1 + i % 2, 37000 + i);
    w.show();
    QStringList shown = lines(w);
    ASSERT_EQ(shown.size(), 20);
    EXPECT_TRUE(shown.first().contains("Cam5 triggered"));
    EXPECT_TRUE(shown.last().contains("Cam24 triggered"));
    EXPECT_FALSE(shown.join('\n').contains("Before"));
    QScrollBar* bar = w.findChild<QTextEdit*>("textEdit")->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    w.hide();
    addAlarm(start.addSecs(30), "Late", "Door", 2, 39150);
    w.show();
    shown = lines(w);
    ASSERT_EQ(shown.size(), 20);
    EXPECT_TRUE(shown.last().contains("Late triggered alarm at Door, temperature is 39.1"));
    EXPECT_EQ(bar->value(), bar->maximum());

    addAlarm(start.addSecs(31), "Notified", "T", 1, 37000);
    emit mySignal->signalNewAlarmLogNotify();
    EXPECT_TRUE(lines(w).last().contains("Notified"));
}

TEST_F(LogStrip, AFailedQueryLeavesTheStripEmpty)
{
    LogWidget w;
    w.setDatabase(db);
    addAlarm(QDateTime::currentDateTime().addSecs(5), "Cam", "T", 1, 37000);
    w.show();
    ASSERT_EQ(lines(w).size(), 1);
    impl->close();
    w.refresh();
    EXPECT_TRUE(lines(w).isEmpty());
}

// A records database that is lost (its file removed under the program) is told in the strip, which is shown for
// it; the strip reads no alarm from the closed database meanwhile, so the loss writes no error of its own.
TEST_F(LogStrip, AStorageLossIsToldWithoutReadingTheClosedDatabase)
{
    LogWidget w;
    w.setDatabase(db);
    const QMetaObject::Connection shows =
        QObject::connect(mySignal, &MySignal::signalAlarmLogVisible, &w, [&w](bool visible) { w.setVisible(visible); });
    addAlarm(QDateTime::currentDateTime().addSecs(5), "Cam", "T", 1, 37000);
    w.show();
    ASSERT_EQ(lines(w).size(), 1);
    w.hide();

    QStringList errors;
    DbLog::setSink([&errors](int level, const char* line) {
        if (level >= DbLog::Warn)
            errors << QString::fromUtf8(line);
    });
    ASSERT_TRUE(QFile::remove(tmp.filePath("alarms.db")));
    EXPECT_FALSE(db->readyForRecords());  // the loss, as the next record finds it
    w.slotRecordStorageChanged(false, db->databasePath(), QString(), MySignal::StoppedGone);
    EXPECT_TRUE(w.isVisible());
    const QStringList shown = lines(w);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("is gone or was replaced")) << shown[0].toStdString();
    EXPECT_TRUE(errors.filter("alarm logs").isEmpty()) << errors.join('\n').toStdString();
    DbLog::setSink({});
    QObject::disconnect(shows);
}

TEST_F(LogStrip, AnAlarmSoundThatCannotPlayIsToldOnceBelowTheAlarmsAndShowsTheStrip)
{
    LogWidget w;
    w.setDatabase(db);
    addAlarm(QDateTime::currentDateTime().addSecs(5), "Cam", "T", 2, 38500);
    QSignalSpy shown(mySignal, &MySignal::signalAlarmLogVisible);
    for (int i = 0; i < 2; ++i)
        emit mySignal->signalAlarmSoundFailed("/p/Storage/Local/alarm2.WAV", "No such file or directory");
    ASSERT_EQ(shown.count(), 1) << "the hidden strip asks to be shown, once";
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    w.show();
    const QStringList text = lines(w);
    ASSERT_EQ(text.size(), 2);
    EXPECT_TRUE(text[0].contains("Cam triggered alarm"));
    EXPECT_EQ(text[1], "The alarm sound cannot be played: /p/Storage/Local/alarm2.WAV (No such file or directory).");
    // Still there after the next alarm.
    addAlarm(QDateTime::currentDateTime().addSecs(6), "Next", "T", 1, 37500);
    emit mySignal->signalNewAlarmLogNotify();
    EXPECT_EQ(lines(w).size(), 3);
    EXPECT_EQ(lines(w).last(), text[1]);
}

// The alarm light's port that cannot be used is told with its reason in the strip, which shows itself; told
// again (at start-up and by the light) it stays one line; a light that works again says so.
TEST_F(LogStrip, AnAlarmLightThatCannotBeUsedIsToldWithItsReasonAndShowsTheStrip)
{
    LogWidget w;
    w.setDatabase(db);
    QSignalSpy shown(mySignal, &MySignal::signalAlarmLogVisible);
    const QString why = QStringLiteral("The alarm light on ttyUSB0 cannot be used: the user op may not open it; add "
                                       "op to the group dialout (sudo usermod -aG dialout op) and log in again.");
    for (int i = 0; i < 2; ++i)
        emit mySignal->signalAlarmLightChanged("ttyUSB0", why);
    ASSERT_EQ(shown.count(), 1) << "the hidden strip asks to be shown, once";
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    w.show();
    ASSERT_EQ(lines(w).size(), 1);
    EXPECT_TRUE(lines(w)[0].endsWith("] " + why)) << lines(w)[0].toStdString();
    emit mySignal->signalAlarmLightChanged("ttyUSB0", QString());
    ASSERT_EQ(lines(w).size(), 2);
    EXPECT_TRUE(lines(w)[1].endsWith("] The alarm light on ttyUSB0 works again."));
    EXPECT_EQ(shown.count(), 1);
}

// A camera told to screen nobody is told to screen again once its detector starts, as the light is told to
// work again: once, and only for a camera that was told.
TEST_F(LogStrip, ACameraThatScreensAgainIsToldSoOnce)
{
    LogWidget w;
    w.setDatabase(db);
    w.show();
    emit mySignal->signalDetectorStarted("Gate B");  // never failed: nothing to take back
    EXPECT_TRUE(lines(w).isEmpty());
    emit mySignal->signalDetectorFailed("Gate A", "Faces are not screened: the detector model m is missing.");
    ASSERT_EQ(lines(w).size(), 1);
    emit mySignal->signalDetectorStarted("Gate A");
    ASSERT_EQ(lines(w).size(), 2);
    EXPECT_TRUE(lines(w)[1].endsWith("] Gate A: faces are screened again.")) << lines(w)[1].toStdString();
    emit mySignal->signalDetectorStarted("Gate A");
    EXPECT_EQ(lines(w).size(), 2);
}

// A page switch shows or hides the panels beside the pages, and the strip under them grows or narrows: its
// long lines wrap anew, and the newest lines stay the ones in view, unless the user scrolled back.
TEST_F(LogStrip, AfterAPageSwitchItShowsItsNewestLines)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* panel = new QWidget;  // the left panel, which some pages hide
    panel->setFixedWidth(500);
    auto* w = new LogWidget;
    w->setDatabase(db);
    w->setFixedHeight(64);
    layout->addWidget(panel);
    layout->addWidget(w, 1);
    window.resize(1200, 200);
    panel->hide();  // a page without it
    window.show();
    QApplication::processEvents();
    for (int i = 0; i < 12; ++i)
        emit mySignal->signalRecordFilesChanged(i % 2 == 1, QStringLiteral("/data/folder%1").arg(i));
    QScrollBar* bar = w->findChild<QTextEdit*>("textEdit")->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    panel->show();  // back on the live view
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0) << "the lines do not fill the strip";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the strip shows older lines than its newest";

    bar->setValue(0);  // the user reads back: the strip stays there while it is laid out again
    panel->hide();
    QApplication::processEvents();
    panel->show();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

// A settings save the disk refuses is told in the strip with the file and the reason, and the strip shows
// itself; each refused save is told, and the first that works again after them.
TEST_F(LogStrip, ASettingsSaveTheDiskRefusesIsToldAndShowsTheStrip)
{
    LogWidget w;
    w.setDatabase(db);
    QSignalSpy shown(mySignal, &MySignal::signalAlarmLogVisible);
    const QString file = QDir::toNativeSeparators(FileHelpers::absolutePath(AppSettings::configPath()));
    auto saveAndTell = [] {
        AppSettings::instance().save();
        ASSERT_TRUE(AppSettings::waitForWrites());
        QCoreApplication::processEvents();  // the notice comes queued from the writer's thread
    };
    {
        ConfigFlushHook disk(0, EIO);
        saveAndTell();
        saveAndTell();
    }
    const QString refused = "] The settings could not be saved in " + file + " (fsync folder: " +
        QString::fromLocal8Bit(std::strerror(EIO)) + "); they are in use, but not yet kept for the next start.";
    ASSERT_EQ(lines(w).size(), 2);
    for (const QString& line : lines(w))
        EXPECT_TRUE(line.endsWith(refused)) << line.toStdString();
    ASSERT_GE(shown.count(), 1);
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    const int shownBefore = shown.count();
    saveAndTell();
    saveAndTell();
    ASSERT_EQ(lines(w).size(), 3);
    EXPECT_TRUE(lines(w)[2].endsWith("] The settings are saved again in " + file + ".")) << lines(w)[2].toStdString();
    EXPECT_EQ(shown.count(), shownBefore);
}

// Records that wait are one line, its count kept current, never a line saying they are not stored; once they
// no longer wait the line stays as it last was and the end of the wait follows. The strip shows itself when a
// wait begins.
TEST_F(LogStrip, RecordsThatWaitAreOneLineWithTheirCountUntilTheyAreStored)
{
    LogWidget w;
    w.setDatabase(db);
    QSignalSpy shown(mySignal, &MySignal::signalAlarmLogVisible);
    const QString file = QStringLiteral("/data/Storage/Data/data.db");
    emit mySignal->signalRecordsWaiting(MySignal::WaitLocked, 2, 0, 0, file);
    ASSERT_EQ(lines(w).size(), 1);
    EXPECT_TRUE(lines(w)[0].endsWith("] Records wait: another program has " + file +
                                     " locked; they are stored once it lets go. Waiting records: 2."))
        << lines(w)[0].toStdString();
    ASSERT_EQ(shown.count(), 1);
    emit mySignal->signalRecordsWaiting(MySignal::WaitLocked, 7, 0, 0, file);
    ASSERT_EQ(lines(w).size(), 1) << "the same line, changed in place";
    EXPECT_TRUE(lines(w)[0].endsWith("Waiting records: 7.")) << lines(w)[0].toStdString();
    emit mySignal->signalRecordsWaiting(MySignal::WaitOver, 0, 0, 0, file);
    ASSERT_EQ(lines(w).size(), 2);
    EXPECT_TRUE(lines(w)[0].endsWith("Waiting records: 7."));
    EXPECT_TRUE(lines(w)[1].endsWith("] The records database is free again; the records that waited are being stored."))
        << lines(w)[1].toStdString();

    // A disk that does not answer, and the waiting records outgrow their memory.
    emit mySignal->signalRecordsWaiting(MySignal::WaitNoAnswer, 40, 0, 0, file);
    emit mySignal->signalRecordsWaiting(MySignal::WaitNoAnswer, 95, 12, 3, file);
    ASSERT_EQ(lines(w).size(), 3);
    EXPECT_TRUE(lines(w)[2].endsWith("] The records disk does not answer; waiting records: 95. They are stored once "
                                     "it answers. The memory for waiting records is full: 12 of them are kept "
                                     "without their pictures. 3 records could not be kept at all."))
        << lines(w)[2].toStdString();
    emit mySignal->signalRecordsWaiting(MySignal::WaitOver, 0, 12, 3, file);
    ASSERT_EQ(lines(w).size(), 4);
    EXPECT_TRUE(lines(w)[3].contains("] The records disk answers again; the records that waited are being stored."));
    for (const QString& line : lines(w))
        EXPECT_FALSE(line.contains("not stored") || line.contains("cannot be stored")) << line.toStdString();
    EXPECT_EQ(shown.count(), 2) << "shown as each wait began";
}

// Another host answering in a camera's name is told with its count, one line per camera that keeps the latest
// count; the hidden strip is shown the first time for each camera, not at every count.
TEST_F(LogStrip, AnswersInACamerasNameAreCountedOnOneLinePerCamera)
{
    LogWidget w;
    w.setDatabase(db);
    QSignalSpy shown(mySignal, &MySignal::signalAlarmLogVisible);
    emit mySignal->signalForgedAnswers("Gate 1", "127.0.0.9", 1);
    emit mySignal->signalForgedAnswers("Gate 1", "127.0.0.9", 7);
    emit mySignal->signalForgedAnswers("Gate 2", "127.0.0.10", 2);
    EXPECT_EQ(shown.count(), 2) << "shown once for each camera";
    w.show();
    const QStringList text = lines(w);
    ASSERT_EQ(text.size(), 2) << text.join('|').toStdString();
    EXPECT_TRUE(text[0].endsWith("] Another host answers in the name of Gate 1 at 127.0.0.9 (7 times so far)."))
        << text[0].toStdString();
    EXPECT_TRUE(text[1].endsWith("] Another host answers in the name of Gate 2 at 127.0.0.10 (2 times so far)."))
        << text[1].toStdString();
}

} // namespace
