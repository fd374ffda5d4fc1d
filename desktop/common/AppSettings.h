#pragma once
// The application-wide settings record, loaded from and saved to Storage/Local/group_cfg.json.
// Loaded on the GUI thread before other threads start; written only by the GUI thread afterwards. The file
// itself is written on a writer thread of the settings, so that no save holds the window for the disk.
#include "SerialSettings.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class AppSettings {
public:
    static AppSettings& instance();
    static QString configPath(); // "Storage/Local/group_cfg.json"

    enum class ConfigState { Missing, Valid, Damaged };
    // The configuration file's top-level object. A file that exists but cannot be read as a JSON object
    // with a "devices" array is Damaged, and `object` holds what could still be read from it.
    // For a damaged file, `elementsSeen` (when given) gets per top-level array how many elements its text held.
    // A save whose text is not on the disk yet is waited for first.
    static ConfigState readConfig(QJsonObject& object, QString& error, QHash<QString, int>* elementsSeen = nullptr);

    // A damaged file is kept aside before anything is taken from it (the user is told once, with the
    // number of devices recovered); values out of the range the settings page offers are replaced by
    // their defaults.
    void load();
    // The language (0 Chinese, 1 English) load() would take from the configuration file, read without
    // loading or changing anything: a start that is refused speaks the station's language too.
    static int configuredLanguage();
    // Writes settings and devices: the text is made here, from the record and the registry as they are now,
    // and the file is written on the settings' writer thread (in order, the newest text winning over one not
    // yet begun); the file is replaced only once the whole text is on the disk. A failed write is logged and
    // told on MySignal::signalConfigWritten. A damaged file that could not be kept aside is never written
    // over, nor one whose devices could not be read while no device is configured.
    void save();
    // Waits until every text saved before the call is on the disk or failed; false when `timeoutMs` passed
    // first. The program's end waits so (kExitWaitMs); reading the file waits too, so it reads the last save.
    static bool waitForWrites(int timeoutMs = kExitWaitMs);
    static constexpr int kExitWaitMs = 10000;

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
    // PEM file of extra certificate authorities trusted for the cloud platform (empty: the system's only).
    QString httpCaFile;
    // Memory only: set while the operator is signed in to the cloud platform.
    bool isHttpSignedIn = false;
    bool isRemberPassword = false;
    bool isPlatformSmsEnabled = false;
    QString notifyPhones;
    // The SMS gateway has no built-in account: the sender stays idle until all three are set.
    QString smsGatewayAddr;
    QString smsUser;
    QString smsPassword; // clear in memory, kept protected by SecretStore in the file
    // The account a camera reached through the cloud platform is linked with; the defaults are the cameras'
    // factory account. The password is clear in memory only, protected by SecretStore in the file, and
    // both are written only when changed from the defaults.
    QString cloudLinkUser = QStringLiteral("admin");
    QString cloudLinkPassword = QStringLiteral("kiv805");
    // Protected passwords of the file that did not decrypt (key file lost or damaged): the two above read
    // empty, and these are written back unchanged while they stay so (memory only).
    QString undecryptedSmsPassword;
    QString undecryptedCloudLinkPassword;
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
    void checkRanges();

    bool m_keepFileUnwritten = false;
    // The damaged file held devices of which none could be read: an empty list never takes its place.
    bool m_devicesUnread = false;
};
