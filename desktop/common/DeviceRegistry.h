#pragma once
// The configured devices: the current user's list, other users' devices (kept only to be written
// back), the group names and the main window's current (group, name) selection.
// Every operation takes the registry's mutex, so channel threads may read while the GUI thread edits;
// lists and texts are handed out as copies (records themselves are shared).
#include "CameraConfig.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

using CameraConfigList = QList<CameraConfigPtr>;

class DeviceRegistry {
public:
    static DeviceRegistry& instance();

    void load();
    void writeDevices(const CameraConfigList& list, bool isCurrentUser, QJsonArray& out) const;

    bool add(const QString& group, const QString& name, const CameraConfigPtr& config);
    CameraConfigPtr find(const QString& group, const QString& name) const;
    CameraConfigPtr last() const;
    CameraConfigList devices() const;
    CameraConfigList otherDevices() const;
    void remove(const QString& group, const QString& name);
    bool registerGroup(const QString& group);
    void removeGroupIfUnused(const QString& group);
    bool hasGroup(const QString& group) const;
    QStringList groups() const;
    void renameGroup(const QString& oldGroup, const QString& newGroup);
    void clear();
    bool containsIrIp(const QString& ip) const;
    // Whether a device other than `except` has this address (an edited device keeps its own).
    bool containsIrIp(const QString& ip, const CameraConfigPtr& except) const;
    // The device other than `except` that has this address, or null.
    CameraConfigPtr findByIrIp(const QString& ip, const CameraConfigPtr& except = nullptr) const;
    bool containsIrSerial(const QString& serial) const;
    // Whether one device has both this serial number and this address.
    bool containsIrDevice(const QString& serial, const QString& ip) const;
    QString groupOfSerial(const QString& serial) const;
    void setIrIpBySerial(const QString& serial, const QString& ip);

    void setCurrentGroup(const QString& group);
    void setCurrentName(const QString& name);
    QString currentGroup() const;
    QString currentName() const;
    bool isCurrent(const QString& group, const QString& name) const;

    static QString ownerId();

    // Everything emptied, the selection included (tests).
    void reset();

    // Device records from and to the objects of the "devices" array.
    static CameraConfigPtr fromJson(const QJsonObject& o);
    static QJsonObject toJson(const _CameraConfig& c, const QString& userId);

private:
    DeviceRegistry() = default;
    void removeGroupIfUnusedLocked(const QString& group);
    // Values of a loaded device that cannot screen, and ports that name no port, give way to the built-in
    // ones; the user is told.
    static void refuseUnscreenable(_CameraConfig& c);
    // The first device of that serial number, or null.
    CameraConfigPtr findBySerialLocked(const QString& serial) const;

    mutable QRecursiveMutex m_mutex;
    CameraConfigList m_devices;
    CameraConfigList m_others;
    QStringList m_groups;
    QMap<QString, QString> m_current{{QStringLiteral("group"), QString()}, {QStringLiteral("name"), QString()}};
};

// Storage folder names of a device. Names are made safe for the file system first: path separators,
// "..", control characters and leading dots are removed.
QString safeFolderName(const QString& text);
QString deviceStorageDir(const QString& name, const QString& serial);
QString deviceMonthDirName(int64_t ms, const QString& name, const QString& serial);
// The same for the month folder under a device folder that exists already (a channel's, chosen at its login):
// the device folder's own name joined with the month, whatever the device is called now.
QString monthDirNameIn(int64_t ms, const QString& deviceFolder);
// The month folder under `folder`; with `create` the missing folders are made, each flushed into its parent.
QString deviceMonthDir(int64_t ms, const QString& folder, bool create);
// The name of the device folder under `root` that holds the pictures of the camera with `serial`: the one
// named with that serial in parentheses; else "<name>()", where the device stored them while its serial was
// not known yet; else the first folder (by name, ignoring case). Empty when `root` holds no folder.
QString findDeviceFolder(const QString& root, const QString& serial, const QString& name);
