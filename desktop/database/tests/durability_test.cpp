// A record loop killed with SIGKILL loses no committed record and leaves a file that opens cleanly.
#include "db_test_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace dbtest;

namespace {

class DurabilityTest : public DbFileTest {};

TEST_F(DurabilityTest, KilledInTheMiddleOfARecordLoop) {
    long before = 0;  // records of the earlier rounds
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(DB_RECORD_WRITER), {path});
        ASSERT_TRUE(child.waitForStarted(5000));

        // Let it commit a number of loops, then kill it wherever it is.
        QByteArray out;
        long committed = 0;
        const long target = 30 + 25 * round;
        QElapsedTimer timer;
        timer.start();
        static const QRegularExpression line(QStringLiteral("committed (\\d+)\\n"));
        while (committed < target && timer.elapsed() < 20000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            out += child.readAllStandardOutput();
            for (auto it = line.globalMatch(QString::fromLatin1(out)); it.hasNext();)
                committed = it.next().captured(1).toLong();
        }
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        out += child.readAllStandardOutput();
        for (auto it = line.globalMatch(QString::fromLatin1(out)); it.hasNext();)
            committed = it.next().captured(1).toLong();
        ASSERT_GE(committed, target);

        // Every committed loop is there, each loop whole (four records of one temperature row each).
        EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
        const long records = std::stol(sql("SELECT count(*) FROM base_brxrecord"));
        const long total = std::stol(sql("SELECT count(*) FROM base_brxtemperature"));
        EXPECT_GE(records - before, 4 * committed);
        EXPECT_LE(records - before, 4 * (committed + 1));  // at most the loop whose commit was not yet printed
        EXPECT_EQ(records % 4, 0);
        EXPECT_EQ(total, records);
        EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord r WHERE (SELECT count(*) FROM base_brxtemperature t "
                      "WHERE t.record_id=r.id)<>1"),
                  "0");
        EXPECT_EQ(sql("SELECT sum(ref_count) FROM base_brxroi"), std::to_string(total));

        DBImpl db(path, QStringLiteral("test"));
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.version(), QStringLiteral("0.0.2"));
        EXPECT_EQ(db.countTemperatures(db.queryTargetRoiId(db.queryDeviceId("SN-DUR", "durable", 0), 1), 0),
                  records / 4);
        db.close();
        before = records;
    }
    EXPECT_TRUE(log.errors().empty());
}

}  // namespace
