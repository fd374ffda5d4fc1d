#pragma once
// A main window over three devices: Cam and Cam2 in group A, Door in group B (tree order A/Cam, A/Cam2, B/Door).
#include "MainWindow.h"
#include "QtTestEnv.h"

#include <memory>

class MainWindowFixture : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        writeConfig(R"({"devices": [
            {"userId": "__", "group": "A", "name": "Cam", "irSerialNum": "1", "irIpAddr": "127.0.0.31"},
            {"userId": "__", "group": "B", "name": "Door", "irSerialNum": "2", "irIpAddr": "127.0.0.32"},
            {"userId": "__", "group": "A", "name": "Cam2", "irSerialNum": "3", "irIpAddr": "127.0.0.33"}]})");
        DeviceRegistry::instance().load();
        beforeWindow();
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        window.reset();
        WorkDirTest::TearDown();
    }
    // Runs in the test's folder just before the window is made.
    virtual void beforeWindow() {}
    QTreeWidgetItem* group(const QString& g) { return window->findGroupItem(g); }
    std::unique_ptr<MainWindow> window;
};
