#pragma once
// Shared pieces of the storage tests: a database file in a fresh temporary folder, captured log lines and
// the sqlite3 command-line tool as an independent reader of the file.

#include "db_log.h"
#include "db_settings.h"
#include "dbimpl.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dbtest {

// Runs statements with the sqlite3 tool on a file; returns its standard output, trimmed.
inline std::string sqlite3(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        ADD_FAILURE() << "sqlite3 did not finish";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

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
