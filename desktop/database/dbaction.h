#pragma once
// The storage interface of the desktop program over the records database.
//
// Result conventions:
//   inserts        the new row id, or -1;
//   id lookups     the id of the first row, 0 when there is none, -1 when the statement fails;
//   list queries   append to the caller's list (never clear it); true when the statement ran;
//   existence      true when a row exists, and also when the statement fails (so nothing gets deleted on a
//                  guess);
//   counts         the count, -1 when the statement fails;
//   deletions and  true when the statement ran.
//   changes
// A status argument of -1 means any status. Time ranges (from, to) are inclusive texts compared with
// capture_time; an empty text leaves that end open, and a `to` given to the second covers that whole second.
// Every failing statement writes one error line with the driver's error text.
//
// Not locked: the caller (DatabaseManager) serialises every use.

#include "db_records.h"

#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>

class DBAction {
public:
    virtual ~DBAction() = default;

    virtual bool open() = 0;
    virtual void close() = 0;
    // Where the records are kept, and where the last open moved a file it could not use (else empty).
    virtual QString path() const { return QString(); }
    virtual QString keptAside() const { return QString(); }
    // Lets another thread end a running fullCheck at once.
    struct CheckStop {
        std::atomic<bool> requested{false};
        std::mutex mutex;
        std::function<void()> interrupt;  // set by the running check, under `mutex`
        void request() {
            requested = true;
            std::lock_guard<std::mutex> lock(mutex);
            if (interrupt) interrupt();
        }
    };
    // Reads every page of the open file on a connection of its own, so any thread may run it while others
    // use the storage; what is damaged, else empty (also when it cannot tell, or once stopped).
    virtual QString fullCheck(CheckStop& stop) {
        (void)stop;
        return QString();
    }
    // Moves the file aside as damaged (`why`), with its log files, and opens a new one in its place.
    virtual bool openAnew(const QString& why) {
        (void)why;
        return false;
    }
    // Whether the last failure came from the file or its disk (an I/O error, the file moved or replaced
    // under the connection, unopenable, damaged): the connections are then of no more use until reopened.
    virtual bool diskFailed() const { return false; }
    // What the last failure was, as far as the storage can tell.
    enum class Fault {
        None,  // nothing known, or a failure of another kind
        Busy,  // another connection or program has the file locked: it goes once that lock is let go
        Disk,  // the disk or the file failed: an I/O error, read-only, unopenable, damaged
        Gone,  // the path no longer names the file that was open, or its folder is not the one of the start
    };
    virtual Fault lastFault() const { return diskFailed() ? Fault::Disk : Fault::None; }
    // Opens again after the storage was closed for a failure: only the very file that was open before, and
    // where that file is gone, a new one only in the folder of the first open (startedAnew() then says so).
    // False with lastFault() Gone when the path leads to another file or folder.
    virtual bool reopen() { return open(); }
    virtual bool startedAnew() const { return false; }
    // Whether the path still names the open file; false also when that cannot be told.
    virtual bool stillOpenFile() { return true; }
    virtual bool beginTransaction() = 0;
    // A failed commit leaves no transaction open.
    virtual bool commit() = 0;
    virtual bool rollback() = 0;

    virtual int insertSetting(const QString& name, const QString& value) = 0;
    virtual int insertDevice(const DbDevice* device) = 0;
    virtual int insertRoi(const DbRoi* roi) = 0;
    virtual int insertPreset(const DbPreset* preset) = 0;
    virtual int insertRecord(const DbRecord* record) = 0;
    // Raises the region's ref_count by one first; no row when that fails.
    virtual int insertTemperature(const DbTemperature* temperature) = 0;
    // A clear password is stored as its hash; a value already in the hash form is stored as it is.
    virtual int insertUser(const DbUser* user) = 0;
    // capture_time is local text; stored as UTC.
    virtual int insertAlarmLog(const DbAlarmLog* log) = 0;

    virtual QString querySetting(const QString& name) = 0;
    virtual QString version() = 0;

    virtual bool queryDevices(int status, std::list<DbDevice>& devices) = 0;
    virtual bool queryDeviceById(int id, DbDevice& device) = 0;
    virtual int queryDeviceBySerial(const QString& serial, int status, DbDevice* device) = 0;
    virtual int queryDeviceId(const QString& serial, const QString& name, int status) = 0;
    virtual int queryDeviceIdBySerial(const QString& serial, int status) = 0;
    // Ordered by `order`.
    virtual bool queryPresets(int deviceId, int status, std::list<DbPreset>& presets) = 0;
    virtual int queryPreset(int deviceId, int index, int status, DbPreset* preset) = 0;
    virtual int queryPresetId(int deviceId, int index, int status) = 0;
    virtual QString queryPresetName(int id, bool* ran) = 0;
    virtual bool queryRois(int deviceId, int presetId, int status, std::list<DbRoi>& rois) = 0;
    virtual int queryRoi(int deviceId, int presetId, const QString& name, int status, DbRoi* roi) = 0;
    virtual int queryRoiId(int deviceId, int presetId, const QString& name, int status) = 0;
    virtual int queryUserById(int id, DbUser* user) = 0;
    virtual int queryUserByName(const QString& name, DbUser* user) = 0;
    virtual bool queryUsers(std::list<DbUser>& users) = 0;
    // Rows at or after `from` (local text), newest first, skipping `offset`, at most `count`.
    virtual bool queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from) = 0;
    // The files of the record rows with an id above `afterId`, by id, at most `count`: each appended record
    // holds only its id, dir_name, ir_filename, vis_filename and video_filename. (For the housekeeping's look
    // for pictures no row names; a storage without it answers false.)
    virtual bool queryRecordFiles(int afterId, int count, std::list<DbRecord>& records) {
        (void)afterId;
        (void)count;
        (void)records;
        return false;
    }

    virtual bool deviceHasRecords(int deviceId) = 0;
    virtual bool presetHasRecords(int presetId) = 0;
    virtual bool roiHasTemperatures(int roiId) = 0;

    virtual int countTemperatures(int roiId, int alarmLevel, const QString& from, const QString& to) = 0;
    virtual int countTemperatures(int roiId, int alarmLevel) = 0;
    virtual bool queryTemperatures(int roiId, const QString& from, const QString& to,
                                   std::list<DbTemperature>& temperatures) = 0;
    virtual bool queryTemperatures(int roiId, std::list<DbTemperature>& temperatures) = 0;
    // The region named "T" of the device and preset among the rows not removed; -1 when none or on failure.
    virtual int queryTargetRoiId(int deviceId, int presetId) = 0;

    virtual bool deletePresets(int deviceId, int status) = 0;
    virtual bool deletePresetById(int id) = 0;
    virtual bool deletePreset(int deviceId, int index, int status) = 0;
    virtual bool deleteRois(int deviceId, int presetId, int status) = 0;
    virtual bool deleteRoiById(int id) = 0;
    virtual bool deleteRoi(int deviceId, int presetId, const QString& name, int status) = 0;
    virtual bool deleteUserByName(const QString& name) = 0;
    virtual bool deleteUserById(int id) = 0;
    virtual bool deleteTemperatures(int deviceId, int presetId, const QString& from, const QString& to) = 0;
    virtual bool deleteTemperatures(int deviceId, int presetId) = 0;
    // Temperature rows first, then the record rows; regions and snapshot files stay.
    virtual bool deleteRecords(int deviceId, int presetId, const QString& from, const QString& to) = 0;
    virtual bool deleteRecords(int deviceId, int presetId) = 0;

    virtual bool updateDeviceName(int id, const QString& name) = 0;
    // Rewrites name, shape, points, alarm_temp, alarm_type and emissivity; status and ref_count stay.
    virtual bool updateRoi(int id, const DbRoi* roi) = 0;
    virtual bool setDeviceStatus(int id, int status) = 0;  // -1 refused
    virtual bool setPresetStatus(int id, int status) = 0;
    virtual bool setRoiStatus(int id, int status) = 0;
    // create_time is never rewritten. Passwords as for insertUser.
    virtual bool updateUserByName(const QString& name, const DbUser* user) = 0;
    virtual bool updateUserById(int id, const DbUser* user) = 0;
    virtual bool updateLastLoginTime(const QString& name) = 0;
};
