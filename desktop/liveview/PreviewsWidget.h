#pragma once
// The live-view page: one display cell per device in the live view, found by (group, name), laid out in a
// grid whose column count grows with the cells; empty positions hold empty filler cells. The page makes the
// alarm frames of all cells blink (MySignal::signalUpdateAlarmColor every 500 ms, red first) and owns the
// thread whose timer ticks MySignal::signalTimeout(0) for saving pictures at intervals. The detection statistics
// panel runs down its right-hand side and the photo gallery lies below the cells.
// Everything runs on the GUI thread except slotSaveImgTimeout, which runs on the saving thread.
#include "CameraConfig.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class DisplayContainer;
class ObjectStatisticWidget;
class PhotoShowWidget;
class QFrame;
class QGridLayout;
class QThread;
class QTimer;

class PreviewsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PreviewsWidget(QWidget* parent = nullptr);
    ~PreviewsWidget() override;

    // A second add for the same device does nothing; a device the registry does not know still gets a
    // cell, which then has no configuration and is not placed.
    void addDisplayContainer(const QString& group, const QString& name);
    void removeDisplayContainer(const QString& group, const QString& name);
    // Rebuilds the cell from the device's current configuration; a playing device is logged in and played
    // again.
    void reloadDisplayContainer(const QString& group, const QString& name);

    // Forwarded to the device's cell; without a cell: an error line and false.
    bool snapshot(const QString& group, const QString& name);
    bool isIrPlaying(const QString& group, const QString& name) const;
    bool isVisPlaying(const QString& group, const QString& name) const;
    bool isIrRecording(const QString& group, const QString& name) const;
    bool isVisRecording(const QString& group, const QString& name) const;
    bool login(const QString& group, const QString& name);
    bool loginIr(const QString& group, const QString& name);
    // The thermal channel without holding the window (the cell's beginLoginIr); false without a cell.
    bool beginLoginIr(const QString& group, const QString& name,
                      std::function<void(bool linked, const QString& reason)> done);
    bool play(const QString& group, const QString& name);
    bool startRecord(const QString& group, const QString& name);
    bool stopRecord(const QString& group, const QString& name);
    void logout(const QString& group, const QString& name);
    void stop(const QString& group, const QString& name);
    void refresh(const QString& group, const QString& name);

    int containerCount() const { return m_cells.size(); }
    bool hasContainer(const QString& group, const QString& name) const;
    DisplayContainer* displayContainer(const QString& group, const QString& name) const;
    // What the last layout pass chose (columns C and rows R) and the fillers it placed.
    int gridColumns() const { return m_columns; }
    int gridRows() const { return m_rows; }
    QList<DisplayContainer*> fillers() const;
    // The detection statistics panel and the photo gallery beside the grid.
    ObjectStatisticWidget* statisticsPanel() const { return m_statistics; }
    PhotoShowWidget* galleryPanel() const { return m_gallery; }

    // The column count for n grid positions.
    static int columnsFor(int positions, bool cloudSignedIn);

public slots:
    void slotMaximizeDisplayContainer(QString group, QString name, bool bMaximize);
    void slotSaveImgTimer(bool isOpen, int milliseconds);
    void slotSaveImgTimeout();
    void slotApplyAll(int displayType, int streamType);
    void slotFullScreen(bool flag);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Cell {
        std::shared_ptr<DisplayContainer> view;
        QString group; // as added, for a device the registry did not know
        QString name;
    };

    Cell* findCell(const QString& group, const QString& name);
    const Cell* findCell(const QString& group, const QString& name) const;
    DisplayContainer* cellOrLog(const QString& group, const QString& name) const;
    void relayout();
    void rebuild(Cell& cell, const CameraConfigPtr& config);
    void stopSaveThread();

    QFrame* m_displayArea = nullptr;
    QGridLayout* m_mainGrid = nullptr;
    QGridLayout* m_grid = nullptr;
    ObjectStatisticWidget* m_statistics = nullptr;
    PhotoShowWidget* m_gallery = nullptr;
    QList<Cell> m_cells;
    QList<std::shared_ptr<DisplayContainer>> m_fillers;
    QColor m_alarmColor = Qt::cyan;
    int m_blinkTimer = 0;
    int m_columns = 2;
    int m_rows = 0;
    std::shared_ptr<QThread> m_saveImgThread;
    std::shared_ptr<QTimer> m_saveImgTimer;
};
