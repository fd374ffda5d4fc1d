#pragma once
// The desktop program's one front to its records database.
//
// Locking: `mutex` is a plain, non-recursive mutex. Operations marked "caller locks" take no lock; their
// callers hold `mutex` themselves (through hold(), or a plain lock off the GUI thread), so that several
// calls (a whole record loop with its transaction, a set of counts) run under one hold. While holding it,
// use only those operations and addRecord with takeLock false. Every other operation takes the mutex for its
// whole duration.
//
// Waiting: the GUI thread (DbWait::interactive) never waits on storage for long: it gets the mutex within
// DbWait::kInteractiveMs or the operation fails (and the next ones within DbWait::kInteractiveBackOffMs
// fail without waiting), its statements wait at most DbWait::kInteractiveBusyMs for
// a file locked elsewhere, and it never opens the database. Other threads wait as long as it takes.
//
// Opening: the file is opened and checked in a bounded time when the manager is made; every page is then
// checked on a thread of its own (a damaged file is moved aside and a new one started, which the storing
// listener is told with where the old one went). A database that failed to open, or whose file or disk
// failed later (an I/O error, any failed commit, the path no longer naming the open file), is closed and
// opened again at a later use off the GUI thread, at most once per kReopenIntervalMs of the manager's
// clock: the very file that was open, or where it is gone a new one in the folder of the start (see
// DBAction::reopen). Before every use and every commit the path is checked to name the open file still.
//
// Results follow DBAction's conventions: ids above 0 are rows, 0 no such row, -1 a failure; a bool is false
// on failure. Failing statements are logged by the storage.
#include "dbaction.h"

#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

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

    static constexpr int64_t kReopenIntervalMs = 5000;

    // Whether records are being stored. False from a failed open or the first record that fails until a
    // record is stored again; each change is told once to the listener, on the thread that saw it (the
    // current state at once when it is already false), and so is a file moved aside by the page check
    // (keptAs then names it, storing tells whether the new file works). The listener must not call back
    // into the manager.
    using StoringListener = std::function<void(bool storing, const QString& database, const QString& keptAs)>;
    void setStoringListener(StoringListener listener);
    // The same with what happened: a stop is told again when its cause changes.
    struct StoringNotice {
        bool storing = true;
        QString database;
        QString keptAs;                             // a damaged file moved aside, a new one started
        bool startedAnew = false;  // the file was gone: a new one took its place (its records are not in it)
        DBAction::Fault why = DBAction::Fault::None;  // what stopped storing (storing false)
    };
    using StoringNoticeListener = std::function<void(const StoringNotice&)>;
    void setStoringNoticeListener(StoringNoticeListener listener);
    bool isStoring() const;
    // The steady clock, in milliseconds, that times the attempts to open again (tests move their own). The
    // next attempt is due kReopenIntervalMs after the clock's now.
    using Clock = std::function<int64_t()>;
    void setClock(Clock clock);
    // Where the records are kept, and where a file that could not be used was moved at open (else empty).
    QString databasePath() const;
    QString keptAside();

    // Takes `mutex` as the calling thread may wait for it: on the GUI thread for at most
    // DbWait::kInteractiveMs (the lock then owns nothing and the caller does without the database).
    std::unique_lock<std::mutex> hold();
    // Whether the calling thread's last failed operation failed only because the database was busy (its
    // lock not had in time, or the file locked by another program): trying again later may work.
    bool lastFailureBusy() const;

    // Caller locks.
    // Whether the last statement failed only because the file is locked by another program: the database
    // is still open, and the same work may succeed once that program lets go.
    bool lastFaultBusy() const;
    bool beginTransaction();
    // A failed commit, or a path that no longer names the open file, ends the transaction and closes the
    // database, to be opened again (readyForRecords).
    bool commit();
    bool rollback();
    // The outcome of a record write made under the caller's lock (see isStoring); a failure of the file or
    // its disk closes the database, to be opened again.
    void noteStoring(bool stored);
    // Before a record write: a database that is closed is opened again when due (never on the GUI thread),
    // so storing resumes once the disk is usable. False while it stays closed. A path found to lead to
    // another file than the open one stops storing, told at once, whatever the opening again does next.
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
    // The same, caller locks (with the records they belong to, in one transaction).
    bool saveRoiLocked(int deviceId, int presetId, const QString& lookupName, const DbRoi& roi);
    bool removeRoiLocked(int deviceId, int presetId, const QString& name);

    // One record row and one temperature row per region that is not a mask polygon. captureMs is UTC
    // milliseconds since 1970, or -1 for now. files: thermal, visible, video (missing entries are empty).
    // envs: the camera's fix parameters as compact JSON, or empty. With useTransaction nothing of a failed
    // record stays; takeLock false means the caller holds `mutex`.
    bool addRecord(int deviceId, int presetId, const std::list<RecordRegion>& regions, const QString& envs,
                   int alarmLevel, const QString& dirName, const QStringList& files, int64_t captureMs,
                   bool useTransaction, bool takeLock);
    bool deleteRecords(int deviceId, int presetId, const QString& from, const QString& to);  // one transaction

    bool findDeviceById(int id, DbDevice& device);
    bool queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from);
    // Hands every record row's files to `use` (only id, dir_name and the file names are set), a few thousand
    // rows per hold of `mutex`, so that writers get their turn; false when the rows could not all be read.
    // Rows added meanwhile may or may not be among them. Never on the GUI thread.
    bool forEachRecordFiles(const std::function<void(const DbRecord&)>& use);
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
    // hash of the current form. The hash runs on the calling thread, which is never the GUI thread.
    bool verifyPassword(const QString& name, const QString& entered);
    // Rewrites a user's stored password as `upgraded` (the same password in the current form) only while the
    // stored value is still the `checked` one; false when it changed meanwhile or the database refused.
    bool upgradePassword(const QString& name, const QString& checked, const QString& upgraded);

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
    int storedTemperatureLocked(const RecordRegion& region) const;
    // hold() for an operation that uses the database: off the GUI thread a closed one is opened again
    // first when due (as readyForRecords), so that users, regions and the alarm log recover with the disk.
    std::unique_lock<std::mutex> lockOpen();
    // Under `mutex`: opens the storage (at the start, else opens again) and starts its page check.
    void openStorage(bool first);
    void startCheck();
    void stopCheck();
    void runCheck(uint64_t generation);
    void tell(const QString& keptAs = QString());  // keptAs: a file just moved aside by the page check
    // Under `mutex`: the connections are of no more use; closed, to be opened again when due.
    void lose(DBAction::Fault why);
    // Under `mutex`, after a storage call of the calling thread failed.
    bool failed();

    std::shared_ptr<DBAction> m_storage;

public:
    std::mutex mutex;

private:
    mutable std::mutex m_convertMutex;        // the converter is read on every thread, never waits on storage
    std::function<int(int, int)> m_convert;   // under m_convertMutex
    bool m_open = false;                      // under `mutex`
    std::atomic<bool> m_storing{true};        // written under `mutex`
    Clock m_clock;                            // under `mutex`
    int64_t m_lastOpenMs = 0;                 // m_clock's time, under `mutex`
    StoringNoticeListener m_storingListener;  // under `mutex`
    DBAction::Fault m_why = DBAction::Fault::None;  // under `mutex`: why storing stopped, as told
    DBAction::Fault m_lostFor = DBAction::Fault::None;  // under `mutex`: why the storage was closed
    bool m_anewUntold = false;                // under `mutex`: a new file started, not told yet
    std::thread m_checker;                    // started and joined under `mutex` (or alone in the destructor)
    DBAction::CheckStop m_checkStop;
    uint64_t m_generation = 0;                // one per open, under `mutex`
    std::atomic<int64_t> m_busyUntilMs{0};    // steady time until which the GUI thread does not wait
};
