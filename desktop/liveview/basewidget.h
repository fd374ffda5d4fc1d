#pragma once
// The base of every video window: binds the window to its channel and to the display cell that holds it,
// keeps the rectangle the picture is drawn in (the whole window, or letterboxed to the picture's aspect),
// paints the background and letterbox bars, offers Play / Stop / Snapshot on a right click, selects the
// device on a press, maximises the cell or swaps its pictures on a double click, lets the operator drag an
// inset picture (at least a fifth of it stays inside the cell), paints the configured detection area and
// declares the signals and hooks through which a thermal window and its paired visible window exchange
// detection results. GUI thread only.
//
// A window that never calls attach (the cloud-fed windows) has no channel, cell or tip panel, and every
// routine below that needs them does nothing.
#include "CameraConfig.h"
#include "ObjectInfo.h"
#include "channel/cameraaction.h"

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <memory>

class DisplayContainer;
class QAction;
class QMenu;
class QPainter;
class VideoTipPanel;

class BaseWidget : public QWidget {
    Q_OBJECT
public:
    explicit BaseWidget(QWidget* parent = nullptr);
    ~BaseWidget() override;

    // Binds channel and cell once; creates the hidden tip panel.
    void attach(std::weak_ptr<CameraAction> channel, QWidget* container);

    // The window is the small picture of a picture-in-picture or blend cell.
    bool isInset() const;
    // The configured detection area over `rect`; nothing for the whole picture.
    void drawDetectArea(QPainter* painter, const QRect& rect);

    // The detection area's frame inside `rect` for the percentages left, top, right, bottom (vertical ones
    // count from the bottom); an empty rectangle for the whole picture.
    static QRect detectAreaRect(const QRect& rect, int left, int top, int right, int bottom);
    // The inset's top-left corner for a wanted position inside a parent of the given size: each axis is
    // held to [-(4 x size / 5), parent - size / 5].
    static QPoint clampInsetPosition(const QPoint& wanted, const QSize& size, const QSize& parent);
    // A picture that stands still (its camera or its platform is away): `r` dimmed, `lines` centred over it.
    static void drawStillNotice(QPainter& painter, const QRect& r, const QStringList& lines);

    const QRect& pictureArea() const { return pictureRect; }
    std::shared_ptr<CameraAction> channelRef() const { return channel.lock(); }
    DisplayContainer* cell() const { return container; }
    VideoTipPanel* tip() const { return tipPanel; }
    QMenu* contextMenu() const { return menu; }
    bool isDragging() const { return dragging; }
    // The device's configuration as the cell holds it; empty without cell or configuration.
    CameraConfigPtr cellConfig() const;

    // Hooks, each empty here.
    virtual void updateRegions(ObjectInfo& objectInfo);
    virtual void irDetectCoorToVisible(ObjectInfo& objectInfo);
    virtual void setVisDetectRegion(QRect visRect);
    virtual void playNotify(bool play, bool succ);

signals:
    void signalPlayNotify(bool play, bool succ);
    void signalRecordNotify(bool record, bool succ);
    void signalUpdateIrRegions(ObjectInfo& objectInfo);
    void signalUpdateVisRegions(ObjectInfo& objectInfo);
    void signalIrDetectCoorToVisible(ObjectInfo& objectInfo);
    void signalSetVisDetectRegion(QRect visRect);

public slots:
    void slotPlayNotify(bool play, bool succ);
    void slotRecordNotify(bool record, bool succ);
    void slotKeepImageRatio(int keepImgRatioFlag, bool isEmitInsideResizeEvent);
    void slotImageSizeChanged();
    void slotUpdateRegions(ObjectInfo& objectInfo);
    void slotIrDetectCoorToVisible(ObjectInfo& objectInfo);
    void slotSetVisDetectRegion(QRect visRect);
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void on_actionSnapshot_triggered();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The background and letterbox bars; the derived window paints the picture after it.
    void paintBackground(QPainter& painter);
    // Enables the actions by the channel's state and opens the menu at `globalPos` (not modal).
    void openMenu(const QPoint& globalPos);

    VideoTipPanel* tipPanel = nullptr;
    std::weak_ptr<CameraAction> channel;
    DisplayContainer* container = nullptr;
    QRect pictureRect;
    QMenu* menu = nullptr;
    QAction* actionPlay = nullptr;
    QAction* actionStop = nullptr;
    QAction* actionSnapshot = nullptr;
    bool dragging = false;
    QPoint dragOffset;
};
