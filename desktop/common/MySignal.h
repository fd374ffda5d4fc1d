#pragma once
// The application-wide signal hub: pages, dialogs, views and channels talk through it instead of
// holding each other. One instance, created before main on the GUI thread, never deleted.
// Signals with raw pointer or reference arguments are emitted and received on the GUI thread only.
#include "CameraConfig.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class MySignal : public QObject {
    Q_OBJECT
public:
    MySignal() = default;

    // The alarm range of a region table row that never alarms (a mask): the row shows none.
    static constexpr int kNoAlarmRange = -2147483647 - 1;

    // What a change of signalRecordStorageChanged is.
    enum RecordStorage { StoredAgain, StoppedDisk, StoppedLocked, StoppedGone, StartedAnew };
    // Why records wait to be stored (signalRecordsWaiting).
    enum RecordsWaiting { WaitOver, WaitLocked, WaitNoAnswer };

signals:
    void signalCurrentDisplayContainerChanged();
    void signalPrepareForNewDisplayContainer(QString group, QString name);
    // A region's row: its first alarm range (alarmTemp1, alarmTemp2] and its second (alarmTemp3, alarmTemp4],
    // milli-degrees; kNoAlarmRange for a range it does not have.
    void signalAddROIToTable(QString name, float em, int alarmTemp1, int alarmTemp2, int alarmTemp3 = kNoAlarmRange,
                             int alarmTemp4 = kNoAlarmRange);
    void signalDeleteROI(QString name);
    void signalDeleteROIInTable(QString name);
    void signalClearROITable();
    void signalDeleteAllROIs();
    void signalUpdateROIToTable(QString name, float em, int alarmTemp1, int alarmTemp2,
                                int alarmTemp3 = kNoAlarmRange, int alarmTemp4 = kNoAlarmRange);
    void signalEditROI(QString name);
    void signalUpdateSelectedROIInROITable(QString current, QString previous);
    void signalUpdateSelectedROIInPainting(QString current, QString previous);
    void signalAddMaxMinROI(int type);
    void signalInputRoiTypeChanged(int roiType);
    void signalUpdateAlarmColor(QColor color);
    void signalMaximizeDisplayContainer(QString group, QString name, bool maximize);
    // addressVouched: the LAN reply behind the request came from the address it names (the only kind that may
    // move a configured camera).
    void signalAddDeviceToPreview(QString name, QString serialNumber, QString ip, bool popMsgWhenAlreadyExist,
                                  bool bFromCloud, int deviceId, bool repeatAddAllowed, bool autoPlay,
                                  bool addressVouched = false);
    void signalJumpToPage(uint index);
    void signalRequestRemotePara(QString group, QString name, int structType, void* para, int size);
    void signalSetRemotePara(QString group, QString name, int structType, void* para, int size);
    void signalResponseRemotePara(QString group, QString name, int structType, const void* para, int error);
    // A thermal channel took the request or write whose buffer is `para` and answers it later, queued, on this
    // thread (emitted during the request; a request answered during its emission is not taken so). The caller
    // keeps the buffer until the answer comes or it withdraws the request.
    void signalRemoteParaAccepted(const void* para);
    // The caller no longer wants the answers to its requests with the buffer `para`: from now on no channel
    // writes into it or answers for it.
    void signalWithdrawRemotePara(const void* para);
    // A thermal channel could not have its camera for the request or write with the buffer `para` of (group,
    // name): `failure` is why, a LinkFailure code. The request's answer (-1) follows; a write gets none.
    void signalRemoteParaLinkFailure(QString group, QString name, const void* para, int failure);
    // The cloud-fed channel of (group, name) answers a request with signalRemoteParametersResponse, later and
    // queued; a refresh (of the selected device) with the response too when the camera took it. Either is taken
    // during its emission with signalRemoteParametersPending, and one that cannot reach the camera is told with
    // signalRemoteParametersUnavailable (a request's empty response follows it). The response names the device
    // it answers for: it may come after another device was selected and asked.
    void signalRequestRemoteParameters(QString group, QString name);
    void signalRefreshRemoteParameters(const void* pRemoteParameters, const void* pFixPara, bool bEnableAdjustment);
    void signalRemoteParametersResponse(QString group, QString name, const void* pRemoteParameters,
                                        const void* pCamInfo, const void* pCamInfoEx, const void* pFixPara);
    void signalRemoteParametersPending(QString group, QString name);
    // `reason`: why, in the words the user is told.
    void signalRemoteParametersUnavailable(QString group, QString name, QString reason);
    void signalResetCamera();
    void signalRequestTransferAndAlarmInterval(QString group, QString name);
    void signalChangeTransferAndAlarmInterval();
    void signalFullScreen(bool flag);
    void signalSaveImgTimer(bool isOpen, int milliseconds);
    void signalTimeout(int type);
    void signalKeepImageRatio(int keepImgRatioFlag, bool isEmitInsideResizeEvent);
    void signalApplyAll(int displayType, int streamType);
    void signalNewAlarmLogNotify();
    // The alarm sound could not play a file (told once per file; from the sound's worker thread).
    void signalAlarmSoundFailed(QString path, QString reason);
    // The alarm light's port became unusable (`problem`: why, in a sentence) or works again (`problem` empty).
    void signalAlarmLightChanged(QString port, QString problem);
    // A thermal channel plays without its face detector: the device's name and the line that says why (GUI
    // thread, at every play that fails to start it).
    void signalDetectorFailed(QString device, QString text);
    // A thermal channel's face detector started (GUI thread, at every play that starts it).
    void signalDetectorStarted(QString device);
    // Answers in a camera's name found not to be the camera's (links contested, close words it contradicted),
    // `count` of them since the program started.
    void signalForgedAnswers(QString device, QString address, int count);
    void signalAlarmLogVisible(bool visible);
    void signalKeyPressed(int keyval);
    void signalChangePalette(int paletteIndex, bool applyAll);
    void signalQueryPalette(int& paletteIndex);
    void signalAutoFocus(int isSendToAll);
    void signalImageSizeChanged();
    void signalTemperatureUnitChanged();
    void signalInfraredIpChanged(QString oldIp, QString newIp);
    // A device's cell tried to link its thermal camera: `failure` is the LinkFailure code, 0 when it linked.
    void signalDeviceLinkState(QString group, QString name, int failure);
    void signalNotifyCurrentSelDbId(int deviceId, int presetId);
    void signalShowDetectStatisticWindow(bool isShow);
    void signalShowDeviceListWindow(bool isShow);
    void signalAddOrUpdatePhotoInGallery(QString sn, qlonglong id, QImage image, int temp, int isAlarm,
                                         QString date, QString time);
    void signalDeletePhotoInGallery(QString sn, qlonglong id);
    void signalAddOrUpdatePhotoInAlarmGallery(QString sn, qlonglong id, QImage image, int temp, int isAlarm,
                                              QString date, QString time);
    void signalNotifyDetectedObject(QString group, QString name, QString serialNum, int alarmLevel);
    // Records stopped being stored (storing false) or are stored again; keptAs: where a records file that
    // could not be used was moved, else empty; change: a RecordStorage value, what happened.
    void signalRecordStorageChanged(bool storing, QString database, QString keptAs, int change);
    // Records are stored without their picture files (written false: the disk refused them, folder says
    // where), or their pictures are written again.
    void signalRecordFilesChanged(bool written, QString folder);
    // Records wait to be stored (why: a RecordsWaiting value; records: how many wait; withoutPictures: of those
    // since the wait began, how many are kept without their pictures; givenUp: how many could not be kept),
    // told on each change, and once more with WaitOver when they no longer wait.
    void signalRecordsWaiting(int why, int records, int withoutPictures, int givenUp, QString database);
    // The configuration file (path) could not be written (written false, reason: why), or is written again.
    void signalConfigWritten(bool written, QString path, QString reason);
    void signalResetDetectContents(int deviceId, int presetId);
    void signalIRStretchModeChanged(QString group, StretchPara para);
};

extern MySignal* mySignal;
