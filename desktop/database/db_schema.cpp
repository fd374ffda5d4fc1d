/*
 * Builds the CREATE statements for tables and indexes by filling templates by position, and keeps
 * them for the life of the process. DBImpl::createSchema runs them in list order inside one
 * transaction and writes the initial settings right after the setting table. compareVersions is
 * what DBImpl uses to tell an older file from a current or a newer one.
 */
#include "db_schema.h"

#include <algorithm>

namespace DbSchema {

namespace {

// Fills each "%s" of a statement template in turn.
QString fill(const char* pattern, const QStringList& values) {
    QString out;
    const QString text = QString::fromLatin1(pattern);
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Filled values are not scanned again, so a "%s" inside a value stays as it is. Once the
        // values run out, further "%s" are copied literally, and surplus values are dropped
        // silently: keep both counts equal.
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('s') &&
            next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// index(kPreset, "order") gives "CREATE INDEX IF NOT EXISTS base_brxpreset_order_idx on
// `base_brxpreset`(`order` ASC)". Index names share one namespace per database, so the table name
// must be part of them: otherwise the second device_id index would be skipped by IF NOT EXISTS.
QString index(const char* table, const char* column, bool unique = false, bool descending = false) {
    return fill("CREATE %s IF NOT EXISTS %s_%s_idx on `%s`(`%s` %s)",
                {unique ? "UNIQUE INDEX" : "INDEX", table, column, table, column, descending ? "DESC" : "ASC"});
}

// The failure texts do not go through fill: their "%s" must survive, since logFailure uses them as
// printf formats.
std::vector<Table> build() {
    std::vector<Table> t;
    t.push_back({kSetting, "Fail to create setting table - %s",
                 fill("CREATE TABLE IF NOT EXISTS %s (%s VARCHAR(64) PRIMARY KEY NOT NULL,%s VARCHAR(256) NOT NULL)",
                      {kSetting, "name", "value"}),
                 {}});
    // Unique over the pair, so one serial number may appear under several names. Written out here
    // because index() takes a single column.
    t.push_back({kDevice, "Fail to create device table - %s",
                 fill("CREATE TABLE IF NOT EXISTS %s (%s INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,%s VARCHAR(64) "
                      "NOT NULL,%s VARCHAR(128) NOT NULL,%s INTEGER NOT NULL)",
                      {kDevice, "id", "serial_number", "name", "status"}),
                 {fill("CREATE %s IF NOT EXISTS %s on `%s`(%s\t)",
                       {"UNIQUE INDEX", "serial_number_name_idx", kDevice, "`serial_number`,`name`"})}});
    // `index` and `order` are SQL keywords and work as column names only when quoted. The spelling
    // "decsription" must match the insert statements.
    t.push_back({kPreset, "Fail to create preset table - %s",
                 fill("CREATE TABLE IF NOT EXISTS `%s` (`%s` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`%s` "
                      "VARCHAR(128) NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` "
                      "INTEGER NOT NULL,`%s` VARCHAR(128) NOT NULL)",
                      {kPreset, "id", "name", "index", "order", "status", "device_id", "decsription"}),
                 {index(kPreset, "order"), index(kPreset, "device_id")}});
    // SQLite does not enforce declared lengths or precision: VARCHAR(128) cuts nothing and
    // DECIMAL(5, 2) does not round the emissivity.
    t.push_back({kRoi, "Fail to create roi table - %s",
                 fill("CREATE TABLE IF NOT EXISTS %s (%s INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,%s VARCHAR(128) "
                      "NOT NULL,%s SMALLINT(6) NOT NULL,%s VARCHAR(256) NOT NULL,%s VARCHAR(128) NOT NULL,%s "
                      "VARCHAR(32) NOT NULL,%s DECIMAL(5, 2) NOT NULL,%s INTEGER NOT NULL,%s INTEGER NOT NULL,%s "
                      "INTEGER NOT NULL,%s INTEGER NOT NULL)",
                      {kRoi, "id", "name", "shape", "points", "alarm_temp", "alarm_type", "emissivity", "status",
                       "ref_count", "preset_id", "device_id"}),
                 {index(kRoi, "preset_id"), index(kRoi, "device_id")}});
    // DATETIME has numeric affinity in SQLite, but a text such as "2024-01-02 03:04:05.678" is no
    // number and so stays text, which the range comparisons rely on.
    t.push_back({kRecord, "Fail to create record table - %s",
                 fill("CREATE TABLE IF NOT EXISTS `%s` (`%s` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`%s` DATETIME "
                      "NOT NULL,`%s` TINYINT(1) NOT NULL,`%s` INTEGER NOT NULL,`%s` VARCHAR(320) NOT NULL,`%s` "
                      "INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` VARCHAR(256) NOT NULL,`%s` "
                      "VARCHAR(256) NOT NULL,`%s` VARCHAR(256) NOT NULL,`%s` VARCHAR(256) NOT NULL\t)",
                      {kRecord, "id", "capture_time", "alarm_level", "roi_count", "envs", "status", "preset_id",
                       "device_id", "dir_name", "ir_filename", "video_filename", "vis_filename"}),
                 {index(kRecord, "capture_time"), index(kRecord, "preset_id"), index(kRecord, "device_id")}});
    // No foreign keys are declared, so the database does not check roi_id or record_id; ref_count
    // in the region row is kept by insertTemperature, not by a trigger.
    t.push_back({kTemperature, "Fail to create temperature table - %s",
                 fill("CREATE TABLE IF NOT EXISTS `%s` (`%s` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`%s` DATETIME "
                      "NOT NULL,`%s` TINYINT(1) NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER "
                      "NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT "
                      "NULL,`%s` TINYINT(1) NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT "
                      "NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL\t)",
                      {kTemperature, "id", "capture_time", "is_sibling_alarm", "target_temp", "max_temp",
                       "max_fixed_temp", "min_temp", "min_fixed_temp", "ave_temp", "ave_fixed_temp", "alarm_level",
                       "status", "roi_id", "record_id", "preset_id", "device_id"}),
                 {index(kTemperature, "capture_time"), index(kTemperature, "roi_id"),
                  index(kTemperature, "record_id"), index(kTemperature, "preset_id"),
                  index(kTemperature, "device_id")}});
    // The unique name also matters to carryRegistrations: its INSERT OR REPLACE lets a carried
    // "admin" row displace the one createSchema just made. It binds values by position, so column
    // order and count must stay the same here.
    t.push_back({kUser, "Fail to create user table - %s",
                 fill("CREATE TABLE IF NOT EXISTS `%s` (`%s` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`%s` "
                      "VARCHAR(64) NOT NULL,`%s` VARCHAR(64) NOT NULL,`%s` INTEGER NOT NULL,`%s` DATETIME NOT "
                      "NULL,`%s` DATETIME NOT NULL,`%s` VARCHAR(128) NOT NULL,`%s` VARCHAR(32) NOT NULL,`%s` "
                      "VARCHAR(128) NOT NULL )",
                      {kUser, "id", "name", "password", "rank", "create_time", "last_login_time", "email", "phone",
                       "decsription"}),
                 {index(kUser, "name", true)}});
    // Descending, to suit queryAlarmLogs, which lists the newest rows first.
    t.push_back({kAlarmLog, "Fail to create alarm log table - %s",
                 fill("CREATE TABLE IF NOT EXISTS `%s` (`%s` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`%s` DATETIME "
                      "NOT NULL,`%s` INTEGER NOT NULL,`%s` INTEGER NOT NULL,`%s` VARCHAR(64) NOT NULL,`%s` "
                      "VARCHAR(128) NOT NULL,`%s` VARCHAR(128) NOT NULL,`%s` VARCHAR(32) NOT NULL,`%s` VARCHAR(32) "
                      "NOT NULL )",
                      {kAlarmLog, "id", "capture_time", "target_temp", "alarm_level", "ipaddr", "roi_name",
                       "device_name", "handling_status", "decsription"}),
                 {index(kAlarmLog, "capture_time", false, true)}});
    return t;
}

}  // namespace

// Built once, even when several threads make the first call; the reference stays valid until exit.
const std::vector<Table>& tables() {
    static const std::vector<Table> t = build();
    return t;
}

// An older file keeps its own dbVersion: name is the primary key, so inserting it again fails and,
// for example, "0.0.1" stays, which insertRecord needs to pick the right columns.
const std::vector<std::pair<const char*, const char*>>& initialSettings() {
    static const std::vector<std::pair<const char*, const char*>> s = {
        {"rootDir", "Storage"}, {"dataDir", "Storage/Data"}, {"localDir", "Storage/Local"}, {"dbVersion", kVersion}};
    return s;
}

int compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const int n = std::max(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        // A missing part counts as 0, so "1.2" equals "1.2.0".
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okX = false, okY = false;
        const qulonglong nx = x.toULongLong(&okX);
        const qulonglong ny = y.toULongLong(&okY);
        // Numbers ignore leading zeros, so "02" equals "2". If either part fails to convert, being
        // empty, too large for 64 bits or holding letters, both compare as text: "2" is below
        // "2a", and an empty version is below "0.0.2".
        if (okX && okY) {
            if (nx != ny) return nx < ny ? -1 : 1;
        } else if (int c = QString::compare(x, y); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace DbSchema
