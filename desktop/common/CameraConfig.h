#pragma once
// One device's configuration, shared by the registry, the live view, the channels and the dialogs.
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

// Grey-level stretch of the thermal picture.
struct StretchPara {
    int32_t isEnabled = 0;
    int32_t mode = 0;
    int32_t lowTemp = 30000;
    int32_t highTemp = 35000;
    int32_t lowGray = 0;
    int32_t highGray = 255;
};
Q_DECLARE_METATYPE(StretchPara)

// Temperature fix parameters in the camera SDK's record order.
struct CameraFixPara {
    float objDistance = 20.0f;
    float emissivity = 1.0f;
    float airTemp = 20.0f;
    float humidity = 0.4f;
    float visibility = 20.0f;
    float rain = 0.0f;
    float snow = 0.0f;
    float gainCorrection = 0.0f;
    float offsetCorrection = 0.0f;
    float taoAtm = 0.997f;
    float taoFilter = 1.0f;
};
static_assert(sizeof(CameraFixPara) == 44, "fix parameters are eleven 32-bit floats");

struct _CameraConfig {
    QString userId;
    QString group;
    QString name;
    QString irIpAddr;
    int irCmdPort = 33596;
    int irImgPort = 33597;
    QString irUserName;
    QString irUserPwd;
    QString irSerialNum;
    int deviceId = 0;
    int pulseInterval = 30;
    int pulseIntervalUnit = 1;
    bool isIrSyncName = false;
    bool isPulseTransfer = false;
    bool isThroughServerCindra = false;
    bool isThroughServerHttp = false;
    int visType = 0;
    QString visIpAddr;
    int visPort = 8000;
    QString visRtspUrl;
    QString visUserName; // new records: the default visible-camera account (CameraDefaults)
    QString visUserPwd;
    int visCropLeft = 0;
    int visCropTop = 0;
    int visCropRight = 0;
    int visCropBottom = 0;
    int displayStyle = 0;
    int streamType = 2;
    int paletteIndex = 2;
    CameraFixPara fixPara;
    int sampleRate = 40;
    StretchPara irStretchPara;
    int httpTransferInterval = 300;
    int httpTransferTimeUnit = 0;
    int httpAlarmInterval = 300;
    int httpAlarmTimeUnit = 0;
    int targetTempRange[2] = {28000, 42500};
    int minDuration = 500;
    int stableFrameCount = 5;
    int minArea = 12;
    int rangeLeftPos = 0;
    int rangeTopPos = 0;
    int rangeRightPos = 100;
    int rangeBottomPos = 100;
    int alarmTemp[2] = {36000, 42500};
    bool isAutoAlarmEnabled = false;
    int autoAlarmTemp = 36500;
    int autoAlarmSampleCap = 0; // memory only: the automatic threshold's current sample cap
    int innerBodyAlarmTemp[2] = {37300, 42500};
    // Protected passwords of the file that did not decrypt (key file missing or damaged): the passwords
    // above read empty, and these are written back unchanged so that restoring the key restores them.
    QString undecryptedIrUserPwd;
    QString undecryptedVisUserPwd;
};

using CameraConfigPtr = std::shared_ptr<_CameraConfig>;

// The visible-camera account a new device record gets; settings, not logic.
struct CameraDefaults {
    static QString& visUserName();
    static QString& visUserPwd();
};

// A new record with the defaults of a freshly added device.
CameraConfigPtr makeCameraConfig();
