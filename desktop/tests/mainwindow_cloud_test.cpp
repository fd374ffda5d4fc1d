// The program's window with four simulated cameras playing (the real camera SDK and camsim on loopback) and a
// cloud-fed device, in the program's own namespaces whose name server answers nothing (SilentNameServer): the
// human-body dialog on the cloud-fed device asks its camera through the platform, and sends it what Apply
// sets, without the window standing still while the platform is silent or its name is looked up - the dialog
// says it waits, then why the camera could not be had; and deleting the cloud-fed device while its platform's
// name is looked up leaves the window painting and the cloud thread answering the devices page.
#include "CloudDouble.h"
#include "CloudSession.h"
#include "GuiStallMeter.h"
#include "HumanbodyDialog.h"
#include "MainWindow.h"
#include "MessageBoxCatcher.h"
#include "QtTestEnv.h"
#include "SilentNameServer.h"
#include "channel/thermal/linkattempt.h"
#include "channel/tower/towerircontrol.h"
#include "liveview/DisplayContainer.h"
#include "liveview/PreviewsWidget.h"
#include "liveview/towerviswidget.h"
#include "ui_MainWindow.h"

#include "channel/thermal/tests/camsim_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Far below a relay link's wait (5.5 s) and a name lookup's (10 s), far above what painting four pictures
// costs a loaded machine.
constexpr qint64 kLongestStallMs = 450;

QString address(int last) { return QStringLiteral("127.0.0.%1").arg(last); }

// Takes TCP connections on the relay's port of `ip` (the kernel's backlog) and says nothing.
class SilentPlatform {
public:
    explicit SilentPlatform(const QString& ip)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(33596);
        a.sin_addr.s_addr = inet_addr(ip.toLatin1().constData());
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 16) == 0;
    }
    ~SilentPlatform() { ::close(m_fd); }
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

} // namespace

class CloudWindowTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        savedViews = DisplayContainer::viewFactory();
        TowerViews::install(DisplayContainer::viewFactory());
        for (size_t i = 0; i < cameras.size(); ++i) {
            ASSERT_TRUE(cameras[i].startCalibrated(address(81 + int(i)).toStdString()));
        }
        camsim::Config relayed;
        relayed.address = address(85).toStdString();
        relayed.serialNumber = 5150;
        relay = std::make_unique<camsim::Camera>(relayed);
        std::string error;
        ASSERT_TRUE(relay->start(&error)) << error;

        QByteArray devices;
        for (int i = 1; i <= 4; ++i)
            devices += QByteArray(R"({"userId": "__", "group": "A", "name": "Cam)") + QByteArray::number(i) +
                       R"(", "irSerialNum": "4242", "irIpAddr": ")" + address(80 + i).toLatin1() + "\"},";
        devices += R"({"userId": "__", "group": "A", "name": "Tower", "irSerialNum": "5150", "deviceId": 77,
                       "isThroughServerHttp": true})";
        writeConfig("{\"devices\": [" + devices + "]}");
        QDir().mkpath(QStringLiteral("Storage/Data")); // the records database, which a cloud-fed device needs
        DeviceRegistry::instance().load();
        AppSettings& s = AppSettings::instance();
        s.httpAddr = QStringLiteral("http://") + address(85);
        s.httpUser = QStringLiteral("op");
        s.httpPassword = QStringLiteral("secret");
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->show();
        ASSERT_EVENTUALLY(playing() == 4 && !window->isPlayQueueRunning() && tower() && tower()->isPlaying(), 30000);
    }
    void TearDown() override
    {
        window.reset();
        LinkAttempt::waitForAll();
        relay.reset();
        DisplayContainer::viewFactory() = savedViews;
        CloudSession::instance().clear();
        WorkDirTest::TearDown();
    }

    int playing() const
    {
        int n = 0;
        for (int i = 1; i <= 4; ++i)
            n += window->previews()->isIrPlaying(QStringLiteral("A"), QStringLiteral("Cam%1").arg(i));
        return n;
    }
    TowerIrControl* tower() const
    {
        DisplayContainer* c = window->previews()->displayContainer(QStringLiteral("A"), QStringLiteral("Tower"));
        return c ? dynamic_cast<TowerIrControl*>(c->irChannelRef().get()) : nullptr;
    }
    QTreeWidgetItem* towerItem() const
    {
        QTreeWidgetItem* group = window->findGroupItem(QStringLiteral("A"));
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(0) == QLatin1String("Tower"))
                return group->child(i);
        return nullptr;
    }

    // Opens the human-body dialog on the cloud-fed device and runs `step` every 10 ms while it is open (it
    // returns true to close it, false to go on), measuring the GUI thread meanwhile.
    void withDialog(const std::function<bool(HumanbodyDialog&)>& step, GuiStallMeter& meter)
    {
        window->form()->treeWidget->setCurrentItem(towerItem());
        bool done = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<HumanbodyDialog*>(w);
                if (dialog && dialog->isVisible() && step(*dialog))
                    dialog->reject();
            }
        });
        watch.start(10);
        QTimer::singleShot(0, window.get(), [&] {
            window->form()->buttonCruise->click(); // returns when the dialog is closed
            done = true;
        });
        ASSERT_TRUE(meter.runUntil([&] { return done; }, 60000));
    }
    static QString stateOf(HumanbodyDialog& d)
    {
        auto* label = d.findChild<QLabel*>(QStringLiteral("labelCameraState"));
        return label && label->isVisible() ? label->text() : QString();
    }
    static bool offered(HumanbodyDialog& d)
    {
        return d.findChild<QPushButton*>(QStringLiteral("btnApply"))->isEnabled();
    }
    static QDoubleSpinBox* compensation(HumanbodyDialog& d)
    {
        return d.findChild<QDoubleSpinBox*>(QStringLiteral("spinCompensate"));
    }

    DisplayContainer::ViewFactory savedViews;
    std::array<camtest::SimCamera, 4> cameras;
    std::unique_ptr<camsim::Camera> relay;
    std::unique_ptr<MainWindow> window;
};

TEST_F(CloudWindowTest, TheHumanBodyDialogAndApplyOnACloudDeviceWhosePlatformIsSilentLeaveTheWindowPainting)
{
    const QString reading = QStringLiteral("Reading the values of Tower...");
    const QString noAnswer = QStringLiteral("Fail to login ir device!\nNo answer from the platform at %1.");
    {
        SCOPED_TRACE("a platform silent from the start");
        SilentPlatform silent(address(86));
        ASSERT_TRUE(silent.listening());
        AppSettings::instance().httpAddr = QStringLiteral("http://") + address(86);
        QString first, last;
        bool shown = false, applyOffered = false, compensationOffered = true;
        GuiStallMeter meter;
        QElapsedTimer since;
        since.start();
        withDialog([&](HumanbodyDialog& d) {
            if (!shown)
                first = stateOf(d);
            shown = true;
            last = stateOf(d);
            applyOffered = offered(d);
            compensationOffered = compensation(d)->isEnabled();
            return last == noAnswer.arg(address(86)) || since.elapsed() > 30000;
        }, meter);
        std::printf("human-body dialog, platform silent: told after %lld ms, longest GUI stall %s\n",
                    static_cast<long long>(since.elapsed()), meter.text().c_str());
        EXPECT_EQ(first.toStdString(), reading.toStdString());
        EXPECT_EQ(last.toStdString(), noAnswer.arg(address(86)).toStdString());
        EXPECT_TRUE(applyOffered) << "what needs no camera can still be applied";
        EXPECT_FALSE(compensationOffered);
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    }
    {
        SCOPED_TRACE("a platform that answers, then falls silent for Apply");
        AppSettings::instance().httpAddr = QStringLiteral("http://") + address(85);
        enum { Reading, Sending, SendingAgain } phase = Reading;
        QStringList seen;
        GuiStallMeter meter;
        QElapsedTimer since;
        since.start();
        withDialog([&](HumanbodyDialog& d) {
            const QString state = stateOf(d);
            if (seen.isEmpty() || seen.last() != state)
                seen << state;
            if (since.elapsed() > 50000)
                return true;
            switch (phase) {
            case Reading:
                if (!compensation(d)->isEnabled() || !state.isEmpty())
                    return false;
                relay->setSilent(true);
                compensation(d)->setValue(compensation(d)->value() + 0.5);
                QTimer::singleShot(0, &d, [&d] { d.findChild<QPushButton*>(QStringLiteral("btnApply"))->click(); });
                phase = Sending;
                return false;
            case Sending:
                if (state != noAnswer.arg(address(85)))
                    return false;
                EXPECT_TRUE(offered(d)) << "Apply is offered again once the camera is told gone";
                relay->setSilent(false);
                QTimer::singleShot(0, &d, [&d] { d.findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); });
                phase = SendingAgain;
                return false;
            case SendingAgain:
                return false; // OK closes the dialog once the camera took the compensation
            }
            return false;
        }, meter);
        std::printf("human-body dialog, Apply while the platform is silent: longest GUI stall %s\n",
                    meter.text().c_str());
        const QString sending = QStringLiteral("Sending the compensation to Tower...");
        const QStringList expected = {reading, QString(), sending, noAnswer.arg(address(85)), sending};
        EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
        EXPECT_EQ(phase, SendingAgain);
        EXPECT_LT(since.elapsed(), 50000) << "OK closed the dialog only at the bound";
        EXPECT_GE(relay->count(camsim::word::kFixPara), 1u);
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    }
    if (SilentNameServer::unavailable().empty()) {
        SCOPED_TRACE("the platform's name being looked up");
        AppSettings::instance().httpAddr = QStringLiteral("http://") + QLatin1String(SilentNameServer::kName);
        QString first;
        GuiStallMeter meter;
        QElapsedTimer since;
        since.start();
        withDialog([&](HumanbodyDialog& d) {
            if (first.isEmpty())
                first = stateOf(d);
            return since.elapsed() > 1500; // closed while the name is still looked up
        }, meter);
        std::printf("human-body dialog, platform's name looked up: longest GUI stall %s\n", meter.text().c_str());
        EXPECT_EQ(first.toStdString(), reading.toStdString());
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    }
    window->closeWithoutAsking();
}

TEST_F(CloudWindowTest, DeletingTheLastCloudDeviceWhileItsPlatformsNameIsLookedUpHoldsNeitherWindowNorCloud)
{
    REQUIRE_SILENT_NAME_SERVER();
    CloudDouble platform;
    ASSERT_TRUE(platform.startPlain());
    platform.route = [](const DoubleRequest&) {
        return DoubleReply{200, {{"Content-Type", "application/json"}}, R"({"code":200002,"data":{"device_list":[]}})"};
    };
    AppSettings& s = AppSettings::instance();
    s.httpAddr = QStringLiteral("http://") + QLatin1String(SilentNameServer::kName);
    // A refresh polls the platform once a second: its exchanges are looking the name up when the device goes.
    tower()->refresh();
    QTest::qWait(1500);
    MessageBoxCatcher yes;
    bool deleted = false;
    GuiStallMeter meter;
    QTimer::singleShot(0, window.get(), [&] {
        window->deleteItem(towerItem());
        deleted = true;
    });
    ASSERT_TRUE(meter.runUntil([&] { return deleted; }, 20000));
    ASSERT_FALSE(tower());
    // The devices page asks the platform, now a double on loopback, once a second while signed in: its first
    // request is answered at once, not after the lookups the device left.
    s.httpAddr = QStringLiteral("http://127.0.0.1");
    s.httpPort = platform.serverPort();
    CloudSession::instance().user.userId = 42;
    s.isHttpSignedIn = true;
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(meter.runUntil([&] { return platform.count("/v1/device/users/") > 0; }, 20000));
    std::printf("deleting the cloud-fed device while its platform's name is looked up: longest GUI stall %s; "
                "the devices page answered %lld ms later\n",
                meter.text().c_str(), static_cast<long long>(since.elapsed()));
    EXPECT_LT(since.elapsed(), 3000) << "the cloud thread was held by the lookups the device left";
    EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kLongestStallMs));
    s.isHttpSignedIn = false;
    window->closeWithoutAsking();
}
