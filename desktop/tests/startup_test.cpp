// Runs the program in an empty working folder under the offscreen platform and ends it with SIGTERM.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {
QStringList logLines(const QString& dir)
{
    QFile f(dir + "/Storage/Local/log.txt");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool runProgram(const QString& dir, int runMs)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRO_PROGRAM), QStringList());
    if (!p.waitForStarted(5000))
        return false;
    // Bounded: wait until the start is logged, then a little for the window.
    for (int i = 0; i < 100 && logLines(dir).isEmpty(); ++i)
        QThread::msleep(50);
    QThread::msleep(runMs);
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

TEST(ProgramStart, EmptyFolderCreatesStorageAndLogsStartAndExit)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(runProgram(tmp.path(), 800));
    for (const char* d : {"Storage/Local", "Storage/Model", "Storage/Data"})
        EXPECT_TRUE(QFileInfo(tmp.path() + "/" + d).isDir()) << d;
    const QStringList lines = logLines(tmp.path());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().endsWith("] [_I_] [thread " + lines.first().section("[thread ", 1).section(']', 0, 0) +
                                       "] Application start."))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith("Application exit.")) << lines.last().toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/Storage/Local/group_cfg.json"));
}

TEST(ProgramStart, GivenDevicesAreShownAndWrittenBack)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Storage/Local"));
    {
        QFile f(tmp.path() + "/Storage/Local/group_cfg.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"appLanguage": 1, "devices": [
            {"userId": "__", "group": "Gate", "name": "Cam 1", "irSerialNum": "1001", "irIpAddr": "127.0.0.61"},
            {"userId": "__", "group": "Hall", "name": "Cam 2", "irSerialNum": "1002", "irIpAddr": "127.0.0.62"}]})");
    }
    ASSERT_TRUE(runProgram(tmp.path(), 1200));
    const QStringList lines = logLines(tmp.path());
    // The start sequence tried each device once, in tree order (no camera answers here).
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 1 (sn=1001, ip=127.0.0.61).").size(), 1);
    EXPECT_EQ(lines.filter("Fail to login ir for Cam 2 (sn=1002, ip=127.0.0.62).").size(), 1);
    EXPECT_TRUE(lines.last().endsWith("Application exit."));
    QFile f(tmp.path() + "/Storage/Local/group_cfg.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray devs = QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray();
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs[0].toObject().value("name").toString(), "Cam 1");
    EXPECT_EQ(devs[1].toObject().value("group").toString(), "Hall");
}
