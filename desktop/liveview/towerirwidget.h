#pragma once
// The video window of a cloud-fed thermal device: shows the last picture its channel downloaded, stretched over
// the whole window, with the capture time, the colour bar and its extremes, the regions and a temperature readout
// under the cursor; while its channel's files are lost, the picture is dimmed and says since when, and a play its
// channel could not start says why. It owns its channel and the device's region manager but does not bind the
// channel to the base window, so it has no context menu or tip panel; a click selects the device and a double
// click maximises the cell. GUI thread only.
#include "CameraConfig.h"
#include "RoiManager.h"
#include "basewidget.h"
#include "channel/towerchannelview.h"

#include <QFont>
#include <QPoint>
#include <QRect>

#include <memory>

class TowerIrControl;

class TowerIrWidget : public BaseWidget, public TowerChannelView {
    Q_OBJECT
public:
    TowerIrWidget(std::weak_ptr<_CameraConfig> config, QWidget* parent);
    ~TowerIrWidget() override;

    std::weak_ptr<CameraAction> channel() const;
    std::shared_ptr<TowerIrControl> towerChannel() const { return control; }
    CameraConfigPtr cameraConfig() const override { return config; }
    RoiManager& regionManager() override { return roiManager; }
    void repaintView() override { update(); }
    QWidget* messageParent() override { return this; }
    QRect drawnPictureArea() const { return pictureArea; }
    QPoint mousePosition() const { return mousePos; }
    int lastCursorTemperature() const { return cursorTemperature; }
    // The readout box of a text of the given size at the cursor p, kept inside the picture r.
    static QRect readoutBox(const QPoint& p, const QSize& text, const QRect& r);

public slots:
    void slotCurrentSelected(bool isSelected);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawCaptureTime(QPainter& painter);
    void drawColorBar(QPainter& painter, const QImage* bar);
    void drawReadout(QPainter& painter);
    void drawFilesLost(QPainter& painter);
    void drawPlayRefused(QPainter& painter);

    RoiManager roiManager;
    CameraConfigPtr config;
    std::shared_ptr<TowerIrControl> control;
    QRect pictureArea{0, 0, 0, 0};
    QPoint mousePos{-1, -1};
    int cursorTemperature = 0;
    QFont font;
};
