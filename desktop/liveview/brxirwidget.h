#pragma once
// The video window of a thermal camera: owns its thermal channel and the device's region manager, paints the
// thermal picture with colour bar, detection area, regions, hover temperature and status line while holding
// the camera SDK's frame lock (the frame callback and the detection results take the same lock, so what is
// painted belongs to one frame), lets the operator draw, select, edit and delete regions with the mouse, and
// carries the contrast-stretch slider. GUI thread only; the channel reaches it through IrChannelView.
#include "basewidget.h"
#include "channel/irchannelview.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class BrxIrControl;
class CBrxDevice;
class DualSlider;
class ObjectDetect;
class RoiManager;
class RoiManagerRegions;
class QAction;

class BrxIrWidget : public BaseWidget, public IrChannelView {
    Q_OBJECT
public:
    // The face detector each new thermal channel gets; an empty maker (the default) plays without one.
    using DetectorMaker = std::function<std::shared_ptr<ObjectDetect>()>;
    static void setDetectorMaker(DetectorMaker maker);

    BrxIrWidget(std::weak_ptr<_CameraConfig> config, QWidget* parent);
    ~BrxIrWidget() override;

    // Paints the picture into `r`: also renders snapshots (snapshot mark, no hover). The caller holds the
    // frame lock; `locked` paints the regions under the region manager's mutex.
    void paintPicture(QPainter& painter, const QRect& r, bool colorBar, bool snapshotMark, bool hover,
                      bool locked);

    std::shared_ptr<BrxIrControl> thermalChannel() const { return irChannel; }
    RoiManager& regionManager() { return *roiManager; }
    DualSlider* stretchSlider() const { return rangeSlider; }
    QAction* deleteAction() const { return deleteRoiAction; }
    QAction* stretchOneAction() const { return stretchAction; }
    QAction* stretchGroupAction() const { return stretchAllAction; }
    bool isDrawing() const { return drawing; }
    // What the view says while a polygon is drawn (how to close it); empty otherwise.
    QString drawingHint() const;
    QPoint hoverPoint() const { return hoverPos; }
    int lastHoverTemperature() const { return hoverTemperature; }
    QString selectedRegion() const { return selectedRoi; }
    // Where the slider lies in a view of the given size.
    static QRect sliderGeometry(const QSize& view);
    // The hover text's box for the text size at point p, kept inside r.
    static QRect hoverTextBox(const QPoint& p, const QSize& text, const QRect& r);

    // IrChannelView
    CameraConfigPtr cameraConfig() const override;
    ThermalRegions* regions() override;
    void playNotify(bool play, bool succ) override;
    void irDetectCoorToVisible(const ObjectInfo& visible) override;
    void updateVisRegions(const ObjectInfo& overlay) override;
    void keepImageRatio(int keep, bool fromResize) override;
    void repaintView() override;
    bool renderPicture(int width, int height, bool withColorBar, int flag, QImage& out) override;

    // BaseWidget hooks
    void updateRegions(ObjectInfo& objectInfo) override;

public slots:
    void slotCurrentSelected(bool isSelected);
    void on_actionEnlarge_triggered();
    void on_actionEnlargeAll_triggered();
    void on_actionDelROI_triggered();
    void slotEditROI(QString name);
    void slotAddMaxMinROI(int type);
    void slotDeleteROI(QString name);
    void slotDeleteAllROIs();
    void slotSelectedROIChanged(QString current, QString previous);
    void slotKeyPressed(int keyval);
    // Another tool, or none: a shape still open is dropped, so no later click stores it.
    void slotInputRoiTypeChanged(int kind);
    void slotIRStretchModeChanged(QString group, StretchPara para);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isSelectedDevice() const;
    // In pulse mode, while playing, asks for one more frame so that a change shows.
    void refreshPulse();
    void commitDrawing();
    // Drops the shape being drawn (the tool, the page or the cell was left).
    void dropDrawing();
    void drawDrawingHint(QPainter& painter);
    void prepareMenuTexts();
    void placeSlider();
    static QRect colorBarRect(const QRect& r);
    void drawColorBar(QPainter& painter, const QRect& r);
    void drawHoverTemperature(QPainter& painter, const QRect& r);
    void drawStatus(QPainter& painter, const QRect& r);
    StretchPara toggledStretch() const;
    // Runs a region step that completes (and so measures) a region with the frame lock held, which comes
    // before the region manager's mutex; the region dialog runs with it released so frames go on meanwhile.
    bool underFrameLock(const std::function<bool()>& step);

    std::unique_ptr<RoiManager> roiManager;
    std::unique_ptr<RoiManagerRegions> roiRegions;
    CameraConfigPtr config;
    std::shared_ptr<BrxIrControl> irChannel;
    DualSlider* rangeSlider = nullptr;
    QAction* stretchAction = nullptr;
    QAction* stretchAllAction = nullptr;
    QAction* deleteRoiAction = nullptr;
    QPoint hoverPos{-1, -1};
    bool drawing = false;
    int drawingKind = -1;  // the region-input kind of the shape being drawn
    int hoverTemperature = 0;
    QString selectedRoi;
    std::shared_ptr<CBrxDevice> regionStepDevice;  // whose frame lock a region step holds, or null
};
