/*
 * Keeps the device records in memory and moves them between the configuration's JSON and two
 * lists: the current user's devices, which are repaired, grouped and searched, and other users'
 * devices, which are only carried along. load() fills both lists through fromJson and
 * configDevicesJson() turns both back through toJson, so the two converters must agree on their
 * keys. The lists, the group names and the selection share one recursive mutex, which lets a
 * locked method call another that locks. The free functions at the end build and find a device's
 * storage folders from its name and serial.
 */
#include "DeviceRegistry.h"

#include "AppSettings.h"
#include "ConfigDevices.h"
#include "DevicePorts.h"
#include "FileHelpers.h"
#include "ScreeningValues.h"
#include "SecretStore.h"
#include "StartupNotices.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

using namespace JsonValue;

DeviceRegistry& DeviceRegistry::instance()
{
    static DeviceRegistry r;
    return r;
}

QString DeviceRegistry::ownerId()
{
    // Joins the two user names with two underscores, so "a" and "b" give "a__b". load() compares
    // this text with each record's userId, so a change of its form would move the user's saved
    // devices to the other users' list.
    const auto& s = AppSettings::instance();
    return s.httpUser + QStringLiteral("__") + s.localUser;
}

namespace {
void readPair(const QJsonValue& v, int pair[2])
{
    // Anything but an array of at least two elements leaves the pair as it was: [36000] for
    // alarmTemp changes nothing and the defaults 36000 and 42500 stay. Elements after the second
    // are ignored.
    const QJsonArray a = v.toArray();
    if (v.isArray() && a.size() > 1) {
        pair[0] = toInt(a.at(0), pair[0]);
        pair[1] = toInt(a.at(1), pair[1]);
    }
}

QJsonArray pairJson(const int pair[2])
{
    return QJsonArray{pair[0], pair[1]};
}

QString writeSecret(const QString& clear, const QString& undecrypted, const QString& device)
{
    // Takes both the clear password and the stored text that did not decrypt, so that saving while
    // the key is missing can hand the old text back instead of an empty password. A failure is
    // logged with the device's name and does not stop the save.
    QString stored;
    if (!SecretStore::writeKept(clear, undecrypted, stored))
        zidevu::logWarn("Fail to protect a password of %s; it is not written.", device.toUtf8().constData());
    return stored;
}
} // namespace

CameraConfigPtr DeviceRegistry::fromJson(const QJsonObject& o)
{
    // Starts from a record with all defaults, then overwrites it key by key. The fallback numbers
    // below repeat the initial values in _CameraConfig, so a changed default has to be changed in
    // both places.
    auto c = makeCameraConfig();
    // A group that is missing or not text becomes "default"; an empty text is kept as an empty
    // group name.
    c->group = o.value("group").isString() ? o.value("group").toString() : QStringLiteral("default");
    c->name = toText(o.value("name"));
    // A record without a name is returned at once with the rest at its defaults; load() takes the
    // empty name as the sign to drop it.
    if (c->name.isEmpty())
        return c;
    c->userId = toText(o.value("userId"));
    c->irIpAddr = toText(o.value("irIpAddr"));
    c->irCmdPort = toInt(o.value("irCmdPort"), 33596);
    c->irImgPort = toInt(o.value("irImgPort"), 33597);
    c->irUserName = toText(o.value("irUserName"));
    // The second argument receives the stored text when it does not decrypt. load() counts these
    // fields and toJson passes them to writeSecret, so the text survives a load and a save.
    c->irUserPwd = SecretStore::readKept(toText(o.value("irUserPwd")), c->undecryptedIrUserPwd);
    c->irSerialNum = toText(o.value("irSerialNum"));
    c->deviceId = toInt(o.value("deviceId"), 0);
    c->pulseInterval = toInt(o.value("pulseInterval"), 30);
    c->pulseIntervalUnit = toInt(o.value("pulseIntervalUnit"), 1);
    c->isIrSyncName = toBool(o.value("isIrSyncName"), false);
    c->isPulseTransfer = toBool(o.value("isPulseTransfer"), false);
    c->isThroughServerCindra = toBool(o.value("isThroughServerCindra"), false);
    c->isThroughServerHttp = toBool(o.value("isThroughServerHttp"), false);
    c->visType = toInt(o.value("visType"), 0);
    c->visIpAddr = toText(o.value("visIpAddr"));
    c->visPort = toInt(o.value("visPort"), 8000);
    c->visRtspUrl = toText(o.value("visRtspUrl"));
    c->visUserName = toText(o.value("visUserName"));
    c->visUserPwd = SecretStore::readKept(toText(o.value("visUserPwd")), c->undecryptedVisUserPwd);
    c->visCropLeft = toInt(o.value("visCropLeft"), 0);
    c->visCropTop = toInt(o.value("visCropTop"), 0);
    c->visCropRight = toInt(o.value("visCropRight"), 0);
    c->visCropBottom = toInt(o.value("visCropBottom"), 0);
    c->displayStyle = toInt(o.value("displayStyle"), 0);
    c->streamType = toInt(o.value("streamType"), 2);
    c->paletteIndex = toInt(o.value("paletteIndex"), 2);
    c->sampleRate = toInt(o.value("sampleRate"), 40);
    c->httpTransferInterval = toInt(o.value("httpTransferInterval"), 300);
    c->httpTransferTimeUnit = toInt(o.value("httpTransferTimeUnit"), 0);
    c->httpAlarmInterval = toInt(o.value("httpAlarmInterval"), 300);
    c->httpAlarmTimeUnit = toInt(o.value("httpAlarmTimeUnit"), 0);
    readPair(o.value("alarmTemp"), c->alarmTemp);
    readPair(o.value("innerBodyAlarmTemp"), c->innerBodyAlarmTemp);
    c->isAutoAlarmEnabled = toBool(o.value("isAutoAlarmEnabled"), false);
    c->autoAlarmTemp = toInt(o.value("autoAlarmTemp"), 36500);

    // Without this object, or with an empty one, the filter settings keep the values the record
    // was made with.
    const QJsonValue fv = o.value("filterPara");
    if (fv.isObject() && !fv.toObject().isEmpty()) {
        const QJsonObject f = fv.toObject();
        readPair(f.value("targetTempRange"), c->targetTempRange);
        c->minDuration = toInt(f.value("minDuration"), 500);
        c->stableFrameCount = toInt(f.value("stableFrameCount"), 5);
        c->minArea = toInt(f.value("minArea"), 12);
        c->rangeLeftPos = toInt(f.value("rangeLeftPos"), 0);
        c->rangeTopPos = toInt(f.value("rangeTopPos"), 0);
        c->rangeRightPos = toInt(f.value("rangeRightPos"), 100);
        c->rangeBottomPos = toInt(f.value("rangeBottomPos"), 100);
    }
    // A missing object reads as an empty one, so each stretch value then takes its fallback.
    const QJsonObject s = o.value("irStretchPara").toObject();
    c->irStretchPara.isEnabled = toInt(s.value("isEnabled"), 0);
    c->irStretchPara.mode = toInt(s.value("mode"), 0);
    c->irStretchPara.lowTemp = toInt(s.value("lowTemp"), 30000);
    c->irStretchPara.highTemp = toInt(s.value("highTemp"), 35000);
    c->irStretchPara.lowGray = toInt(s.value("lowGray"), 0);
    c->irStretchPara.highGray = toInt(s.value("highGray"), 255);
    return c;
}

// The userId argument is written rather than c.userId, which lets writeDevices stamp the current
// owner on a record. The keys must match those fromJson reads. fixPara and autoAlarmSampleCap are
// not written, so they start from their defaults after each load.
QJsonObject DeviceRegistry::toJson(const _CameraConfig& c, const QString& userId)
{
    QJsonObject f;
    f.insert("targetTempRange", pairJson(c.targetTempRange));
    f.insert("minDuration", c.minDuration);
    f.insert("stableFrameCount", c.stableFrameCount);
    f.insert("minArea", c.minArea);
    f.insert("rangeLeftPos", c.rangeLeftPos);
    f.insert("rangeTopPos", c.rangeTopPos);
    f.insert("rangeRightPos", c.rangeRightPos);
    f.insert("rangeBottomPos", c.rangeBottomPos);
    QJsonObject s;
    s.insert("isEnabled", c.irStretchPara.isEnabled);
    s.insert("mode", c.irStretchPara.mode);
    s.insert("lowTemp", c.irStretchPara.lowTemp);
    s.insert("highTemp", c.irStretchPara.highTemp);
    s.insert("lowGray", c.irStretchPara.lowGray);
    s.insert("highGray", c.irStretchPara.highGray);

    QJsonObject o;
    o.insert("userId", userId);
    o.insert("group", c.group);
    o.insert("name", c.name);
    o.insert("irIpAddr", c.irIpAddr);
    o.insert("irCmdPort", c.irCmdPort);
    o.insert("irImgPort", c.irImgPort);
    o.insert("irUserName", c.irUserName);
    o.insert("irUserPwd", writeSecret(c.irUserPwd, c.undecryptedIrUserPwd, c.name));
    o.insert("irSerialNum", c.irSerialNum);
    o.insert("deviceId", c.deviceId);
    o.insert("pulseInterval", c.pulseInterval);
    o.insert("pulseIntervalUnit", c.pulseIntervalUnit);
    o.insert("isIrSyncName", c.isIrSyncName);
    o.insert("isPulseTransfer", c.isPulseTransfer);
    o.insert("isThroughServerCindra", c.isThroughServerCindra);
    o.insert("isThroughServerHttp", c.isThroughServerHttp);
    o.insert("visType", c.visType);
    o.insert("visIpAddr", c.visIpAddr);
    o.insert("visPort", c.visPort);
    o.insert("visRtspUrl", c.visRtspUrl);
    o.insert("visUserName", c.visUserName);
    o.insert("visUserPwd", writeSecret(c.visUserPwd, c.undecryptedVisUserPwd, c.name));
    o.insert("visCropLeft", c.visCropLeft);
    o.insert("visCropTop", c.visCropTop);
    o.insert("visCropRight", c.visCropRight);
    o.insert("visCropBottom", c.visCropBottom);
    o.insert("displayStyle", c.displayStyle);
    o.insert("streamType", c.streamType);
    o.insert("paletteIndex", c.paletteIndex);
    o.insert("sampleRate", c.sampleRate);
    o.insert("irStretchPara", s);
    o.insert("httpTransferInterval", c.httpTransferInterval);
    o.insert("httpTransferTimeUnit", c.httpTransferTimeUnit);
    o.insert("httpAlarmInterval", c.httpAlarmInterval);
    o.insert("httpAlarmTimeUnit", c.httpAlarmTimeUnit);
    o.insert("filterPara", f);
    o.insert("alarmTemp", pairJson(c.alarmTemp));
    o.insert("isAutoAlarmEnabled", c.isAutoAlarmEnabled);
    o.insert("autoAlarmTemp", c.autoAlarmTemp);
    o.insert("innerBodyAlarmTemp", pairJson(c.innerBodyAlarmTemp));
    return o;
}

// Appends to the lists without emptying them first, so a second call without reset() would add the
// same devices again.
void DeviceRegistry::load()
{
    QJsonObject config;
    QString error;
    // A damaged file was reported and kept aside by the settings; its readable devices are taken here.
    if (AppSettings::readConfig(config, error) == AppSettings::ConfigState::Missing) {
        zidevu::logDebug("%s", error.toUtf8().constData());
        return;
    }
    const QString owner = ownerId();
    const QJsonArray arr = config.value("devices").toArray();
    // Held for the whole loop, so other threads see the lists either before the load or complete.
    // registerGroup locks the same mutex again below, which works only because it is recursive.
    QMutexLocker lock(&m_mutex);
    int undecrypted = 0;
    for (const QJsonValue& v : arr) {
        CameraConfigPtr c = fromJson(v.toObject());
        if (c->name.isEmpty()) {
            zidevu::logWarn("Camera name cannot be empty, ignore it.");
            continue;
        }
        // Each device adds 0, 1 or 2, one for each password kept undecrypted. Other users' devices
        // count too, since this runs before the lists are told apart.
        undecrypted += int(!c->undecryptedIrUserPwd.isEmpty()) + int(!c->undecryptedVisUserPwd.isEmpty());
        if (c->userId == owner) {
            // Only the current user's devices screen here; the others are written back as they were.
            refuseUnscreenable(*c);
            // The repair comes before this append, so the list receives the record with its
            // replaced values. The group is registered only for the current user's devices, which
            // keeps other users' groups out of groups().
            m_devices.append(c);
            registerGroup(c->group);
        } else {
            m_others.append(c);
        }
    }
    if (undecrypted > 0) {
        const QString key = SecretStore::keyFile();
        zidevu::logWarn("Fail to decrypt %d stored passwords with the key file %s; they are kept as stored.",
                        undecrypted, key.toUtf8().constData());
        // One notice covers all the passwords, however many failed, because they share one key
        // file.
        StartupNotices::add(StartupNotices::Kind::PasswordsKept, key);
    }
}

void DeviceRegistry::refuseUnscreenable(_CameraConfig& c)
{
    // The notices below keep copies of the name and the refusal, not a reference to the record,
    // since their text is made when the stored function is called and the record may have changed
    // or gone by then.
    const QString device = c.name;
    // In the mode of this run: the inner-body band is compared as the channels will convert it.
    const bool innerBody = AppSettings::instance().temperatureMode == 1;
    // repair() has already changed the record when the loop body runs; the loop only reports each
    // replacement, once in the log and once as a notice.
    for (const ScreeningValues::Refusal& r : ScreeningValues::repair(c, innerBody)) {
        zidevu::logWarn("%s", ScreeningValues::logLine(c.name, r).toUtf8().constData());
        StartupNotices::add({StartupNotices::Kind::ValueReplaced, device, -1,
                             [device, r] { return ScreeningValues::replacedText(device, r); }});
    }
    // A file with irCmdPort 70000, for example, leaves 33596 in the record, and both the log line
    // and the notice name the two numbers.
    for (const DevicePorts::Refusal& r : DevicePorts::repair(c)) {
        zidevu::logWarn("%s", DevicePorts::logLine(c.name, r).toUtf8().constData());
        StartupNotices::add({StartupNotices::Kind::ValueReplaced, device, -1,
                             [device, r] { return DevicePorts::replacedText(device, r); }});
    }
}

QJsonArray configDevicesJson()
{
    QJsonArray devices;
    // Each list is copied under the mutex and converted after it is released, so protecting the
    // passwords does not hold up threads that read the registry.
    auto& reg = DeviceRegistry::instance();
    reg.writeDevices(reg.devices(), true, devices);
    reg.writeDevices(reg.otherDevices(), false, devices);
    return devices;
}

void DeviceRegistry::writeDevices(const CameraConfigList& list, bool isCurrentUser, QJsonArray& out) const
{
    const QString owner = ownerId();
    // A device added in this run may have no userId yet; writing the owner for the current user's
    // list lets the next load() recognise it. Other users' records keep their own id. Null entries
    // are skipped.
    for (const auto& c : list)
        if (c)
            out.append(toJson(*c, isCurrentUser ? owner : c->userId));
}

bool DeviceRegistry::add(const QString& group, const QString& name, const CameraConfigPtr& config)
{
    // Held across the check and the append, so two threads cannot both find the pair free and add
    // it twice. find() and registerGroup() lock again inside.
    QMutexLocker lock(&m_mutex);
    if (find(group, name))
        return false;
    // The record is stored as it is: group and name are not copied into it. Later lookups read the
    // record's own fields, so the caller must have set them to the same values.
    m_devices.append(config);
    registerGroup(group);
    return true;
}

CameraConfigPtr DeviceRegistry::find(const QString& group, const QString& name) const
{
    // Both texts must match exactly, case included. The result shares the record with the list, so
    // a change made through it changes the registered device.
    QMutexLocker lock(&m_mutex);
    for (const auto& c : m_devices)
        if (c->group == group && c->name == name)
            return c;
    return nullptr;
}

CameraConfigPtr DeviceRegistry::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_devices.isEmpty() ? nullptr : m_devices.last();
}

CameraConfigList DeviceRegistry::devices() const
{
    // The caller may walk the copied list without the mutex while devices are added or removed.
    // The records are shared, so their fields can still change meanwhile.
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

CameraConfigList DeviceRegistry::otherDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_others;
}

void DeviceRegistry::remove(const QString& group, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    // Runs from the end so that removing an entry does not shift those still to be visited; every
    // match goes, not just the first. Whoever still holds a pointer to the record keeps it alive.
    for (int i = m_devices.size() - 1; i >= 0; --i)
        if (m_devices[i]->group == group && m_devices[i]->name == name)
            m_devices.removeAt(i);
    // Runs even when no device matched, so removing an unknown name can still drop an empty group.
    removeGroupIfUnusedLocked(group);
}

bool DeviceRegistry::registerGroup(const QString& group)
{
    QMutexLocker lock(&m_mutex);
    // Keeps the names unique and in the order they were first registered; false means the group
    // was there already.
    if (m_groups.contains(group))
        return false;
    m_groups.append(group);
    return true;
}

void DeviceRegistry::removeGroupIfUnused(const QString& group)
{
    QMutexLocker lock(&m_mutex);
    removeGroupIfUnusedLocked(group);
}

// The caller must hold the mutex. Only the current user's devices keep a group in the list; other
// users' devices do not count.
void DeviceRegistry::removeGroupIfUnusedLocked(const QString& group)
{
    for (const auto& c : m_devices)
        if (c->group == group)
            return;
    m_groups.removeOne(group);
}

bool DeviceRegistry::hasGroup(const QString& group) const
{
    QMutexLocker lock(&m_mutex);
    return m_groups.contains(group);
}

QStringList DeviceRegistry::groups() const
{
    QMutexLocker lock(&m_mutex);
    return m_groups;
}

void DeviceRegistry::renameGroup(const QString& oldGroup, const QString& newGroup)
{
    // Devices and group list change under one lock, so no reader finds devices in a group that
    // groups() does not name yet.
    QMutexLocker lock(&m_mutex);
    for (const auto& c : m_devices)
        if (c->group == oldGroup)
            c->group = newGroup;
    for (auto& g : m_groups)
        if (g == oldGroup)
            g = newGroup;
}

void DeviceRegistry::clear()
{
    // Leaves m_others alone, so other users' devices are still written back by the next save, and
    // leaves the selection too. reset() empties those as well.
    QMutexLocker lock(&m_mutex);
    m_devices.clear();
    m_groups.clear();
}

void DeviceRegistry::reset()
{
    QMutexLocker lock(&m_mutex);
    m_devices.clear();
    m_others.clear();
    m_groups.clear();
    // The two keys stay in the map with empty texts, as the map is first made.
    m_current[QStringLiteral("group")].clear();
    m_current[QStringLiteral("name")].clear();
}

CameraConfigPtr DeviceRegistry::findBySerialLocked(const QString& serial) const
{
    // The caller must hold the mutex. An empty serial matches the first device that has none
    // recorded, so it does not simply mean "not found".
    for (const auto& c : m_devices)
        if (c->irSerialNum == serial)
            return c;
    return CameraConfigPtr();
}

bool DeviceRegistry::containsIrIp(const QString& ip) const
{
    return containsIrIp(ip, nullptr);
}

bool DeviceRegistry::containsIrIp(const QString& ip, const CameraConfigPtr& except) const
{
    return bool(findByIrIp(ip, except));
}

CameraConfigPtr DeviceRegistry::findByIrIp(const QString& ip, const CameraConfigPtr& except) const
{
    QMutexLocker lock(&m_mutex);
    // `except` is compared by pointer, not by content: it must be the registered record itself,
    // not an edited copy of it. The addresses are compared as plain text.
    for (const auto& c : m_devices)
        if (c != except && c->irIpAddr == ip)
            return c;
    return nullptr;
}

bool DeviceRegistry::containsIrSerial(const QString& serial) const
{
    QMutexLocker lock(&m_mutex);
    return bool(findBySerialLocked(serial));
}

bool DeviceRegistry::containsIrDevice(const QString& serial, const QString& ip) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& c : m_devices)
        if (c->irSerialNum == serial && c->irIpAddr == ip)
            return true;
    return false;
}

QString DeviceRegistry::groupOfSerial(const QString& serial) const
{
    QMutexLocker lock(&m_mutex);
    const CameraConfigPtr c = findBySerialLocked(serial);
    // An empty result can mean either that no device has this serial or that its group name is
    // empty.
    return c ? c->group : QString();
}

void DeviceRegistry::setIrIpBySerial(const QString& serial, const QString& ip)
{
    QMutexLocker lock(&m_mutex);
    // Changes every device with this serial, while findBySerialLocked stops at the first. The
    // shared records are changed in place, so holders of a pointer see the new address.
    for (const auto& c : m_devices)
        if (c->irSerialNum == serial)
            c->irIpAddr = ip;
}

void DeviceRegistry::setCurrentGroup(const QString& group)
{
    QMutexLocker lock(&m_mutex);
    // Group and name are set by separate calls, each with its own lock, so between the two a
    // reader can see the new group with the old name.
    m_current[QStringLiteral("group")] = group;
}

void DeviceRegistry::setCurrentName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_current[QStringLiteral("name")] = name;
}

QString DeviceRegistry::currentGroup() const
{
    QMutexLocker lock(&m_mutex);
    return m_current.value(QStringLiteral("group"));
}

QString DeviceRegistry::currentName() const
{
    QMutexLocker lock(&m_mutex);
    return m_current.value(QStringLiteral("name"));
}

bool DeviceRegistry::isCurrent(const QString& group, const QString& name) const
{
    // Compares both under one lock; asking currentGroup() and currentName() in turn could mix two
    // selections.
    QMutexLocker lock(&m_mutex);
    return m_current.value(QStringLiteral("group")) == group && m_current.value(QStringLiteral("name")) == name;
}

QString safeFolderName(const QString& text)
{
    QString s;
    s.reserve(text.size());
    // Separators and control characters go first, because dropping them can bring dots together:
    // "a./.b" becomes "a..b" here and "ab" in the next step. Checking the dots first would let
    // that ".." through.
    for (QChar ch : text)
        if (ch != QLatin1Char('/') && ch != QLatin1Char('\\') && ch.category() != QChar::Other_Control)
            s.append(ch);
    while (s.contains(QStringLiteral("..")))
        s.remove(QStringLiteral(".."));
    // An odd run of dots leaves one behind, as "...x" becomes ".x" and now "x". The result can be
    // empty when nothing else was in the text.
    while (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    return s;
}

QString deviceStorageDir(const QString& name, const QString& serial)
{
    // Name "Gate" and serial "12" give "Storage/Data/Gate(12)"; an unknown serial gives "Gate()",
    // the form findDeviceFolder looks for. Both texts go into one arg() call, so a "%2" inside the
    // name is not taken for a placeholder.
    return FileHelpers::joinPath({QStringLiteral("Storage/Data"),
                           QStringLiteral("%1(%2)").arg(safeFolderName(name), safeFolderName(serial))});
}

QString deviceMonthDirName(int64_t ms, const QString& name, const QString& serial)
{
    return FileHelpers::joinPath({QStringLiteral("%1(%2)").arg(safeFolderName(name), safeFolderName(serial)),
                           Util::monthText(ms, false)});
}

QString monthDirNameIn(int64_t ms, const QString& deviceFolder)
{
    // The path is cleaned first because fileName() is empty for a path that ends in a slash.
    return FileHelpers::joinPath({QFileInfo(QDir::cleanPath(deviceFolder)).fileName(), Util::monthText(ms, false)});
}

namespace {

// Makes the missing folders of an absolute path from the top down, each flushed into its parent before the
// next is made in it: a file written below never outlives, in a power cut, a folder that leads to it.
bool makeFlushedFolders(const QString& path)
{
    const QFileInfo info(path);
    // Ends the recursion at the deepest folder that exists; that one is not flushed again. With
    // "/a" present, "/a/b/c" makes b, flushes /a, makes c, then flushes /a/b.
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    // The root is its own parent, so this comparison stops the recursion when even the root cannot
    // be found.
    if (parent == path || !makeFlushedFolders(parent))
        return false;
    // mkdir also fails when another thread has just made the folder, which is fine. A new
    // QFileInfo is needed to see that, since `info` may have cached the earlier answer.
    if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
        return false;
    QString error;
    if (FileHelpers::syncFolder(parent, &error))
        return true;
    zidevu::logError("Fail to flush folder %s (%s).", parent.toUtf8().constData(), error.toUtf8().constData());
    return false;
}

} // namespace

QString findDeviceFolder(const QString& root, const QString& serial, const QString& name)
{
    // Sorting by name makes the choice below repeatable when several folders would do.
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    if (folders.isEmpty())
        return QString();
    // The serial with its parentheses, so "12" never finds "(123)".
    const QString mark = QLatin1Char('(') + safeFolderName(serial) + QLatin1Char(')');
    // Without this check an empty serial would search for "()" and take the first folder of any
    // device whose serial was not known.
    if (!serial.isEmpty())
        for (const QString& f : folders)
            if (f.contains(mark, Qt::CaseSensitive))
                return f;
    const QString unnamed = safeFolderName(name) + QStringLiteral("()");
    if (!name.isEmpty() && folders.contains(unnamed))
        return unnamed;
    // A last resort that matches neither serial nor name, so the folder may belong to another
    // camera.
    return folders.first();
}

QString deviceMonthDir(int64_t ms, const QString& folder, bool create)
{
    const QString path = FileHelpers::joinPath({folder, Util::monthText(ms, false)});
    // The folders are made from an absolute, cleaned path so that each step up leads to a real
    // parent. The path is returned in its given form whether or not they could be made, so it does
    // not prove that the folder exists.
    if (create)
        makeFlushedFolders(QDir::cleanPath(FileHelpers::absolutePath(path)));
    return path;
}
