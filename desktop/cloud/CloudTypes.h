#pragma once
// Records exchanged with the cloud platform.
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

// One device bound to the account.
struct DjangoDevice {
    int32_t id = -1;
    QString deviceName;
    QString serialNumber;
    bool online = false;
    bool active = false;
};
Q_DECLARE_METATYPE(DjangoDevice)
Q_DECLARE_METATYPE(QList<DjangoDevice>)

// The logged-in user as the login reply gives it; numbers missing from the reply are -1.
struct CloudUser {
    int32_t groupId = -1;
    QString group;
    int32_t userId = -1;
    QString name;
    int32_t rank = -1;
};

// The newest file of a device.
struct CloudFileInfo {
    int32_t id = -1;
    QString fileName;
    QString timeText;
};

// Registers the metatypes for queued signals; safe to call more than once.
void registerCloudTypes();
