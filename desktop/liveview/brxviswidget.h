#pragma once
// The video window of a visible camera: owns its visible channel, paints the cropped visible picture into the
// picture rectangle with the paired thermal view's detections mapped onto it (box, temperature, hottest point),
// a statistics block, the date and time and the device name, says since when it has no picture while its
// stream is lost, and hands the thermal view's crop requests to the channel. The base window's mouse handling, resizing and Play / Stop / Snapshot menu apply unchanged.
// GUI thread only; the channel reaches it through VisChannelView.
#include "DisplayContainer.h"
#include "basewidget.h"
#include "channel/vischannelview.h"

#include <memory>

class BrxVisControl;

class BrxVisWidget : public BaseWidget, public VisChannelView {
    Q_OBJECT
public:
    BrxVisWidget(std::weak_ptr<_CameraConfig> config, QWidget* parent);
    ~BrxVisWidget() override;

    // The display cell's maker of visible windows (see DisplayContainer::viewFactory).
    static DisplayContainer::BuiltView build(std::weak_ptr<_CameraConfig> config, DisplayContainer* cell);

    std::shared_ptr<BrxVisControl> visibleChannel() const { return control; }
    const ObjectInfo& overlayTargets() const { return overlay; }

    // The part of a picture of `size` that is shown: the configured margins cut from each edge, held so that
    // at least one column and one row remain.
    static QRect sourceRect(const QSize& size, int left, int top, int right, int bottom);
    // Where a target's box lies in `target` when `source` of the picture is drawn there; `space` and
    // `spaceHeight` as the overlay's. Empty when a thermal-space overlay has no height.
    static QRect mapBox(const QRect& box, const QRect& target, const QRect& source, int space, int spaceHeight);
    // Where a drawn box's temperature text of width w goes (its baseline's start) for a font of height h and
    // descent d: above the box, below it when there is no room above, inside it when below would leave the
    // target; centred on the box and kept inside the target horizontally.
    static QPoint labelPosition(const QRect& box, const QRect& target, int w, int h, int d);

    // VisChannelView
    CameraConfigPtr cameraConfig() const override { return config; }
    void notifyPlay(bool playing, bool succ) override;
    void updateIrRegions(const ObjectInfo& crops) override;
    void keepImageRatio(int keep, bool fromResize) override;
    void repaintView() override;
    bool renderTo(QPainter& painter, const QRect& target, bool lock) override;

    // BaseWidget hooks: the detections to draw (kept only while playing) and the crop requests.
    void updateRegions(ObjectInfo& objectInfo) override;
    void irDetectCoorToVisible(ObjectInfo& objectInfo) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void drawTarget(QPainter& painter, const QRect& target, const QRect& source, const DetectedTarget& t);
    void drawLabels(QPainter& painter, const QRect& r);
    void drawStreamLost(QPainter& painter, const QRect& r);

    CameraConfigPtr config;
    std::shared_ptr<BrxVisControl> control;
    ObjectInfo overlay;
    int paintCount = 0;
    int shownElapsed = 0;
    int shownInitial = 0;
    int shownFiltered = 0;
};
