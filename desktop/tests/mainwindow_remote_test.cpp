// The program's window with four simulated cameras playing, through the real camera SDK and camsim on
// loopback: the settings page and the human-body dialog ask for a camera that cannot be had - one that does not
// answer, one that refuses the password - and the window goes on painting the others meanwhile (a link or a
// register read on the GUI thread holds it for its whole time-out, a second and more per request); the page and
// the dialog show at once, say they read the camera, and then tell the reason the camera's cell shows. A
// camera that answers still gives its values to the page and takes what the page writes. The cameras play in a
// network namespace of the program's own: their addresses are the program's alone, and no other test's.
#include "EventWait.h"
#include "GuiStallMeter.h"
#include "HumanbodyDialog.h"
#include "MainWindow.h"
#include "QtTestEnv.h"
#include "SettingWidget.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/linkattempt.h"
#include "liveview/DisplayContainer.h"
#include "liveview/PreviewsWidget.h"
#include "ui_MainWindow.h"

#include "channel/thermal/tests/camsim_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Far below a link's shortest time-out (1 s) and a register read's (2 s), far above what painting four
// pictures and answering from the link threads cost a loaded machine.
constexpr qint64 kLongestStallMs = 450;


} // namespace

// The devices Cam1 to Cam4 (playing), Silent (nothing at its address) and Refusing (a camera that refuses the
// password given) at 127.0.0.<base + 1> to <base + 6>; each case has its own addresses, so cases run side by side.
class RemoteWindowTest : public WorkDirTest {
protected:
    QString address(int device) const { return QStringLiteral("127.0.0.%1").arg(base + device); }
    QString noAnswerText() const
    {
        return QStringLiteral("Fail to login ir device!\nNo answer from %1.").arg(address(5));
    }
    QString refusedText() const
    {
        return QStringLiteral("Fail to login ir device!\nThe camera at %1 refused the password.").arg(address(6));
    }

    void SetUp() override
    {
        WorkDirTest::SetUp();
        base = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                       .contains(QLatin1String("HumanBody"))
                   ? 70
                   : 60;
        // Cameras that cannot be had are tried again after a few seconds: between two tries the channel knows.
        LinkBackoff::setWaits(3000, 6000);
        for (size_t i = 0; i < cameras.size(); ++i) {
            const std::string ip = address(int(i) + 1).toStdString();
            ASSERT_TRUE(cameras[i].startCalibrated(ip));
        }
        refusing = camtest::startRefusingCamera(address(6).toStdString());
        ASSERT_TRUE(refusing);

        QByteArray devices;
        for (int i = 1; i <= 4; ++i)
            devices += QByteArray(R"({"userId": "__", "group": "A", "name": "Cam)") + QByteArray::number(i) +
                       R"(", "irSerialNum": "4242", "irIpAddr": ")" + address(i).toLatin1() + "\"},";
        devices += R"({"userId": "__", "group": "A", "name": "Silent", "irSerialNum": "7", "irIpAddr": ")" +
                   address(5).toLatin1() + R"("},
                      {"userId": "__", "group": "A", "name": "Refusing", "irSerialNum": "8", "irIpAddr": ")" +
                   address(6).toLatin1() + R"(", "irUserName": "operator", "irUserPwd": "wrong-pass"})";
        writeConfig("{\"devices\": [" + devices + "]}");
        DeviceRegistry::instance().load();
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->show();
        // The start sequence plays every device: the four cameras play, the other two are tried again and
        // again.
        ASSERT_EVENTUALLY(playing() == 4 && !window->isPlayQueueRunning() && tried("Silent") && tried("Refusing"),
                          30000);
    }
    void TearDown() override
    {
        window.reset();
        LinkAttempt::waitForAll();
        LinkBackoff::setWaits(0, 0);
        refusing.reset();
        WorkDirTest::TearDown();
    }

    BrxIrControl* channel(const QString& name) const
    {
        DisplayContainer* c = window->previews()->displayContainer(QStringLiteral("A"), name);
        return c ? dynamic_cast<BrxIrControl*>(c->irChannelRef().get()) : nullptr;
    }
    bool tried(const QString& name) const
    {
        BrxIrControl* ch = channel(name);
        return ch && ch->linkFailure() != LinkFailure::None;
    }
    int playing() const
    {
        int n = 0;
        for (int i = 1; i <= 4; ++i)
            n += window->previews()->isIrPlaying(QStringLiteral("A"), QStringLiteral("Cam%1").arg(i));
        return n;
    }
    void select(const QString& name)
    {
        QTreeWidgetItem* group = window->findGroupItem(QStringLiteral("A"));
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(0) == name)
                window->form()->treeWidget->setCurrentItem(group->child(i));
    }
    // A device whose camera cannot be had, as the operator meets it: while its cell tries it again, or stopped
    // (then the page or the dialog links it, off the GUI thread); `told` is what its cell says.
    struct Unreachable {
        const char* what;
        QString device;
        QString told;
        bool stopped;
    };
    std::vector<Unreachable> unreachable() const
    {
        return {{"does not answer, tried again by its cell", QStringLiteral("Silent"), noAnswerText(), false},
                {"refuses the password, tried again by its cell", QStringLiteral("Refusing"), refusedText(), false},
                {"does not answer, stopped", QStringLiteral("Silent"), noAnswerText(), true},
                {"refuses the password, stopped", QStringLiteral("Refusing"), refusedText(), true}};
    }
    // Brings the device's channel to the case's state.
    void prepare(const Unreachable& c)
    {
        if (c.stopped)
            window->previews()->stop(QStringLiteral("A"), c.device);
        else
            ASSERT_EVENTUALLY(channel(c.device)->linkKnownToFail(), 20000);
    }

    SettingWidget* page() const { return window->settingPage(); }
    QString pageState() const
    {
        auto* label = page()->findChild<QLabel*>(QStringLiteral("labelCameraState"));
        return label && label->isVisible() ? label->text() : QString();
    }
    QTabWidget* area() const { return page()->findChild<QTabWidget*>(QStringLiteral("tabWidgetParameters")); }

    // Opens the settings page on the device and runs until the page tells `told` (or the bound passes). A
    // camera that is not known to fail is linked for the page: meanwhile the page says it reads the values.
    void openSettingsOn(const QString& device, const QString& told, bool linkedForThePage, GuiStallMeter& meter)
    {
        select(device);
        if (!page()->isVisible())
            window->form()->buttonSetting->click();
        ASSERT_TRUE(page()->isVisible());
        QString first;
        const bool ok = meter.runUntil([&] {
            if (first.isEmpty())
                first = pageState();
            return pageState() == told && !page()->isAwaitingCamera();
        }, 20000);
        EXPECT_TRUE(ok) << device.toStdString() << " shows \"" << pageState().toStdString() << "\"";
        if (linkedForThePage) {
            EXPECT_EQ(first, QStringLiteral("Reading the values of %1...").arg(device)) << device.toStdString();
        } else {
            EXPECT_EQ(first, told) << "known at once";
        }
        EXPECT_FALSE(area()->isEnabled()) << device.toStdString();
    }

    int base = 60;
    std::array<camtest::SimCamera, 4> cameras;
    std::unique_ptr<camsim::Camera> refusing;
    std::unique_ptr<MainWindow> window;
};

TEST_F(RemoteWindowTest, TheSettingsPageOnACameraThatCannotBeHadTellsWhyWithoutHoldingTheWindow)
{
    for (const Unreachable& c : unreachable()) {
        SCOPED_TRACE(c.what);
        prepare(c);
        const size_t triesBefore = refusing->count(camsim::word::kLinkRequest);
        GuiStallMeter meter;
        openSettingsOn(c.device, c.told, c.stopped, meter);
        // A camera its cell is trying again is not linked once more for the page; a stopped one is, once.
        if (c.device == QLatin1String("Refusing")) {
            EXPECT_EQ(refusing->count(camsim::word::kLinkRequest) - triesBefore, c.stopped ? 1u : 0u);
        }
        std::printf("settings page, camera that %s: longest GUI stall %s\n", c.what, meter.text().c_str());
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    }
    EXPECT_FALSE(refusing->linked());

    // A camera that answers: its values come and show, and a Confirm writes to it.
    GuiStallMeter meter;
    select(QStringLiteral("Cam2"));
    ASSERT_TRUE(meter.runUntil([&] { return !page()->isRefreshPending() && !page()->isAwaitingCamera(); }, 20000));
    EXPECT_TRUE(area()->isEnabled());
    EXPECT_EQ(pageState(), QString());
    EXPECT_EQ(page()->findChild<QLineEdit*>(QStringLiteral("editResoltion"))->text(), QStringLiteral("384 x 288"));
    EXPECT_EQ(page()->findChild<QLineEdit*>(QStringLiteral("editSerialNumber"))->text(), QStringLiteral("4242"));
    camsim::Camera& cam2 = *cameras[1].camera;
    cam2.clearLog();
    area()->setCurrentIndex(0);
    page()->findChild<QLineEdit*>(QStringLiteral("editDeviceName"))->setText(QStringLiteral("gate-2"));
    QTest::mouseClick(page()->findChild<QPushButton*>(QStringLiteral("btnDeviceConfirm")), Qt::LeftButton);
    // Nothing else can be sent until the camera answered.
    EXPECT_FALSE(area()->isEnabled());
    ASSERT_TRUE(meter.runUntil([&] { return !page()->isAwaitingCamera(); }, 20000));
    ASSERT_EQ(cam2.count(camsim::word::kSetRegister), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cam2.registerBlock().data()) + 4), "gate-2");
    EXPECT_TRUE(area()->isEnabled());
    EXPECT_EQ(page()->findChild<QLineEdit*>(QStringLiteral("editDeviceName"))->text(), QStringLiteral("gate-2"));
    std::printf("settings page, camera that answers: longest GUI stall %s\n", meter.text().c_str());
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    window->closeWithoutAsking();
}

TEST_F(RemoteWindowTest, TheHumanBodyDialogOnAnAbsentCameraShowsAtOnceAndTellsWhy)
{
    std::vector<Unreachable> cases = unreachable();
    cases.push_back({"answers", QStringLiteral("Cam3"), QString(), false});  // told nothing: OK is offered
    for (const Unreachable& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.told.isEmpty())
            prepare(c);
        select(c.device);
        // What the dialog said first and last; closed once it told the outcome (or the bound passed).
        QString first, last;
        bool shown = false, okOffered = false, boxes = false;
        QTimer watch;
        QElapsedTimer since;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    boxes = true;
                    box->done(QMessageBox::Ok);
                }
                auto* dialog = qobject_cast<HumanbodyDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                auto* label = dialog->findChild<QLabel*>(QStringLiteral("labelCameraState"));
                const QString text = label && label->isVisible() ? label->text() : QString();
                if (!shown)
                    first = text;
                shown = true;
                last = text;
                okOffered = dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->isEnabled();
                if ((c.told.isEmpty() ? okOffered : text == c.told) || since.elapsed() > 20000)
                    dialog->reject();
            }
        });
        watch.start(10);
        since.start();
        GuiStallMeter meter;
        bool done = false;
        QTimer::singleShot(0, window.get(), [&] {
            window->form()->buttonCruise->click();  // returns when the dialog is closed
            done = true;
        });
        ASSERT_TRUE(meter.runUntil([&] { return done; }, 30000));
        EXPECT_TRUE(shown);
        EXPECT_FALSE(boxes) << "the dialog tells, not a message box";
        if (c.told.isEmpty()) {
            EXPECT_TRUE(okOffered);
            EXPECT_EQ(last, QString());
        } else {
            EXPECT_EQ(last, c.told);
            EXPECT_FALSE(okOffered);
            EXPECT_EQ(first, c.stopped ? QStringLiteral("Reading the values of %1...").arg(c.device) : c.told);
        }
        std::printf("human-body dialog, camera that %s: longest GUI stall %s\n", c.what, meter.text().c_str());
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    }
    window->closeWithoutAsking();
}
