#include "database_manager.h"

#include "db_time.h"
#include "dbimpl.h"
#include "password_hash.h"

#include <QDateTime>

#include <chrono>

using Lock = std::lock_guard<std::mutex>;

namespace {
constexpr int64_t kReopenIntervalMs = 5000;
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

DatabaseManager::DatabaseManager(std::shared_ptr<DBAction> storage) : m_storage(std::move(storage)) {
    m_open = m_storing = m_storage->open();
    m_lastOpenMs = steadyMs();
}

DatabaseManager::~DatabaseManager() { m_storage->close(); }

// ---- storing state ----

void DatabaseManager::setStoringListener(StoringListener listener) {
    Lock lock(mutex);
    m_storingListener = std::move(listener);
    if (!m_storing && m_storingListener) m_storingListener(false, m_storage->path(), m_storage->keptAside());
}

bool DatabaseManager::isStoring() {
    Lock lock(mutex);
    return m_storing;
}

QString DatabaseManager::databasePath() const { return m_storage->path(); }
QString DatabaseManager::keptAside() const { return m_storage->keptAside(); }

void DatabaseManager::noteStoring(bool stored) {
    if (stored == m_storing) return;
    m_storing = stored;
    if (m_storingListener) m_storingListener(stored, m_storage->path(), m_storage->keptAside());
}

bool DatabaseManager::readyForRecords() {
    if (m_open) return true;
    const int64_t now = steadyMs();
    if (now - m_lastOpenMs < kReopenIntervalMs) return false;
    m_lastOpenMs = now;
    m_open = m_storage->open();
    return m_open;
}

std::unique_lock<std::mutex> DatabaseManager::lockOpen() {
    std::unique_lock<std::mutex> lock(mutex);
    readyForRecords();
    return lock;
}

// ---- caller locks ----

bool DatabaseManager::beginTransaction() { return m_storage->beginTransaction(); }

bool DatabaseManager::commit() {
    if (m_storage->commit()) return true;
    m_storage->rollback();
    return false;
}

bool DatabaseManager::rollback() { return m_storage->rollback(); }

int DatabaseManager::findOrCreateDevice(const QString& serial, const QString& name) {
    const int id = m_storage->queryDeviceId(serial, name, -1);
    if (id < 0) return -1;
    if (id > 0) return m_storage->setDeviceStatus(id, 0) ? id : -1;
    DbDevice device;
    device.serial_number = serial;
    device.name = name;
    device.status = 0;
    const int created = m_storage->insertDevice(&device);
    return created > 0 ? created : -1;
}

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
    if (!readyForRecords() || !m_storage->beginTransaction()) return false;
    deviceId = findOrCreateDevice(serial, name);
    if (deviceId > 0) presetId = ensureDefaultPreset(deviceId, serial);
    if (deviceId > 0 && presetId > 0) return commit();
    m_storage->rollback();
    return false;
}

bool DatabaseManager::findDeviceById(int id, DbDevice& device) {
    const auto lock = lockOpen();
    return m_storage->queryDeviceById(id, device);
}

// ---- regions ----

bool DatabaseManager::saveRoiLocked(int deviceId, int presetId, const QString& lookupName, const DbRoi& roi) {
    DbRoi row = roi;
    row.id = -1;
    row.status = 0;
    row.ref_count = 0;
    row.device_id = deviceId;
    row.preset_id = presetId;
    const int id = m_storage->queryRoiId(deviceId, presetId, lookupName, 0);
    if (id < 0) return false;
    if (id == 0) return m_storage->insertRoi(&row) > 0;
    return m_storage->updateRoi(id, &row);
}

bool DatabaseManager::saveRoi(int deviceId, int presetId, const QString& storedName, const DbRoi& roi) {
    const auto lock = lockOpen();
    return saveRoiLocked(deviceId, presetId, storedName, roi);
}

bool DatabaseManager::saveRois(int deviceId, int presetId, const std::list<DbRoi>& rois) {
    const auto lock = lockOpen();
    for (const DbRoi& roi : rois)
        if (!saveRoiLocked(deviceId, presetId, roi.name, roi)) return false;
    return true;
}

bool DatabaseManager::loadRois(int deviceId, int presetId, std::list<DbRoi>& rois) {
    const auto lock = lockOpen();
    return m_storage->queryRois(deviceId, presetId, 0, rois);
}

bool DatabaseManager::removeRoi(int deviceId, int presetId, const QString& name) {
    const auto lock = lockOpen();
    const int id = m_storage->queryRoiId(deviceId, presetId, name, 0);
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
    for (const RecordRegion& region : regions)
        if (region.kind != kMaskPolygon) ++record.roi_count;
    record.envs = envs;
    record.status = 0;
    record.preset_id = presetId;
    record.device_id = deviceId;
    record.dir_name = dirName;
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
        if (roiId <= 0) return false;
        const int t = storedTemperatureLocked(region);
        DbTemperature row;
        row.is_sibling_alarm = recordAlarmLevel > 0 ? 1 : 0;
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

bool DatabaseManager::addRecord(int deviceId, int presetId, const std::list<RecordRegion>& regions,
                                const QString& envs, int alarmLevel, const QString& dirName,
                                const QStringList& files, int64_t captureMs, bool useTransaction, bool takeLock) {
    const QString time = captureMs >= 0 ? DbTime::dateTimeText(captureMs, true, true)
                                        : DbTime::currentDateTimeText(true, true);
    const std::unique_lock<std::mutex> lock = takeLock ? lockOpen() : std::unique_lock<std::mutex>();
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
        noteStoring(ok);
    }
    return ok;
}

bool DatabaseManager::deleteRecords(int deviceId, int presetId, const QString& from, const QString& to) {
    const auto lock = lockOpen();
    return m_storage->deleteRecords(deviceId, presetId, from, to);
}

// ---- alarm log, version ----

bool DatabaseManager::queryAlarmLogs(std::list<DbAlarmLog>& logs, int offset, int count, const QString& from) {
    const auto lock = lockOpen();
    return m_storage->queryAlarmLogs(logs, offset, count, from);
}

QString DatabaseManager::databaseVersion() {
    const auto lock = lockOpen();
    return m_storage->version();
}

// ---- users ----

bool DatabaseManager::addUser(const DbUser& user) {
    const auto lock = lockOpen();
    return m_storage->insertUser(&user) > 0;
}

bool DatabaseManager::findUserByName(const QString& name, DbUser& user) {
    const auto lock = lockOpen();
    return m_storage->queryUserByName(name, &user) > 0;
}

bool DatabaseManager::allUsers(std::list<DbUser>& users) {
    const auto lock = lockOpen();
    return m_storage->queryUsers(users);
}

bool DatabaseManager::updateUserByName(const QString& name, const DbUser& user) {
    const auto lock = lockOpen();
    return m_storage->updateUserByName(name, &user);
}

bool DatabaseManager::updateLastLogin(const QString& name) {
    const auto lock = lockOpen();
    return m_storage->updateLastLoginTime(name);
}

bool DatabaseManager::deleteUsers(const QStringList& names) {
    if (names.isEmpty()) return true;
    const auto lock = lockOpen();
    if (!m_storage->beginTransaction()) return false;
    for (const QString& name : names) {
        if (!m_storage->deleteUserByName(name)) {
            m_storage->rollback();
            return false;
        }
    }
    return commit();
}

bool DatabaseManager::verifyPassword(const QString& name, const QString& entered) {
    const auto lock = lockOpen();
    DbUser user;
    if (m_storage->queryUserByName(name, &user) <= 0) return false;
    const bool earlierForm = !PasswordHash::isCurrent(user.password);
    if (!PasswordHash::verify(entered, user.password)) return false;
    if (earlierForm) {
        user.password = PasswordHash::make(entered);
        if (!user.password.isEmpty()) m_storage->updateUserByName(name, &user);
    }
    return true;
}

void DatabaseManager::setTemperatureConverter(std::function<int(int, int)> converter) {
    Lock lock(mutex);
    m_convert = std::move(converter);
}

int DatabaseManager::storedTemperature(const RecordRegion& region) {
    Lock lock(mutex);
    return storedTemperatureLocked(region);
}

int DatabaseManager::storedTemperatureLocked(const RecordRegion& region) const {
    return m_convert ? m_convert(region.ambientTemperature, region.temperature) : region.temperature;
}
