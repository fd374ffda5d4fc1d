#pragma once
// The visible partner of a cloud-fed thermal window. No visible stream reaches the program for such a device:
// its channel is an inert placeholder and the window, never bound to it, always paints as one without picture.
#include "CameraConfig.h"
#include "DisplayContainer.h"
#include "basewidget.h"
#include "channel/cameraaction.h"

#include <QObject>

#include <memory>

class TowerVisWidget;

class TowerVisControl : public QObject, public CameraAction {
public:
    explicit TowerVisControl(TowerVisWidget* owner) : view(owner) {}

    bool login() override { return false; }
    void logout() override {}
    bool isLogin() override { return false; }
    bool play() override { return false; }
    void refresh() override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    bool hasImage() override { return false; }
    bool snapshot(QString) override { return false; }
    bool startRecord(QString) override { return false; }
    bool stopRecord() override { return false; }
    bool isRecording() override { return false; }
    int64_t recordDuration() override { return 0; }
    bool isAlarming() override { return false; }
    void setAlarmColor(const QColor&) override {}
    bool imageSize(int&, int&) override { return false; }
    bool isVisibleChannel() override { return true; }

private:
    TowerVisWidget* view;
};

class TowerVisWidget : public BaseWidget {
    Q_OBJECT
public:
    TowerVisWidget(std::weak_ptr<_CameraConfig> config, QWidget* parent);
    ~TowerVisWidget() override;

    std::weak_ptr<CameraAction> channel() const { return control; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<TowerVisControl> control;
};

// Installs the makers of the cloud-fed windows into the display cells' factory.
struct TowerViews {
    static void install(DisplayContainer::ViewFactory& factory);
};
