/*
 * Holds the settings in one process-wide record and moves them between memory and the JSON
 * configuration file. Reading goes from readConfig(), which judges the file and salvages a damaged
 * one, through load() and fromJson() to checkRanges(), so the record ends up with values in range.
 * Writing goes the other way: save() joins toJson() with the device list and hands the text to a
 * single background writer. load() also sets two flags that make save() refuse to replace a
 * damaged file, so it has to run before the first save. Readers wait for pending writes, which
 * keeps them from seeing an older text than the last one saved.
 */
#include "AppSettings.h"

#include "ConfigDevices.h"
#include "FileHelpers.h"
#include "JsonSalvage.h"
#include "LatestFileWriter.h"
#include "MySignal.h"
#include "SecretStore.h"
#include "StartupNotices.h"
#include "TemperatureUnit.h"
#include "zidevu/Logger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <climits>
#include <iterator>

#ifdef PYRO_HAVE_PASSWORD_HASH
#include "password_hash.h"
#endif

using namespace JsonValue;

namespace {
// The device objects the registry will take from the file (it drops those without a name).
int namedDevices(const QJsonObject& config)
{
    // Entries that are no objects read as objects without a name and are not counted. A missing
    // devices key, or one that is no array, gives 0.
    int n = 0;
    for (const QJsonValue& v : config.value(QLatin1String("devices")).toArray())
        n += int(!JsonValue::toText(v.toObject().value(QLatin1String("name"))).isEmpty());
    return n;
}

// The settings' one writer. A failed write is told each time (each is a change the operator made that the
// next start would not see), and the first write that works again after one failed.
LatestFileWriter& configWriter()
{
    // The writer is made on first use and lives until the program ends. All saves share it, which
    // is what keeps them in order and lets one wait cover them all.
    static LatestFileWriter writer([](const QString& path, bool written, const QString& error) {
        static bool failing = false;  // the writer's thread only
        if (!written)
            zidevu::logWarn("Fail to write config file %s (%s).", path.toUtf8().constData(),
                            error.toUtf8().constData());
        // A success is reported only if the write before it failed. For the results fail, fail,
        // good, good the signal goes out three times, and the last good one stays silent.
        if (written && !failing)
            return;
        failing = !written;
        const QString shown = QDir::toNativeSeparators(path);
        // The callback runs on the writer's thread, so the signal is queued to the thread mySignal
        // lives in. The lambda captures copies, as the callback's own arguments are gone by the
        // time it runs.
        QMetaObject::invokeMethod(
            mySignal, [=] { emit mySignal->signalConfigWritten(written, shown, error); }, Qt::QueuedConnection);
    });
    return writer;
}
} // namespace

// The first call builds the record with the built-in values only. Nothing is read from disk until
// load() is called.
AppSettings& AppSettings::instance()
{
    static AppSettings s;
    return s;
}

QString AppSettings::configPath()
{
    // The path is relative, so it depends on the working folder at the moment it is used.
    return QStringLiteral("Storage/Local/group_cfg.json");
}

void AppSettings::resetToBuiltIn()
{
    // Assigning a whole new record also resets the memory-only fields and the two private flags,
    // so a save that was refused because of a damaged file is allowed again.
    AppSettings fresh;
    *this = fresh;
}

bool TemperatureUnit::isFahrenheit()
{
    return AppSettings::instance().tempUnit == 1;
}

AppSettings::ConfigState AppSettings::readConfig(QJsonObject& object, QString& error,
                                                 QHash<QString, int>* elementsSeen)
{
    // Cleared first, so a missing or unreadable file never leaves the caller with the content it
    // passed in.
    object = QJsonObject();
    waitForWrites();
    if (elementsSeen)
        elementsSeen->clear();
    // Missing is kept apart from a file that exists but does not open. The latter is Damaged, so
    // load() tries to keep it aside instead of treating it as a first start.
    if (!QFile::exists(configPath())) {
        error = QStringLiteral("Fail to load config file.");
        return ConfigState::Missing;
    }
    QFile f(configPath());
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Fail to load config file.");
        return ConfigState::Damaged;
    }
    const QByteArray text = f.readAll();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("Fail to parse config file (%1).").arg(int(pe.error));
        // This is the only place where elementsSeen is filled. For the other kinds of damage it
        // stays empty, and load() has to cope without a count.
        object = JsonSalvage::readObject(text, elementsSeen);
        return ConfigState::Damaged;
    }
    // Read as the file's values would be, but written back these would lose what the file holds.
    object = doc.object();
    // A top-level array parses without an error but gives an empty object, so it must be caught
    // here or it would pass for a valid file without settings.
    if (!doc.isObject()) {
        error = QStringLiteral("Config file holds no object.");
        return ConfigState::Damaged;
    }
    // A file without the devices key is still Valid. Only a value of another type, such as an
    // object or null, counts as damage.
    if (object.contains(QLatin1String("devices")) && !object.value(QLatin1String("devices")).isArray()) {
        error = QStringLiteral("Config file's devices are no array.");
        return ConfigState::Damaged;
    }
    return ConfigState::Valid;
}

void AppSettings::load()
{
    QJsonObject o;
    QString error;
    QHash<QString, int> seen;
    const ConfigState state = readConfig(o, error, &seen);
    // Reset on each load, so that the result of an earlier damaged file does not block saving
    // after a good one.
    m_devicesUnread = false;
    if (state == ConfigState::Missing) {
        zidevu::logDebug("%s", error.toUtf8().constData());
        // The other fields keep the values they have. Only the language is taken from the system,
        // as no file has chosen one yet.
        appLanguage = SystemLocale::language();
        return;
    }
    if (state == ConfigState::Damaged) {
        // This comes before any value is used, because a later save replaces the file at this
        // path. An empty result means that no copy could be kept, and save() then leaves the file
        // alone.
        const QString kept = FileHelpers::keepDamaged(configPath());
        m_keepFileUnwritten = kept.isEmpty();
        const int recovered = namedDevices(o);
        // With 3 devices seen in the text and none recovered the flag is set, and with 1 of 3
        // recovered it is not. If the salvage counted no devices, there is no list to protect and
        // the flag stays false.
        m_devicesUnread = recovered == 0 && seen.value(QStringLiteral("devices")) > 0;
        if (kept.isEmpty()) {
            zidevu::logWarn("%s The file cannot be kept aside and is not written over.", error.toUtf8().constData());
            StartupNotices::add(StartupNotices::Kind::ConfigNotKept, configPath());
        } else {
            // When there is no count of the devices in the text, the recovered number stands in
            // for it, so the message never claims a loss it cannot show.
            zidevu::logWarn("%s The file is kept as %s; what could be read from it is used (%d of %d devices).",
                            error.toUtf8().constData(), kept.toUtf8().constData(), recovered,
                            seen.value(QStringLiteral("devices"), recovered));
            StartupNotices::add({StartupNotices::Kind::ConfigKept, kept, recovered, {}});
        }
        // Nothing was salvaged, so the record is left as it is, apart from the language, just as
        // with a missing file.
        if (o.isEmpty()) {
            appLanguage = SystemLocale::language();
            return;
        }
        // Keys lost with the damaged part keep their built-in values: the if-absent values (an empty cloud
        // address, port 0) describe a file that never held the key, not one that lost it.
        QJsonObject builtIn = AppSettings().toJson();
        // Without this the built-in language 0 would count as the file's choice. With the key
        // gone, fromJson() asks the system instead.
        builtIn.remove(QStringLiteral("appLanguage"));
        // Salvaged keys replace the built-in ones, and keys that were lost keep them. A damaged
        // file that lost httpPort thus ends with 443, while a valid file without the key gets 0
        // from fromJson(). The merge works on top-level keys only: a salvaged eelink object
        // replaces the built-in one as a whole.
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            builtIn.insert(it.key(), it.value());
        o = builtIn;
    }
    fromJson(o);
}

// The state is ignored on purpose of the result: a language salvaged from a damaged file counts,
// and a file without one gives the system's. Any code but 0 becomes 1, the same folding as in
// checkRanges().
int AppSettings::configuredLanguage()
{
    QJsonObject o;
    QString error;
    readConfig(o, error);
    return toInt(o.value("appLanguage"), SystemLocale::language()) != 0 ? 1 : 0;
}

// The fallbacks here are the values for a file that lacks the key. Some differ from the initial
// values in the class: isShowColorbar starts as false but reads as true when absent. A change to
// one does not change the other.
void AppSettings::fromJson(const QJsonObject& o)
{
    tempUnit = toInt(o.value("tempUnit"), 0);
    isShowRoiDialog = toBool(o.value("isShowRoiDialog"), true);
    isShowColorbar = toBool(o.value("isShowColorbar"), true);
    isKeepImageRatio = toBool(o.value("isKeepImageRatio"), false);
    appLanguage = toInt(o.value("appLanguage"), SystemLocale::language());
    maxVisibleDevice = toInt(o.value("maxVisibleDevice"), 64);
    eelinkEnabled = toBool(o.value("eelinkEnabled"), false);
    isSaveImgIntervalEnabled = toBool(o.value("isSaveImgIntervalEnabled"), false);
    saveImgInterval = toInt(o.value("saveImgInterval"), 30);
    saveImgIntervalUnit = toInt(o.value("saveImgIntervalUnit"), 1);
    isSaveImgWhenAlarm = toBool(o.value("isSaveImgWhenAlarm"), true);
    localUser = toText(o.value("localUser"));
    localPassword = toText(o.value("localPassword"));
#ifdef PYRO_HAVE_PASSWORD_HASH
    // Clear passwords of earlier files are kept only as their hash from now on.
    if (!localPassword.isEmpty() && !PasswordHash::isHash(localPassword)) {
        // Reached only for a value that is not yet a hash. Hashing a hash again would give a value
        // that the operator's password no longer matches. An empty result leaves the value as it
        // was read.
        const QString hashed = PasswordHash::make(localPassword, 100000);
        if (!hashed.isEmpty())
            localPassword = hashed;
    }
#endif
    httpUser = toText(o.value("httpUser"));
    httpAddr = toText(o.value("httpAddr"));
    httpPort = toInt(o.value("httpPort"), 0);
    httpCaFile = toText(o.value("httpCaFile"));
    isRemberPassword = toBool(o.value("isRemberPassword"), false);
    isPlatformSmsEnabled = toBool(o.value("isPlatformSmsEnabled"), false);
    notifyPhones = toText(o.value("notifyPhones"));
    smsGatewayAddr = toText(o.value("smsGatewayAddr"));
    smsUser = toText(o.value("smsUser"));
    smsPassword = SecretStore::readKept(toText(o.value("smsPassword")), undecryptedSmsPassword);
    {
        // toJson() leaves these two keys out while they equal the built-in values, so an absent
        // key means the built-in value and not an empty one. contains() tells it apart from a key
        // that was stored empty.
        const AppSettings builtIn;
        cloudLinkUser = o.contains("cloudLinkUser") ? toText(o.value("cloudLinkUser")) : builtIn.cloudLinkUser;
        // readKept() is not called when the key is absent. Without this line, the undecrypted text
        // of an earlier load would stay and could be written to the file later.
        undecryptedCloudLinkPassword.clear();
        cloudLinkPassword = o.contains("cloudLinkPassword")
            ? SecretStore::readKept(toText(o.value("cloudLinkPassword")), undecryptedCloudLinkPassword)
            : builtIn.cloudLinkPassword;
    }
    storageCapacity = toInt(o.value("storageCapacity"), 10240);
    isShowDeviceListPanel = toBool(o.value("isShowDeviceListPanel"), true);
    temperatureMode = toInt(o.value("temperatureMode"), 1);
    objectDetectLevel = toInt(o.value("objectDetectLevel"), 1);
    pageItemCount = toInt(o.value("pageItemCount"), 81);
    isShowDetectStatisticInfo = toBool(o.value("isShowDetectStatisticInfo"), true);

    const QJsonValue ee = o.value("eelink");
    // A missing or empty object leaves the serial settings untouched. Once the object holds
    // anything, each key it lacks gets the fallback below, for example 9600 for the baud rate.
    if (ee.isObject() && !ee.toObject().isEmpty()) {
        const QJsonObject e = ee.toObject();
        eelink.portName = toText(e.value("portName"));
        eelink.baudRate = toInt(e.value("baudRate"), 9600);
        eelink.dataBits = toInt(e.value("dataBits"), 8);
        eelink.parity = toInt(e.value("parity"), 0);
        eelink.stopBits = toInt(e.value("stopBits"), 0);
        eelink.flowControl = toInt(e.value("flowControl"), 0);
    }
    const QJsonValue lm = o.value("liveMark");
    // The same rule as for eelink: without any content the marks keep their present values instead
    // of both turning on.
    if (lm.isObject() && !lm.toObject().isEmpty()) {
        const QJsonObject l = lm.toObject();
        liveMark.isShowDateTime = toBool(l.value("isShowDateTime"), true);
        liveMark.isShowCameraName = toBool(l.value("isShowCameraName"), true);
    }
    // This comes last, because it corrects the fields in place and needs every one of them to be
    // set.
    checkRanges();
}

void AppSettings::checkRanges()
{
    // The choices and limits of the settings page, the human-body dialog and the serial panel; a value
    // outside them falls back to the default of a file without the key.
    auto replace = [](const char* key, int& value, int fallback) {
        // Logged before the assignment, while value still holds the number that was refused.
        zidevu::logWarn("Setting %s out of range (%d), %d is used.", key, value, fallback);
        value = fallback;
    };
    // Both bounds are allowed values. A value outside them is not moved to the nearest bound but
    // replaced: a port of 70000 becomes 0, not 65535.
    auto check = [&replace](const char* key, int& value, int low, int high, int fallback) {
        if (value < low || value > high)
            replace(key, value, fallback);
    };
    check("tempUnit", tempUnit, 0, 1, 0);
    // Any language code but 0 means English.
    if (appLanguage != 0)
        appLanguage = 1;
    check("saveImgInterval", saveImgInterval, 1, 999999, 30);
    check("saveImgIntervalUnit", saveImgIntervalUnit, 0, 2, 1);
    // 0 has to stay in range, as it is also what a file without a port reads as.
    check("httpPort", httpPort, 0, 65535, 0);
    check("storageCapacity", storageCapacity, 1, INT_MAX, 10240);
    check("objectDetectLevel", objectDetectLevel, 0, 2, 1);
    check("temperatureMode", temperatureMode, 0, 1, 1);
    // The rates are a list and not a range, so 14400 is replaced by 9600 although it lies between
    // two allowed values.
    static const int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (std::find(std::begin(kBaudRates), std::end(kBaudRates), eelink.baudRate) == std::end(kBaudRates))
        replace("eelink.baudRate", eelink.baudRate, 9600);
    check("eelink.dataBits", eelink.dataBits, 5, 8, 8);
    check("eelink.parity", eelink.parity, 0, 4, 0);
    check("eelink.stopBits", eelink.stopBits, 0, 2, 0);
    check("eelink.flowControl", eelink.flowControl, 0, 2, 0);
}

// Every key written here is read back by fromJson(), and a new setting needs a line in both.
// Devices are not part of the result: save() adds them. load() also calls this on a fresh record
// to get the built-in values as JSON.
QJsonObject AppSettings::toJson() const
{
    QJsonObject o;
    o.insert("tempUnit", tempUnit);
    o.insert("isShowRoiDialog", isShowRoiDialog);
    o.insert("isShowColorbar", isShowColorbar);
    o.insert("isKeepImageRatio", isKeepImageRatio);
    o.insert("appLanguage", appLanguage);
    o.insert("maxVisibleDevice", maxVisibleDevice);
    o.insert("eelinkEnabled", eelinkEnabled);
    o.insert("isSaveImgIntervalEnabled", isSaveImgIntervalEnabled);
    o.insert("saveImgInterval", saveImgInterval);
    o.insert("saveImgIntervalUnit", saveImgIntervalUnit);
    o.insert("isSaveImgWhenAlarm", isSaveImgWhenAlarm);
    o.insert("localUser", localUser);
    o.insert("localPassword", localPassword);
    o.insert("httpUser", httpUser);
    o.insert("httpAddr", httpAddr);
    o.insert("httpPort", httpPort);
    // Left out when empty, which changes nothing on reading, since fromJson() takes an absent text
    // as empty. The same holds for the other keys written only when they are set.
    if (!httpCaFile.isEmpty())
        o.insert("httpCaFile", httpCaFile);
    o.insert("isRemberPassword", isRemberPassword);
    if (isPlatformSmsEnabled)
        o.insert("isPlatformSmsEnabled", true);
    o.insert("notifyPhones", notifyPhones);
    if (!smsGatewayAddr.isEmpty())
        o.insert("smsGatewayAddr", smsGatewayAddr);
    if (!smsUser.isEmpty())
        o.insert("smsUser", smsUser);
    QString stored;
    // Both the clear password and the text that did not decrypt go in. When the password reads
    // empty only because its key was lost, the protected text from the file is thus kept across
    // saves.
    SecretStore::writeKept(smsPassword, undecryptedSmsPassword, stored);
    if (!stored.isEmpty())
        o.insert("smsPassword", stored);
    {
        const AppSettings builtIn;
        if (cloudLinkUser != builtIn.cloudLinkUser)
            o.insert("cloudLinkUser", cloudLinkUser);
        // A password that did not decrypt reads empty, which differs from the built-in one, so
        // this branch is taken and the kept text is written back.
        if (cloudLinkPassword != builtIn.cloudLinkPassword) {
            SecretStore::writeKept(cloudLinkPassword, undecryptedCloudLinkPassword, stored);
            // Inserted even when empty, unlike smsPassword above: without the key, the next load
            // would bring back the built-in password.
            o.insert("cloudLinkPassword", stored);
        }
    }
    o.insert("storageCapacity", storageCapacity);
    o.insert("isShowDeviceListPanel", isShowDeviceListPanel);
    o.insert("isShowDetectStatisticInfo", isShowDetectStatisticInfo);
    o.insert("objectDetectLevel", objectDetectLevel);
    o.insert("temperatureMode", temperatureMode);
    o.insert("pageItemCount", pageItemCount);
    // This object always has content, so fromJson() never takes its branch for an empty eelink
    // with a file written here.
    QJsonObject e;
    e.insert("portName", eelink.portName);
    e.insert("baudRate", eelink.baudRate);
    e.insert("dataBits", eelink.dataBits);
    e.insert("parity", eelink.parity);
    e.insert("stopBits", eelink.stopBits);
    e.insert("flowControl", eelink.flowControl);
    o.insert("eelink", e);
    QJsonObject l;
    l.insert("isShowDateTime", liveMark.isShowDateTime);
    l.insert("isShowCameraName", liveMark.isShowCameraName);
    o.insert("liveMark", l);
    return o;
}

void AppSettings::save()
{
    // Set by load() when no copy of the damaged file could be made. The file on disk is then the
    // only one, and writing would destroy it.
    if (m_keepFileUnwritten) {
        zidevu::logWarn("Fail to write config file: the damaged file could not be kept aside.");
        return;
    }
    QJsonObject o = toJson();
    const QJsonArray devices = configDevicesJson();
    // Settings alone are not written in this state either, since the file is replaced as a whole.
    // Once a device is configured the save goes through, and the damaged file remains in the copy
    // that load() kept aside.
    if (m_devicesUnread && devices.isEmpty()) {
        zidevu::logWarn("Config file not written: none of the devices of the damaged file could be read, and "
                        "an empty list does not take their place.");
        return;
    }
    // Added even when the list is empty, so a file written here always holds a devices array and
    // passes the check in readConfig().
    o.insert("devices", devices);
    // QJsonObject keeps its members in key order; Indented is four spaces per level.
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);

    // A full disk must never leave a shorter file in place of the good one: the old file stays until the
    // whole new text is on disk. The path is made absolute here, against the working folder of the save.
    configWriter().write(FileHelpers::absolutePath(configPath()), text);
}

// All saves go through the one writer, so waiting on it covers each of them. readConfig() uses the
// default limit and reads the file once the wait is over.
bool AppSettings::waitForWrites(int timeoutMs)
{
    return configWriter().waitForWritten(timeoutMs);
}
