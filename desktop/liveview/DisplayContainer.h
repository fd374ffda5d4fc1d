#pragma once
// One cell of the live view's grid, showing one device: builds the device's video windows by display style
// (thermal, visible or both; cloud-fed windows for a device reached through the cloud platform), lays them
// out side by side or with one picture as a small inset over the other, pairs a thermal window with its
// visible window so detections and face crops travel between them, forwards the grid's commands to both
// channels (thermal first) with their log lines, and draws a 6-pixel frame: white, green when its device is
// the selected one, the grid's blink colour while the thermal channel alarms. Empty cells (grid fillers)
// never get a configuration and show light grey. A thermal camera that could not be linked is shown over the
// cell with the reason (no answer, password refused, password needed), kept current while the channel tries
// again, until a login works or the cell is rebuilt, and announced on the hub for the device tree; one whose
// face detector did not start says so along its top while it plays. It also holds the process-wide
// region-drawing kind. GUI thread only.
//
// Window kinds other than the thermal view come from ViewFactory; a kind without a factory is not built
// and the cell behaves as for a device without that camera.
#include "CameraConfig.h"
#include "channel/cameraaction.h"
#include "channel/thermal/cbrxdevice.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BaseWidget;
class QHBoxLayout;
class QLabel;

class DisplayContainer : public QWidget {
    Q_OBJECT
public:
    // Makers of the windows built elsewhere; each gets the configuration and the cell and gives the window
    // with its channel.
    struct BuiltView {
        std::shared_ptr<BaseWidget> view;
        std::weak_ptr<CameraAction> channel;
    };
    struct ViewFactory {
        using Make = std::function<BuiltView(std::weak_ptr<_CameraConfig>, DisplayContainer*)>;
        Make visible;   // visible view over the visible camera
        Make towerIr;   // cloud-fed thermal view
        Make towerVis;  // cloud-fed visible view
    };
    static ViewFactory& viewFactory();

    // The kind of region the operator is drawing (the region kind codes), -1 when no drawing tool is chosen.
    static int roiInputKind;

    explicit DisplayContainer(QWidget* parent = nullptr);
    ~DisplayContainer() override;

    // Builds the windows for the device; nothing changes when the configuration is gone.
    void setConfig(std::weak_ptr<_CameraConfig> reference);
    CameraConfigPtr config() const;

    void swapInset();
    void placeInset();

    // Both channels; the thermal camera's link runs off the GUI thread, so a thermal channel counts from the
    // moment its link is under way (its outcome then shows over the cell).
    bool login();
    // The thermal channel alone, linked before it answers.
    bool loginIr();
    // What beginLoginIr tells: linked, or not and the text the cell shows for it.
    using IrLoginDone = std::function<void(bool linked, const QString& reason)>;
    // The thermal channel alone, without holding the GUI thread: `done` runs on it once the link has ended -
    // at once when the channel is linked or its camera is known to fail (it is not linked again for this) -
    // and with a failure when the channel goes first. False without a thermal channel (`done` never runs).
    bool beginLoginIr(IrLoginDone done);
    // Both channels; a thermal channel still linking plays once linked and is tried again while it fails.
    bool play();
    void stop();
    void logout();
    void refresh();
    bool snapshot();
    bool startRecord();
    bool stopRecord();
    bool isIrPlaying();
    // Asked to play, the thermal channel still waits for its camera (a cloud-fed one, for its login).
    bool isIrWaitingToPlay();
    bool isVisPlaying();
    bool isIrRecording();
    bool isVisRecording();

    std::shared_ptr<BaseWidget> irWindow() const { return irView; }
    std::shared_ptr<BaseWidget> visWindow() const { return visView; }
    std::shared_ptr<CameraAction> irChannelRef() const { return irChannel.lock(); }
    std::shared_ptr<CameraAction> visChannelRef() const { return visChannel.lock(); }
    QColor frameColor() const { return borderColor; }
    bool isSelected() const { return selected; }
    bool isMaximized() const { return maximized; }
    void setMaximized(bool on) { maximized = on; }
    bool isVisibleInset() const { return visibleIsInset; }
    // Why the last login of the thermal camera failed; None after one that worked, before any and after a rebuild.
    LinkFailure linkFailure() const { return irLinkFailure; }
    // The text the cell shows for a failure (empty for None): the camera's address and what it refused.
    static QString linkFailureText(LinkFailure failure, const _CameraConfig& config);
    // The line the cell shows while its thermal channel plays without its face detector, or empty.
    QString detectorText() const;
    // The window shown as the inset in styles 1 and 2, or null.
    BaseWidget* insetWindow() const;

signals:
    void signalCurrentSelected(bool isSelected = true);

public slots:
    void slotSetInputRoiType(int type);
    void slotCurrentDisplayContainerChanged();
    void slotUpdateAlarmColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // A thermal link that ran off the GUI thread ended: the cell shows its outcome.
    void irLoginFinished(bool linked);
    // The thermal channel's face detector started or not: a cell that screens nobody says so along its top.
    void showDetectorState();

private:
    // The thermal failure line "%s for %s (sn=%s, ip=%s).", or an empty error line without configuration.
    void logIrFailure(const char* message) const;
    void noteIrLogin(const std::shared_ptr<CameraAction>& channel, bool linked);
    void setLinkFailure(LinkFailure failure);
    // The text over the middle of the cell (none: hidden), red where the operator can mend it, grey otherwise.
    void showLinkText(const QString& text, bool operatorsToMend);
    // A thermal play that did not start its stream: logged, and said over the cell.
    void showPlayFailure();
    void placeLinkLabel();
    void placeDetectorLabel();
    // The text the cell shows for its thermal failure, or its first line when it has no configuration.
    QString irFailureText() const;
    // Tells those waiting for the thermal login (beginLoginIr) how it ended.
    void answerIrWaiters(bool linked);

    QHBoxLayout* cellLayout = nullptr;
    std::shared_ptr<BaseWidget> irView;
    std::shared_ptr<BaseWidget> visView;
    std::weak_ptr<CameraAction> irChannel;
    std::weak_ptr<CameraAction> visChannel;
    std::weak_ptr<_CameraConfig> configRef;
    QColor borderColor = Qt::white;
    bool selected = false;
    bool maximized = false;
    bool visibleIsInset = true;
    LinkFailure irLinkFailure = LinkFailure::None;
    QLabel* linkLabel = nullptr;
    QLabel* detectorLabel = nullptr;
    std::vector<IrLoginDone> irLoginWaiters;
};
