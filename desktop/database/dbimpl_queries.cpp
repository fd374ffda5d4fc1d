// Queries, deletions and changes of DBImpl.
#include "dbimpl.h"

#include "db_log.h"
#include "db_time.h"
#include "password_hash.h"

#include <QSqlError>
#include <QSqlRecord>
#include <map>
#include <string>

namespace {

QString stringOf(const char* s) { return QString::fromLatin1(s); }

// A `to` given to the second ("yyyy-MM-dd HH:mm:ss") covers that whole second: the stored texts carry
// milliseconds and would otherwise sort after it.
QString upperBound(const QString& to) { return to.size() == 19 ? to + QStringLiteral(".999") : to; }

// The range clauses of the count, list and delete families, so each gives the same rows for the same texts.
// With a range, the unary "+" keeps SQLite from choosing the equality column's index (one region or device
// holds most rows) over the capture_time index; a day out of a year of rows is then read directly.
const char* keyColumn(const char* column, const QString& from, const QString& to) {
    // Without a range there is no capture_time condition to serve, so the plain name is kept and
    // SQLite may use that column's own index.
    if (from.isEmpty() && to.isEmpty()) return column;
    // Static, because the returned c_str() points into the map and must outlive the call. A column
    // missing here makes at() throw std::out_of_range once a range is given, so a new key column
    // needs an entry first.
    static const std::map<std::string, std::string> hinted = {
        {"roi_id", "+roi_id"}, {"device_id", "+device_id"}, {"preset_id", "+preset_id"}};
    return hinted.at(column).c_str();
}

// Adds up to two conditions and appends their values in the same order, as the placeholders are
// matched by position. With trailing set the joiner follows each condition, for SQL whose key
// conditions come afterwards; otherwise it precedes them. A lone from with " AND " gives
// "capture_time>=? AND " or " AND capture_time>=?".
void appendRange(QString& sql, QVariantList& values, const QString& from, const QString& to, const char* joiner,
                 bool trailing) {
    auto add = [&](const char* clause, const QVariant& value) {
        if (trailing) {
            sql += QLatin1String(clause);
            sql += QLatin1String(joiner);
        } else {
            sql += QLatin1String(joiner);
            sql += QLatin1String(clause);
        }
        values << value;
    };
    // An empty bound adds neither text nor value, so a range may be open at either end. Comparing
    // as text works because "yyyy-MM-dd HH:mm:ss" sorts in time order.
    if (!from.isEmpty()) add("capture_time>=?", from);
    // A to of "2024-05-01 10:00:00" is bound as "2024-05-01 10:00:00.999", so a row at
    // 10:00:00.500 is included; a text of another length is bound as it stands.
    if (!to.isEmpty()) add("capture_time<=?", upperBound(to));
}

// Columns are read by position from a SELECT *, so the numbers must follow the column order of the
// table. A column inserted in the middle would shift the values after it without an error; the
// other read functions depend on this in the same way.
DbDevice readDevice(const QSqlQuery& q) {
    DbDevice d;
    d.id = q.value(0).toInt();
    d.serial_number = q.value(1).toString();
    d.name = q.value(2).toString();
    d.status = q.value(3).toInt();
    return d;
}

DbPreset readPreset(const QSqlQuery& q) {
    DbPreset p;
    p.id = q.value(0).toInt();
    p.name = q.value(1).toString();
    p.index = q.value(2).toInt();
    p.order = q.value(3).toInt();
    p.status = q.value(4).toInt();
    p.device_id = q.value(5).toInt();
    p.decsription = q.value(6).toString();
    return p;
}

DbRoi readRoi(const QSqlQuery& q) {
    DbRoi r;
    r.id = q.value(0).toInt();
    r.name = q.value(1).toString();
    r.shape = q.value(2).toInt();
    r.points = q.value(3).toString();
    r.alarm_temp = q.value(4).toString();
    r.alarm_type = q.value(5).toString();
    r.emissivity = q.value(6).toFloat();
    r.status = q.value(7).toInt();
    r.ref_count = q.value(8).toInt();
    r.preset_id = q.value(9).toInt();
    r.device_id = q.value(10).toInt();
    return r;
}

DbTemperature readTemperature(const QSqlQuery& q) {
    DbTemperature t;
    t.id = q.value(0).toInt();
    t.capture_time = q.value(1).toString();
    t.is_sibling_alarm = q.value(2).toBool() ? 1 : 0;
    // The pointers stand in column order, starting at column 3: entry 0 takes column 3 into
    // target_temp and entry 12 takes column 15 into device_id. Adding or moving an entry means
    // matching the table order and the loop bound of 13 as well.
    int* fields[] = {&t.target_temp, &t.max_temp,    &t.max_fixed_temp, &t.min_temp,  &t.min_fixed_temp,
                     &t.ave_temp,    &t.ave_fixed_temp, &t.alarm_level, &t.status,    &t.roi_id,
                     &t.record_id,   &t.preset_id,   &t.device_id};
    for (int i = 0; i < 13; ++i) *fields[i] = q.value(3 + i).toInt();
    return t;
}

DbUser readUser(const QSqlQuery& q) {
    DbUser u;
    u.id = q.value(0).toInt();
    u.name = q.value(1).toString();
    // The column holds a current hash without its leading mark, or another text as Base64;
    // fromColumn restores the form that PasswordHash::verify expects. The update functions go the
    // other way with toColumn.
    u.password = PasswordHash::fromColumn(q.value(2).toString());
    u.rank = q.value(3).toInt();
    u.create_time = q.value(4).toString();
    u.last_login_time = q.value(5).toString();
    u.email = q.value(6).toString();
    u.phone = q.value(7).toString();
    u.decsription = q.value(8).toString();
    return u;
}

DbAlarmLog readAlarmLog(const QSqlQuery& q) {
    DbAlarmLog l;
    l.id = q.value(0).toInt();
    // Alarm times are stored in UTC and handed out as local text; queryAlarmLogs converts its from
    // argument in the opposite direction.
    l.capture_time = DbTime::utcToLocalText(q.value(1).toString());
    l.target_temp = q.value(2).toInt();
    l.alarm_level = q.value(3).toInt();
    l.ipaddr = q.value(4).toString();
    l.roi_name = q.value(5).toString();
    l.device_name = q.value(6).toString();
    l.handling_status = q.value(7).toString();
    l.decsription = q.value(8).toString();
    return l;
}

// " AND status=?" unless any status is asked for.
void statusFilter(QString& sql, QVariantList& values, int status) {
    // Here -1 means any status, so it cannot be used to look for rows whose status is -1. The
    // added text starts with AND, so the SQL must already hold a WHERE condition, and the status
    // value goes last in the list.
    if (status == -1) return;
    sql += QStringLiteral(" AND status=?");
    values << status;
}

}  // namespace

// ---- shared helpers ----

int DBImpl::lookupId(const QString& sql, const QVariantList& values, const char* failure) {
    // The result keeps three cases apart: -1 when the query failed, 0 when no row matched,
    // otherwise the first column of the first row. Callers must test for a positive number rather
    // than for non-zero.
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure(failure, q);
        return -1;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

// A failed query answers true, so an error reads as "rows exist" and not as "nothing there".
// deviceHasRecords, presetHasRecords and roiHasTemperatures pass this on to their callers.
bool DBImpl::exists(const QString& sql, const QVariant& value, const char* failure) {
    QSqlQuery q = query();
    if (!run(q, sql, {value})) {
        logFailure(failure, q);
        return true;
    }
    return q.next();
}

// True means that the statement ran, not that it changed a row: an UPDATE or DELETE whose
// condition matches nothing also returns true.
bool DBImpl::runChange(const QString& sql, const QVariantList& values, const char* failure) {
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure(failure, q);
        return false;
    }
    return true;
}

bool DBImpl::setStatus(const char* table, int id, int status) {
    QSqlQuery q = query();
    // A placeholder can stand for a value but not for a table name, so the name is put into the
    // SQL text itself. It must therefore be a fixed name; the callers here pass DbSchema
    // constants.
    if (!run(q, QStringLiteral("UPDATE ") + stringOf(table) + QStringLiteral(" SET status=? WHERE id=?"),
             {status, id})) {
        DbLog::error("Fail to update status for %s. (%s)", table, q.lastError().text().toUtf8().constData());
        return false;
    }
    return true;
}

// ---- devices ----

bool DBImpl::queryDevices(int status, std::list<DbDevice>& devices) {
    QString sql = QStringLiteral("SELECT * FROM base_brxdevice");
    QVariantList values;
    if (status != -1) {
        sql += QStringLiteral(" WHERE status=?");
        values << status;
    }
    // Rows are appended to the caller's list, which is neither cleared first nor touched when the
    // query fails. The other list queries here behave alike.
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query devices - %s", q);
        return false;
    }
    while (q.next()) devices.push_back(readDevice(q));
    return true;
}

bool DBImpl::queryDeviceById(int id, DbDevice& device) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("SELECT * FROM base_brxdevice WHERE id=?"), {id})) {
        logFailure("Fail to query device - %s", q);
        return false;
    }
    if (!q.next()) return false;
    device = readDevice(q);
    return true;
}

// Returns the id of the first match, 0 when there is none and -1 when the query failed. A null
// device returns 0 before any query runs.
int DBImpl::queryDeviceBySerial(const QString& serial, int status, DbDevice* device) {
    if (!device) return 0;
    QString sql = QStringLiteral("SELECT * FROM base_brxdevice WHERE serial_number=?");
    QVariantList values{serial};
    statusFilter(sql, values, status);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query device - %s", q);
        return -1;
    }
    if (!q.next()) return 0;
    *device = readDevice(q);
    return device->id;
}

int DBImpl::queryDeviceId(const QString& serial, const QString& name, int status) {
    QString sql = QStringLiteral("SELECT id FROM base_brxdevice WHERE serial_number=? AND name=?");
    QVariantList values{serial, name};
    statusFilter(sql, values, status);
    return lookupId(sql, values, "Fail to query device id - %s");
}

int DBImpl::queryDeviceIdBySerial(const QString& serial, int status) {
    QString sql = QStringLiteral("SELECT id FROM base_brxdevice WHERE serial_number=?");
    QVariantList values{serial};
    statusFilter(sql, values, status);
    return lookupId(sql, values, "Fail to query device id - %s");
}

bool DBImpl::deviceHasRecords(int deviceId) {
    return exists(QStringLiteral("SELECT id FROM base_brxrecord WHERE device_id=? LIMIT 1"), deviceId,
                  "Fail to query device records - %s");
}

bool DBImpl::updateDeviceName(int id, const QString& name) {
    return runChange(QStringLiteral("UPDATE base_brxdevice SET name=? WHERE id=?"), {name, id},
                     "Fail to update device name - %s.");
}

bool DBImpl::setDeviceStatus(int id, int status) {
    // -1 is the "any status" value of the queries, so it is refused before it can be stored.
    if (status == -1) return false;
    return setStatus(DbSchema::kDevice, id, status);
}

// ---- presets ----

bool DBImpl::queryPresets(int deviceId, int status, std::list<DbPreset>& presets) {
    QString sql = QStringLiteral("SELECT * FROM base_brxpreset WHERE device_id=?");
    QVariantList values{deviceId};
    statusFilter(sql, values, status);
    // Comes after the status filter, since ORDER BY has to follow the whole WHERE clause. The
    // backticks are needed because order, like index in the queries below, is an SQL keyword;
    // SQLite accepts them as name quotes.
    sql += QStringLiteral(" ORDER BY `order`");
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query presets - %s", q);
        return false;
    }
    while (q.next()) presets.push_back(readPreset(q));
    return true;
}

int DBImpl::queryPreset(int deviceId, int index, int status, DbPreset* preset) {
    if (!preset) return -1;
    QString sql = QStringLiteral("SELECT * FROM base_brxpreset WHERE device_id=? AND `index`=?");
    QVariantList values{deviceId, index};
    statusFilter(sql, values, status);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query preset - %s", q);
        return -1;
    }
    if (!q.next()) return 0;
    *preset = readPreset(q);
    return preset->id;
}

int DBImpl::queryPresetId(int deviceId, int index, int status) {
    QString sql = QStringLiteral("SELECT id FROM base_brxpreset WHERE device_id=? AND `index`=?");
    QVariantList values{deviceId, index};
    statusFilter(sql, values, status);
    return lookupId(sql, values, "Fail to query preset id - %s");
}

QString DBImpl::queryPresetName(int id, bool* ran) {
    QSqlQuery q = query();
    const bool ok = run(q, QStringLiteral("SELECT name FROM base_brxpreset WHERE id=?"), {id});
    // Set before the failure check, so it is written on both paths. An empty name with ran true
    // means the preset is missing or has no name; with ran false the query failed.
    if (ran) *ran = ok;
    if (!ok) {
        logFailure("Fail to query preset name - %s", q);
        return QString();
    }
    return q.next() ? q.value(0).toString() : QString();
}

bool DBImpl::presetHasRecords(int presetId) {
    return exists(QStringLiteral("SELECT id FROM base_brxrecord WHERE preset_id=? LIMIT 1"), presetId,
                  "Fail to query preset records - %s");
}

bool DBImpl::deletePresets(int deviceId, int status) {
    QString sql = QStringLiteral("DELETE FROM base_brxpreset WHERE device_id=?");
    QVariantList values{deviceId};
    statusFilter(sql, values, status);
    return runChange(sql, values, "Fail to delete presets - %s");
}

bool DBImpl::deletePresetById(int id) {
    return runChange(QStringLiteral("DELETE FROM base_brxpreset WHERE id=?"), {id}, "Fail to delete preset by id - %s");
}

bool DBImpl::deletePreset(int deviceId, int index, int status) {
    QString sql = QStringLiteral("DELETE FROM base_brxpreset WHERE `index`=? AND `device_id`=?");
    // Index comes first here, the reverse of the parameter order, to match the placeholders in the
    // SQL.
    QVariantList values{index, deviceId};
    if (status != -1) {
        sql += QStringLiteral(" AND `status`=?");
        values << status;
    }
    return runChange(sql, values, "Fail to delete preset - %s");
}

bool DBImpl::setPresetStatus(int id, int status) { return setStatus(DbSchema::kPreset, id, status); }

// ---- regions ----

bool DBImpl::queryRois(int deviceId, int presetId, int status, std::list<DbRoi>& rois) {
    QString sql = QStringLiteral("SELECT * FROM base_brxroi WHERE preset_id=? AND device_id=?");
    // The SQL names preset_id before device_id, so the values are listed the other way round from
    // the parameters. Both are integers, so a swap would raise no error and select other rows.
    QVariantList values{presetId, deviceId};
    statusFilter(sql, values, status);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query rois - %s", q);
        return false;
    }
    while (q.next()) rois.push_back(readRoi(q));
    return true;
}

int DBImpl::queryRoi(int deviceId, int presetId, const QString& name, int status, DbRoi* roi) {
    if (!roi) return -1;
    QString sql = QStringLiteral("SELECT * FROM base_brxroi WHERE preset_id=? AND device_id=? AND name=?");
    QVariantList values{presetId, deviceId, name};
    statusFilter(sql, values, status);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query roi - %s", q);
        return -1;
    }
    if (!q.next()) return 0;
    *roi = readRoi(q);
    return roi->id;
}

int DBImpl::queryRoiId(int deviceId, int presetId, const QString& name, int status) {
    QString sql = QStringLiteral("SELECT id FROM base_brxroi WHERE preset_id=? AND device_id=? AND name=?");
    QVariantList values{presetId, deviceId, name};
    statusFilter(sql, values, status);
    return lookupId(sql, values, "Fail to query roi id - %s");
}

// Picks the newest region named "T" that is not removed: with ids 4 (status 1), 9 (status 1) and
// 12 (status 2) the result is 9.
int DBImpl::queryTargetRoiId(int deviceId, int presetId) {
    // A removed "T" (status 2) keeps its old measurements; the counts belong to the one in use.
    const int id = lookupId(QStringLiteral("SELECT id FROM base_brxroi WHERE name=? AND device_id=? AND preset_id=? "
                                           "AND status<>2 ORDER BY id DESC LIMIT 1"),
                            {QStringLiteral("T"), deviceId, presetId}, "Fail to query target roi id - %s");
    // The "no row" (0) and "failed" (-1) results of lookupId both become -1 here.
    return id > 0 ? id : -1;
}

bool DBImpl::roiHasTemperatures(int roiId) {
    return exists(QStringLiteral("SELECT id FROM base_brxtemperature WHERE roi_id=? LIMIT 1"), roiId,
                  "Fail to query roi records - %s");
}

bool DBImpl::deleteRois(int deviceId, int presetId, int status) {
    QString sql = QStringLiteral("DELETE FROM base_brxroi WHERE preset_id=? AND `device_id`=?");
    QVariantList values{presetId, deviceId};
    statusFilter(sql, values, status);
    return runChange(sql, values, "Fail to delete rois - %s");
}

bool DBImpl::deleteRoiById(int id) {
    return runChange(QStringLiteral("DELETE FROM base_brxroi WHERE id=?"), {id}, "Fail to delete roi by id - %s");
}

bool DBImpl::deleteRoi(int deviceId, int presetId, const QString& name, int status) {
    QString sql = QStringLiteral("DELETE FROM base_brxroi WHERE preset_id=? AND device_id=? AND name=?");
    QVariantList values{presetId, deviceId, name};
    statusFilter(sql, values, status);
    return runChange(sql, values, "Fail to delet roi - %s");
}

// Writes six columns; status, ref_count, preset_id and device_id keep their stored values. The row
// is chosen by the id argument, and r->id is not read.
bool DBImpl::updateRoi(int id, const DbRoi* r) {
    if (!r) return false;
    return runChange(QStringLiteral("UPDATE base_brxroi SET name=?, shape=?, points=?, alarm_temp=?, alarm_type=?, "
                                    "emissivity=? WHERE id=?"),
                     {r->name, r->shape, r->points, r->alarm_temp, r->alarm_type, static_cast<double>(r->emissivity),
                      id},
                     "Fail to update roi info - %s.");
}

bool DBImpl::setRoiStatus(int id, int status) { return setStatus(DbSchema::kRoi, id, status); }

// ---- temperatures and records ----

int DBImpl::countTemperatures(int roiId, int alarmLevel, const QString& from, const QString& to) {
    // With from and to given, the conditions become "+roi_id=? AND alarm_level=? AND
    // capture_time>=? AND capture_time<=?" with four values in that order. Without them the text
    // ends after alarm_level=? and uses the plain roi_id.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM base_brxtemperature WHERE ") +
                  QLatin1String(keyColumn("roi_id", from, to)) + QStringLiteral("=? AND alarm_level=?");
    QVariantList values{roiId, alarmLevel};
    appendRange(sql, values, from, to, " AND ", false);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query temperatures - %s", q);
        return -1;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

int DBImpl::countTemperatures(int roiId, int alarmLevel) { return countTemperatures(roiId, alarmLevel, {}, {}); }

bool DBImpl::queryTemperatures(int roiId, const QString& from, const QString& to,
                               std::list<DbTemperature>& temperatures) {
    // No ORDER BY is given, so callers cannot rely on the rows arriving in time order.
    QString sql = QStringLiteral("SELECT * FROM base_brxtemperature WHERE ") +
                  QLatin1String(keyColumn("roi_id", from, to)) + QStringLiteral("=?");
    QVariantList values{roiId};
    appendRange(sql, values, from, to, " AND ", false);
    QSqlQuery q = query();
    if (!run(q, sql, values)) {
        logFailure("Fail to query temperatures - %s", q);
        return false;
    }
    while (q.next()) temperatures.push_back(readTemperature(q));
    return true;
}

bool DBImpl::queryTemperatures(int roiId, std::list<DbTemperature>& temperatures) {
    return queryTemperatures(roiId, {}, {}, temperatures);
}

namespace {
// Builds the text that both range deletions share, for tables that have capture_time, device_id
// and preset_id. The bounds go in first, so values must arrive empty and the caller must append
// the device id and then the preset id after the call. A range with from alone gives "WHERE
// capture_time>=? AND +device_id=? AND +preset_id=?".
QString rangeDelete(const char* table, const QString& from, const QString& to, QVariantList& values) {
    QString sql = QStringLiteral("DELETE FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ");
    appendRange(sql, values, from, to, " AND ", true);
    // Both key columns get the hint, otherwise an index on the unhinted one could still be chosen
    // over the capture_time index.
    sql += QLatin1String(keyColumn("device_id", from, to)) + QStringLiteral("=? AND ") +
           QLatin1String(keyColumn("preset_id", from, to)) + QStringLiteral("=?");
    return sql;
}
}  // namespace

bool DBImpl::deleteTemperatures(int deviceId, int presetId, const QString& from, const QString& to) {
    QVariantList values;
    const QString sql = rangeDelete(DbSchema::kTemperature, from, to, values);
    // Must stay after rangeDelete, which has already put the bounds into the list; appended
    // earlier, the ids would be bound to the capture_time placeholders.
    values << deviceId << presetId;
    return runChange(sql, values, "Fail to delete temperatures - %s.");
}

bool DBImpl::deleteTemperatures(int deviceId, int presetId) { return deleteTemperatures(deviceId, presetId, {}, {}); }

// Both deletions get the same device, preset and range. When the first one fails, the function
// returns before any record is deleted.
bool DBImpl::deleteRecords(int deviceId, int presetId, const QString& from, const QString& to) {
    // Temperature rows first, so no row is left pointing at a deleted record.
    if (!deleteTemperatures(deviceId, presetId, from, to)) return false;
    QVariantList values;
    const QString sql = rangeDelete(DbSchema::kRecord, from, to, values);
    values << deviceId << presetId;
    return runChange(sql, values, "Fail to delete temperatures and records - %s.");
}

bool DBImpl::deleteRecords(int deviceId, int presetId) { return deleteRecords(deviceId, presetId, {}, {}); }

// ---- users ----

int DBImpl::queryUserById(int id, DbUser* user) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("SELECT * FROM base_user WHERE id=?"), {id})) {
        logFailure("Fail to query user id - %s", q);
        return -1;
    }
    if (!q.next()) return 0;
    // A null user turns the call into an existence check. The id is taken from the row itself, so
    // the result is the same either way: the id, 0 for no match or -1 for a failed query.
    if (user) *user = readUser(q);
    return q.value(0).toInt();
}

int DBImpl::queryUserByName(const QString& name, DbUser* user) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("SELECT * FROM base_user WHERE name=?"), {name})) {
        logFailure("Fail to query user name - %s", q);
        return -1;
    }
    if (!q.next()) return 0;
    if (user) *user = readUser(q);
    return q.value(0).toInt();
}

bool DBImpl::queryUsers(std::list<DbUser>& users) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("SELECT * FROM base_user"))) {
        logFailure("Fail to query users - %s", q);
        return false;
    }
    while (q.next()) users.push_back(readUser(q));
    return true;
}

bool DBImpl::deleteUserByName(const QString& name) {
    return runChange(QStringLiteral("DELETE FROM base_user WHERE name=?"), {name}, "Fail to delete user by name - %s.");
}

bool DBImpl::deleteUserById(int id) {
    return runChange(QStringLiteral("DELETE FROM base_user WHERE id=?"), {id}, "Fail to delete user by id - %s");
}

namespace {
// Ends at WHERE so that each caller adds its own key condition. That key is the eighth value,
// after the seven columns set here, and must be bound last. create_time is not in the list and
// keeps its stored value.
const char* kUpdateUser =
    "UPDATE base_user SET name=?, password=?, rank=?, last_login_time=?, email=?, phone=?, decsription=? WHERE ";
}

// The name argument finds the row by its present name, while u->name is what gets written, so the
// two differ when a user is renamed.
bool DBImpl::updateUserByName(const QString& name, const DbUser* u) {
    if (!u) return false;
    const QString stored = storedPassword(u->password);
    // An empty text counts as a failed hash and stops the update before any field is changed. No
    // query has run, so the log gets a fixed text instead of a database error.
    if (stored.isEmpty()) {
        DbLog::error("Fail to update user info - %s.", "password hashing failed");
        return false;
    }
    return runChange(QLatin1String(kUpdateUser) + QStringLiteral("name=?"),
                     {u->name, PasswordHash::toColumn(stored), u->rank, u->last_login_time, u->email,
                      u->phone, u->decsription, name},
                     "Fail to update user info - %s.");
}

bool DBImpl::updateUserById(int id, const DbUser* u) {
    if (!u) return false;
    const QString stored = storedPassword(u->password);
    if (stored.isEmpty()) {
        DbLog::error("Fail to update user info - %s.", "password hashing failed");
        return false;
    }
    return runChange(QLatin1String(kUpdateUser) + QStringLiteral("id=?"),
                     {u->name, PasswordHash::toColumn(stored), u->rank, u->last_login_time, u->email,
                      u->phone, u->decsription, id},
                     "Fail to update user info - %s.");
}

// Sets this one column, so the time is recorded without passing the password through
// storedPassword as the full updates do.
bool DBImpl::updateLastLoginTime(const QString& name) {
    return runChange(QStringLiteral("UPDATE base_user SET last_login_time =? WHERE name=?"),
                     {DbTime::currentDateTimeText(true, false), name}, "Fail to update user id - %s");
}

// ---- alarm logs ----

bool DBImpl::queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from) {
    QString fromUtc;
    if (!from.isEmpty()) {
        fromUtc = DbTime::localToUtcText(from);
        // An empty conversion result means that the text did not have the expected form; the query
        // is refused rather than run with a wrong bound.
        if (fromUtc.isEmpty()) {
            DbLog::error("Fail to query alarm logs - %s", "from time is not 'yyyy-MM-dd HH:mm:ss'");
            return false;
        }
    }
    QSqlQuery q = query();
    // Newest first, then paged: offset 40 and count 20 give the 41st to 60th newest of the
    // matching entries. Count is bound before offset, as LIMIT precedes OFFSET in the SQL.
    if (!run(q,
             QStringLiteral("SELECT * FROM base_alarmlog WHERE capture_time>=? ORDER BY capture_time DESC "
                            "LIMIT ? OFFSET ?"),
             {fromUtc, count, offset})) {
        logFailure("Fail to query alarm logs - %s", q);
        return false;
    }
    while (q.next()) logs.push_back(readAlarmLog(q));
    return true;
}

// Pages by id instead of by OFFSET, so rows deleted between two calls do not shift the next page.
// The last id received is the next afterId: after a page ending at id 130, the next begins at the
// first id above 130.
bool DBImpl::queryRecordFiles(int afterId, int count, std::list<DbRecord>& records) {
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("SELECT id, dir_name, ir_filename, vis_filename, video_filename FROM base_brxrecord "
                            "WHERE id>? ORDER BY id LIMIT ?"),
             {afterId, count})) {
        logFailure("Fail to query record files - %s", q);
        return false;
    }
    while (q.next()) {
        DbRecord r;
        r.id = q.value(0).toInt();
        r.dir_name = q.value(1).toString();
        r.ir_filename = q.value(2).toString();
        r.vis_filename = q.value(3).toString();
        r.video_filename = q.value(4).toString();
        records.push_back(r);
    }
    return true;
}
