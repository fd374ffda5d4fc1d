#pragma once
// The operator's dialog for how one device screens people: measured temperature (forehead or inner
// body), alarm band, compensation, the temperatures that count as a person, how long and how stably a
// face must be seen, the smallest face, the searched part of the picture, the detection effect and two
// panel switches. It edits the configuration of the device selected in the device tree and a few
// application settings, and saves the configuration file when applied. It is for a device whose camera is
// linked: opened while the link is still made, it says so and offers OK and Apply once the camera is there,
// or tells why it cannot be had. GUI thread only.
#include "CameraConfig.h"

#include <QDialog>

class QLabel;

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

    // The selected device's camera is being linked (off the GUI thread): said so, and OK and Apply stay off
    // until cameraReady().
    void showCameraPending();
    // It is linked: OK and Apply are offered.
    void cameraReady();
    // It cannot be had, for the reason given: said so, nothing can be applied.
    void cameraUnavailable(const QString& reason);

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

    void setCameraState(const QString& text, bool ready);

    Ui::HumanbodyDialog* ui;
    QLabel* m_cameraState = nullptr;
    CameraFixPara m_fixPara;
    bool m_isForeHead = true;
    bool m_isAutoAlarm = false;
};
