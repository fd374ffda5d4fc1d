#include "AppSettings.h"

#include "DeviceRegistry.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

#ifdef PYRO_HAVE_PASSWORD_HASH
#include "password_hash.h"
#endif

namespace JsonValue {
int toInt(const QJsonValue& v, int def)
{
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < -2147483648.0 || d > 2147483647.0)
        return def;
    return int(d);
}

bool toBool(const QJsonValue& v, bool def)
{
    return v.isBool() ? v.toBool() : def;
}

QString toText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}
} // namespace JsonValue

using namespace JsonValue;

AppSettings& AppSettings::instance()
{
    static AppSettings s;
    return s;
}

QString AppSettings::configPath()
{
    return QStringLiteral("Storage/Local/group_cfg.json");
}

void AppSettings::resetToBuiltIn()
{
    AppSettings fresh;
    *this = fresh;
}

void AppSettings::load()
{
    QJsonDocument doc;
    QString error;
    if (!Util::loadJsonFile(configPath(), doc, error)) {
        zidevu::logDebug("%s", error.toUtf8().constData());
        appLanguage = Util::systemLanguage();
        return;
    }
    fromJson(doc.object());
}

void AppSettings::fromJson(const QJsonObject& o)
{
    tempUnit = toInt(o.value("tempUnit"), 0);
    isShowRoiDialog = toBool(o.value("isShowRoiDialog"), true);
    isShowColorbar = toBool(o.value("isShowColorbar"), true);
    isKeepImageRatio = toBool(o.value("isKeepImageRatio"), false);
    appLanguage = toInt(o.value("appLanguage"), Util::systemLanguage());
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
        const QString hashed = PasswordHash::make(localPassword, 100000);
        if (!hashed.isEmpty())
            localPassword = hashed;
    }
#endif
    httpUser = toText(o.value("httpUser"));
    httpAddr = toText(o.value("httpAddr"));
    httpPort = toInt(o.value("httpPort"), 0);
    isRemberPassword = toBool(o.value("isRemberPassword"), false);
    isPlatformSmsEnabled = toBool(o.value("isPlatformSmsEnabled"), false);
    notifyPhones = toText(o.value("notifyPhones"));
    storageCapacity = toInt(o.value("storageCapacity"), 10240);
    isShowDeviceListPanel = toBool(o.value("isShowDeviceListPanel"), true);
    temperatureMode = toInt(o.value("temperatureMode"), 1);
    objectDetectLevel = toInt(o.value("objectDetectLevel"), 1);
    pageItemCount = toInt(o.value("pageItemCount"), 81);
    isShowDetectStatisticInfo = toBool(o.value("isShowDetectStatisticInfo"), true);

    const QJsonValue ee = o.value("eelink");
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
    if (lm.isObject() && !lm.toObject().isEmpty()) {
        const QJsonObject l = lm.toObject();
        liveMark.isShowDateTime = toBool(l.value("isShowDateTime"), true);
        liveMark.isShowCameraName = toBool(l.value("isShowCameraName"), true);
    }
}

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
    o.insert("isRemberPassword", isRemberPassword);
    if (isPlatformSmsEnabled)
        o.insert("isPlatformSmsEnabled", true);
    o.insert("notifyPhones", notifyPhones);
    o.insert("storageCapacity", storageCapacity);
    o.insert("isShowDeviceListPanel", isShowDeviceListPanel);
    o.insert("isShowDetectStatisticInfo", isShowDetectStatisticInfo);
    o.insert("objectDetectLevel", objectDetectLevel);
    o.insert("temperatureMode", temperatureMode);
    o.insert("pageItemCount", pageItemCount);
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
    QJsonArray devices;
    auto& reg = DeviceRegistry::instance();
    reg.writeDevices(reg.devices(), true, devices);
    reg.writeDevices(reg.otherDevices(), false, devices);
    QJsonObject o = toJson();
    o.insert("devices", devices);
    // QJsonObject keeps its members in key order; Indented is four spaces per level.
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);

    QSaveFile f(configPath());
    if (!f.open(QIODevice::WriteOnly)) {
        zidevu::logWarn("Fail to load config file.");
        return;
    }
    if (f.write(text) != text.size() || !f.commit()) {
        zidevu::logWarn("Fail to write config file.");
        f.cancelWriting();
    }
}
