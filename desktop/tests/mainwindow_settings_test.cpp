// The main window's settings-page hooks: a device selected while the page shows reloads its camera
// parameters; a group selected clears them.
#include "EventWait.h"
#include "MainWindow.h"
#include "MySignal.h"
#include "QtTestEnv.h"
#include "SettingWidget.h"
#include "ui_MainWindow.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cstring>

namespace {

class MainWindowSettingsTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        writeConfig(R"({"devices": [
            {"userId": "__", "group": "A", "name": "Cam", "irSerialNum": "1", "irIpAddr": "127.0.0.41"},
            {"userId": "__", "group": "B", "name": "Door", "irSerialNum": "2", "irIpAddr": "127.0.0.42"}]})");
        DeviceRegistry::instance().load();
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        window.reset();
        WorkDirTest::TearDown();
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowSettingsTest, TheTreeSelectionDrivesTheSettingsPage)
{
    SettingWidget* page = window->settingPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->form()->centerPanel->indexOf(page), 4);
    EXPECT_EQ(window->form()->settingWidget, page);

    // An answering channel for (B, Door) only. It answers queued, after the cell's real channel has
    // answered at once with a failure (nobody listens on these addresses).
    CamInfoEx info{};
    info.info.fpaWidth = 640;
    info.info.fpaHeight = 512;
    QObject::connect(mySignal, &MySignal::signalRequestRemotePara, window.get(),
                     [&](QString g, QString n, int kind, void* para, int size) {
                         if (g != "B" || n != "Door")
                             return;
                         if (kind == 4 && size >= int(sizeof info))
                             std::memcpy(para, &info, sizeof info);
                         emit mySignal->signalResponseRemotePara(g, n, kind, para, 0);
                     }, Qt::QueuedConnection);
    QSignalSpy requests(mySignal, &MySignal::signalRequestRemotePara);

    window->form()->centerPanel->setCurrentIndex(4);
    window->form()->centerPanel->show();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(page->isVisible());
    // The start sequence selects the first device, which the page loads (nobody answers for it).
    ASSERT_EVENTUALLY(requests.count() == 4 && !page->isRefreshPending(), 10000);
    EXPECT_EQ(requests.at(0).at(1).toString(), "Cam");
    requests.clear();
    auto* tree = window->form()->treeWidget;
    tree->setCurrentItem(window->findGroupItem("B")->child(0));
    ASSERT_EVENTUALLY(!page->isRefreshPending() && requests.count() == 4, 10000);
    EXPECT_EQ(requests.at(0).at(0).toString(), "B");
    EXPECT_EQ(requests.at(0).at(1).toString(), "Door");
    auto* area = page->findChild<QTabWidget*>("tabWidgetParameters");
    auto* resolution = page->findChild<QLineEdit*>("editResoltion");
    ASSERT_EVENTUALLY(area->isEnabled() && resolution->text() == "640 x 512", 10000);

    // A click on the selected device reads its camera again (after a refused write, say).
    requests.clear();
    QTreeWidgetItem* door = window->findGroupItem("B")->child(0);
    ASSERT_EQ(tree->currentItem(), door);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(door).center());
    ASSERT_EVENTUALLY(!page->isRefreshPending() && requests.count() == 4, 10000);
    EXPECT_EQ(requests.at(0).at(1).toString(), "Door");
    ASSERT_EVENTUALLY(area->isEnabled(), 10000);

    tree->setCurrentItem(window->findGroupItem("A"));
    EXPECT_FALSE(area->isEnabled());
    EXPECT_EQ(page->findChild<QLineEdit*>("editResoltion")->text(), "");
    EXPECT_FALSE(page->isRefreshPending());
}

} // namespace
