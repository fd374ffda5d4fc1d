/*
 * Puts one DBAction storage behind a mutex and tracks whether records can still be stored.
 * Operations take the mutex through lockOpen(), which also tries to reopen a lost database, and
 * then work on m_storage; grouped changes run in a transaction that ends in commit(). When the
 * file or its disk fails, lose() closes the storage and noteStoring() tells the listener if the
 * state changed. After each successful open a background thread checks the file and, on a problem,
 * has a new one opened. The methods grouped under caller locks, and those named Locked that touch
 * the storage, rely on the caller holding the mutex.
 */
#include "database_manager.h"

#include "db_log.h"
#include "db_time.h"
#include "db_wait.h"
#include "dbimpl.h"
#include "password_hash.h"

#include <QDateTime>

#include <chrono>
#include <thread>

using Lock = std::lock_guard<std::mutex>;

namespace {
// Whether the calling thread's last failed operation failed only for a busy database.
thread_local bool t_busy = false;

// A steady clock, so that setting the system time neither stretches nor cuts the waits and the
// reopen interval.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::shared_ptr<DatabaseManager> DatabaseManager::instance() {
    static const std::shared_ptr<DatabaseManager> manager =
        std::make_shared<DatabaseManager>(std::make_shared<DBImpl>());
    return manager;
}

// A failed open does not fail the construction: the cause is kept, the listener hears of it when
// it is set, and later calls try to reopen. The mutex is held because the open may already start
// the checker thread.
DatabaseManager::DatabaseManager(std::shared_ptr<DBAction> storage) : m_storage(std::move(storage)), m_clock(steadyMs) {
    Lock lock(mutex);
    openStorage(true);
    m_storing = m_open;
    if (!m_open) m_why = m_lostFor = m_storage->lastFault();
}

DatabaseManager::~DatabaseManager() {
    // The checker uses the storage, so it has to be gone before the storage is closed.
    stopCheck();
    m_storage->close();
}

// ---- opening and the page check ----

void DatabaseManager::openStorage(bool first) {
    // The first open makes the file where there is none; every later one opens only what was open before.
    m_lastOpenMs = m_clock();
    // The time of the attempt was noted before it, so a failed open also starts the reopen
    // interval.
    m_open = first ? m_storage->open() : m_storage->reopen();
    if (m_open) {
        // Stays set until a notice has carried it, even if the database is lost and reopened in
        // between.
        m_anewUntold = m_anewUntold || m_storage->startedAnew();
        startCheck();
    } else {
        m_lostFor = m_storage->lastFault();
    }
}

void DatabaseManager::startCheck() {
    // The old thread must be joined first: assigning to a std::thread that is still joinable ends
    // the program. Clearing the stop flag before the join would let the old check carry on.
    stopCheck();
    m_checkStop.requested = false;
    // The number marks which open the check belongs to, so runCheck can tell a result that has
    // become outdated.
    m_checker = std::thread(&DatabaseManager::runCheck, this, ++m_generation);
}

// The checker gives up waiting for `mutex` once cancelled, so this may run under `mutex`.
void DatabaseManager::stopCheck() {
    m_checkStop.request();
    if (m_checker.joinable()) m_checker.join();
}

// The long check runs without the mutex, so records go on meanwhile; the mutex is taken only when
// a problem has to be acted on.
void DatabaseManager::runCheck(uint64_t generation) {
    const QString problem = m_storage->fullCheck(m_checkStop);
    if (problem.isEmpty()) return;
    // Polls instead of blocking: stopCheck() may be joining this thread while its caller holds the
    // mutex, and a plain lock would then wait forever. The stop flag is looked at between the
    // tries.
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (m_checkStop.requested) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    // Looked at again under the mutex, because the database may have been closed or reopened since
    // the check ended. The problem then no longer concerns the file that is open now.
    if (m_checkStop.requested || generation != m_generation || !m_open) return;
    m_lastOpenMs = m_clock();
    m_open = m_storage->openAnew(problem);
    m_storing = m_open;
    tell(m_storage->keptAside());
}

// The listener runs on the calling thread with the mutex held. It must not call straight back into
// a method that takes the mutex, which is not recursive; such work has to be handed on to run
// later.
void DatabaseManager::tell(const QString& keptAs) {
    if (!m_storingListener) return;
    StoringNotice notice;
    notice.storing = m_storing;
    notice.database = m_storage->path();
    notice.keptAs = keptAs;
    // A new start is reported only together with working storage, and once: the flag is cleared
    // below, before the listener runs.
    notice.startedAnew = m_storing && m_anewUntold;
    notice.why = m_storing ? DBAction::Fault::None : m_why;
    if (notice.startedAnew) m_anewUntold = false;
    m_storingListener(notice);
}

void DatabaseManager::lose(DBAction::Fault why) {
    // Only requests the stop; the thread is joined at the next startCheck() or in the destructor.
    // Until then the tests in runCheck() keep a late result from being used.
    m_checkStop.request();
    m_storage->close();
    m_open = false;
    m_lostFor = why;
}

// Returns false in every case, so callers can end with "|| failed()". The busy state is kept per
// thread, so lastFailureBusy() answers for the caller's own operation and not for one on another
// thread.
bool DatabaseManager::failed() {
    t_busy = m_storage->lastFault() == DBAction::Fault::Busy;
    return false;
}

bool DatabaseManager::lastFailureBusy() const { return t_busy; }

bool DatabaseManager::lastFaultBusy() const { return m_open && m_storage->lastFault() == DBAction::Fault::Busy; }

// ---- storing state ----

void DatabaseManager::setStoringListener(StoringListener listener) {
    // An empty listener has to be passed on as empty. Wrapped in the lambda below it would look
    // set, and the first notice would call an empty function.
    if (!listener) {
        setStoringNoticeListener({});
        return;
    }
    setStoringNoticeListener([listener = std::move(listener)](const StoringNotice& n) {
        listener(n.storing, n.database, n.keptAs);
    });
}

void DatabaseManager::setStoringNoticeListener(StoringNoticeListener listener) {
    Lock lock(mutex);
    m_storingListener = std::move(listener);
    // A stop from before the listener was set, such as a failed first open, is told at once.
    // Working storage is not announced here.
    if (!m_storing) tell();
}

bool DatabaseManager::isStoring() const { return m_storing; }

// An empty clock brings back the steady one. The last open time is taken anew, since times of two
// clocks cannot be compared.
void DatabaseManager::setClock(Clock clock) {
    Lock lock(mutex);
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
    m_lastOpenMs = m_clock();
}

QString DatabaseManager::databasePath() const { return m_storage->path(); }

// Uses hold() and not lockOpen(), so asking never triggers a reopen. Empty also when the mutex
// could not be had in time.
QString DatabaseManager::keptAside() {
    const auto lock = hold();
    return lock.owns_lock() ? m_storage->keptAside() : QString();
}

void DatabaseManager::noteStoring(bool stored) {
    // The file or its disk failed (gone, replaced, I/O errors): these connections will not recover.
    if (!stored && m_open && m_storage->diskFailed()) lose(DBAction::Fault::Disk);
    // A stop is told again when its cause changes (an I/O error, then the disk not there at all).
    const DBAction::Fault why = stored ? DBAction::Fault::None : m_open ? m_storage->lastFault() : m_lostFor;
    // Silent while nothing changed. A success goes on if storing had stopped or a new start is
    // still untold; a failure goes on if storing had worked or the cause differs from the one told
    // last.
    if (stored == m_storing && (stored ? !m_anewUntold : why == m_why)) return;
    m_storing = stored;
    m_why = why;
    tell();
}

bool DatabaseManager::readyForRecords() {
    if (m_open) {
        // An open connection is not enough: the path must still lead to the file that was opened.
        if (m_storage->stillOpenFile()) return true;
        lose(m_storage->lastFault());
        // Told even when the file at the path opens at once below (a copy of the disk mounted in place of
        // the one that was open): the records stored so far stay in the file that was open.
        noteStoring(false);
    }
    // Not timed from the failure: the first attempt after a long good run comes at once.
    if (DbWait::interactive() || m_clock() - m_lastOpenMs < kReopenIntervalMs) return false;
    // Reopening alone does not set m_storing; noteStoring() does that once a record has really
    // been stored.
    openStorage(false);
    return m_open;
}

// Returns a lock that may not own the mutex, so every caller has to test owns_lock(). Threads that
// are not interactive wait as long as it takes; interactive ones give up after kInteractiveMs.
std::unique_lock<std::mutex> DatabaseManager::hold() {
    if (!DbWait::interactive()) {
        t_busy = false;
        return std::unique_lock<std::mutex>(mutex);
    }
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    // Once the wait ran out, the next ones for a while do not wait at all: a page that asks several
    // things in a row stalls once, not once per question.
    const int64_t start = steadyMs();
    if (lock.owns_lock() || start < m_busyUntilMs) return lock;
    while (!lock.owns_lock() && steadyMs() - start < DbWait::kInteractiveMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    if (!lock.owns_lock()) {
        // Starts the back-off: until this time, interactive calls try once and return immediately.
        m_busyUntilMs = steadyMs() + DbWait::kInteractiveBackOffMs;
        DbLog::error("Fail to reach the database in time; it is busy.");
    }
    t_busy = !lock.owns_lock();
    return lock;
}

// Owning the lock says only that the mutex is held. The database may still be closed, for instance
// while the reopen interval runs or when an interactive thread asks.
std::unique_lock<std::mutex> DatabaseManager::lockOpen() {
    std::unique_lock<std::mutex> lock = hold();
    if (lock.owns_lock()) readyForRecords();
    return lock;
}

// ---- caller locks ----

bool DatabaseManager::beginTransaction() { return m_storage->beginTransaction(); }

bool DatabaseManager::commit() {
    // A record committed into a file the path no longer leads to would be lost with it.
    if (!m_storage->stillOpenFile()) {
        // Read before the rollback, which is a storage call of its own and could replace the
        // fault.
        const DBAction::Fault why = m_storage->lastFault();
        m_storage->rollback();
        lose(why);
        return false;
    }
    if (m_storage->commit()) return true;
    // The error may show at the commit alone, and a disk that failed so does not recover on these
    // connections: any failed commit is a failure of the storage.
    lose(m_storage->lastFault() == DBAction::Fault::None ? DBAction::Fault::Disk : m_storage->lastFault());
    return false;
}

bool DatabaseManager::rollback() { return m_storage->rollback(); }

// A query result below 0 is a failure, 0 means no such row, and above 0 is the id. A failure must
// not lead to an insert, which could add a device that already exists.
int DatabaseManager::findOrCreateDevice(const QString& serial, const QString& name) {
    const int id = m_storage->queryDeviceId(serial, name, -1);
    if (id < 0) return -1;
    // A known device gets status 0 again, whatever it had before.
    if (id > 0) return m_storage->setDeviceStatus(id, 0) ? id : -1;
    DbDevice device;
    device.serial_number = serial;
    device.name = name;
    device.status = 0;
    const int created = m_storage->insertDevice(&device);
    return created > 0 ? created : -1;
}

// Works like findOrCreateDevice. The default preset is found by its index -99 and not by its name;
// for the serial "A1" a new one is named "A1-default".
int DatabaseManager::ensureDefaultPreset(int deviceId, const QString& serial) {
    const int id = m_storage->queryPresetId(deviceId, -99, -1);
    if (id < 0) return -1;
    if (id > 0) return m_storage->setPresetStatus(id, 0) ? id : -1;
    DbPreset preset;
    preset.name = serial + QStringLiteral("-default");
    preset.index = -99;
    preset.order = -1;
    preset.status = 0;
    preset.device_id = deviceId;
    const int created = m_storage->insertPreset(&preset);
    return created > 0 ? created : -1;
}

int DatabaseManager::targetRoiId(int deviceId, int presetId) { return m_storage->queryTargetRoiId(deviceId, presetId); }

int DatabaseManager::countTemperatures(int roiId, int alarmLevel, const QString& from, const QString& to) {
    return m_storage->countTemperatures(roiId, alarmLevel, from, to);
}

// ---- devices ----

bool DatabaseManager::registerDevice(const QString& serial, const QString& name, int& deviceId, int& presetId) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    // Device and preset are created in one transaction, so a device without its default preset is
    // never left behind by a failure here.
    bool ok = readyForRecords() && m_storage->beginTransaction();
    if (ok) {
        // The outputs are written before the commit. When the call returns false they may hold ids
        // that were rolled back and must not be used.
        deviceId = findOrCreateDevice(serial, name);
        if (deviceId > 0) presetId = ensureDefaultPreset(deviceId, serial);
        ok = deviceId > 0 && presetId > 0;
        if (ok)
            ok = commit();
        else
            m_storage->rollback();
    }
    // A failure of the file or its disk stops the records as well: told like a record that failed.
    if (!ok) {
        failed();
        if (!m_open || m_storage->diskFailed()) noteStoring(false);
    }
    return ok;
}

bool DatabaseManager::findDeviceById(int id, DbDevice& device) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->queryDeviceById(id, device);
}

// ---- regions ----

bool DatabaseManager::saveRoiLocked(int deviceId, int presetId, const QString& lookupName, const DbRoi& roi) {
    // Works on a copy: the ids and status come from this call, not from what the caller's region
    // carries.
    DbRoi row = roi;
    row.id = -1;
    row.status = 0;
    row.ref_count = 0;
    row.device_id = deviceId;
    row.preset_id = presetId;
    // The lookup name may differ from the name in the row; the update then renames the stored
    // region. Only regions of status 0 are found, so one retired by removeRoiLocked() is not
    // revived but gets a new row.
    const int id = m_storage->queryRoiId(deviceId, presetId, lookupName, 0);
    if (id < 0) return false;
    if (id == 0) return m_storage->insertRoi(&row) > 0;
    return m_storage->updateRoi(id, &row);
}

bool DatabaseManager::saveRoi(int deviceId, int presetId, const QString& storedName, const DbRoi& roi) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return saveRoiLocked(deviceId, presetId, storedName, roi) || failed();
}

bool DatabaseManager::saveRois(int deviceId, int presetId, const std::list<DbRoi>& rois) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    // Each region is stored by itself, without a common transaction: when one fails, those before
    // it stay saved.
    for (const DbRoi& roi : rois)
        if (!saveRoiLocked(deviceId, presetId, roi.name, roi)) return false;
    return true;
}

bool DatabaseManager::loadRois(int deviceId, int presetId, std::list<DbRoi>& rois) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->queryRois(deviceId, presetId, 0, rois);
}

bool DatabaseManager::removeRoi(int deviceId, int presetId, const QString& name) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return removeRoiLocked(deviceId, presetId, name);
}

bool DatabaseManager::removeRoiLocked(int deviceId, int presetId, const QString& name) {
    const int id = m_storage->queryRoiId(deviceId, presetId, name, 0);
    // False covers both a failed lookup and a name that is not there.
    if (id <= 0) return false;
    // Temperature rows keep pointing at their region; an unanswerable test also keeps the row.
    if (m_storage->roiHasTemperatures(id)) return m_storage->setRoiStatus(id, 2);
    return m_storage->deleteRoiById(id);
}

// ---- records ----

int DatabaseManager::insertRecordRow(int deviceId, int presetId, const std::list<RecordRegion>& regions,
                                     const QString& envs, int alarmLevel, const QString& dirName,
                                     const QStringList& files, const QString& time) {
    DbRecord record;
    record.capture_time = time;
    record.alarm_level = alarmLevel;
    record.roi_count = 0;
    // Masks are not counted, just as insertTemperatureRows() writes no row for them: three regions
    // with one mask give a count of 2 and two temperature rows.
    for (const RecordRegion& region : regions)
        if (region.kind != kMaskPolygon) ++record.roi_count;
    record.envs = envs;
    record.status = 0;
    record.preset_id = presetId;
    record.device_id = deviceId;
    record.dir_name = dirName;
    // value() gives an empty string for a missing entry, so a shorter file list is fine. The order
    // is infrared, visible, video.
    record.ir_filename = files.value(0);
    record.vis_filename = files.value(1);
    record.video_filename = files.value(2);
    const int id = m_storage->insertRecord(&record);
    return id > 0 ? id : -1;
}

bool DatabaseManager::insertTemperatureRows(int deviceId, int presetId, int recordId, int recordAlarmLevel,
                                            const std::list<RecordRegion>& regions, const QString& time) {
    for (const RecordRegion& region : regions) {
        if (region.kind == kMaskPolygon) continue;
        const int roiId = m_storage->queryRoiId(deviceId, presetId, region.name, 0);
        // The region must already be stored under this name. One that is missing fails the whole
        // record, which addRecord() then rolls back if the transaction is its own.
        if (roiId <= 0) return false;
        const int t = storedTemperatureLocked(region);
        DbTemperature row;
        // Taken from the record's level, so a region without an alarm is marked too when the
        // record has one; alarm_level below is the region's own.
        row.is_sibling_alarm = recordAlarmLevel > 0 ? 1 : 0;
        // There is one temperature per region; it fills the target and maximum columns, and the
        // minimum and average ones are set to 0.
        row.target_temp = row.max_temp = row.max_fixed_temp = t;
        row.min_temp = row.min_fixed_temp = row.ave_temp = row.ave_fixed_temp = 0;
        row.alarm_level = region.alarmLevel;
        row.status = 0;
        row.roi_id = roiId;
        row.record_id = recordId;
        row.preset_id = presetId;
        row.device_id = deviceId;
        row.capture_time = time;
        if (m_storage->insertTemperature(&row) < 1) return false;
    }
    return true;
}

// With takeLock false the caller must already hold the mutex. With useTransaction false the caller
// also owns the transaction: it has to commit or roll back, and report the outcome through
// noteStoring().
bool DatabaseManager::addRecord(int deviceId, int presetId, const std::list<RecordRegion>& regions,
                                const QString& envs, int alarmLevel, const QString& dirName,
                                const QStringList& files, int64_t captureMs, bool useTransaction, bool takeLock) {
    // Fixed before the mutex is taken, so waiting for it does not shift the time. The text is UTC
    // with milliseconds; a negative captureMs means now.
    const QString time = captureMs >= 0 ? DbTime::dateTimeText(captureMs, true, true)
                                        : DbTime::currentDateTimeText(true, true);
    const std::unique_lock<std::mutex> lock = takeLock ? lockOpen() : std::unique_lock<std::mutex>();
    if (takeLock && !lock.owns_lock()) return false;
    if (useTransaction && (!readyForRecords() || !m_storage->beginTransaction())) {
        noteStoring(false);
        return false;
    }

    const int recordId = insertRecordRow(deviceId, presetId, regions, envs, alarmLevel, dirName, files, time);
    bool ok = recordId >= 1 && insertTemperatureRows(deviceId, presetId, recordId, alarmLevel, regions, time);
    if (useTransaction) {
        if (ok)
            ok = commit();
        else
            m_storage->rollback();
        // Reported only after the commit, because rows that went in may still be lost there.
        noteStoring(ok);
    }
    return ok;
}

bool DatabaseManager::deleteRecords(int deviceId, int presetId, const QString& from, const QString& to) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    // One transaction: a reset that failed half way leaves every row of it.
    if (!m_storage->beginTransaction()) return failed();
    if (!m_storage->deleteRecords(deviceId, presetId, from, to)) {
        // The busy state is taken before the rollback, which could replace the storage's last
        // fault.
        failed();
        m_storage->rollback();
        return false;
    }
    return commit() || failed();
}

// ---- alarm log, version ----

bool DatabaseManager::queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from) {
    const auto lock = lockOpen();
    // A closed database has nothing to read: the strip asks at every notice of the loss that closed it.
    if (!lock.owns_lock() || !m_open) return false;
    return m_storage->queryAlarmLogs(logs, offset, count, from);
}

// Reads in batches and releases the mutex before calling `use`, so records can be added between
// batches and `use` may take its time. When it returns false, `use` may already have seen earlier
// batches.
bool DatabaseManager::forEachRecordFiles(const std::function<void(const DbRecord&)>& use) {
    constexpr int kRowsPerHold = 2000;
    for (int after = 0;;) {
        std::list<DbRecord> rows;
        {
            const auto lock = lockOpen();
            if (!lock.owns_lock() || !m_open || !m_storage->queryRecordFiles(after, kRowsPerHold, rows))
                return false;
        }
        for (const DbRecord& r : rows) use(r);
        // A short batch is the last one: 4500 rows take batches of 2000, 2000 and 500, while
        // exactly 4000 need a third, empty one.
        if (rows.size() < size_t(kRowsPerHold)) return true;
        // Goes on from the last id and not from a row count, so rows deleted between batches do
        // not make it skip others.
        after = rows.back().id;
    }
}

QString DatabaseManager::databaseVersion() {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return QString();
    return m_storage->version();
}

// ---- users ----

bool DatabaseManager::addUser(const DbUser& user) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->insertUser(&user) > 0 || failed();
}

bool DatabaseManager::findUserByName(const QString& name, DbUser& user) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    const int id = m_storage->queryUserByName(name, &user);
    // False is returned for an unknown name too; after a failure, lastFailureBusy() tells whether
    // the database was merely busy.
    if (id < 0) failed();
    return id > 0;
}

bool DatabaseManager::allUsers(std::list<DbUser>& users) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->queryUsers(users) || failed();
}

bool DatabaseManager::updateUserByName(const QString& name, const DbUser& user) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->updateUserByName(name, &user) || failed();
}

bool DatabaseManager::updateLastLogin(const QString& name) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    return m_storage->updateLastLoginTime(name);
}

bool DatabaseManager::deleteUsers(const QStringList& names) {
    if (names.isEmpty()) return true;
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    // All names go or none: the first failure rolls back the deletions before it.
    if (!m_storage->beginTransaction()) return failed();
    for (const QString& name : names) {
        if (!m_storage->deleteUserByName(name)) {
            failed();
            m_storage->rollback();
            return false;
        }
    }
    return commit() || failed();
}

bool DatabaseManager::verifyPassword(const QString& name, const QString& entered) {
    DbUser user;
    {
        const auto lock = lockOpen();
        if (!lock.owns_lock()) return false;
        const int id = m_storage->queryUserByName(name, &user);
        if (id < 0) failed();
        if (id <= 0) return false;
    }
    // The deliberately slow hashing holds no lock: records and the other pages go on meanwhile.
    const PasswordHash::Checked checked = PasswordHash::check(entered, user.password);
    if (!checked.matches) return false;
    // The result is ignored on purpose: the password was right, even if its newer hash cannot be
    // stored this time.
    if (!checked.upgraded.isEmpty()) upgradePassword(name, user.password, checked.upgraded);
    return true;
}

bool DatabaseManager::upgradePassword(const QString& name, const QString& checked, const QString& upgraded) {
    const auto lock = lockOpen();
    if (!lock.owns_lock()) return false;
    DbUser user;
    const int id = m_storage->queryUserByName(name, &user);
    if (id < 0) failed();
    // The mutex was free during the hashing, so the password may have been changed meanwhile. Only
    // if the stored text is still the one that was checked may it be replaced; otherwise the old
    // password would overwrite the new one.
    if (id <= 0 || user.password != checked) return false;
    user.password = upgraded;
    return m_storage->updateUserByName(name, &user) || failed();
}

void DatabaseManager::setTemperatureConverter(std::function<int(int, int)> converter) {
    // The converter has a mutex of its own, so storedTemperature() can be called without waiting
    // for the database.
    Lock lock(m_convertMutex);
    m_convert = std::move(converter);
}

int DatabaseManager::storedTemperature(const RecordRegion& region) { return storedTemperatureLocked(region); }

// Takes m_convertMutex itself and holds it while the converter runs, so the converter must not
// call back into these functions. Without a converter the region's temperature is stored as it is.
int DatabaseManager::storedTemperatureLocked(const RecordRegion& region) const {
    Lock lock(m_convertMutex);
    return m_convert ? m_convert(region.ambientTemperature, region.temperature) : region.temperature;
}
