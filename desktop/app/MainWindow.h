#pragma once
// The program's one top-level window: the frame, the device tree of groups and devices with its
// context menu, the page buttons and their pages, full screen, the play queue that logs devices in and
// starts them one per tick, the device actions, the region table and the exit question.
// Everything runs on the GUI thread.
#include <QMainWindow>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <memory>

class LiveViewActions;
class QMenu;
class QMessageBox;
class QToolButton;
class QTreeWidgetItem;
class PreviewsWidget;
class SettingWidget;
namespace Ui { class MainWindow; }

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Writes the configuration and closes without asking (the session is ending); an open exit question
    // is taken as answered, every other open dialog and menu as cancelled, so the program ends as it would
    // without them.
    void closeWithoutAsking();
    // Shows the window maximised on its screen's available area, also where no window manager maximises it
    // (a kiosk station started straight on the X server).
    void showMaximizedOnScreen();

    // The item data role of a device item that holds its link failure code (0: none shown).
    static constexpr int kLinkStateRole = Qt::UserRole + 7;

    // For tests: the form's widgets, the queue, the about window and the live view the window drives
    // (a double replaces the live-view page; the window owns it).
    Ui::MainWindow* form() const { return ui; }
    PreviewsWidget* previews() const;
    void setLiveView(std::unique_ptr<LiveViewActions> liveView);
    SettingWidget* settingPage() const;
    int playQueueSize() const { return playGroups.size(); }
    bool isPlayQueueRunning() const { return isBusy(); }
    bool startSequenceDone() const { return m_startSequenceDone; }
    QWidget* aboutWindowShown() const { return aboutWindow; }

    QTreeWidgetItem* findGroupItem(const QString& group) const;
    QTreeWidgetItem* defaultGroupItem();
    bool addDevice(QTreeWidgetItem* groupItem);
    bool addDeviceFromSignal(QTreeWidgetItem* groupItem, const QString& name, const QString& serialNumber,
                             const QString& ip, bool popMsgWhenAlreadyExist, bool bFromCloud, int deviceId,
                             bool repeatAddAllowed, bool autoPlay, bool addressVouched = false);
    void addGroup();
    void modifyItem(QTreeWidgetItem* item);
    void deleteItem(QTreeWidgetItem* item);
    void deleteAll();
    void updateTreeMenu(const QPoint& pos);
    QMenu* treeContextMenu() const { return treeMenu; }
    // The region menu's enabled actions for a right click at pos of the table (then the menu runs).
    void updateRoiMenu(const QPoint& pos);
    QMenu* roiContextMenu() const { return roiMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_treeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // A click on the selected device reads its camera's parameters again (the settings page).
    void on_treeWidget_itemClicked(QTreeWidgetItem* item, int column);
    void on_treeWidget_customContextMenuRequested(const QPoint& pos);
    void on_buttonAddDevice_clicked();
    void on_actionAddDevice_triggered();
    void on_actionAddGroup_triggered();
    void on_buttonEditDevice_clicked();
    void on_actionModify_triggered();
    void on_buttonDelNode_clicked();
    void on_actionDelete_triggered();
    void on_actionDeleteAll_triggered();

    // Page buttons of the title bar.
    void on_buttonMain_clicked();
    void on_buttonOnlineDevice_clicked();
    void on_buttonCruise_clicked();
    void on_buttonUser_clicked();
    void on_buttonSetting_clicked();
    void on_buttonAbout_clicked();

    // Device actions of the tree.
    void on_treeWidget_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void on_actionPlayAll_triggered();
    void on_actionStopAll_triggered();
    void on_actionRefresh_triggered();
    void on_actionSnapshot_triggered();
    void on_actionStartRecord_triggered();
    void on_actionStopRecord_triggered();
    void on_actionHistoryData_triggered();

    // Region table.
    void on_roiTableWidget_cellDoubleClicked(int row, int column);
    void on_roiTableWidget_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void on_roiTableWidget_customContextMenuRequested(const QPoint& pos);
    void on_actionAddMaxRoi_triggered();
    void on_actionEditRoi_triggered();
    void on_actionDeleteRoi_triggered();
    void on_actionDeleteAllRois_triggered();

    void slotPrepareForNewDisplayContainer(QString group, QString name);
    void slotAddDeviceToPreview(QString name, QString serialNumber, QString ip, bool popMsgWhenAlreadyExist,
                                bool bFromCloud, int deviceId, bool repeatAddAllowed, bool autoPlay,
                                bool addressVouched);
    void slotInfraredIpChanged(QString oldIp, QString newIp);
    void slotDeviceLinkState(QString group, QString name, int failure);
    void slotShowDeviceListWindow(bool isShow);
    void slotClearROITable();
    void slotAddROIToTable(QString name, float emissivity, int lowAlarmTemperature, int highAlarmTemperature,
                           int lowAlarmTemperature2, int highAlarmTemperature2);
    void slotUpdateROIToTable(QString name, float emissivity, int lowAlarmTemperature, int highAlarmTemperature,
                              int lowAlarmTemperature2, int highAlarmTemperature2);
    void slotDeleteROIInTable(QString name);
    void slotSelectedROIChanged(QString current, QString previous);
    void slotJumpToPage(uint index);
    void slotFullScreen(bool flag);
    void slotAlarmLogVisible(bool visible);
    // A non-modal box when records stop being stored and again when they are stored again.
    // Storing notices share one non-modal box, which shows the latest change: a disk that comes and goes
    // does not stack boxes.
    void slotRecordStorageChanged(bool storing, QString database, QString keptAs, int change);
    void slotRecordFilesChanged(bool written, QString folder);
    // Records that wait are told in the box when they begin to wait (their count kept current while it is
    // open), and there that they no longer do.
    void slotRecordsWaiting(int why, int records, int withoutPictures, int givenUp, QString database);

private:
    void initDeviceTree();
    void initRoiTable();
    void startUp();
    void addAllDisplayContainers();
    // Tells the user once what start-up found wrong (a damaged configuration, undecryptable passwords).
    void showStartupNotices();
    QString inputGroupName(const QString& initial);
    void updateDeviceToolTip(QTreeWidgetItem* item, const QString& group, const QString& name);
    // The device's icon; a camera that could not be linked (`linkFailure`, the cell's LinkFailure code) gets a
    // badge: red for no answer, amber for a refused or missing password. The code is kept in kLinkStateRole.
    void setDeviceIcon(QTreeWidgetItem* item, bool throughHttp, int linkFailure = 0);
    QTreeWidgetItem* groupItemOf(QTreeWidgetItem* item) const;
    // Moves the configured camera of that serial number to `ip` when it is elsewhere: only for a vouched
    // request and after the operator's yes. False when it stays where it is.
    bool readdressBySerial(const QString& serial, const QString& ip, bool vouched, bool pop);
    void removeDeviceItem(QTreeWidgetItem* item);
    // The settings page's camera part is reloaded for the selected device.
    void refreshSettingPage();
    LiveViewActions& liveView() const { return *m_liveView; }

    // Play queue and device actions.
    static QList<QTreeWidgetItem*> deviceItemsOf(QTreeWidgetItem* item);
    void enqueueDevice(QTreeWidgetItem* deviceItem);
    void startPlayTimer();
    void stopPlayTimer();
    void playItem(QTreeWidgetItem* item);
    bool loginAndPlay(const QString& group, const QString& name);
    bool isItemPlaying(QTreeWidgetItem* item) const;
    void stopItem(QTreeWidgetItem* item);
    void stopAll();
    void refreshItem(QTreeWidgetItem* item);
    void snapshotItem(QTreeWidgetItem* item);
    void startRecordItem(QTreeWidgetItem* item);
    void stopRecordItem(QTreeWidgetItem* item);
    bool isBusy() const { return playTimerId > 0; }
    // The queue holds at most one busy cursor, so a second Play while it runs cannot leave the cursor stuck.
    void holdQueueCursor();
    void releaseQueueCursor();

    // Region table.
    static QString alarmRangeText(const int ranges[4]);
    void setRoiRow(int row, const QString& name, float emissivity, const int ranges[4]);
    int findRoiRow(const QString& name) const;
    QString roiNameAt(int row) const;

    // Pages.
    void setNavButtonChecked(QToolButton* button);
    void showPage(int index, bool leftPanel, int roiTable, bool rightPanel);
    void openHumanBodyDialog();
    void openAboutWindow();
    // The spots where the window meets pages built elsewhere, kept apart so each is a line to change.
    void installPages();
    QWidget* newAboutWindow();
    void clearSettingPageDevice();
    void scheduleSettingPageRefresh();

    bool askExit();
    void finishClose();

    Ui::MainWindow* ui = nullptr;
    QMenu* treeMenu = nullptr;
    QMenu* roiMenu = nullptr;
    QQueue<QString> playGroups;
    QQueue<QString> playNames;
    int playTimerId = 0;
    QString defaultGroupName;
    // Owned by the window as its Qt child: a window that goes first takes it along, the pointer clears itself.
    QPointer<QWidget> aboutWindow;
    QPointer<QMessageBox> exitQuestion; // while the exit question is open
    QPointer<QMessageBox> storageNotice; // while a storing notice is shown
    int m_waitingWhy = 0;                // why records wait (MySignal::RecordsWaiting), 0 while they do not
    void showStorageNotice(bool good, const QString& text);
    std::unique_ptr<LiveViewActions> m_liveView;
    bool m_queueCursorHeld = false;
    bool m_startSequenceDone = false;
    bool m_closing = false;
};
