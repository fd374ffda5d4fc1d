#pragma once
// The desktop program's one front to its records database.
//
// Locking: `mutex` is a plain, non-recursive mutex. Operations marked "caller locks" take no lock; their
// callers hold `mutex` themselves, so that several calls (a whole record loop with its transaction, a set of
// counts) run under one hold. While holding it, use only those operations and addRecord with takeLock false.
// Every other operation takes the mutex for its whole duration, and first tries again to open a database
// that failed to open (at most every few seconds), so that every operation recovers once the disk is usable.
//
// Results follow DBAction's conventions: ids above 0 are rows, 0 no such row, -1 a failure; a bool is false
// on failure. Failing statements are logged by the storage.

#include "dbaction.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// What the record road reads of one region at the moment of capture.
struct RecordRegion {
    QString name;
    int kind = 0;                       // shape kind code; 80 (mask polygon) gets no temperature row
    int temperature = 0;                // record temperature, milli-degrees Celsius
    int alarmLevel = 0;                 // 0, 1 or 2
    int ambientTemperature = 25000;     // milli-degrees Celsius
};

class DatabaseManager {
public:
    static constexpr int kMaskPolygon = 80;

    // The process-wide manager, built and opened on the first call (safe against concurrent first calls).
    // A database that failed to open still gives a manager; its operations then fail one by one.
    static std::shared_ptr<DatabaseManager> instance();

    // Opens `storage` and owns it (instance() uses a DBImpl on Storage/Data/data.db).
    explicit DatabaseManager(std::shared_ptr<DBAction> storage);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // Whether records are being stored. False from a failed open or the first record that fails until a
    // record is stored again; each change is told once to the listener, on the thread that saw it (the
    // current state at once when it is already false). The listener must not call back into the manager.
    using StoringListener = std::function<void(bool storing, const QString& database, const QString& keptAs)>;
    void setStoringListener(StoringListener listener);
    bool isStoring();
    // Where the records are kept, and where a file that could not be used was moved at open (else empty).
    QString databasePath() const;
    QString keptAside() const;

    // Caller locks.
    bool beginTransaction();
    bool commit();  // a failed commit is rolled back, so the connection takes new transactions again
    bool rollback();
    // The outcome of a record write made under the caller's lock (see isStoring).
    void noteStoring(bool stored);
    // Before a record write: a database that failed to open is tried again (at most every few seconds), so
    // storing resumes once the disk is usable. False while it stays closed.
    bool readyForRecords();
    int findOrCreateDevice(const QString& serial, const QString& name);
    int ensureDefaultPreset(int deviceId, const QString& serial);
    int targetRoiId(int deviceId, int presetId);
    int countTemperatures(int roiId, int alarmLevel, const QString& from, const QString& to);

    // Locks. Finds or creates the device (status 0) and its default preset (index -99, status 0) in one
    // transaction; the out ids are written as found.
    bool registerDevice(const QString& serial, const QString& name, int& deviceId, int& presetId);

    // Regions. Rows carry the shape's texts as built by RegionText.
    bool saveRoi(int deviceId, int presetId, const QString& storedName, const DbRoi& roi);
    bool saveRois(int deviceId, int presetId, const std::list<DbRoi>& rois);  // stops at the first failure
    bool loadRois(int deviceId, int presetId, std::list<DbRoi>& rois);        // active rows, appended
    // A region still referred to by temperature rows is kept with status 2; otherwise its row is deleted.
    bool removeRoi(int deviceId, int presetId, const QString& name);

    // One record row and one temperature row per region that is not a mask polygon. captureMs is UTC
    // milliseconds since 1970, or -1 for now. files: thermal, visible, video (missing entries are empty).
    // envs: the camera's fix parameters as compact JSON, or empty. With useTransaction nothing of a failed
    // record stays; takeLock false means the caller holds `mutex`.
    bool addRecord(int deviceId, int presetId, const std::list<RecordRegion>& regions, const QString& envs,
                   int alarmLevel, const QString& dirName, const QStringList& files, int64_t captureMs,
                   bool useTransaction, bool takeLock);
    bool deleteRecords(int deviceId, int presetId, const QString& from, const QString& to);

    bool findDeviceById(int id, DbDevice& device);
    bool queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from);
    QString databaseVersion();

    // Users.
    bool addUser(const DbUser& user);
    bool findUserByName(const QString& name, DbUser& user);  // false when no row or on failure
    bool allUsers(std::list<DbUser>& users);
    bool updateUserByName(const QString& name, const DbUser& user);
    bool updateLastLogin(const QString& name);
    bool deleteUsers(const QStringList& names);  // one transaction; an empty list does nothing (true)
    // Checks an entered password against the stored one in constant time. A row still holding a clear
    // password or a hash of an earlier form (written by an earlier version) is accepted and rewritten as a
    // hash of the current form.
    bool verifyPassword(const QString& name, const QString& entered);

    // The temperature stored for a region: f(ambient, measured). The program installs the under-arm
    // estimate when the inner-body mode is set; without one the measured value is stored.
    void setTemperatureConverter(std::function<int(int ambient, int measured)> converter);
    // Locks. The temperature a record of the region stores, so that what is shown of a record is what it holds.
    int storedTemperature(const RecordRegion& region);

private:
    int insertRecordRow(int deviceId, int presetId, const std::list<RecordRegion>& regions, const QString& envs,
                        int alarmLevel, const QString& dirName, const QStringList& files, const QString& time);
    bool insertTemperatureRows(int deviceId, int presetId, int recordId, int recordAlarmLevel,
                               const std::list<RecordRegion>& regions, const QString& time);
    bool saveRoiLocked(int deviceId, int presetId, const QString& lookupName, const DbRoi& roi);
    int storedTemperatureLocked(const RecordRegion& region) const;
    // Takes `mutex` for an operation that uses the database: one that failed to open is tried again first
    // (as readyForRecords), so that log-in, users, regions and the alarm log recover with the disk too.
    std::unique_lock<std::mutex> lockOpen();

    std::shared_ptr<DBAction> m_storage;

public:
    std::mutex mutex;

private:
    std::function<int(int, int)> m_convert;  // read and written under `mutex`
    bool m_open = false;                      // under `mutex`
    bool m_storing = true;                    // under `mutex`
    int64_t m_lastOpenMs = 0;                 // steady clock, under `mutex`
    StoringListener m_storingListener;        // under `mutex`
};
