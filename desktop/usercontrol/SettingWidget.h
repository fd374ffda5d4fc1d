#pragma once
// The settings page: the external devices (serial alarm light, SMS recipients), the local parameters of
// the settings record, and the parameters of the camera selected in the device tree.
//
// The page changes the settings record in memory only and announces the changes through the signal hub.
// Camera parameters travel through the hub as well: the page asks the device's thermal channel for each
// record into a buffer of the page's, the channel answers when it has the camera (queued, or inside the
// emitting call when it knows at once), and every "Confirm" sends the whole copy it patched. While the
// values are read, or a write is under way, the area is disabled and says so; afterwards it is usable
// exactly when the last answer of the refresh had no error, and a camera that cannot be had is told with
// the reason its cell shows. A refused write leaves the area usable and says what was refused. Answers for
// another device, or for requests the page withdrew (new refresh, hidden, destroyed), are ignored. GUI
// thread only.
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
    // Values being read, or a write waiting for its answer.
    bool isAwaitingCamera() const { return readsDue > 0 || writeDue; }

    // The alarm light (tests replace them; default the process-wide Eelight, whose port is opened and closed on
    // its own thread). Each runs its answer later on the GUI thread; an answer that comes after the page has
    // gone, or after a newer Confirm, is dropped. lightProblem: why the light cannot be used, empty while it
    // works.
    using LightOpened = std::function<void(bool opened)>;
    std::function<void(const SerialSettings&, LightOpened)> openLight;
    std::function<void(std::function<void()>)> closeLight;
    std::function<QString()> lightProblem;
    // An open or a close of the light asked by Confirm has not answered yet.
    bool isAwaitingLight() const { return lightAnswered != lightAsked; }

private slots:
    void on_btnDeviceConfirm_clicked();
    void on_btnIOPortConfirm_clicked();
    void on_btnVideoConfirm_clicked();
    void on_btnAdjustmentConfirm_clicked();
    void on_btnReset_clicked();
    void slotResponseRemotePara(QString group, QString name, int structType, const void* para, int error);
    void slotRemoteParaAccepted(const void* para);
    void slotRemoteParaLinkFailure(QString group, QString name, const void* para, int failure);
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
    void lightAnswer(int request, bool opened);
    void requestCameraRecords();
    void stopRefresh();
    void disableParameters();
    // A record kind's two copies: the buffer a read is answered into, and the page's copy (the one shown and
    // patched), of one size; nulls and 0 for other kinds.
    struct RecordCopies {
        void* read = nullptr;
        void* kept = nullptr;
        int size = 0;
    };
    RecordCopies copiesOf(int kind);
    void* readBuffer(int kind) { return copiesOf(kind).read; }
    // The channels forget the reads under way; their answers are no longer awaited.
    void withdrawReads();
    // Forgets the reads and the write under way (another device, or none, is shown).
    void forgetCamera();
    void readAnswered(int kind, const void* para, int error);
    void readsDone();
    void showCameraState(const QString& text);
    // Writes a patched copy of a record (kind 0 RegContent, 1 RegContent2, 2 FixPara) through the device's
    // channel; only what the camera took replaces the page's copy, and then `written` runs. A refusal is
    // told, and the area stays usable so that the value can be mended.
    void writeRecord(int kind, const void* candidate, int size, std::function<void()> written = {});
    // The write's outcome: answered with `error`, or not reached (`reached` false, `reason` why if known).
    void writeEnded(bool reached, int error, const QString& reason);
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

    // The buffers handed to the channels, as long-lived as the page: a read is answered into its kind's
    // buffer and taken into the copies above only from an answer the page awaits; a write is copied into
    // its buffer, which the channel reads during the request and names in its answer.
    RegContent readRegContent;
    FixPara readFixPara;
    CamInfoEx readCamInfoEx;
    RegContent2 readRegContent2;
    alignas(8) unsigned char writeBuffer[sizeof(RegContent2)];

    // The reads of the refresh under way: the channels that took them (answers still due), whether the
    // last answer had no error, and why the camera could not be had (from the channel), if so.
    bool requesting = false;         // the reads are being asked for
    const void* emitting = nullptr;  // the buffer of the request being emitted
    int accepted = 0;                // channels that took it during its emission
    bool answeredInEmission = false;
    int readsDue = 0;
    bool readsOk = false;
    QString cameraFailure;
    // The write under way.
    bool writeDue = false;
    int writeKind = 0;
    int writeSize = 0;
    QString writeTab;
    std::function<void()> afterWrite;
    int writeError = 0;
    bool writeSettled = false;  // its outcome came and is being handled
    QString writeFailure;       // why the camera could not be had for it, told during its emission
    int generation = 0;  // changes whenever what the page awaits is forgotten
    // Confirm's requests to the light: the last one asked, and the last one answered.
    int lightAsked = 0;
    int lightAnswered = 0;
    QString group;
    QString name;
};
