/*
 * Keeps one process-wide value behind a mutex; callers get copies, so a later set does not alter
 * theirs.
 */
#include "db_settings.h"

#include <mutex>

namespace {
std::mutex settingsMutex;
DbSettings& slot() {
    static DbSettings settings;
    return settings;
}
}  // namespace

DbSettings DbSettings::current() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return slot();
}

void DbSettings::set(const DbSettings& settings) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    slot() = settings;
}
