// The program's window with cameras that are not there when it starts, through the real camera SDK and camsim
// on loopback: a camera that comes later is linked, played and shown without a click, the cell tells why it
// is not yet, and neither the start nor "Play all" holds the window while cameras that do not answer are
// tried (a link on the GUI thread would hold it for its whole time-out, a second and more), nor while the
// cameras' face detectors load their model.
#include "liveview/DisplayContainer.h"
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "MainWindow.h"
#include "liveview/PreviewsWidget.h"
#include "liveview/brxirwidget.h"
#include "QtTestEnv.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/linkattempt.h"
#include "ui_MainWindow.h"

#include "channel/thermal/tests/camsim_fixture.h"
#include "channel/thermal/tests/scripted_detector.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Half the shortest link time-out (1 s): a link on the GUI thread holds it longer, painting a loaded
// machine's window and starting a camera's stream take far less.
constexpr qint64 kLongestStallMs = 500;

// A camera that answers its calibration query, as cameras in the field do: one that does not holds the start
// of processing for the SDK's two 500 ms asks, which is play's wait on the GUI thread, not the link's.
bool startCamera(camtest::SimCamera& sim, const std::string& address)
{
    return sim.startCalibrated(address);
}

} // namespace

class LinkWindowTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        // Tries of an absent camera come every few hundred milliseconds instead of seconds.
        LinkBackoff::setWaits(100, 400);
    }
    void TearDown() override
    {
        window.reset();
        BrxIrWidget::setDetectorMaker({});
        LinkAttempt::waitForAll();
        LinkBackoff::setWaits(0, 0);
        WorkDirTest::TearDown();
    }
    void openWindow(const QByteArray& devices)
    {
        writeConfig("{\"devices\": [" + devices + "]}");
        DeviceRegistry::instance().load();
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->show();
    }
    DisplayContainer* cell(const char* name) const
    {
        return window->previews()->displayContainer(QStringLiteral("A"), QString::fromLatin1(name));
    }
    BrxIrControl* channel(const char* name) const
    {
        DisplayContainer* c = cell(name);
        return c ? dynamic_cast<BrxIrControl*>(c->irChannelRef().get()) : nullptr;
    }
    QString cellText(const char* name) const
    {
        auto* label = cell(name)->findChild<QLabel*>(QStringLiteral("linkStateLabel"));
        return label && label->isVisible() ? label->text() : QString();
    }
    int treeLinkState(const char* name) const
    {
        QTreeWidgetItem* group = window->findGroupItem(QStringLiteral("A"));
        for (int i = 0; group && i < group->childCount(); ++i)
            if (group->child(i)->text(0) == QLatin1String(name))
                return group->child(i)->data(0, MainWindow::kLinkStateRole).toInt();
        return -1;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(LinkWindowTest, ACameraThatComesLateIsLinkedAndShownWithoutAClickAndTheCellSaysWhyUntilThen)
{
    openWindow(R"({"userId": "__", "group": "A", "name": "Late", "irSerialNum": "9", "irIpAddr": "127.0.0.44",
                   "irUserName": "operator", "irUserPwd": "wrong-pass"})");
    GuiStallMeter meter;
    ASSERT_TRUE(meter.runUntil([&] { return channel("Late") != nullptr; }, 5000));
    QSignalSpy tries(channel("Late"), &BrxIrControl::signalLoginFinished);

    // Nothing at the address: tried again and again, the cell says so.
    ASSERT_TRUE(meter.runUntil([&] { return tries.count() >= 2; }, 20000)) << tries.count() << " tries";
    EXPECT_EQ(cellText("Late"), QStringLiteral("Fail to login ir device!\nNo answer from 127.0.0.44."));
    EXPECT_EQ(treeLinkState("Late"), int(LinkFailure::Unreachable));
    EXPECT_FALSE(window->isPlayQueueRunning());
    EXPECT_TRUE(cell("Late")->isIrWaitingToPlay());

    // A camera that answers but refuses the password: the cell's reason follows.
    {
        camsim::Config cc;
        cc.address = "127.0.0.44";
        cc.linkUser = "operator";
        cc.linkPassword = "Gr33n-door";
        camsim::Camera refusing(cc);
        std::string error;
        ASSERT_TRUE(refusing.start(&error)) << error;
        const int before = tries.count();
        ASSERT_TRUE(meter.runUntil([&] { return cell("Late")->linkFailure() == LinkFailure::Refused; }, 20000))
            << "shown: " << cellText("Late").toStdString();
        EXPECT_EQ(cellText("Late"), QStringLiteral("Fail to login ir device!\nThe camera at 127.0.0.44 refused the password."));
        EXPECT_EQ(treeLinkState("Late"), int(LinkFailure::Refused));
        EXPECT_GT(tries.count(), before);
        EXPECT_FALSE(refusing.linked());
    }

    // The camera that belongs there comes up: linked, played and its pictures shown without a click.
    camtest::SimCamera sim;
    QElapsedTimer sinceUp;
    ASSERT_TRUE(startCamera(sim, "127.0.0.44"));
    sinceUp.start();
    ASSERT_TRUE(meter.runUntil([&] { return window->previews()->isIrPlaying("A", "Late"); }, 20000));
    const qint64 linkedAfter = sinceUp.elapsed();
    ASSERT_TRUE(meter.runUntil([&] { return channel("Late")->hasImage() && channel("Late")->frameCount() >= 10; },
                               10000));
    std::printf("linked and playing %lld ms after the camera came up; longest GUI stall %s\n",
                static_cast<long long>(linkedAfter), meter.text().c_str());
    EXPECT_TRUE(cellText("Late").isEmpty());
    EXPECT_EQ(cell("Late")->linkFailure(), LinkFailure::None);
    EXPECT_EQ(treeLinkState("Late"), 0);
    EXPECT_FALSE(cell("Late")->isIrWaitingToPlay());
    EXPECT_EQ(channel("Late")->serialText(), QStringLiteral("4242"));  // the camera's own
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    window->closeWithoutAsking();
}

TEST_F(LinkWindowTest, StartAndPlayAllDoNotHoldTheWindowWhileACameraThatDoesNotAnswerIsTried)
{
    camtest::SimCamera first, second;
    ASSERT_TRUE(startCamera(first, "127.0.0.45"));
    ASSERT_TRUE(startCamera(second, "127.0.0.46"));
    const struct {
        const char* what;
        const char* silent;  // the device that does not answer
    } cases[] = {
        {"on the LAN (1 s time-out)",
         R"({"userId": "__", "group": "A", "name": "Gone", "irSerialNum": "7", "irIpAddr": "127.0.0.47"})"},
        // The add dialog gives a new device the last one's tick, so such devices come in rows.
        {"through the cloud platform (5 s time-out)",
         R"({"userId": "__", "group": "A", "name": "Gone", "irSerialNum": "7", "irIpAddr": "127.0.0.48",
             "isThroughServerCindra": true, "irUserName": "remote", "irUserPwd": "Remote-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openWindow(R"({"userId": "__", "group": "A", "name": "Cam", "irSerialNum": "1", "irIpAddr": "127.0.0.45"},
                      {"userId": "__", "group": "A", "name": "Cam2", "irSerialNum": "3", "irIpAddr": "127.0.0.46"},)" +
                   QByteArray(c.silent));
        GuiStallMeter meter;
        ASSERT_TRUE(meter.runUntil([&] { return channel("Gone") != nullptr; }, 5000));
        QSignalSpy tries(channel("Gone"), &BrxIrControl::signalLoginFinished);
        // The start sequence plays every device: the two cameras play while the third is still being tried.
        ASSERT_TRUE(meter.runUntil([&] {
            return window->previews()->isIrPlaying("A", "Cam") && window->previews()->isIrPlaying("A", "Cam2") &&
                   !window->isPlayQueueRunning();
        }, 20000));
        EXPECT_TRUE(cell("Gone")->isIrWaitingToPlay());
        ASSERT_TRUE(meter.runUntil([&] { return tries.count() >= 1; }, 20000));
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "start";

        // "Play all" with two cameras playing: they go on, the third is tried once more, the window answers.
        GuiStallMeter playAll;
        const int before = tries.count();
        window->form()->actionPlayAll->trigger();
        ASSERT_TRUE(playAll.runUntil([&] { return !window->isPlayQueueRunning() && tries.count() > before; }, 20000));
        EXPECT_LT(playAll.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "play all";
        EXPECT_TRUE(window->previews()->isIrPlaying("A", "Cam"));
        EXPECT_TRUE(window->previews()->isIrPlaying("A", "Cam2"));
        EXPECT_EQ(cell("Gone")->linkFailure(), LinkFailure::Unreachable);
        std::printf("%s: longest GUI stall %s at the start, %s in play all\n", c.what, meter.text().c_str(),
                    playAll.text().c_str());
        window->closeWithoutAsking();
        window.reset();
    }
}

// Four cameras that keep their calibration to themselves (the start of processing asks for it and waits out
// two half-second asks): neither the start nor "Play all" after "Stop all" holds the window while they
// start, and every one of them plays.
TEST_F(LinkWindowTest, PlayingFourCamerasDoesNotHoldTheWindowWhileTheyAreAskedForTheirCalibration)
{
    const char* addresses[] = {"127.0.0.58", "127.0.0.59", "127.0.0.60", "127.0.0.190"};
    camtest::SimCamera cameras[4];
    QByteArray devices;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(cameras[i].start(addresses[i]));  // no calibration record: no answer to its query
        devices += (i ? "," : "") + QByteArray(R"({"userId": "__", "group": "A", "name": "Cam)") +
                   QByteArray::number(i) + R"(", "irSerialNum": ")" + QByteArray::number(10 + i) +
                   R"(", "irIpAddr": ")" + addresses[i] + "\"}";
    }
    openWindow(devices);
    auto allPlaying = [&] {
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("Cam%1").arg(i);
            if (!window->previews()->isIrPlaying("A", name))
                return false;
        }
        return !window->isPlayQueueRunning();
    };
    GuiStallMeter start;
    ASSERT_TRUE(start.runUntil(allPlaying, 30000));
    EXPECT_LT(start.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "start";

    window->form()->actionStopAll->trigger();
    ASSERT_EVENTUALLY(!window->previews()->isIrPlaying("A", "Cam0") && !window->isPlayQueueRunning(), 10000);
    GuiStallMeter playAll;
    window->form()->actionPlayAll->trigger();
    ASSERT_TRUE(playAll.runUntil(allPlaying, 30000));
    EXPECT_LT(playAll.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "play all";
    std::printf("four cameras: longest GUI stall %s at the start, %s in play all\n", start.text().c_str(),
                playAll.text().c_str());
    window->closeWithoutAsking();
}

// Four cameras whose face detectors take a second to load their model (a large model from a busy disk):
// neither the start, "Play all", "Stop all" while they load, "Play all" right after it nor "Play" of one camera
// holds the window meanwhile (each play held it for its detector's whole load); every camera screens once its
// detector runs, and no detector is asked for a frame before it runs, for two things at once, or to start
// while another one starts.
TEST_F(LinkWindowTest, PlayAndPlayAllDoNotHoldTheWindowWhileTheDetectorsLoadTheirModel)
{
    constexpr int kLoadMs = 1000;
    auto detectors = std::make_shared<std::vector<std::shared_ptr<camtest::ScriptedDetector>>>();
    BrxIrWidget::setDetectorMaker([detectors] {
        auto d = std::make_shared<camtest::ScriptedDetector>();
        d->initMs = kLoadMs;
        detectors->push_back(d);
        return d;
    });
    const char* addresses[] = {"127.0.0.205", "127.0.0.206", "127.0.0.207", "127.0.0.208"};
    camtest::SimCamera cameras[4];
    QByteArray devices;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(startCamera(cameras[i], addresses[i]));
        devices += (i ? "," : "") + QByteArray(R"({"userId": "__", "group": "A", "name": "Cam)") +
                   QByteArray::number(i) + R"(", "irSerialNum": ")" + QByteArray::number(20 + i) +
                   R"(", "irIpAddr": ")" + addresses[i] + "\"}";
    }
    openWindow(devices);
    auto playing = [&](int i) { return window->previews()->isIrPlaying("A", QStringLiteral("Cam%1").arg(i)); };
    auto allPlaying = [&] {
        for (int i = 0; i < 4; ++i)
            if (!playing(i))
                return false;
        return !window->isPlayQueueRunning();
    };
    // Screening since `tracked` was taken: every detector has tracked frames since.
    std::vector<int> tracked(4, 0);
    auto takeTracked = [&] {
        for (size_t i = 0; i < detectors->size(); ++i)
            tracked[i] = (*detectors)[i]->tracks.load();
    };
    auto allScreening = [&] {
        if (detectors->size() != 4 || !allPlaying())
            return false;
        for (size_t i = 0; i < 4; ++i)
            if ((*detectors)[i]->tracks.load() <= tracked[i])
                return false;
        return true;
    };
    auto anyLoading = [&] {
        for (const auto& d : *detectors)
            if (d->initRunning)
                return true;
        return false;
    };

    GuiStallMeter start;
    ASSERT_TRUE(start.runUntil(allScreening, 30000));
    EXPECT_LT(start.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "start";

    window->form()->actionStopAll->trigger();
    ASSERT_EVENTUALLY(!playing(0) && !window->isPlayQueueRunning(), 10000);
    // Play all, and Stop all while the detectors load: the loads go on without the window.
    takeTracked();
    GuiStallMeter playAll;
    window->form()->actionPlayAll->trigger();
    ASSERT_TRUE(playAll.runUntil(allPlaying, 30000));
    EXPECT_TRUE(anyLoading()) << "the cameras play while their detectors load";
    window->form()->actionStopAll->trigger();
    ASSERT_TRUE(playAll.runUntil([&] { return !playing(0) && !window->isPlayQueueRunning(); }, 10000));
    // And again at once: each detector loads once the load of the play before has ended.
    window->form()->actionPlayAll->trigger();
    ASSERT_TRUE(playAll.runUntil(allScreening, 30000));
    EXPECT_LT(playAll.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "play all, stop all, play all";

    // "Play" of one camera.
    QTreeWidgetItem* group = window->findGroupItem(QStringLiteral("A"));
    ASSERT_TRUE(group);
    window->form()->treeWidget->setCurrentItem(group->child(0));
    window->form()->actionStop->trigger();
    ASSERT_EVENTUALLY(!playing(0), 10000);
    takeTracked();
    GuiStallMeter play;
    window->form()->actionPlay->trigger();
    ASSERT_TRUE(play.runUntil([&] { return playing(0) && (*detectors)[0]->tracks.load() > tracked[0]; }, 20000));
    EXPECT_LT(play.longestMs(), GuiStallMeter::bound(kLongestStallMs)) << "play";

    for (const auto& d : *detectors) {
        EXPECT_EQ(d->untimelyTracks.load(), 0);
        EXPECT_EQ(d->overlaps.load(), 0);
        EXPECT_EQ(d->sharedTurns.load(), 0);
    }
    std::printf("detectors loading %d ms: longest GUI stall %s at the start, %s in play all / stop all / play all, "
                "%s in play\n", kLoadMs, start.text().c_str(), playAll.text().c_str(), play.text().c_str());
    window->closeWithoutAsking();
}
