// Without a test sink, the storage's lines reach the program's file logger.
#include "db_log.h"
#include "zidevu/Logger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(StorageLog, LinesReachTheProgramLogger) {
    QTemporaryDir dir;
    const QString file = dir.filePath("log.txt");
    appLogger = std::make_shared<zidevu::Logger>(file.toStdString(), "db-test", 2, 1 << 20, 1);
    DbLog::error("Fail to insert device - %s", "driver text");
    DbLog::debug("sqlite version: %s, wal support: %d", "3", 1);  // below the file's level
    appLogger.reset();  // flushes
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[_E_]")) << text.toStdString();
    EXPECT_TRUE(text.contains("Fail to insert device - driver text"));
    EXPECT_FALSE(text.contains("sqlite version"));
}

}  // namespace
