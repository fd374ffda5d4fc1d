#pragma once
// Layout of the records database file (also read by the external history viewer, so names, types and
// column order are fixed), the settings written at creation and the schema version.

#include <QString>
#include <QStringList>
#include <vector>

namespace DbSchema {

inline constexpr const char* kVersion = "0.0.2";
inline constexpr const char* kDefaultPath = "Storage/Data/data.db";
inline constexpr const char* kConnectionName = "pyrosight";
inline constexpr const char* kBuiltInUser = "admin";

inline constexpr const char* kSetting = "base_brxsetting";
inline constexpr const char* kDevice = "base_brxdevice";
inline constexpr const char* kPreset = "base_brxpreset";
inline constexpr const char* kRoi = "base_brxroi";
inline constexpr const char* kRecord = "base_brxrecord";
inline constexpr const char* kTemperature = "base_brxtemperature";
inline constexpr const char* kUser = "base_user";
inline constexpr const char* kAlarmLog = "base_alarmlog";

struct Table {
    const char* name;
    const char* failure;  // log line of a failing CREATE, "%s" the driver's text
    QString create;       // CREATE TABLE statement
    std::vector<QString> indexes;
};

// The eight tables in creation order, each with its index statements.
const std::vector<Table>& tables();

// Setting rows written at creation, in order (name, value).
const std::vector<std::pair<const char*, const char*>>& initialSettings();

// Compares dotted version texts part by part as numbers ("0.0.10" is above "0.0.2"); a part that is not a
// number compares as text. Negative, 0 or positive.
int compareVersions(const QString& a, const QString& b);

}  // namespace DbSchema
