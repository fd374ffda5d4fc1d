#pragma once
// The "devices" array the configuration file is written with: the current user's devices, then the
// other users' (defined with the device registry, so the settings need not know the registry).
#include <QJsonArray>

QJsonArray configDevicesJson();
