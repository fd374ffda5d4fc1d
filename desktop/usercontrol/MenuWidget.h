#pragma once
// The narrow strip of live-view tools. It holds no state of the views: each button announces a drawing
// tool, a maximum point, auto focus, the alarm log or full screen on MySignal, opens the palette dialog, or
// silences the alarm outputs. GUI thread only.
#include <QWidget>
#include <memory>

class AlarmOutEventLoop;
class QToolButton;
class QVBoxLayout;

class MenuWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuWidget(QWidget* parent = nullptr);

    // The dispatcher the mute button mutes; the process-wide one when none was set.
    void setAlarmOutputs(std::shared_ptr<AlarmOutEventLoop> alarms);

    // Unchecks every button of the strip except `keep`, the full-screen and the alarm-log buttons.
    void uncheckOthers(QToolButton* keep);
    // -1 (drawing ended or cancelled, wherever announced) unchecks the six region buttons.
    void uncheckRoiTools(int roiType);

public slots:
    void on_btnPoint_clicked();
    void on_btnMaxPoint_clicked();
    void on_btnLine_clicked();
    void on_btnRectangle_clicked();
    void on_btnEllipse_clicked();
    void on_btnPolygon_clicked();
    void on_btnAlarmLog_clicked();
    void on_btnMuteAlarm_clicked();
    void on_btnFullScreen_clicked();
    void slotFullScreen(bool flag);
    void on_btnPalette_clicked();
    void on_btnAutoFocus_clicked();

protected:
    // Watches, while the mute button shows the outputs silenced, for an alarm that sounds again.
    void timerEvent(QTimerEvent* event) override;

private:
    static constexpr int kMuteWatchMs = 250;
    std::shared_ptr<AlarmOutEventLoop> alarmOutputs() const;
    QToolButton* addButton(const char* objectName, const char* icon, bool checkable);
    void chooseRoiTool(QToolButton* button, int kind);

    QVBoxLayout* verticalLayout = nullptr;
    QToolButton* btnPoint = nullptr;
    QToolButton* btnMaxPoint = nullptr;
    QToolButton* btnLine = nullptr;
    QToolButton* btnRectangle = nullptr;
    QToolButton* btnEllipse = nullptr;
    QToolButton* btnPolygon = nullptr;
    QToolButton* btnAutoFocus = nullptr;
    QToolButton* btnPalette = nullptr;
    QToolButton* btnAlarmLog = nullptr;
    QToolButton* btnMuteAlarm = nullptr;
    QToolButton* btnFullScreen = nullptr;
    bool fullScreen = false;
    bool alarmLogShown = false;
    std::shared_ptr<AlarmOutEventLoop> m_alarms;
    int m_muteWatch = -1;
};
