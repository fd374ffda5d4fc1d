// The settings page against a simulated camera through the real camera SDK on loopback: the page's
// refresh logs the thermal channel in and shows the camera's records, and a Confirm writes a register
// block that reaches the camera byte for byte (the channel answers both when it has the camera, queued).
#include "channel/thermal/tests/camsim_fixture.h"
#include "channel/thermal/tests/channel_fixture.h"

#include "DeviceRegistry.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "SettingWidget.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <cstring>

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::SimCamera;

namespace {

class SettingsCamsimTest : public ChannelTest {};

TEST_F(SettingsCamsimTest, SettingsPageWritesTheRegisterBlocksTheCameraReceives)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.179", 160, 120, false));
    RecordingView view;
    view.config->group = "g";
    view.config->name = "cam";
    view.config->irIpAddr = "127.0.0.179";
    BrxIrControl channel(&view, nullptr);
    DeviceRegistry::instance().setCurrentGroup("g");
    DeviceRegistry::instance().setCurrentName("cam");

    // What the page hands to the channel, copied at the moment of sending.
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
    QObject::connect(mySignal, &MySignal::signalSetRemotePara, &channel,
                     [&](QString, QString, int kind, void* p, int size) {
                         sent.push_back({kind, std::vector<uint8_t>(static_cast<uint8_t*>(p),
                                                                    static_cast<uint8_t*>(p) + size)});
                     });

    SettingWidget page;
    page.show();
    page.clearDeviceParameters();
    page.scheduleRemoteRefresh();
    // The channel answers once it has the camera, queued.
    ASSERT_TRUE(waitFor([&] { return !page.isRefreshPending() && !page.isAwaitingCamera(); }));
    auto* area = page.findChild<QTabWidget*>("tabWidgetParameters");
    ASSERT_TRUE(area->isEnabled());
    EXPECT_TRUE(channel.isLogin());
    EXPECT_EQ(page.findChild<QLineEdit*>("editDeviceName")->text(), "camsim");
    EXPECT_EQ(page.findChild<QLineEdit*>("editSerialNumber")->text(), "4242");
    EXPECT_EQ(page.findChild<QLineEdit*>("editResoltion")->text(), "160 x 120");

    sim.camera->clearLog();
    page.findChild<QLineEdit*>("editDeviceName")->setText("gate-7");
    QTest::mouseClick(page.findChild<QPushButton*>("btnDeviceConfirm"), Qt::LeftButton);
    ASSERT_TRUE(sim.camera->waitFor(camsim::word::kSetRegister, 1, 5000));
    ASSERT_TRUE(waitFor([&] { return !page.isAwaitingCamera(); }));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].first, 0);
    const std::vector<uint8_t> got = sim.camera->registerBlock();
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got, sent[0].second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()) + 4), "gate-7");
    EXPECT_TRUE(area->isEnabled()) << "the write was accepted";

    page.findChild<QSlider*>("sliderBrightness")->setValue(-33);
    QTest::mouseClick(page.findChild<QPushButton*>("btnVisibleConfirm"), Qt::LeftButton);
    ASSERT_TRUE(sim.camera->waitFor(camsim::word::kSetRegister2, 1, 5000));
    ASSERT_TRUE(waitFor([&] { return !page.isAwaitingCamera(); }));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sim.camera->registerBlock2(), sent[1].second);
    int32_t brightness = 0;
    std::memcpy(&brightness, sim.camera->registerBlock2().data() + 268, 4);
    EXPECT_EQ(brightness, -33);

    // The camera SDK refuses an empty name: the page says so, the camera gets nothing and the area stays usable.
    const size_t before = sim.camera->count(camsim::word::kSetRegister);
    page.findChild<QLineEdit*>("editDeviceName")->clear();
    {
        MessageBoxCatcher boxes;
        QTest::mouseClick(page.findChild<QPushButton*>("btnDeviceConfirm"), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(boxes.seen.front().contains("Device Name \"\": it must not be empty"))
            << boxes.seen.front().toStdString();
    }
    EXPECT_TRUE(area->isEnabled());
    EXPECT_EQ(sim.camera->count(camsim::word::kSetRegister), before);
    channel.logout();
}

} // namespace
