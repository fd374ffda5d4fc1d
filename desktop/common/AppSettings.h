#pragma once
// The application-wide settings record, loaded from and saved to Storage/Local/group_cfg.json.
// Loaded on the GUI thread before other threads start; written only by the GUI thread afterwards.
#include "SerialSettings.h"

#include <QJsonObject>
#include <QString>

class AppSettings {
public:
    static AppSettings& instance();
    static QString configPath(); // "Storage/Local/group_cfg.json"

    void load();
    // Writes settings and devices; the file is replaced only once the whole text is written.
    void save();

    // Restores every field to the built-in values (tests).
    void resetToBuiltIn();

    int tempUnit = 0;
    bool isShowRoiDialog = true;
    bool isShowColorbar = false;
    bool isKeepImageRatio = true;
    int appLanguage = 0;
    int maxVisibleDevice = 64;
    SerialSettings eelink;
    bool eelinkEnabled = false;
    bool isSaveImgIntervalEnabled = false;
    int saveImgInterval = 30;
    int saveImgIntervalUnit = 1;
    bool isSaveImgWhenAlarm = true;
    QString localUser;
    // Stored only as a salted PBKDF2-HMAC-SHA256 hash; a clear value of an earlier file is hashed on load.
    QString localPassword;
    QString httpUser;
    QString httpPassword; // memory only, never written
    QString httpAddr = QStringLiteral("https://cloud.pyrosight.local");
    int httpPort = 443;
    bool isRemberPassword = false;
    bool isPlatformSmsEnabled = false;
    QString notifyPhones;
    struct {
        bool isShowCameraName = false;
        bool isShowDateTime = true;
    } liveMark;
    int storageCapacity = 10240;
    bool isShowDeviceListPanel = true;
    bool isShowDetectStatisticInfo = true;
    int objectDetectLevel = 1;
    int temperatureMode = 1;
    int pageItemCount = 81;

    // Text written for the top-level object (exposed for tests).
    QJsonObject toJson() const;

private:
    AppSettings() = default;
    void fromJson(const QJsonObject& o);
};

// JSON value conversions of the configuration file: whole numbers, true/false, strings, else the default.
namespace JsonValue {
int toInt(const QJsonValue& v, int def);
bool toBool(const QJsonValue& v, bool def);
QString toText(const QJsonValue& v);
} // namespace JsonValue
