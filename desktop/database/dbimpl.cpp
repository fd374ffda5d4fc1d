// Connection, schema, settings, transactions and inserts of DBImpl.
#include "dbimpl.h"

#include "db_handle.h"
#include "db_log.h"
#include "db_settings.h"
#include "db_time.h"
#include "db_wait.h"
#include "password_hash.h"

#include "FileHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

#include <vector>

using namespace DbSchema;

namespace {
QByteArray text(const QSqlError& e) { return e.text().toUtf8(); }
}  // namespace

namespace {
// Against the working folder of now: the checks, the move aside and every thread's connection then use
// this very file whatever the working folder is later. Names of SQLite's own (":memory:") stay as they are.
QString fixedPath(const QString& path) {
    return path.startsWith(QLatin1Char(':')) ? path : QFileInfo(path).absoluteFilePath();
}
}  // namespace

DBImpl::DBImpl(const QString& path, const QString& connectionName)
    : m_path(fixedPath(path)), m_connections(connectionName) {
    // Qt SQL's connection list and driver loader are made on their first use and go at exit in the reverse
    // order of their making: made now, they outlive whoever holds this storage, even when the first open
    // fails before it registers a connection.
    (void)QSqlDatabase::contains(connectionName);
    (void)QSqlDatabase::drivers();
}

DBImpl::~DBImpl() { close(); }

QSqlQuery DBImpl::query() { return QSqlQuery(m_connections.forThisThread()); }

namespace {
// A null QString would bind as SQL NULL, which every NOT NULL text column refuses: an unset text is empty.
QVariant bindable(const QVariant& v) {
    if (v.type() == QVariant::String && v.toString().isNull()) return QVariant(QStringLiteral(""));
    return v;
}
}  // namespace

bool DBImpl::run(QSqlQuery& q, const QString& sql, std::initializer_list<QVariant> values) {
    if (!q.prepare(sql)) return false;
    for (const QVariant& v : values) q.addBindValue(bindable(v));
    return q.exec();
}

bool DBImpl::run(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    if (!q.prepare(sql)) return false;
    for (const QVariant& v : values) q.addBindValue(bindable(v));
    return q.exec();
}

void DBImpl::logFailure(const char* format, const QSqlQuery& q) {
    noteError(q.lastError());
    DbLog::error(format, text(q.lastError()).constData());
}

void DBImpl::noteError(const QSqlError& error) {
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    noteCode(number ? code : SQLITE_ERROR);
}

void DBImpl::noteCode(int sqliteCode) {
    // SQLite's primary codes: READONLY (also a file moved or replaced under the connection), IOERR,
    // CORRUPT, CANTOPEN, NOTADB. A full disk is not among them: the same connection works once there is room.
    const int code = sqliteCode & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        m_fault = Fault::Busy;
    } else if (code == SQLITE_READONLY || code == SQLITE_IOERR || code == SQLITE_CORRUPT || code == SQLITE_CANTOPEN ||
               code == SQLITE_NOTADB) {
        m_diskFailed = true;
        m_fault = Fault::Disk;
    } else {
        m_fault = Fault::None;
    }
}

namespace {
// A name under which SQLite opens only a file that exists: a connection made for another thread after the
// file was removed must not leave an empty file in its place.
QString existingOnly(const QString& path) {
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
           QStringLiteral("?mode=rw");
}
}  // namespace

// ---- opening and closing ----

bool DBImpl::openFile() {
    const QString name = m_connections.baseName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        DbLog::error("Database driver(%s) is not supported.", "QSQLITE");
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(DbWait::kOpeningBusyMs));
    if (!db.open()) {
        noteError(db.lastError());
        if (m_fault == Fault::None) m_fault = Fault::Disk;
        DbLog::error("Fail to open database.");
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    // What the other threads' connections are cloned from.
    if (m_path.startsWith(QLatin1Char('/'))) {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(DbWait::kOpeningBusyMs));
        db.setDatabaseName(existingOnly(m_path));
    }

    QString sqliteVersion;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT sqlite_version()")) && q.next()) sqliteVersion = q.value(0).toString();
    }
    m_wal = false;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next())
            m_wal = q.value(0).toString().toLower() == QLatin1String("wal");
    }
    // A commit that returned is on the disk: in WAL mode only FULL flushes the log at every commit (NORMAL
    // loses the last commits to a power cut). synchronous is a per-connection setting: every clone gets it.
    const QString synchronous = DbSettings::current().durableCommits ? QStringLiteral("PRAGMA synchronous=FULL")
                                                                     : QStringLiteral("PRAGMA synchronous=NORMAL");
    auto setup = [synchronous](QSqlDatabase& c) {
        QSqlQuery q(c);
        if (!q.exec(synchronous))
            DbLog::error("Fail to set synchronous mode - %s", text(q.lastError()).constData());
    };
    setup(db);
    DbLog::debug("sqlite version: %s, wal support: %d", sqliteVersion.toUtf8().constData(), m_wal ? 1 : 0);
    m_connections.adoptPrimary(db, setup);
    return true;
}

namespace {
// A read-only handle of the C interface that never checkpoints: looking at a file changes nothing of it or
// of its log, so a file found damaged is kept exactly as it was found.
struct ReadOnlyFile {
    sqlite3* handle = nullptr;
    explicit ReadOnlyFile(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            return;
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(handle, DbWait::kOpeningBusyMs);
    }
    ~ReadOnlyFile() { sqlite3_close(handle); }
    // Runs a statement and gives its first column's texts; false with SQLite's primary code on failure.
    bool rows(const char* sql, QStringList& out, int& code) const {
        sqlite3_stmt* statement = nullptr;
        int step = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
        if (step == SQLITE_OK)
            while ((step = sqlite3_step(statement)) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        code = sqlite3_errcode(handle) & 0xff;
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    }
    QString message() const { return QString::fromUtf8(sqlite3_errmsg(handle)); }
};
}  // namespace

QString DBImpl::damage(bool& usable) {
    usable = true;
    // Only a file SQLite calls damaged or no database is moved aside; a busy, locked or unreachable file is
    // left as it is and simply not used. Reading the schema reads the header and the schema's pages; the
    // first row of each table reads that table's first page: a bounded time whatever the file holds.
    const ReadOnlyFile file(m_path);
    QStringList tables;
    int code = SQLITE_CANTOPEN;
    bool ran = file.handle && file.rows("SELECT name FROM sqlite_master WHERE type='table'", tables, code);
    for (int i = 0; ran && i < tables.size(); ++i) {
        QString quoted = tables[i];
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        QStringList first;
        ran = file.rows(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(quoted).toUtf8().constData(), first, code);
    }
    QStringList version;
    if (ran && tables.contains(QLatin1String(kSetting)))
        ran = file.rows("SELECT value FROM base_brxsetting WHERE name='dbVersion'", version, code);
    if (!ran) {
        const QString why = file.handle ? file.message() : QStringLiteral("cannot be opened");
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return why;
        DbLog::error("Fail to check database - %s", why.toUtf8().constData());
        noteCode(code);
        if (m_fault == Fault::None) m_fault = Fault::Disk;
        usable = false;
        return QString();
    }
    if (!version.isEmpty() && compareVersions(version[0], QLatin1String(kVersion)) > 0)
        return QStringLiteral("Database version %1 is newer than %2.").arg(version[0], QLatin1String(kVersion));
    return QString();
}

QString DBImpl::fullCheck(CheckStop& stop) {
    const ReadOnlyFile file(m_path);
    if (!file.handle) return QString();
    {
        std::lock_guard<std::mutex> lock(stop.mutex);
        if (stop.requested) return QString();
        sqlite3* handle = file.handle;
        stop.interrupt = [handle] { sqlite3_interrupt(handle); };
    }
    QStringList problems;
    int code = SQLITE_OK;
    const bool ran = file.rows("PRAGMA quick_check", problems, code);
    {
        // Before the handle closes: nobody interrupts it afterwards.
        std::lock_guard<std::mutex> lock(stop.mutex);
        stop.interrupt = nullptr;
    }
    if (stop.requested) return QString();
    if (!ran) return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? file.message() : QString();
    if (problems == QStringList{QStringLiteral("ok")}) return QString();
    return problems.join(QStringLiteral("; ")).left(400);
}

bool DBImpl::openAnew(const QString& why) {
    close();
    m_keptAside.clear();
    if (!keepAside(why)) return false;
    const QString kept = m_keptAside;
    const bool opened = open();
    if (m_keptAside.isEmpty()) m_keptAside = kept;
    return opened;
}

namespace {
// The files SQLite keeps beside a database: its write-ahead log, the log's index and a rollback journal.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// A log or journal SQLite would replay into whatever file it finds under the path (an index alone is rebuilt).
bool anyCompanion(const QString& path) {
    return QFileInfo::exists(path + QLatin1String("-wal")) || QFileInfo::exists(path + QLatin1String("-journal"));
}
}  // namespace

bool DBImpl::keepLeftLogs() {
    // SQLite does not write into a file removed under it, so its log stays behind; the new file must not
    // get it replayed into it, and it is not ours to throw away.
    const QString kept = m_path + QStringLiteral(".gone-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const char* companion : kCompanions) {
        const QString from = m_path + QLatin1String(companion);
        if (!QFileInfo::exists(from)) continue;
        if (!QFile::rename(from, kept + QLatin1String(companion))) {
            DbLog::error("Fail to move %s aside; records are not stored.", from.toUtf8().constData());
            m_fault = Fault::Disk;
            return false;
        }
        DbLog::error("The log %s of the database that is gone is kept as %s.", from.toUtf8().constData(),
                     (kept + QLatin1String(companion)).toUtf8().constData());
    }
    // A move lost to a power cut would put the old log back beside the new file.
    QString error;
    if (!FileHelpers::syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        DbLog::error("Fail to flush the database folder (%s); records are not stored.", error.toUtf8().constData());
        m_fault = Fault::Disk;
        return false;
    }
    return true;
}

bool DBImpl::keepAside(const QString& why) {
    DbLog::error("Database %s cannot be used (%s).", m_path.toUtf8().constData(), why.toUtf8().constData());
    const QString kept = FileHelpers::keepDamaged(m_path, FileHelpers::Keep::Move);
    if (kept.isEmpty()) {
        DbLog::error("Fail to keep the database aside; records are not stored.");
        return false;
    }
    // The log and index files belong to the kept file, never to the new one: a log left beside a new file
    // would be replayed into it. When one cannot follow, everything moved goes back.
    std::vector<const char*> moved;
    bool allMoved = true;
    for (const char* companion : kCompanions) {
        const QString from = m_path + QLatin1String(companion);
        if (!QFileInfo::exists(from)) continue;
        if (!QFile::rename(from, kept + QLatin1String(companion))) {
            DbLog::error("Fail to move %s aside.", from.toUtf8().constData());
            allMoved = false;
            break;
        }
        moved.push_back(companion);
    }
    if (!allMoved) {
        for (const char* companion : moved)
            QFile::rename(kept + QLatin1String(companion), m_path + QLatin1String(companion));
        QDir().rename(kept, m_path);
        DbLog::error("The database is left as it is; records are not stored.");
        return false;
    }
    QString error;
    if (!FileHelpers::syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
        DbLog::error("Fail to flush the database folder (%s); records are not stored.", error.toUtf8().constData());
        return false;
    }
    DbLog::error("The database is kept as %s; a new one is started.", kept.toUtf8().constData());
    m_keptAside = kept;
    return true;
}

bool DBImpl::open() {
    close();
    m_keptAside.clear();
    m_diskFailed = false;
    m_fault = Fault::None;
    m_startedAnew = false;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_startFolder.known && m_path.startsWith(QLatin1Char('/')) && QFileInfo(folder).isDir())
        DbFileId::of(folder, m_startFolder);
    // Not waited for while opening: a locked file is tried again later, and nobody waits meanwhile.
    struct BusyLimit {
        DbConnections& connections;
        explicit BusyLimit(DbConnections& c) : connections(c) { connections.setBusyLimit(DbWait::kOpeningBusyMs); }
        ~BusyLimit() { connections.setBusyLimit(0); }
    } limit(m_connections);
    // A folder, or a file emptied by a crash, in the database's place: kept, and a new file started.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile() && !keepAside(QStringLiteral("not a file"))) return false;
    if (info.isFile() && info.size() == 0 && !QFileInfo::exists(m_path + QLatin1String("-wal")) &&
        !keepAside(QStringLiteral("empty file")))
        return false;
    // A new file is never started beside another file's log or journal, which SQLite would replay into it.
    if (!QFileInfo::exists(m_path) && anyCompanion(m_path)) {
        DbLog::error("Database %s is missing but its log files are there; records are not stored.",
                     m_path.toUtf8().constData());
        m_fault = Fault::Gone;
        return false;
    }
    // Looked at before it is opened for writing: opening it so would replay or remove its log.
    bool usable = true;
    const QString problem = QFileInfo::exists(m_path) ? damage(usable) : QString();
    if (!usable) return false;
    if (!problem.isEmpty() && (!keepAside(problem) || anyCompanion(m_path))) return false;
    const bool making = !QFileInfo::exists(m_path);
    struct Unwritten {
        DBImpl& impl;
        bool making;
        bool opened = false;
        ~Unwritten() {
            if (making && !opened) impl.dropUnwritten();
        }
    } unwritten{*this, making};
    if (!openFile()) return false;

    // Missing tables are made as at the first start (each statement creates only what is not there).
    m_version = readSetting(QStringLiteral("dbVersion"), false);
    const bool creating = m_version.isEmpty() || compareVersions(m_version, QLatin1String(kVersion)) < 0;
    if (creating || compareVersions(m_version, QLatin1String(kVersion)) == 0) createSchema(creating);
    m_version = readSetting(QStringLiteral("dbVersion"), false);
    if (m_version.isEmpty() || compareVersions(m_version, QLatin1String(kVersion)) > 0) {
        if (!m_version.isEmpty())
            DbLog::error("Database version %s is newer than %s.", m_version.toUtf8().constData(), kVersion);
        close();
        return false;
    }
    if (m_path.startsWith(QLatin1Char('/'))) {
        DbFileId::of(m_path, m_openFile);
        if (!m_startFolder.known) DbFileId::of(folder, m_startFolder);
    }
    unwritten.opened = true;
    return true;
}

void DBImpl::dropUnwritten() {
    close();
    if (!QFileInfo(m_path).isFile() || QFileInfo(m_path).size() != 0) return;
    for (const char* companion : kCompanions) {
        const QFileInfo log(m_path + QLatin1String(companion));
        if (log.exists() && log.size() != 0) return;
    }
    for (const char* companion : kCompanions) QFile::remove(m_path + QLatin1String(companion));
    if (QFile::remove(m_path)) DbLog::debug("The empty database %s made by this start is removed.", m_path.toUtf8().constData());
}

bool DBImpl::reopen() {
    m_startedAnew = false;
    if (!m_path.startsWith(QLatin1Char('/'))) return open();
    const QByteArray name = m_path.toUtf8();
    DbFileId now;
    const DbFileId::Look look = DbFileId::of(m_path, now);
    if (look == DbFileId::Unknown) {
        DbLog::error("Fail to look at database %s (%s); records are not stored.", name.constData(), strerror(errno));
        m_fault = Fault::Disk;
        return false;
    }
    if (look == DbFileId::Found && m_openFile.known && !m_openFile.same(now)) {
        DbLog::error("Database %s is not the file that was open; records are not stored.", name.constData());
        m_fault = Fault::Gone;
        return false;
    }
    // A file is started only in the folder of the start: elsewhere it would be the empty mount point of a
    // disk that is not there, or a folder made in place of the one that was removed.
    if ((look == DbFileId::Missing || !m_openFile.known) && m_startFolder.known) {
        DbFileId folder;
        if (DbFileId::of(QFileInfo(m_path).absolutePath(), folder) != DbFileId::Found || !m_startFolder.same(folder)) {
            DbLog::error("The folder of database %s is gone or is not the one of the start; records are not stored.",
                         name.constData());
            m_fault = Fault::Gone;
            return false;
        }
    }
    const bool anew = look == DbFileId::Missing && m_openFile.known;
    if (anew) {
        DbLog::error("Database %s is gone; a new one is started.", name.constData());
        if (!keepLeftLogs()) return false;
    }
    if (!open()) return false;
    m_startedAnew = anew;
    if (anew) carryRegistrations();
    m_registrations.clear();
    return true;
}

bool DBImpl::namesOpenFile() const {
    DbFileId now;
    return DbFileId::of(m_path, now) == DbFileId::Found && m_openFile.identical(now);
}

void DBImpl::keepRegistrations() {
    if (!m_openFile.known || namesOpenFile()) return;
    // The connections still reach the file that was removed; SQLite is safe to use from any thread, and the
    // caller serialises every use.
    sqlite3* handle = handleOf(m_connections.primary());
    if (!handle) return;
    std::vector<std::pair<const char*, std::vector<QVariantList>>> kept;
    for (const char* table : {kDevice, kPreset, kRoi, kUser}) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + table;
        if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) return;
        std::vector<QVariantList> rows;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: row << QVariant(qlonglong(sqlite3_column_int64(statement, c))); break;
                case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(statement, c)); break;
                case SQLITE_NULL: row << QVariant(); break;
                default:
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                                      sqlite3_column_bytes(statement, c)));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) return;
        kept.emplace_back(table, std::move(rows));
    }
    m_registrations = std::move(kept);
}

void DBImpl::carryRegistrations() {
    auto registrations = std::move(m_registrations);
    m_registrations.clear();
    if (registrations.empty() || !beginTransaction()) return;
    for (const auto& table : registrations) {
        for (const QVariantList& row : table.second) {
            QStringList marks;
            for (int i = 0; i < row.size(); ++i) marks << QStringLiteral("?");
            QSqlQuery q = query();
            if (!run(q, QStringLiteral("INSERT OR REPLACE INTO `%1` VALUES(%2)").arg(QLatin1String(table.first), marks.join(',')),
                     row)) {
                logFailure("Fail to carry the cameras and users into the new database - %s", q);
                rollback();
                return;
            }
        }
    }
    if (commit()) DbLog::error("The cameras, regions and users of the database that was gone are kept in the new one.");
}

bool DBImpl::stillOpenFile() {
    if (!m_openFile.known) return true;  // nothing to compare with (a name of SQLite's own)
    DbFileId now;
    const DbFileId::Look look = DbFileId::of(m_path, now);
    // The connections hold the file they opened, on its device: a copy of the disk in its place takes
    // nothing of what they write.
    if (look == DbFileId::Found && m_openFile.identical(now)) return true;
    if (look == DbFileId::Unknown) {
        DbLog::error("Fail to look at database %s (%s); records are not stored.", m_path.toUtf8().constData(),
                     strerror(errno));
        m_fault = Fault::Disk;
        return false;
    }
    DbLog::error("Database %s is gone or was replaced; records are not stored in it.", m_path.toUtf8().constData());
    m_fault = Fault::Gone;
    return false;
}

void DBImpl::close() {
    keepRegistrations();
    // Where the path leads to another file now (a copy of the disk mounted in place of this one, a file put
    // in its place), the log files under its name are that file's: folded in or removed, its records would go.
    m_connections.closeAll(m_openFile.known && !namesOpenFile());
    m_version.clear();
}

QString DBImpl::version() { return m_version; }

bool DBImpl::createSchema(bool withAccount) {
    if (!beginTransaction()) return false;
    for (const Table& table : tables()) {
        QSqlQuery q = query();
        if (!q.exec(table.create)) {
            logFailure(table.failure, q);
            rollback();
            return false;
        }
        if (qstrcmp(table.name, kSetting) == 0)
            for (const auto& setting : initialSettings())
                insertSetting(QLatin1String(setting.first), QLatin1String(setting.second));
        for (const QString& statement : table.indexes) {
            QSqlQuery qi = query();
            if (!qi.exec(statement)) logFailure("Fail to create index - %s", qi);
        }
    }
    if (!commit()) return false;

    if (withAccount && queryUserByName(QLatin1String(kBuiltInUser), nullptr) == 0) {
        DbUser admin(0, QLatin1String(kBuiltInUser), DbSettings::current().builtInPassword);
        if (insertUser(&admin) < 1) return false;
    }
    return true;
}

// ---- settings ----

int DBImpl::insertSetting(const QString& name, const QString& value) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("INSERT INTO `base_brxsetting`(`name`,`value`) VALUES(?,?)"), {name, value})) {
        // Expected for rows that already exist (a file created by an earlier version).
        DbLog::debug("Fail to insert setting %s - %s", name.toUtf8().constData(), text(q.lastError()).constData());
        return -1;
    }
    return q.lastInsertId().toInt();
}

QString DBImpl::readSetting(const QString& name, bool logFailureLine) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("SELECT value FROM base_brxsetting WHERE name=?"), {name})) {
        if (logFailureLine) logFailure("Fail to query setting - %s", q);
        return QString();
    }
    return q.next() ? q.value(0).toString() : QString();
}

QString DBImpl::querySetting(const QString& name) { return readSetting(name, true); }

// ---- transactions ----

bool DBImpl::beginTransaction() {
    QSqlDatabase db = m_connections.forThisThread();
    // Every transaction here writes, and most read first: begun as a reader, its write would be refused at once,
    // without the busy wait, once another connection or program had committed meanwhile. Taking the write lock
    // first waits for such a writer and then reads what it wrote. (Qt's commit and rollback end it as their own.)
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        noteError(begin.lastError());
        DbLog::error("Fail to start transaction - %s", text(begin.lastError()).constData());
        return false;
    }
    return true;
}

bool DBImpl::commit() {
    QSqlDatabase db = m_connections.forThisThread();
    if (db.commit()) return true;
    // Qt's error of a commit carries no SQLite code; the handle still has it.
    sqlite3* handle = handleOf(db);
    noteCode(handle ? sqlite3_extended_errcode(handle) : SQLITE_ERROR);
    DbLog::error("Fail to commit transaction - %s", text(db.lastError()).constData());
    // SQLite has rolled back itself after most failures; only a transaction still open is ended here.
    if (handle && !sqlite3_get_autocommit(handle)) rollback();
    return false;
}

bool DBImpl::rollback() {
    QSqlDatabase db = m_connections.forThisThread();
    if (!db.rollback()) {
        noteError(db.lastError());
        DbLog::error("Fail to rollback transaction - %s", text(db.lastError()).constData());
        return false;
    }
    return true;
}

// ---- inserts ----

namespace {
int insertedId(QSqlQuery& q) {
    bool ok = false;
    const int id = q.lastInsertId().toInt(&ok);
    return ok ? id : -1;
}
}  // namespace

int DBImpl::insertDevice(const DbDevice* d) {
    if (!d) return -1;
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("INSERT INTO `base_brxdevice`(`serial_number`,`name`,`status`) VALUES(?,?,?)"),
             {d->serial_number, d->name, d->status})) {
        logFailure("Fail to insert device - %s", q);
        return -1;
    }
    return insertedId(q);
}

int DBImpl::insertRoi(const DbRoi* r) {
    if (!r) return -1;
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("INSERT INTO `base_brxroi`(`name`,`shape`,`points`,`alarm_temp`,`alarm_type`,`emissivity`,"
                            "`status`,`ref_count`,`preset_id`,`device_id`) VALUES(?,?,?,?,?,?,?,?,?,?)"),
             {r->name, r->shape, r->points, r->alarm_temp, r->alarm_type, static_cast<double>(r->emissivity),
              r->status, r->ref_count, r->preset_id, r->device_id})) {
        logFailure("Fail to insert roi - %s", q);
        return -1;
    }
    return insertedId(q);
}

int DBImpl::insertPreset(const DbPreset* p) {
    if (!p) return -1;
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("INSERT INTO `base_brxpreset`(`name`,`index`,`order`,`status`,`device_id`,`decsription`) "
                            "VALUES(?,?,?,?,?,?)"),
             {p->name, p->index, p->order, p->status, p->device_id, p->decsription})) {
        logFailure("Fail to insert preset - %s", q);
        return -1;
    }
    return insertedId(q);
}

int DBImpl::insertRecord(const DbRecord* r) {
    if (!r) return -1;
    QSqlQuery q = query();
    bool ran = false;
    if (m_version == QLatin1String("0.0.1")) {
        // Files of that version have no dir_name column.
        ran = run(q,
                  QStringLiteral("INSERT INTO `base_brxrecord`(`capture_time`,`alarm_level`,`roi_count`,`envs`,"
                                 "`status`,`preset_id`,`device_id`,`ir_filename`,`video_filename`,`vis_filename`) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?)"),
                  {r->capture_time, r->alarm_level, r->roi_count, r->envs, r->status, r->preset_id, r->device_id,
                   r->ir_filename, r->video_filename, r->vis_filename});
    } else if (!m_version.isEmpty() && compareVersions(m_version, QLatin1String(kVersion)) >= 0) {
        ran = run(q,
                  QStringLiteral("INSERT INTO `base_brxrecord`(`capture_time`,`alarm_level`,`roi_count`,`envs`,"
                                 "`status`,`preset_id`,`device_id`,`dir_name`,`ir_filename`,`video_filename`,"
                                 "`vis_filename`) VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                  {r->capture_time, r->alarm_level, r->roi_count, r->envs, r->status, r->preset_id, r->device_id,
                   r->dir_name, r->ir_filename, r->video_filename, r->vis_filename});
    } else {
        DbLog::error("Fail to insert record - %s",
                     QStringLiteral("no record layout for database version '%1'").arg(m_version).toUtf8().constData());
        return -1;
    }
    if (!ran) {
        logFailure("Fail to insert record - %s", q);
        return -1;
    }
    return insertedId(q);
}

bool DBImpl::addRoiRefCount(int id, int count) {
    QSqlQuery q = query();
    if (!run(q, QStringLiteral("UPDATE base_brxroi SET ref_count=ref_count+? WHERE id=?"), {count, id})) {
        DbLog::error("Fail to update roi ref count %s (id = %d).", text(q.lastError()).constData(), id);
        return false;
    }
    return true;
}

int DBImpl::insertTemperature(const DbTemperature* t) {
    if (!t) return -1;
    if (!addRoiRefCount(t->roi_id, 1)) return -1;
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("INSERT INTO `base_brxtemperature`(`capture_time`,`is_sibling_alarm`,`target_temp`,"
                            "`max_temp`,`max_fixed_temp`,`min_temp`,`min_fixed_temp`,`ave_temp`,`ave_fixed_temp`,"
                            "`alarm_level`,`status`,`roi_id`,`record_id`,`preset_id`,`device_id`) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {t->capture_time, t->is_sibling_alarm, t->target_temp, t->max_temp, t->max_fixed_temp, t->min_temp,
              t->min_fixed_temp, t->ave_temp, t->ave_fixed_temp, t->alarm_level, t->status, t->roi_id, t->record_id,
              t->preset_id, t->device_id})) {
        logFailure("Fail to insert temperature - %s", q);
        return -1;
    }
    return insertedId(q);
}

// The stored form written is always a hash; the column takes it as PasswordHash::toColumn gives it.
QString DBImpl::storedPassword(const QString& password) {
    if (PasswordHash::isHash(password)) return password;
    return PasswordHash::make(password);
}

int DBImpl::insertUser(const DbUser* u) {
    if (!u) return -1;
    const QString stored = storedPassword(u->password);
    if (stored.isEmpty()) {
        DbLog::error("Fail to insert user - %s", "password hashing failed");
        return -1;
    }
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("INSERT INTO `base_user`(`name`,`password`,`rank`,`create_time`,`last_login_time`, "
                            "`email`, `phone`,`decsription`) VALUES(?,?,?,?,?,?,?,?)"),
             {u->name, PasswordHash::toColumn(stored), u->rank, u->create_time, u->last_login_time,
              u->email, u->phone, u->decsription})) {
        logFailure("Fail to insert user - %s", q);
        return -1;
    }
    return insertedId(q);
}

int DBImpl::insertAlarmLog(const DbAlarmLog* l) {
    if (!l) return -1;
    const QString utc = DbTime::localToUtcText(l->capture_time);
    if (utc.isEmpty()) {
        DbLog::error("Fail to insert log - %s", "capture time is not 'yyyy-MM-dd HH:mm:ss'");
        return -1;
    }
    QSqlQuery q = query();
    if (!run(q,
             QStringLiteral("INSERT INTO `base_alarmlog`(`capture_time`,`target_temp`,`alarm_level`,`ipaddr`,"
                            "`roi_name`,`device_name`,`handling_status`,`decsription`) VALUES(?,?,?,?,?,?,?,?)"),
             {utc, l->target_temp, l->alarm_level, l->ipaddr, l->roi_name, l->device_name, l->handling_status,
              l->decsription})) {
        logFailure("Fail to insert log - %s", q);
        return -1;
    }
    return insertedId(q);
}
