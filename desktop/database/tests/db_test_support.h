#pragma once
// Shared pieces of the storage tests: a database file in a fresh temporary folder, captured log lines and
// the sqlite3 command-line tool as an independent reader of the file.

#include "db_log.h"
#include "db_settings.h"
#include "dbimpl.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dbtest {

// Runs statements with the sqlite3 tool on a file; returns its standard output, trimmed.
inline std::string sqlite3(const QString& file, const QString& sql, int timeoutMs = 10000) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        ADD_FAILURE() << "sqlite3 did not finish";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

// Another process holding the database file locked, as another program using it would: Exclusive keeps
// every other connection out (it needs the file to itself when it starts), Writer keeps other writers out
// (readers of a write-ahead log go on). holds() only once that process said it has the lock and an
// independent process that does not wait is refused what the lock forbids.
class LockHolder {
public:
    enum Lock { Exclusive, Writer };
    explicit LockHolder(const QString& file, Lock kind = Exclusive) {
        m_process.start(QStringLiteral("sqlite3"), {file});
        if (!m_process.waitForStarted(5000)) {
            m_why = "sqlite3 did not start";
            return;
        }
        m_process.write(kind == Exclusive ? "PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT 'lock taken';\n"
                                          : "BEGIN IMMEDIATE;\nSELECT 'lock taken';\n");
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("lock taken") && waited.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
        }
        const QByteArray errors = m_process.readAllStandardError();
        if (!said.contains("lock taken") || !errors.isEmpty()) {
            m_why = "the holder never took the lock: " + errors.toStdString();
            return;
        }
        QProcess other;
        other.start(QStringLiteral("sqlite3"),
                    {QStringLiteral("-batch"), file,
                     kind == Exclusive ? QStringLiteral("SELECT 1 FROM sqlite_master;")
                                       : QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
        if (!other.waitForFinished(10000)) other.kill();
        const QByteArray refused = other.readAllStandardError();
        if (other.exitCode() == 0 || !refused.contains("locked")) {
            m_why = "another process still gets in: " + refused.toStdString();
            return;
        }
        m_holds = true;
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holds() const { return m_holds; }
    const std::string& why() const { return m_why; }
    // Statements for the holder to run inside the transaction it holds (end them with COMMIT to let go).
    void run(const QByteArray& statements) {
        m_process.write(statements + "\n");
        m_process.waitForBytesWritten(5000);
    }
    void release() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.write(".quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        m_holds = false;
    }

private:
    QProcess m_process;
    bool m_holds = false;
    std::string m_why;
};

// Captures the storage's error lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture() {
        DbLog::setSink([this](int level, const char* line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (level >= DbLog::Error) m_errors.emplace_back(line);
        });
    }
    ~LogCapture() { DbLog::setSink({}); }
    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.clear();
    }
    bool contains(const std::string& prefix) {
        for (const auto& e : errors())
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// Cheap password hashes keep the tests fast; every hash records its own round count.
inline void useFastHashes() {
    DbSettings s = DbSettings::current();
    s.passwordIterations = 1000;
    DbSettings::set(s);
}

class DbFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        useFastHashes();
        path = dir.filePath(QStringLiteral("data.db"));
    }
    std::unique_ptr<DBImpl> openDb() {
        auto db = std::make_unique<DBImpl>(path, QStringLiteral("test"));
        EXPECT_TRUE(db->open());
        return db;
    }
    std::string sql(const QString& statement) { return sqlite3(path, statement); }

    QTemporaryDir dir;
    QString path;
    LogCapture log;
};

}  // namespace dbtest
