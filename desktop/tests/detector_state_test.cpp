// A station whose face detector cannot start screens nobody, and says so: the cell of every camera it affects
// shows it along its top over the picture, which plays on, naming the model file it looked for; the alarm log
// strip tells it and shows itself; both again at every try.
#include "EventWait.h"
#include "LogWidget.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "VyraFaceDetector.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/linkattempt.h"
#include "channel/thermal/tests/camsim_fixture.h"
#include "channel/thermal/tests/scripted_detector.h"
#include "database_manager.h"
#include "dbimpl.h"
#include "liveview/DisplayContainer.h"
#include "liveview/brxirwidget.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTextEdit>

namespace {

const QString kModelFile = QStringLiteral("M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model");

class DetectorState : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        QDir().mkpath(QStringLiteral("Storage/Data"));
        BrxIrWidget::setDetectorMaker([] { return std::make_shared<VyraFaceDetector>(); });
        strips = std::make_shared<DatabaseManager>(
            std::make_shared<DBImpl>(tmp.filePath("alarms.db"), QStringLiteral("detectorstrip")));
    }
    void TearDown() override
    {
        BrxIrWidget::setDetectorMaker({});
        LinkAttempt::waitForAll();
        WorkDirTest::TearDown();
    }
    CameraConfigPtr camera(const QString& name, const QString& ip)
    {
        CameraConfigPtr c = makeCameraConfig();
        c->group = QStringLiteral("g");
        c->name = name;
        c->displayStyle = 0;
        c->irIpAddr = ip;
        EXPECT_TRUE(DeviceRegistry::instance().add(c->group, c->name, c));
        return c;
    }
    // What a label shows, without the places where it may break a line.
    static QString shown(const QLabel& label) { return label.text().remove(QChar(0x200B)); }
    static QString stripText(LogWidget& strip) { return strip.findChild<QTextEdit*>("textEdit")->toPlainText(); }

    std::shared_ptr<DatabaseManager> strips;
};

TEST_F(DetectorState, ACellThatScreensNobodySaysWhyOverItsPictureAndTheStripShowsIt)
{
    camtest::SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.71"));
    LogWidget strip;
    strip.setDatabase(strips);
    QSignalSpy stripShown(mySignal, &MySignal::signalAlarmLogVisible);
    DisplayContainer cell;
    cell.resize(420, 320);
    cell.setConfig(camera(QStringLiteral("Gate A"), QStringLiteral("127.0.0.71")));
    cell.show();
    QApplication::processEvents();
    auto* view = dynamic_cast<BrxIrWidget*>(cell.irWindow().get());
    ASSERT_TRUE(view);
    auto* line = cell.findChild<QLabel*>(QStringLiteral("detectorStateLabel"));
    ASSERT_TRUE(line) << "the cell has no place to say its camera screens nobody";
    const QString model = QDir::toNativeSeparators(QDir::current().absoluteFilePath("Storage/Model/" + kModelFile));

    // A fresh installation: no model at all.
    ASSERT_TRUE(cell.login());
    ASSERT_TRUE(cell.play());
    ASSERT_TRUE(waitUntil([&] { return view->thermalChannel()->hasImage(); }, 10000)) << "the picture plays on";
    // Told once the detector's start, off the window's thread, has answered.
    ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }, 10000));
    EXPECT_TRUE(shown(*line).contains(model)) << shown(*line).toStdString();
    EXPECT_TRUE(shown(*line).contains(QStringLiteral("missing"))) << shown(*line).toStdString();
    EXPECT_LE(line->geometry().top(), 12) << "along the top of the cell";
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the whole line is shown";
    EXPECT_TRUE(stripShown.contains(QVariantList{true})) << "the hidden strip shows itself";
    QString told = stripText(strip);
    EXPECT_TRUE(told.contains(QStringLiteral("Gate A")) && told.contains(model)) << told.toStdString();

    cell.stop();
    QApplication::processEvents();
    EXPECT_FALSE(line->isVisible()) << "a stopped camera screens nobody anyway";

    // A damaged model: tried again at the next play, told again, with what was found.
    {
        QFile damaged(QStringLiteral("Storage/Model/") + kModelFile);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("Storage/Model")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
    }
    stripShown.clear();
    ASSERT_TRUE(cell.play());
    ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }, 10000));
    EXPECT_TRUE(shown(*line).contains(model));
    EXPECT_TRUE(shown(*line).contains(QStringLiteral("cannot be used"))) << shown(*line).toStdString();
    EXPECT_FALSE(shown(*line).contains(QStringLiteral("missing")));
    EXPECT_TRUE(stripShown.contains(QVariantList{true}));
    told = stripText(strip);
    EXPECT_EQ(told.count(model), 2) << told.toStdString();
    cell.stop();
}

// A model that takes seconds to load: the cell says that nobody is screened yet while it loads, calmly (it
// ends by itself), and says nothing once the detector runs; a stop ends the notice.
TEST_F(DetectorState, ACellSaysItsDetectorIsLoadingUntilItRuns)
{
    auto detector = std::make_shared<camtest::ScriptedDetector>();
    detector->initMs = 2500;
    BrxIrWidget::setDetectorMaker([detector] { return detector; });
    camtest::SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.72"));
    DisplayContainer cell;
    cell.resize(420, 320);
    cell.setConfig(camera(QStringLiteral("Gate B"), QStringLiteral("127.0.0.72")));
    cell.show();
    QApplication::processEvents();
    auto* line = cell.findChild<QLabel*>(QStringLiteral("detectorStateLabel"));
    ASSERT_TRUE(line);
    ASSERT_TRUE(cell.login());
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play == 0 ? "a load that ends" : "a load stopped");
        const int inits = detector->inits.load();
        ASSERT_TRUE(cell.play());
        ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }, 10000)) << "the cell says nothing while it loads";
        EXPECT_TRUE(detector->initRunning);
        EXPECT_TRUE(shown(*line).contains(QStringLiteral("loading"))) << shown(*line).toStdString();
        EXPECT_FALSE(line->styleSheet().contains(QStringLiteral("150, 30, 20"))) << "told in the failure's red";
        if (play == 0) {
            ASSERT_TRUE(waitUntil([&] { return detector->inits.load() > inits && !line->isVisible(); }, 10000))
                << "still told as loading once the detector runs";
            EXPECT_FALSE(detector->initRunning);
            cell.stop();
        } else {
            cell.stop();
            QApplication::processEvents();
            EXPECT_FALSE(line->isVisible()) << "a stopped camera's load is told on";
        }
        ASSERT_TRUE(waitUntil([&] { return !detector->initRunning && detector->releases.load() == play + 1; },
                              10000));
    }
}

} // namespace
