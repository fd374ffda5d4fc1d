// The main window's devices page against the loopback cloud platform double: the page takes its place in the
// page stack, follows the cloud sign-in, and its add and page requests reach the window's tree and pages.
#include "CloudDouble.h"
#include "files_test_support.h"

#include "liveview/DisplayContainer.h"
#include "liveview/PreviewsWidget.h"
#include "liveview/towerviswidget.h"
#include "CloudSession.h"
#include "HttpUser.h"
#include "MainWindowFixture.h"
#include "MySignal.h"
#include "OnlineDevicesWidget.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTableWidget>
#include <QToolButton>

namespace {

DoubleReply json(const QByteArray& body)
{
    DoubleReply r;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

class DevicesPageTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        CloudSession::instance().clear();
        ASSERT_TRUE(server.startPlain());
        AppSettings& s = AppSettings::instance();
        s.httpAddr = QStringLiteral("http://127.0.0.1");
        s.httpPort = server.serverPort();
        server.route = [this](const DoubleRequest& r) {
            if (also) {
                DoubleReply out = also(r);
                if (out.status != 0)
                    return out;
            }
            if (r.target == "/v1/account/login")
                return json(R"({"code":200104,"data":{"userid":42}})");
            if (r.target == "/v1/account/logout")
                return json(R"({"code":200106})");
            if (r.target == "/v1/device/users/42")
                return json(R"({"code":200002,"data":{"device_list":[)"
                            R"({"id":71,"device_name":"Roof","serial_number":"8001","is_online":true},)"
                            R"({"id":72,"device_name":"Yard","serial_number":"8002","is_active":true}]}})");
            return json(R"({"code":404000})");
        };
    }
    void TearDown() override
    {
        CloudSession::instance().clear();
        MainWindowFixture::TearDown();
    }
    std::function<DoubleReply(const DoubleRequest&)> also; // asked before the built-in replies
    // The records database opens with the first window of the process, in this folder.
    void beforeWindow() override { QDir().mkpath(QStringLiteral("Storage/Data")); }
    OnlineDevicesWidget* page() const { return qobject_cast<OnlineDevicesWidget*>(window->form()->onlineDevicesWidget); }

    CloudDouble server;
};

TEST_F(DevicesPageTest, PageFollowsTheCloudSignInAndAddsItsDevicesToTheTree)
{
    Ui::MainWindow* ui = window->form();
    OnlineDevicesWidget* devices = page();
    ASSERT_TRUE(devices);
    EXPECT_EQ(ui->centerPanel->indexOf(devices), 1);
    EXPECT_EQ(devices->objectName(), "onlineDevicesWidget");
    ui->buttonOnlineDevice->click();
    EXPECT_EQ(ui->centerPanel->currentWidget(), devices);

    // Signed out the page looks on the LAN only.
    devices->discoveryTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count("/v1/device/users/"), 0);

    HttpUser user;
    ASSERT_TRUE(user.login("op", "pw", AppSettings::instance().httpAddr, AppSettings::instance().httpPort,
                           CloudSession::instance().user));
    ASSERT_TRUE(AppSettings::instance().isHttpSignedIn);
    devices->discoveryTick();
    ASSERT_TRUE(waitUntil([&] { return devices->table()->rowCount() == 2; }));

    // The page was built before the sign-in, so its rows still offer the network menu: a cloud row opens no
    // network dialog (nothing would answer on this network but a camera that happens to share the serial).
    bool dialogShown = false;
    QTimer::singleShot(300, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    devices->table()->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(devices, "on_actionModifyNetParameter_triggered");
    QTest::qWait(400);
    EXPECT_FALSE(dialogShown);

    // "Add All" puts every cloud device into the current item's group and shows the live view.
    ui->treeWidget->setCurrentItem(group("B"));
    auto* addAll = devices->findChild<QToolButton*>(QStringLiteral("btnAddAll"));
    ASSERT_TRUE(addAll);
    addAll->click();
    QCoreApplication::processEvents();
    auto& reg = DeviceRegistry::instance();
    for (const auto& d : {qMakePair(QString("Roof"), 71), qMakePair(QString("Yard"), 72)}) {
        const CameraConfigPtr c = reg.find("B", d.first);
        ASSERT_TRUE(c) << d.first.toStdString();
        EXPECT_TRUE(c->isThroughServerHttp);
        EXPECT_EQ(c->deviceId, d.second);
    }
    EXPECT_EQ(group("B")->childCount(), 3);
    EXPECT_EQ(ui->centerPanel->currentIndex(), 0);
    EXPECT_TRUE(ui->buttonMain->isChecked());

    // Signed out again, the page stops asking the platform.
    user.logout(AppSettings::instance().httpAddr, AppSettings::instance().httpPort);
    EXPECT_FALSE(AppSettings::instance().isHttpSignedIn);
    const int asked = server.count("/v1/device/users/");
    devices->discoveryTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count("/v1/device/users/"), asked);
}

// From the cloud's list to a picture: a lone listed device is added once by the page's own timer, played, and
// its cloud-fed window shows the newest file the platform holds for it.
TEST_F(DevicesPageTest, ALoneCloudDeviceIsAddedOncePlayedAndShowsItsNewestPicture)
{
    const DisplayContainer::ViewFactory saved = DisplayContainer::viewFactory();
    TowerViews::install(DisplayContainer::viewFactory());
    DoubleDeviceFiles platform;
    platform.deviceId = 71;
    const auto ddt = filestest::makeDdt(64, 48, filestest::scene(64, 48));
    platform.files.append({5, "roof.ddt", QByteArray(reinterpret_cast<const char*>(ddt.data()), int(ddt.size())), 0});
    also = [&](const DoubleRequest& r) {
        DoubleReply out;
        out.status = 0;
        if (r.target == "/v1/device/users/42")
            out = json(R"({"code":200002,"data":{"device_list":[{"id":71,"device_name":"Roof","serial_number":"8001"}]}})");
        else if (platform.answer(r, out))
            out.status = 200;
        return out;
    };
    HttpUser user;
    ASSERT_TRUE(user.login("op", "pw", AppSettings::instance().httpAddr, AppSettings::instance().httpPort,
                           CloudSession::instance().user));
    ASSERT_TRUE(waitUntil([&] { return DeviceRegistry::instance().containsIrSerial("8001"); }));
    const QString g = DeviceRegistry::instance().groupOfSerial("8001");
    DisplayContainer* cell = window->previews()->displayContainer(g, "Roof");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(DeviceRegistry::instance().find(g, "Roof")->isThroughServerHttp);
    EXPECT_EQ(DeviceRegistry::instance().find(g, "Roof")->deviceId, 71);
    ASSERT_TRUE(waitUntil([&] { return cell->irChannelRef() && cell->irChannelRef()->hasImage(); }, 20000));
    EXPECT_TRUE(cell->irChannelRef()->isPlaying());
    EXPECT_EQ(platform.downloads(server, 5), 1);
    // Later ticks add it no second time.
    const int asked = server.count("/v1/device/users/");
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/device/users/") >= asked + 2; }));
    int copies = 0;
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices())
        copies += c->irSerialNum == "8001" ? 1 : 0;
    EXPECT_EQ(copies, 1);
    window.reset();
    DisplayContainer::viewFactory() = saved;
}

TEST_F(DevicesPageTest, AChangedCameraAddressReachesTheTreeToolTips)
{
    QTreeWidgetItem* cam = group("A")->child(0);
    ASSERT_TRUE(cam->toolTip(0).contains("127.0.0.31"));
    emit mySignal->signalInfraredIpChanged("127.0.0.31", "127.0.0.41");
    EXPECT_TRUE(cam->toolTip(0).contains("127.0.0.41"));
    EXPECT_FALSE(cam->toolTip(0).contains("127.0.0.31"));
}

} // namespace
