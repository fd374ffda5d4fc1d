#pragma once
// Adds a device to a group or edits one: name, display, the thermal camera's link and the visible camera.
// An accepted add registers a new record; an accepted edit changes the registry's shared record in place. For a
// device fed from the cloud platform only its two cloud intervals change. GUI thread; the caller saves the file.
#include "CameraConfig.h"

#include <QDialog>

class QCheckBox;
class QFormLayout;
class QLabel;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QWidget;

class AddEditDeviceDialog : public QDialog {
    Q_OBJECT
public:
    AddEditDeviceDialog(const QString& group, QWidget* parent = nullptr);
    AddEditDeviceDialog(const QString& group, const QString& name, QWidget* parent = nullptr);

    QString name() const { return deviceName; }
    QString initialName() const { return oldName; }
    bool isThroughServerHttp() const { return throughServerHttp; }

    int mode = 0; // 0 add, 1 edit
    QString group;
    QString oldName;
    QString deviceName;
    bool throughServerHttp = false;
    int shownBrand = 0; // visType of the record the form was filled from

private slots:
    void on_buttonOk_clicked();
    void on_checkBoxRemote_stateChanged(int state);
    void on_checkBoxPulseTransfer_stateChanged(int state);
    void on_comboBoxTimeUnit_currentIndexChanged(int index);
    void on_comboBoxDisplayStyle_currentIndexChanged(int index);
    void on_comboNetworkTransferTimeUnit_currentIndexChanged(int index);
    void on_comboNetworkAlarmTimeUnit_currentIndexChanged(int index);
    void on_comboBoxStreamType_currentIndexChanged(int index);
    void on_comboBoxBrand_currentIndexChanged(int index);

private:
    void build();
    void fillFromConfig(const _CameraConfig& c, bool fromLast);
    void setPulseValidator();
    void setCloudRange(QSpinBox* box, int unit);
    // A refusal is the only word on why OK did nothing: it stays until closed, then the field has the focus.
    void warn(const QString& text, QWidget* focus);
    // The refusal of an address another device has, naming that device.
    void warnAddressTaken(const CameraConfigPtr& holder);
    // Enables a field with its form label.
    void setFieldEnabled(QWidget* field, bool on);
    void mousePressEvent(QMouseEvent* event) override;
    void writeRecord(_CameraConfig& c) const;

    QLineEdit *editName, *editIrIp, *editIrPort, *editIrImgPort, *editPulseInterval, *editIrUserName,
        *editIrUserPwd, *editSn, *editRtspUrl, *editVisIp;
    QCheckBox *checkBoxSynsName, *checkBoxApplyAll, *checkBoxPulseTransfer, *checkBoxRemote;
    QComboBox *comboBoxDisplayStyle, *comboBoxStreamType, *comboBoxTimeUnit, *comboNetworkTransferTimeUnit,
        *comboNetworkAlarmTimeUnit, *comboBoxBrand;
    QSpinBox *editNetworkTransferInterval, *editNetworkAlarmInterval, *spinBoxLeft, *spinBoxTop, *spinBoxRight,
        *spinBoxBottom;
    QWidget *groupBoxName, *groupBoxIr, *widgetNetworkInterval;
    QFormLayout* irForm = nullptr;
    QFormLayout* visForm = nullptr;
    QWidget* pulseLabel = nullptr;
};
