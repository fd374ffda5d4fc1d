// The about window's texts and its build-time reading.
#include "AboutUsWidget.h"
#include "QtTestEnv.h"
#include "database_manager.h"
#include "dbimpl.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

TEST(AboutCompileTime, ReadsTheCompilerDateAndTime)
{
    // The dates have the shape of the compiler's __DATE__, which pads a one-digit day with a
    // space, hence the two spaces in "Jun  1 2020". The 29th of February passes in the leap year
    // 2024; a day or an hour that cannot exist (30 February, 25:00:00) must give an empty text,
    // not a date rolled forward.
    const struct {
        const char* date;
        const char* time;
        const char* text;
    } table[] = {{"Jun  1 2020", "15:14:35", "2020-06-01 15:14:35"},
                 {"Dec 13 2020", "00:00:07", "2020-12-13 00:00:07"},
                 {"Feb 29 2024", "23:59:59", "2024-02-29 23:59:59"},
                 {"Feb 30 2023", "10:00:00", ""},
                 {"Jun  1 2020", "25:00:00", ""}};
    for (const auto& row : table)
        EXPECT_EQ(AboutUsWidget::compileTimeText(row.date, row.time), row.text) << row.date;
    EXPECT_FALSE(AboutUsWidget::compileTimeText().isEmpty()); // this build's own
}

// Takes the temporary folder and the reset settings from WorkDirTest, so the about.db each test
// names there is its own.
class AboutPage : public WorkDirTest {};

TEST_F(AboutPage, ShowsVersionsLimitBuildTimeAndMaker)
{
    auto db = std::make_shared<DatabaseManager>(
        std::make_shared<DBImpl>(tmp.filePath("about.db"), QStringLiteral("about")));
    AboutUsWidget w(nullptr, db);
    // findChild gives null for a name it does not find, so renaming one of these widgets crashes
    // the test instead of failing a check.
    auto text = [&](const char* name) { return w.findChild<QLineEdit*>(name)->text(); };
    // The trailing space is part of the expected text.
    EXPECT_EQ(text("editSWVersion"), QStringLiteral("4.1.5 (人体检测版) "));
    EXPECT_EQ(text("editDBVersion"), "0.0.2");
    EXPECT_EQ(text("editMaxDevice"), "512");
    // The build time is known to the second only, so the milliseconds shown are the fixed ".000".
    EXPECT_EQ(text("editCompileTime"), AboutUsWidget::compileTimeText() + ".000");
    EXPECT_FALSE(text("editCopylight").isEmpty());
    for (const char* name : {"editSWVersion", "editDBVersion", "editMaxDevice", "editCompileTime", "editCopylight"})
        EXPECT_TRUE(w.findChild<QLineEdit*>(name)->isReadOnly()) << name;
    auto* link = w.findChild<QLabel*>("labelHomePage2");
    EXPECT_TRUE(link->openExternalLinks());
    // Matches the text between the tags, so it is the address the user reads that is checked, not
    // the link's target.
    EXPECT_TRUE(link->text().contains(QStringLiteral(">%1</a>").arg(AboutUsWidget::homePageAddress())));
    EXPECT_EQ(w.findChild<QLabel*>("labelHomePage")->text(), "Home page:");
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::Dialog));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    // A child counts as visible only once its window is shown; before that the check on btnMore
    // would pass whatever the widget did.
    w.show();
    EXPECT_FALSE(w.findChild<QPushButton*>("btnMore")->isVisible());
    EXPECT_TRUE(w.findChild<QLabel*>("labelCopyright")->isVisible());
    // An ordinary key must leave the window open, so that the closing below is due to Escape.
    QTest::keyClick(&w, Qt::Key_A);
    EXPECT_TRUE(w.isVisible());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

} // namespace

namespace {

TEST_F(AboutPage, EnglishTranslationRenamesTheTitleAndLabels)
{
    QTranslator en;
    ASSERT_TRUE(en.load(QStringLiteral(":/res/language/tr_en.qm")));
    // Installed before the widget is made, so its texts are already looked up in English during
    // construction.
    QCoreApplication::installTranslator(&en);
    auto db = std::make_shared<DatabaseManager>(
        std::make_shared<DBImpl>(tmp.filePath("about.db"), QStringLiteral("about-en")));
    {
        // The inner block destroys the widget while the translator is still installed.
        AboutUsWidget w(nullptr, db);
        EXPECT_EQ(w.windowTitle(), "About");
        EXPECT_EQ(w.findChild<QLabel*>("labelHomePage")->text(), "Website:");
        EXPECT_EQ(w.findChild<QLabel*>("labelSWVersion")->text(), "SW version:");
        EXPECT_EQ(w.findChild<QLabel*>("labelDBVersion")->text(), "DB version:");
        EXPECT_EQ(w.findChild<QPushButton*>("btnMore")->text(), "More information");
        EXPECT_EQ(w.findChild<QLabel*>("labelMaxDevice")->text(), "Max device:");
        // The edition name is English too; only the version number stays as it is.
        EXPECT_EQ(w.findChild<QLineEdit*>("editSWVersion")->text(), "4.1.5 (human detection) ");
    }
    // A translator acts on the whole application, and the other tests expect untranslated texts
    // such as "Home page:".
    QCoreApplication::removeTranslator(&en);
}

TEST(LiveViewIcons, PaletteAndToolIconsAreInTheResources)
{
    // QImage is null both for a missing resource and for one that cannot be decoded; "point", for
    // example, is loaded from ":/res/point.png".
    for (const char* name : {"palette_white_hot", "palette_iron_bow", "palette_red_hot", "point", "polygon",
                             "auto_focus", "palette", "alarm_disabled", "fullscreen", "restorescreen"})
        EXPECT_FALSE(QImage(QStringLiteral(":/res/%1.png").arg(QLatin1String(name))).isNull()) << name;
}

} // namespace
