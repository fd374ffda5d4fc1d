#pragma once
// The operator's dialog for how one device screens people: measured temperature (forehead or inner
// body), alarm band, compensation, the temperatures that count as a person, how long and how stably a
// face must be seen, the smallest face, the searched part of the picture, the detection effect and two
// panel switches. It edits the configuration of the device selected in the device tree and a few
// application settings, and saves the configuration file when applied. GUI thread only.
#include "CameraConfig.h"

#include <QDialog>

namespace Ui {
class HumanbodyDialog;
}

class HumanbodyDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the selected device's camera for its fix parameters (only a cloud-fed channel answers,
    // during the request) and shows the stored values.
    explicit HumanbodyDialog(QWidget* parent = nullptr);
    ~HumanbodyDialog() override;

    // Verifies and writes the shown values; false (after telling the operator) when nothing was written.
    bool apply();

public slots:
    void slotRemoteParametersResponse(const void* pRemotePara, const void* pCamInfo, const void* pCamInfoEx,
                                      const void* pFixPara);

private slots:
    void on_btnOk_clicked();
    void on_btnApply_clicked();
    void on_btnCancel_clicked();
    void on_checkBoxAutoAlarmThresh_stateChanged(int state);
    void on_radioForeHead_clicked();
    void on_radioInnerBody_clicked();

private:
    CameraConfigPtr selectedDevice() const;
    void requestFixParameters();
    void loadValues();
    void showAlarmBand();
    // The highest body temperature the shown target range screens, in the shown mode.
    void showScreenedTemperatures();
    // The first control whose value is refused and what the warning says, or no control.
    struct Refusal {
        QWidget* control = nullptr;
        QString text;
    };
    Refusal invalidControl(const _CameraConfig& device) const;
    // The refused row named by its label, with its two values.
    QString refusedPair(QWidget* bad) const;

    Ui::HumanbodyDialog* ui;
    CameraFixPara m_fixPara;
    bool m_isForeHead = true;
    bool m_isAutoAlarm = false;
};
