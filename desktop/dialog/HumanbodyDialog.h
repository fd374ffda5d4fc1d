#pragma once
// The operator's dialog for how one device screens people: measured temperature (forehead or inner
// body), alarm band, compensation, the temperatures that count as a person, how long and how stably a
// face must be seen, the smallest face, the searched part of the picture, the detection effect and two
// panel switches. It edits the configuration of the device selected in the device tree and a few
// application settings, and saves the configuration file when applied. It is for a device whose camera is
// linked: opened while the link is still made, it says so and offers OK and Apply once the camera is there,
// or tells why it cannot be had. The compensation is the camera's own: a cloud-fed device's camera is asked for
// it through the platform as the dialog opens, and sent what Apply sets; meanwhile the dialog says it waits,
// and afterwards why the camera could not be had. GUI thread only.
#include "CameraConfig.h"

#include <QDialog>

#include <functional>

class QLabel;

namespace Ui {
class HumanbodyDialog;
}

class HumanbodyDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the selected device's camera for its fix parameters (only a cloud-fed channel answers, later) and
    // shows the stored values.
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

    // The compensation is being read from the camera or sent to it.
    bool isAwaitingCamera() const { return m_waiting != Waiting::None; }

public slots:
    // The channel of (group, name) answers; taken only from the selected device while the dialog waits for it.
    void slotRemoteParametersResponse(QString group, QString name, const void* pRemotePara, const void* pCamInfo,
                                      const void* pCamInfoEx, const void* pFixPara);
    // The selected device's channel took the request or the sending, or could not reach its camera.
    void slotRemoteParametersPending(QString group, QString name);
    void slotRemoteParametersUnavailable(QString group, QString name, QString reason);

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
    // The label: what keeps the camera from the dialog, else what the compensation waits for or met.
    void showState();
    bool isSelected(const QString& group, const QString& name) const;
    // What the dialog waits for of the camera: its fix parameters, or its answer to those Apply sent.
    enum class Waiting { None, Reading, Sending };
    // Emits what `ask` emits, waiting for `what`, and stops waiting when no channel took it.
    void awaitCamera(Waiting what, const std::function<void()>& ask);

    Ui::HumanbodyDialog* ui;
    QLabel* m_cameraState = nullptr;
    QString m_cameraText;
    bool m_cameraReady = true;
    QString m_compensationText;
    Waiting m_waiting = Waiting::None;
    bool m_taken = false;          // a channel took what the dialog emitted
    bool m_closeWhenSent = false;  // OK waits for the camera's answer
    CameraFixPara m_fixPara;
    bool m_isForeHead = true;
    bool m_isAutoAlarm = false;
};
