#pragma once
// One SQLite connection per thread to the same database file.
//
// Qt refuses a connection used outside the thread that made it, so the thread that opens the database
// keeps the primary connection and every other thread gets its own clone on its first statement. A clone
// is closed when its thread ends or when the set is closed. Statements on the connections are serialised by
// the caller (DatabaseManager's mutex); this class only guards its own table of connections.

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class DbConnections {
public:
    // Runs on each clone right after it opened (per-connection settings such as PRAGMA synchronous).
    using Setup = std::function<void(QSqlDatabase&)>;

    explicit DbConnections(const QString& baseName);
    ~DbConnections();
    DbConnections(const DbConnections&) = delete;
    DbConnections& operator=(const DbConnections&) = delete;

    const QString& baseName() const;

    // Makes `db` (registered under baseName(), opened on the calling thread) the calling thread's connection.
    void adoptPrimary(const QSqlDatabase& db, Setup setup);

    // The calling thread's connection, cloned and opened on first use; an invalid handle when the set is
    // closed or the clone could not be opened (statements on it then fail with the driver's text).
    QSqlDatabase forThisThread();

    // Every statement waits for a locked file at most the calling thread's busy time (DbWait::busyMs), and
    // at most `ms` while a limit is set (0: none).
    void setBusyLimit(int ms);

    // The connection of the thread that opened the database (invalid when closed).
    QSqlDatabase primary() const;

    // Closes and unregisters every connection, the primary one included. SQLite looks for the file's log
    // files by name as its last connection closes, to fold them into the file and remove them; with
    // `leaveLogs` it does neither (the name may lead to another file's logs by now).
    void closeAll(bool leaveLogs = false);

    // Number of open connections (for tests).
    int openCount() const;

    struct State;  // shared with the thread-exit hooks of the threads that hold clones

private:
    std::shared_ptr<State> m_state;
};
