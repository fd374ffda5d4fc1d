#pragma once
// The settings page: the external devices (serial alarm light, SMS recipients), the local parameters of
// the settings record, and the parameters of the camera selected in the device tree.
//
// The page changes the settings record in memory only and announces the changes through the signal hub.
// Camera parameters travel through the hub as well: the page asks the device's thermal channel for a
// record into its own copy, the channel answers inside the emitting call, and every "Confirm" sends the
// whole copy it patched. The area is disabled until a read answer without error arrives; a refused write
// leaves it usable and says what was refused. GUI thread only.
#include "SerialSettings.h"
#include "brx/brx_records.h"

#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <functional>

struct SettingWidgetUi;

class SettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit SettingWidget(QWidget* parent = nullptr);
    ~SettingWidget() override;

    // For the main window: disable the camera area and clear its identity fields; then (for a device the
    // registry knows) ask for the selected device's records after a short delay.
    void clearDeviceParameters();
    void scheduleRemoteRefresh();
    bool isRefreshPending() const { return refreshTimerId != -1; }

    // The alarm light (tests replace them; default the process-wide Eelight).
    std::function<bool(const SerialSettings&)> openLight;
    std::function<void()> closeLight;

private slots:
    void on_btnDeviceConfirm_clicked();
    void on_btnIOPortConfirm_clicked();
    void on_btnVideoConfirm_clicked();
    void on_btnAdjustmentConfirm_clicked();
    void on_btnReset_clicked();
    void slotResponseRemotePara(QString group, QString name, int structType, const void* para, int error);
    void on_btnExternalConfirm_clicked();
    void on_btnLocalConfig_clicked();
    void on_checkBoxImgInterval_stateChanged(int arg1);
    void on_btnNetworkConfirm_clicked();
    void on_comboEmissivityTable_currentIndexChanged(QString text);
    void on_pushButton_clicked();
    void slotTemperatureUnitChanged();
    void on_btnVisibleConfirm_clicked();

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initValidators();
    // A dotted IPv4 address, each part 0 to 255.
    static QRegularExpression ipv4Pattern();
    void loadLocalSettings();
    void updateIntervalControls();
    void applyAlarmLight();
    void requestCameraRecords();
    void stopRefresh();
    void disableParameters();
    // Writes a patched copy of a record (kind 0 RegContent, 1 RegContent2, 2 FixPara) through the device's
    // channel; only what the camera took replaces the page's copy. A refusal is told, and the area stays
    // usable so that the value can be mended. True when the camera took it.
    bool writeRecord(int kind, const void* candidate, int size);
    // Refuses, naming the field and its value, what the camera SDK would not write; true when refused.
    bool refusedByCamera(const RegContent& candidate);
    // Asks before sending adjustment values that no station has; true to send.
    bool stationValuesConfirmed();
    void showRecord(int kind);
    QString labelText(const char* objectName) const;

    // Record <-> controls (SettingCameraFields.cpp).
    void showRegContent();
    void showRegContent2();
    void showFixPara();
    void showCamInfoEx();
    void showTemperatures();
    void patchDevice(RegContent& r);
    void patchIOPort(RegContent& r);
    void patchVideo(RegContent& r);
    void patchNetwork(RegContent& r);
    void patchVisible(RegContent2& r);
    void patchAdjustment(FixPara& f);

    SettingWidgetUi* ui;
    RegContent regContent;
    FixPara fixPara;
    CamInfoEx camInfoEx;
    RegContent2 regContent2;
    int refreshTimerId = -1;
    // The answer to the write in progress: the channel answers inside the emitting call.
    bool writing = false;
    bool writeAnswered = false;
    int writeError = 0;
    QString group;
    QString name;
};
