#include "AppSettings.h"
#include "Eelight.h"
#include "GuiStallMeter.h"
#include "MessageBoxCatcher.h"
#include "QtTestEnv.h"
#include "ScreeningValues.h"
#include "Startup.h"
#include "StuckLight.h"
#include "channel/thermal/cbrxdevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QTranslator>

#include <iostream>
#include <memory>

class StartupStepsTest : public WorkDirTest {};

TEST_F(StartupStepsTest, LanguageSelectsTranslationPair)
{
    auto* app = qApp;
    ASSERT_TRUE(app);
    const struct { int language; const char* group; const char* online; } rows[] = {
        {0, "默认", "设备"}, {1, "default", "Device"}, {7, "default", "Device"}};
    for (const auto& r : rows) {
        AppSettings::instance().appLanguage = r.language;
        QTranslator first, second;
        Startup::installTranslators(*static_cast<QApplication*>(app), first, second);
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "default"), QString::fromUtf8(r.group)) << r.language;
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "online"), QString::fromUtf8(r.online)) << r.language;
        QCoreApplication::removeTranslator(&first);
        QCoreApplication::removeTranslator(&second);
    }
}

// A start that is refused speaks the language the station's configuration names, whatever the system's is
// (one of the two rows differs from the system's on any machine).
TEST_F(StartupStepsTest, ARefusalComesInTheStationsLanguage)
{
    const Startup::Refusal refusal{
        QT_TRANSLATE_NOOP("Startup", "Pyrosight already runs in %1 (process %2 on %3). This copy ends and leaves "
                                     "the folder to it."),
        {"/srv/station", "7", "gate"}};
    const struct { const char* config; const char* said; } rows[] = {
        {R"({"appLanguage": 0})", "Pyrosight 已在 /srv/station 中运行（gate 上的进程 7）。"},
        {R"({"appLanguage": 1})", "Pyrosight already runs in /srv/station (process 7 on gate)."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.config);
        writeConfig(r.config);
        MessageBoxCatcher boxes;
        Startup::showRefusal(*static_cast<QApplication*>(qApp), refusal);
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(boxes.seen[0].startsWith(QStringLiteral("Pyrosight / ") + QString::fromUtf8(r.said)))
            << boxes.seen[0].toStdString();
    }
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "default"), QStringLiteral("default")) << "a translator stayed";
}

// The light a station starts with hangs on a line that takes nothing (the dispatcher's writes to it hold the
// light): opening it with its stored settings, which differ from the open port's, waits for two writes and two
// drains. The start-up asks for it and goes on to show the window.
TEST_F(StartupStepsTest, TheAlarmLightOpensWithoutHoldingTheStart)
{
    StuckLight stuck(*Eelight::instance());
    ASSERT_TRUE(stuck.opened());
    AppSettings& s = AppSettings::instance();
    s.eelinkEnabled = true;
    s.eelink = stuck.otherSettings();
    bool asked = false, opened = false;
    QTimer::singleShot(20, [&] {
        Startup::openAlarmLight();
        asked = true;
        // Answered after the start-up's request, on the light's thread.
        Eelight::instance()->openLater(s.eelink, [&](bool) { opened = true; });
    });
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return asked && opened; }, 20000));
    std::cout << "[ figures  ] longest GUI stall opening the alarm light at start-up on a stuck line: "
              << meter.text() << "\n";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(150)) << "the start waited for the line";
    EXPECT_TRUE(Eelight::instance()->isOpen());
    EXPECT_TRUE(Eelight::instance()->problem().isEmpty());
}

TEST_F(StartupStepsTest, StyleSheetComesFromResources)
{
    auto* app = static_cast<QApplication*>(qApp);
    Startup::loadStyleSheet(*app);
    const QString css = app->styleSheet();
    EXPECT_TRUE(css.contains("QToolButton[styleKey=\"statusButton1\"]:checked"));
    EXPECT_TRUE(css.contains("#roiTableWidget"));
    app->setStyleSheet(QString());
}

// Writes killed part way (an exit interrupted while the configuration was saved) leave hidden temporary files
// in Storage/Local; start-up removes those whose writer is gone, never a file still being written.
TEST_F(StartupStepsTest, LeftoversOfInterruptedSavesAreRemovedAtStart)
{
    struct Case {
        QString name;
        bool removed;
    };
    const QString live = QString::number(QCoreApplication::applicationPid());
    const Case cases[] = {
        {".group_cfg.json.tmp-2147483000-1", true},  // its writer is gone
        {".group_cfg.json.tmp-2147483000-2", true},
        {".group_cfg.json.tmp-" + live + "-3", false},  // still being written
        {"group_cfg.json", false},
        {".group_cfg.json.tmp-x-1", false},  // not one of ours
    };
    for (const Case& c : cases) {
        QFile f("Storage/Local/" + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    Startup::removeLeftovers();
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists("Storage/Local/" + c.name), !c.removed) << c.name.toStdString();
}

TEST_F(StartupStepsTest, StorageFoldersStopWhenLocalFails)
{
    QDir().rmpath("Storage/Local");
    QFile f("Storage");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // a file where the folder should be
    f.close();
    Startup::createStorageFolders();
    EXPECT_TRUE(QFileInfo("Storage").isFile());
    QFile::remove("Storage");
    Startup::createStorageFolders();
    for (const char* d : {"Storage/Local", "Storage/Model", "Storage/Data"})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d;
}

#ifdef PYRO_HAVE_PASSWORD_HASH
#include "channel/thermal/cbrxdevice.h"
#include "database_manager.h"
#include "dbimpl.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <array>

// The stored temperature follows the mode at the moment of the record: in the inner-body mode the under-arm
// estimate of the measured forehead (against the ambient reference the channel measured with), else the
// measured value.
TEST_F(StartupStepsTest, RecordsStoreTheTemperatureOfTheMode)
{
    auto db = std::make_shared<DatabaseManager>(
        std::make_shared<DBImpl>(QDir::current().filePath("modes.db"), QStringLiteral("modes")));
    Startup::installTemperatureConverter(*db);
    int device = -1, preset = -1;
    ASSERT_TRUE(db->registerDevice("M1", "gate", device, preset));
    DbRoi target;
    target.shape = 1;
    target.name = "T";
    target.points = "1,1;20,20";
    ASSERT_TRUE(db->saveRoi(device, preset, "T", target));
    const struct { int mode, ambient, forehead; } rows[] = {{1, 25000, 35200}, {1, 21000, 34600}, {0, 25000, 35200}};
    for (const auto& r : rows) {
        AppSettings::instance().temperatureMode = r.mode;
        RecordRegion region;
        region.name = "T";
        region.kind = 1;
        region.temperature = r.forehead;
        region.ambientTemperature = r.ambient;
        ASSERT_TRUE(db->addRecord(device, preset, {region}, {}, 0, "dir", {}, -1, true, true));
    }
    AppSettings::instance().temperatureMode = 1;
    std::vector<std::array<int, 3>> stored;
    {
        QSqlDatabase read = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("modes-read"));
        read.setDatabaseName(QDir::current().filePath("modes.db"));
        ASSERT_TRUE(read.open());
        QSqlQuery q(read);
        ASSERT_TRUE(q.exec("SELECT target_temp, max_temp, max_fixed_temp FROM base_brxtemperature ORDER BY id"));
        while (q.next())
            stored.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("modes-read"));
    ASSERT_EQ(stored.size(), std::size(rows));
    for (size_t i = 0; i < stored.size(); ++i) {
        const auto& r = rows[i];
        const int expected = r.mode == 1 ? estimateUnderArmTemp(r.ambient, r.forehead) : r.forehead;
        EXPECT_EQ(stored[i], (std::array<int, 3>{expected, expected, expected})) << i;
        if (r.mode == 1) {
            EXPECT_GT(expected, r.forehead + 1000) << "the estimate, not the forehead";
        }
    }
}
#endif

// The dialogs and the loader take an inner-body band in the channels' surface scale: the camera SDK's
// estimate inverted, at the reference a channel starts with and at every other reference its camera measures.
TEST_F(StartupStepsTest, InnerBodyBandsAreComparedInTheChannelsSurfaceScale)
{
    Startup::installSurfaceScale();
    for (const int innerBody : {37300, 38000, 42500}) {
        const int surface = ScreeningValues::surfaceFor(innerBody);
        EXPECT_NEAR(estimateUnderArmTemp(CBrxDevice::kDefaultReference, surface), innerBody, 30) << innerBody;
        for (const int reference : {ScreeningValues::kCoolestReference, ScreeningValues::kWarmestReference}) {
            const int there = ScreeningValues::scaleAt(reference)(innerBody);
            EXPECT_NEAR(estimateUnderArmTemp(reference, there), innerBody, 30) << innerBody << " at " << reference;
        }
    }
    EXPECT_EQ(ScreeningValues::siteReferences().value(0), CBrxDevice::kDefaultReference);
    // A fever starts at a cooler surface reading than the body's 37.3, below a target range ending at 36.5.
    EXPECT_LT(ScreeningValues::surfaceFor(37300), 36500);
    ScreeningValues::setSurfaceScale(nullptr);
}

namespace {
QString tenths(int milli)
{
    return QString::number(milli / 1000.0, 'f', 1);
}
} // namespace

// A channel converts the inner-body band with its camera's live reference, which follows the scene: a target range
// the start-up check takes holds the fevers at every reference a site's camera meets, not only at the one a
// channel starts from (there, the range 35.9 - 40.1 would have been taken, which loses fevers of 37.3 - 37.9 in a
// cold entrance and those above 39.8 in a warm hall).
TEST(FeverRule, ATargetRangeTakenHoldsTheFeversAtEveryReferenceACameraMeets)
{
    Startup::installSurfaceScale();
    const std::shared_ptr<void> unscale(nullptr, [](void*) { ScreeningValues::setSurfaceScale(nullptr); });
    _CameraConfig c = *makeCameraConfig();  // built-in inner-body band 37.3 - 42.5, no automatic threshold
    c.isAutoAlarmEnabled = false;
    const auto at = [](int reference) {
        return [reference](int body) { return foreheadForUnderArmTemp(reference, body); };
    };
    const auto fitted = [](int low, int high, const ScreeningValues::Fever& f) {
        return QStringLiteral("the range %1 - %2: fevers from %3 read %4, a plain fever of %5 reads %6")
            .arg(tenths(low), tenths(high), tenths(f.startBody), tenths(f.startSurface), tenths(f.body),
                 tenths(f.surface))
            .toStdString();
    };
    // The narrowest range at the start reference, to the tenth as typed: refused.
    const ScreeningValues::Fever start = ScreeningValues::plainFever(c, true, at(CBrxDevice::kDefaultReference));
    int low = start.startSurface / 100 * 100, high = (start.surface + 99) / 100 * 100;
    c.targetTempRange[0] = low;
    c.targetTempRange[1] = high;
    _CameraConfig checked = c;
    const QList<ScreeningValues::Refusal> refused = ScreeningValues::repair(checked, true);
    ASSERT_EQ(refused.size(), 1) << fitted(low, high, start) << " was taken";
    EXPECT_EQ(refused[0].why, ScreeningValues::Refusal::Why::MissesFever);

    // The narrowest range the check takes, widened a tenth at a time where the check says a fever is lost.
    for (int step = 0; step < 100; ++step) {
        c.targetTempRange[0] = low;
        c.targetTempRange[1] = high;
        checked = c;
        const QList<ScreeningValues::Refusal> r = ScreeningValues::repair(checked, true);
        if (r.isEmpty())
            break;
        ASSERT_EQ(r[0].why, ScreeningValues::Refusal::Why::MissesFever);
        if (low > r[0].fever.startSurface)
            low -= 100;
        else
            high += 100;
    }
    EXPECT_EQ(checked.targetTempRange[0], low);
    EXPECT_EQ(checked.targetTempRange[1], high);
    std::cout << "[ fevers   ] taken at the start reference alone: " << tenths(start.startSurface / 100 * 100).toStdString()
              << " - " << tenths((start.surface + 99) / 100 * 100).toStdString() << "; taken now: "
              << tenths(low).toStdString() << " - " << tenths(high).toStdString() << "\n";
    for (const int reference : {10000, 15000, 30000, 35000}) {
        const ScreeningValues::Fever met = ScreeningValues::plainFever(c, true, at(reference));
        EXPECT_TRUE(ScreeningValues::targetHoldsFever(low, high, met))
            << "reference " << tenths(reference).toStdString() << ": " << fitted(low, high, met);
    }
    // The built-in values still screen at every reference, in either mode, with or without the automatic
    // threshold: a new installation is told of nothing.
    for (const bool innerBody : {false, true})
        for (const bool automatic : {false, true}) {
            _CameraConfig builtIn = *makeCameraConfig();
            builtIn.isAutoAlarmEnabled = automatic;
            EXPECT_TRUE(ScreeningValues::repair(builtIn, innerBody).isEmpty())
                << (innerBody ? "inner body" : "forehead") << (automatic ? ", automatic threshold" : "");
        }
}
