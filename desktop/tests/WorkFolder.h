#pragma once

#include "AppSettings.h"
#include "DeviceRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A test's own working folder, where the program keeps its storage, entered with the process-wide settings and
// device list as the program starts with them; leaving it brings the old working folder back.
class WorkFolder : public QTemporaryDir {
public:
    enum Storage { WithStorageFolders, Bare };

    // A fatal failure of the calling test when the folder cannot be made or entered.
    void enter(Storage storage = WithStorageFolders)
    {
        ASSERT_TRUE(isValid());
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(path()));
        if (storage == WithStorageFolders) {
            QDir().mkpath(QStringLiteral("Storage/Data"));
            QDir().mkpath(QStringLiteral("Storage/Local"));
        }
        AppSettings::instance().resetToBuiltIn();
        DeviceRegistry::instance().reset();
    }

    void leave()
    {
        // A save still being written lands here, not in the next test's folder.
        EXPECT_TRUE(AppSettings::waitForWrites());
        DeviceRegistry::instance().reset();
        if (!m_oldDir.isEmpty())
            QDir::setCurrent(m_oldDir);
    }

private:
    QString m_oldDir;
};
