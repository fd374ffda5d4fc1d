#pragma once
// A QApplication for the whole test binary and a fixture that runs each test in its own temporary
// working folder with fresh settings and registry.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "SecretStore.h"
#include "StartupNotices.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "desktop_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            app = std::make_unique<QApplication>(argc, argv);
    }
    // Gone before static destruction, which runs after Qt's own globals are torn down.
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};

class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(tmp.path()));
        QDir().mkpath(QStringLiteral("Storage/Local"));
        SecretStore::setKeyFile(QStringLiteral("Storage/Local/secret.key"));
        AppSettings::instance().resetToBuiltIn();
        DeviceRegistry::instance().reset();
        StartupNotices::take();
    }
    void TearDown() override
    {
        // A save still being written lands in this test's folder, not in the next one's.
        EXPECT_TRUE(AppSettings::waitForWrites());
        DeviceRegistry::instance().reset();
        AppSettings::instance().resetToBuiltIn();
        QDir::setCurrent(oldDir);
    }
    // The file as the saves made so far left it: each waits for them (a save is written on the settings'
    // writer thread).
    void writeConfig(const QByteArray& text)
    {
        ASSERT_TRUE(AppSettings::waitForWrites());
        QFile f(AppSettings::configPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readConfig()
    {
        EXPECT_TRUE(AppSettings::waitForWrites());
        QFile f(AppSettings::configPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool configExists()
    {
        EXPECT_TRUE(AppSettings::waitForWrites());
        return QFile::exists(AppSettings::configPath());
    }
    static void removeConfig()
    {
        EXPECT_TRUE(AppSettings::waitForWrites());
        QFile::remove(AppSettings::configPath());
    }
    QTemporaryDir tmp;
    QString oldDir;
};
