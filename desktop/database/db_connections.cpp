/*
 * Keeps a table of connections keyed by a per-thread serial. adoptPrimary must come first: it
 * enters the opener's connection, and forThisThread then clones that one by its registered name
 * for other threads. The table lives in a State that thread-exit hooks reach through weak
 * pointers, so a thread may outlive the set. One mutex guards the table, and it stays held while a
 * clone is opened, so closeAll cannot run halfway through.
 */
#include "db_connections.h"

#include "db_handle.h"
#include "db_log.h"
#include "db_wait.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A serial per thread, never reused while the process lives (thread ids may be).
uint64_t threadSerial() {
    // Starts at 1, so 0 in primaryThread can mean that no thread holds the primary connection.
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t serial = next.fetch_add(1);
    return serial;
}

struct Connection {
    QString name;
    QSqlDatabase db;
    int busyMs = -1;  // the busy time set on it, -1 none yet
};

// Sets the connection's busy time to what the calling thread may wait.
void applyBusy(Connection& c, int limitMs) {
    int wanted = DbWait::busyMs();
    // The shorter wait wins: with 500 ms for the thread and a limit of 200, 200 is set; a limit of
    // 0 leaves 500.
    if (limitMs > 0 && limitMs < wanted) wanted = limitMs;
    if (c.busyMs == wanted) return;
    QSqlQuery q(c.db);
    if (q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(wanted))) c.busyMs = wanted;
}

}  // namespace

struct DbConnections::State {
    mutable std::mutex mutex;
    QString baseName;
    bool open = false;
    uint64_t primaryThread = 0;
    Setup setup;
    int busyLimitMs = 0;
    std::map<uint64_t, Connection> connections;

    // Called when a thread that has a clone ends.
    void dropThread(uint64_t serial) {
        std::lock_guard<std::mutex> lock(mutex);
        if (serial == primaryThread) return;  // clones are made from it; it goes with closeAll
        auto it = connections.find(serial);
        if (it == connections.end()) return;
        // Copied because erase destroys the entry, and the entry's handle must be gone before Qt
        // unregisters the name.
        const QString name = it->second.name;
        it->second.db.close();
        connections.erase(it);
        QSqlDatabase::removeDatabase(name);
    }
};

namespace {

// Tells every connection set this thread used that the thread is ending.
struct ThreadExitHook {
    // A thread that clones again after closeAll lists the same set twice; the second dropThread
    // then finds no entry and returns.
    std::vector<std::weak_ptr<DbConnections::State>> sets;
    ~ThreadExitHook() {
        const uint64_t serial = threadSerial();
        for (auto& weak : sets)
            if (auto state = weak.lock()) state->dropThread(serial);
    }
};

}  // namespace

DbConnections::DbConnections(const QString& baseName) : m_state(std::make_shared<State>()) {
    m_state->baseName = baseName;
}

DbConnections::~DbConnections() { closeAll(); }

const QString& DbConnections::baseName() const { return m_state->baseName; }

void DbConnections::adoptPrimary(const QSqlDatabase& db, Setup setup) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->primaryThread = threadSerial();
    m_state->setup = std::move(setup);
    // The -1 makes the first forThisThread on this thread set the busy time.
    m_state->connections[m_state->primaryThread] = {m_state->baseName, db, -1};
    m_state->open = true;
}

QSqlDatabase DbConnections::forThisThread() {
    const uint64_t serial = threadSerial();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->open) return QSqlDatabase();
    auto it = m_state->connections.find(serial);
    if (it != m_state->connections.end()) {
        applyBusy(it->second, m_state->busyLimitMs);
        return it->second.db;
    }

    const QString name = m_state->baseName + QStringLiteral("-t") + QString::number(serial);
    QSqlDatabase clone = QSqlDatabase::cloneDatabase(m_state->baseName, name);
    if (!clone.open()) {
        DbLog::error("Fail to open database connection - %s", clone.lastError().text().toUtf8().constData());
        // Lets go of the last handle first, as removeDatabase expects no connection of that name
        // in use.
        clone = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return QSqlDatabase();
    }
    if (m_state->setup) m_state->setup(clone);
    Connection& made = m_state->connections[serial] = {name, clone, -1};
    applyBusy(made, m_state->busyLimitMs);

    thread_local ThreadExitHook hook;
    hook.sets.push_back(m_state);
    return clone;
}

void DbConnections::closeAll(bool leaveLogs) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::vector<QString> names;
    for (auto& entry : m_state->connections) {
        sqlite3* handle = handleOf(entry.second.db);
        // Set on each connection before it closes, since whichever closes last would otherwise do
        // the checkpoint.
        if (leaveLogs && handle) sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        entry.second.db.close();
        names.push_back(entry.second.name);
    }
    m_state->connections.clear();
    for (const QString& name : names) QSqlDatabase::removeDatabase(name);
    m_state->open = false;
    m_state->primaryThread = 0;
}

QSqlDatabase DbConnections::primary() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto it = m_state->connections.find(m_state->primaryThread);
    return m_state->open && it != m_state->connections.end() ? it->second.db : QSqlDatabase();
}

int DbConnections::openCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    int n = 0;
    for (auto& entry : m_state->connections)
        if (entry.second.db.isOpen()) ++n;
    return n;
}

void DbConnections::setBusyLimit(int ms) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Reaches a connection only when its thread next calls forThisThread.
    m_state->busyLimitMs = ms;
}
