#pragma once
// The program's one top-level window: the frame, the device tree of groups and devices with its
// context menu, the region table, the play queue and the exit.
#include <QMainWindow>
#include <QQueue>
#include <QString>

class QMenu;
class QTreeWidgetItem;
class PreviewsWidget;
class SettingWidget;
namespace Ui { class MainWindow; }

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Writes the configuration and closes without asking (the session is ending).
    void closeWithoutAsking();

    // For tests: the form's widgets and the queue.
    Ui::MainWindow* form() const { return ui; }
    PreviewsWidget* previews() const;
    SettingWidget* settingPage() const;
    int playQueueSize() const { return playGroups.size(); }
    bool startSequenceDone() const { return m_startSequenceDone; }

    QTreeWidgetItem* findGroupItem(const QString& group) const;
    QTreeWidgetItem* defaultGroupItem();
    bool addDevice(QTreeWidgetItem* groupItem);
    bool addDeviceFromSignal(QTreeWidgetItem* groupItem, const QString& name, const QString& serialNumber,
                             const QString& ip, bool popMsgWhenAlreadyExist, bool bFromCloud, int deviceId,
                             bool repeatAddAllowed, bool autoPlay);
    void addGroup();
    void modifyItem(QTreeWidgetItem* item);
    void deleteItem(QTreeWidgetItem* item);
    void deleteAll();
    void updateTreeMenu(const QPoint& pos);
    QMenu* treeContextMenu() const { return treeMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private slots:
    void on_treeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeWidget_customContextMenuRequested(const QPoint& pos);
    void on_buttonAddDevice_clicked();
    void on_actionAddDevice_triggered();
    void on_actionAddGroup_triggered();
    void on_buttonEditDevice_clicked();
    void on_actionModify_triggered();
    void on_buttonDelNode_clicked();
    void on_buttonCruise_clicked();
    void on_actionDelete_triggered();
    void on_actionDeleteAll_triggered();
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void on_actionPlayAll_triggered();
    void on_actionStopAll_triggered();

    void slotPrepareForNewDisplayContainer(QString group, QString name);
    void slotAddDeviceToPreview(QString name, QString serialNumber, QString ip, bool popMsgWhenAlreadyExist,
                                bool bFromCloud, int deviceId, bool repeatAddAllowed, bool autoPlay);
    void slotInfraredIpChanged(QString oldIp, QString newIp);
    void slotShowDeviceListWindow(bool isShow);
    void slotClearROITable();
    void slotAddROIToTable(QString name, float emissivity, int lowAlarmTemperature, int highAlarmTemperature);

private:
    void initDeviceTree();
    void initRoiTable();
    void startSequence();
    // Tells the user once what start-up found wrong (a damaged configuration, undecryptable passwords).
    void showStartupNotices();
    QString inputGroupName(const QString& initial);
    void updateDeviceToolTip(QTreeWidgetItem* item, const QString& group, const QString& name);
    void setDeviceIcon(QTreeWidgetItem* item, bool throughHttp);
    QTreeWidgetItem* groupItemOf(QTreeWidgetItem* item) const;
    void removeDeviceItem(QTreeWidgetItem* item);
    // The settings page's camera part is reloaded for the selected device.
    void installSettingPage();
    void refreshSettingPage();
    void playItem(QTreeWidgetItem* item);
    void stopItem(QTreeWidgetItem* item);
    void stopAll();
    bool isBusy() const { return playTimerId > 0; }
    void finishClose();

    Ui::MainWindow* ui = nullptr;
    QMenu* treeMenu = nullptr;
    QMenu* roiMenu = nullptr;
    QQueue<QString> playGroups;
    QQueue<QString> playNames;
    int playTimerId = 0;
    QString defaultGroupName;
    bool m_startSequenceDone = false;
    bool m_closing = false;
};
