#pragma once
// DBAction on Qt SQL with the SQLite driver: one database file in write-ahead journal mode with
// synchronous FULL (a commit that returned survives a power cut), one connection per thread (see
// db_connections.h). Opening checks what it reads anyway - the header, the schema, every table's first page,
// the schema version - in a time that does not grow with the file; fullCheck reads every page. A file that
// cannot be used - a folder, an empty or damaged file, a newer schema - is moved aside with its log files,
// never written over, and a new one is started; missing tables are created as at the first start. A file
// locked by another process is not waited for while opening (DbWait::kOpeningBusyMs). Values always reach SQL as bound
// "?" parameters; table and column names come from the program's constants only.
// The connection name is process-wide in Qt: at most one open DBImpl per name.

#include "db_connections.h"
#include "db_file_id.h"
#include "db_schema.h"
#include "dbaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <initializer_list>

class DBImpl : public DBAction {
public:
    // A relative path is made absolute here, once, against the working folder of now.
    explicit DBImpl(const QString& path = QString::fromLatin1(DbSchema::kDefaultPath),
                    const QString& connectionName = QString::fromLatin1(DbSchema::kConnectionName));
    ~DBImpl() override;

    // Connection and schema.
    bool open() override;
    void close() override;
    QString version() override;
    int insertSetting(const QString& name, const QString& value) override;
    QString querySetting(const QString& name) override;

    // Transactions and inserts.
    bool beginTransaction() override;
    bool commit() override;
    bool rollback() override;
    int insertDevice(const DbDevice* device) override;
    int insertRoi(const DbRoi* roi) override;
    int insertPreset(const DbPreset* preset) override;
    int insertRecord(const DbRecord* record) override;
    int insertTemperature(const DbTemperature* temperature) override;
    int insertUser(const DbUser* user) override;
    int insertAlarmLog(const DbAlarmLog* log) override;

    // Queries, deletions and changes.
    bool queryDevices(int status, std::list<DbDevice>& devices) override;
    bool queryDeviceById(int id, DbDevice& device) override;
    int queryDeviceBySerial(const QString& serial, int status, DbDevice* device) override;
    int queryDeviceId(const QString& serial, const QString& name, int status) override;
    int queryDeviceIdBySerial(const QString& serial, int status) override;
    bool queryPresets(int deviceId, int status, std::list<DbPreset>& presets) override;
    int queryPreset(int deviceId, int index, int status, DbPreset* preset) override;
    int queryPresetId(int deviceId, int index, int status) override;
    QString queryPresetName(int id, bool* ran) override;
    bool queryRois(int deviceId, int presetId, int status, std::list<DbRoi>& rois) override;
    int queryRoi(int deviceId, int presetId, const QString& name, int status, DbRoi* roi) override;
    int queryRoiId(int deviceId, int presetId, const QString& name, int status) override;
    int queryUserById(int id, DbUser* user) override;
    int queryUserByName(const QString& name, DbUser* user) override;
    bool queryUsers(std::list<DbUser>& users) override;
    bool queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from) override;
    bool queryRecordFiles(int afterId, int count, std::list<DbRecord>& records) override;
    bool deviceHasRecords(int deviceId) override;
    bool presetHasRecords(int presetId) override;
    bool roiHasTemperatures(int roiId) override;
    int countTemperatures(int roiId, int alarmLevel, const QString& from, const QString& to) override;
    int countTemperatures(int roiId, int alarmLevel) override;
    bool queryTemperatures(int roiId, const QString& from, const QString& to,
                           std::list<DbTemperature>& temperatures) override;
    bool queryTemperatures(int roiId, std::list<DbTemperature>& temperatures) override;
    int queryTargetRoiId(int deviceId, int presetId) override;
    bool deletePresets(int deviceId, int status) override;
    bool deletePresetById(int id) override;
    bool deletePreset(int deviceId, int index, int status) override;
    bool deleteRois(int deviceId, int presetId, int status) override;
    bool deleteRoiById(int id) override;
    bool deleteRoi(int deviceId, int presetId, const QString& name, int status) override;
    bool deleteUserByName(const QString& name) override;
    bool deleteUserById(int id) override;
    bool deleteTemperatures(int deviceId, int presetId, const QString& from, const QString& to) override;
    bool deleteTemperatures(int deviceId, int presetId) override;
    bool deleteRecords(int deviceId, int presetId, const QString& from, const QString& to) override;
    bool deleteRecords(int deviceId, int presetId) override;
    bool updateDeviceName(int id, const QString& name) override;
    bool updateRoi(int id, const DbRoi* roi) override;
    bool setDeviceStatus(int id, int status) override;
    bool setPresetStatus(int id, int status) override;
    bool setRoiStatus(int id, int status) override;
    bool updateUserByName(const QString& name, const DbUser* user) override;
    bool updateUserById(int id, const DbUser* user) override;
    bool updateLastLoginTime(const QString& name) override;

    QString path() const override { return m_path; }
    QString keptAside() const override { return m_keptAside; }
    QString fullCheck(CheckStop& stop) override;
    bool openAnew(const QString& why) override;
    bool diskFailed() const override { return m_diskFailed; }
    Fault lastFault() const override { return m_fault; }
    // A reopen opens only the file of the last open (device and inode), or where it is gone a new one in the
    // folder of the first open (device and inode), never a file that took its place under the path: a disk
    // that is not mounted leaves its mount point behind, and a new file there would take the records.
    bool reopen() override;
    bool startedAnew() const override { return m_startedAnew; }
    bool stillOpenFile() override;

    // Whether the file runs in write-ahead journal mode (known after open).
    bool walEnabled() const { return m_wal; }
    // Open connections, one per thread that used the storage (for tests).
    int connectionCount() const { return m_connections.openCount(); }

private:
    // A fresh query on the calling thread's connection.
    QSqlQuery query();
    // Prepares, binds the values in order and runs.
    static bool run(QSqlQuery& q, const QString& sql, std::initializer_list<QVariant> values = {});
    static bool run(QSqlQuery& q, const QString& sql, const QVariantList& values);
    // Logs a failing statement and notes whether the file or its disk failed (see diskFailed).
    void logFailure(const char* format, const QSqlQuery& q);
    void noteError(const QSqlError& error);
    void noteCode(int sqliteCode);
    // First column of the first row as int: id, 0 when no row, -1 on failure (logged with `failure`).
    int lookupId(const QString& sql, const QVariantList& values, const char* failure);
    // true when a row exists or the statement fails.
    bool exists(const QString& sql, const QVariant& value, const char* failure);
    bool runChange(const QString& sql, const QVariantList& values, const char* failure);
    bool setStatus(const char* table, int id, int status);
    bool addRoiRefCount(int id, int count);
    // Creates what is missing of the tables, their indexes and settings; the built-in account too when
    // `withAccount` (a new file or one of an earlier version).
    bool createSchema(bool withAccount);
    // Opens the file as the primary connection (WAL, synchronous) without looking at its contents.
    bool openFile();
    // Why the open file must be replaced (damage SQLite meets reading the header, the schema and each
    // table's first page, a newer schema), else empty; `usable` false when it cannot even be checked now
    // (busy, unreadable) and must be left alone.
    QString damage(bool& usable);
    // Moves the file (and its log files) aside as "<path>.damaged-<time>"; false when it cannot be moved.
    bool keepAside(const QString& why);
    // Moves the log files a removed database left behind aside as "<path>.gone-<time>-wal" and so on.
    bool keepLeftLogs();
    // Removes the file at the path when this open made it and could not write it (a full disk): it holds
    // nothing, and the next start must not take it for a damaged one.
    void dropUnwritten();
    // Whether the path names the file of the last open.
    bool namesOpenFile() const;
    // Before the connections close on a file the path no longer leads to: its cameras, presets, regions
    // and users are read, so that a new file started in its place keeps the ids the program holds and the
    // supervisor's own password; carried() writes them into the new file.
    void keepRegistrations();
    void carryRegistrations();
    QString readSetting(const QString& name, bool logFailureLine);
    static QString storedPassword(const QString& password);

    QString m_path;
    QString m_version;
    QString m_keptAside;
    DbConnections m_connections;
    bool m_wal = false;
    std::atomic<bool> m_diskFailed{false};
    std::atomic<Fault> m_fault{Fault::None};
    DbFileId m_startFolder;  // the folder of the first open (or of the first that worked, when it was not there)
    DbFileId m_openFile;     // the file of the last open that worked
    bool m_startedAnew = false;
    std::vector<std::pair<const char*, std::vector<QVariantList>>> m_registrations;  // see keepRegistrations
};
