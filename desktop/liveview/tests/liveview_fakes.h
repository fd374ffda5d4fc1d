#pragma once
// Live-view test doubles: a channel whose answers a test sets, a video window over it, and a working folder
// with a records database for the regions of a thermal view.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "liveview/DisplayContainer.h"
#include "liveview/basewidget.h"
#include "channel/cameraaction.h"
#include "channel/thermal/linkattempt.h"
#include "WorkFolder.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace lvtest {

class FakeChannel : public QObject, public CameraAction {
public:
    explicit FakeChannel(bool visible) : visibleChannel(visible) {}
    bool login() override { ++logins; return loginOk; }
    void logout() override { ++logouts; }
    bool isLogin() override { return loginOk; }
    bool play() override { ++plays; playing = playOk; return playOk; }
    void refresh() override { ++refreshes; }
    void stop() override { ++stops; playing = false; }
    bool isPlaying() override { return playing; }
    bool hasImage() override { return image; }
    bool snapshot(QString) override { ++snapshots; return snapshotOk; }
    bool startRecord(QString) override { return recordOk; }
    bool stopRecord() override { return recordOk; }
    bool isRecording() override { return false; }
    int64_t recordDuration() override { return duration; }
    bool isAlarming() override { return alarming; }
    void setAlarmColor(const QColor& c) override { alarmColor = c; }
    bool imageSize(int& w, int& h) override
    {
        if (width <= 0)
            return false;
        w = width;
        h = height;
        return true;
    }
    bool isVisibleChannel() override { return visibleChannel; }

    bool visibleChannel = false;
    bool loginOk = true, playOk = true, playing = false, image = false, snapshotOk = true, recordOk = true;
    bool alarming = false;
    int width = 0, height = 0;
    int64_t duration = 0;
    int logins = 0, logouts = 0, plays = 0, stops = 0, refreshes = 0, snapshots = 0;
    QColor alarmColor;
};

// A window as the visible and cloud-fed views are: attached to its channel and cell.
class FakeWindow : public BaseWidget {
public:
    FakeWindow(std::shared_ptr<FakeChannel> ch, DisplayContainer* cell) : BaseWidget(cell), fake(std::move(ch))
    {
        attach(fake, cell);
    }
    std::shared_ptr<FakeChannel> fake;
};

// Installs a visible-view maker for the test's life; each built window's channel is kept in `lastVisible`.
class VisibleFactoryScope {
public:
    VisibleFactoryScope()
    {
        DisplayContainer::viewFactory().visible = [this](std::weak_ptr<_CameraConfig>, DisplayContainer* cell) {
            lastVisible = std::make_shared<FakeChannel>(true);
            lastVisible->width = visibleWidth;
            lastVisible->height = visibleHeight;
            auto w = std::make_shared<FakeWindow>(lastVisible, cell);
            return DisplayContainer::BuiltView{w, lastVisible};
        };
    }
    ~VisibleFactoryScope() { DisplayContainer::viewFactory() = DisplayContainer::ViewFactory(); }
    std::shared_ptr<FakeChannel> lastVisible;
    int visibleWidth = 0, visibleHeight = 0;
};

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp.enter();
        DisplayContainer::roiInputKind = -1;
    }
    void TearDown() override
    {
        LinkAttempt::waitForAll();  // links given up by the cells end here, not inside the next case
        DisplayContainer::roiInputKind = -1;
        AppSettings::instance().resetToBuiltIn();
        tmp.leave();
    }
    CameraConfigPtr device(const QString& name, int style, int visType = 0)
    {
        CameraConfigPtr c = makeCameraConfig();
        c->group = QStringLiteral("g");
        c->name = name;
        c->displayStyle = style;
        c->visType = visType;
        c->irSerialNum = QStringLiteral("SN-") + name;
        c->irIpAddr = QStringLiteral("127.0.0.250");
        EXPECT_TRUE(DeviceRegistry::instance().add(c->group, c->name, c));
        return c;
    }
    WorkFolder tmp;
};

} // namespace lvtest
