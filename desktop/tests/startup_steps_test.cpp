#include "QtTestEnv.h"
#include "Startup.h"

#include <QTranslator>

class StartupStepsTest : public WorkDirTest {};

TEST_F(StartupStepsTest, LanguageSelectsTranslationPair)
{
    auto* app = qApp;
    ASSERT_TRUE(app);
    const struct { int language; const char* group; const char* online; } rows[] = {
        {0, "默认", "设备"}, {1, "default", "Device"}, {7, "default", "Device"}};
    for (const auto& r : rows) {
        AppSettings::instance().appLanguage = r.language;
        QTranslator first, second;
        Startup::installTranslators(*static_cast<QApplication*>(app), first, second);
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "default"), QString::fromUtf8(r.group)) << r.language;
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "online"), QString::fromUtf8(r.online)) << r.language;
        QCoreApplication::removeTranslator(&first);
        QCoreApplication::removeTranslator(&second);
    }
}

TEST_F(StartupStepsTest, StyleSheetComesFromResources)
{
    auto* app = static_cast<QApplication*>(qApp);
    Startup::loadStyleSheet(*app);
    const QString css = app->styleSheet();
    EXPECT_TRUE(css.contains("QToolButton[styleKey=\"statusButton1\"]:checked"));
    EXPECT_TRUE(css.contains("#roiTableWidget"));
    app->setStyleSheet(QString());
}

TEST_F(StartupStepsTest, StorageFoldersStopWhenLocalFails)
{
    QDir().rmpath("Storage/Local");
    QFile f("Storage");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // a file where the folder should be
    f.close();
    Startup::createStorageFolders();
    EXPECT_TRUE(QFileInfo("Storage").isFile());
    QFile::remove("Storage");
    Startup::createStorageFolders();
    for (const char* d : {"Storage/Local", "Storage/Model", "Storage/Data"})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d;
}
