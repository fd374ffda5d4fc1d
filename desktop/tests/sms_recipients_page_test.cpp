// The SMS recipients page over the settings: showing, adding, deleting, confirming.
#include "AppSettings.h"
#include "HttpSms.h"
#include "PlatformSmsWidget.h"
#include "QtTestEnv.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SmsPageTest : public WorkDirTest {
protected:
    QTableWidget* table() { return page.findChild<QTableWidget*>("tableWidget"); }
    QCheckBox* box() { return page.findChild<QCheckBox*>("checkBoxEnabled"); }
    // Showing the page again reloads the table from AppSettings, which drops rows that were added
    // but not confirmed.
    void reshow()
    {
        page.hide();
        page.show();
    }
    // A cell may have no item at all, so a null item reads as an empty string.
    QString cell(int r, int c) { return table()->item(r, c) ? table()->item(r, c)->text() : QString(); }
    // The table takes ownership of the new item and deletes the one it replaces.
    void setCell(int r, int c, const QString& t) { table()->setItem(r, c, new QTableWidgetItem(t)); }
    PlatformSmsWidget page;
};

TEST_F(SmsPageTest, ShowsStoredEntriesSkipsBrokenOnesAndDiscardsUnconfirmedEdits)
{
    AppSettings::instance().isPlatformSmsEnabled = true;
    // Only name:phone entries become rows: "broken" has no colon and "a:b:c" has two, which leaves
    // Ann in row 0 and Bob in row 1.
    AppSettings::instance().notifyPhones = QStringLiteral("Ann:111;broken;Bob:222;a:b:c");
    page.show();
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "Ann");
    EXPECT_EQ(cell(1, 1), "222");
    EXPECT_TRUE(box()->isChecked());
    EXPECT_TRUE(table()->isEnabled());

    QTest::mouseClick(page.findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    EXPECT_EQ(table()->rowCount(), 3);
    reshow();
    EXPECT_EQ(table()->rowCount(), 2);

    // Unchecking disables editing but changes the setting only on confirmation.
    box()->click();
    EXPECT_FALSE(table()->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("btnDelete")->isEnabled());
    EXPECT_TRUE(AppSettings::instance().isPlatformSmsEnabled);
    // Emitting the page's own signal stands for confirming. It stores the checkbox state and
    // rebuilds notifyPhones from the rows, so the two malformed entries disappear from the setting
    // too.
    emit page.signalSaveParameters();
    EXPECT_FALSE(AppSettings::instance().isPlatformSmsEnabled);
    EXPECT_EQ(AppSettings::instance().notifyPhones, "Ann:111;Bob:222");
}

TEST_F(SmsPageTest, DeletesExactlyTheSelectedRowsAndStoresWhatCanBeStored)
{
    AppSettings::instance().isPlatformSmsEnabled = true;
    AppSettings::instance().notifyPhones = QStringLiteral("A:1;B:2;C:3;D:4");
    page.show();
    // With MultiSelection the second selectRow adds to the first instead of replacing it.
    table()->setSelectionMode(QAbstractItemView::MultiSelection);
    table()->selectRow(0);
    table()->selectRow(2);
    // Rows 0 and 2 are not adjacent, which catches index shifts: removing row 0 first moves D to
    // index 2, so a plain top-down loop would leave B and C.
    QTest::mouseClick(page.findChild<QPushButton*>("btnDelete"), Qt::LeftButton);
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "B");
    EXPECT_EQ(cell(1, 0), "D");

    // An untouched added row is left out; rows that would break the stored form are refused.
    page.findChild<QPushButton*>("btnAdd")->click();
    // The two adds create rows 2 and 3. Row 2 stays blank while row 3 gets a name whose semicolon
    // would split the stored entry.
    page.findChild<QPushButton*>("btnAdd")->click();
    setCell(3, 0, QStringLiteral("E;vil"));
    setCell(3, 1, QStringLiteral("+5"));
    page.findChild<QPushButton*>("btnAdd")->click();
    setCell(4, 0, QStringLiteral("F"));
    setCell(4, 1, QStringLiteral("12ab"));
    emit page.signalSaveParameters();
    EXPECT_EQ(AppSettings::instance().notifyPhones, "B:2;D:4");
    // Refused rows are reported by table index, and the blank row 2 is not among them.
    EXPECT_EQ(page.rejectedRows(), (QList<int>{3, 4}));
    // Saving also updates the shared recipient list, which holds the phones without names.
    EXPECT_EQ(SmsRecipients::instance().snapshot(), (QStringList{"2", "4"}));

    // Removing row 0 until none remain avoids tracking shifting indexes.
    while (table()->rowCount() > 0)
        table()->removeRow(0);
    emit page.signalSaveParameters();
    EXPECT_EQ(AppSettings::instance().notifyPhones, QString());
}

TEST_F(SmsPageTest, GatewayAccountRoundTripsWithThePasswordProtected)
{
    AppSettings& s = AppSettings::instance();
    EXPECT_TRUE(s.smsGatewayAddr.isEmpty());
    EXPECT_TRUE(s.smsUser.isEmpty());
    EXPECT_TRUE(s.smsPassword.isEmpty());
    s.smsGatewayAddr = QStringLiteral("https://127.0.0.1:9008");
    s.smsUser = QStringLiteral("acc");
    s.smsPassword = QStringLiteral("s3cret-pass");
    const QJsonObject o = s.toJson();
    EXPECT_NE(o.value("smsPassword").toString(), "s3cret-pass");
    EXPECT_TRUE(SecretStore::isProtected(o.value("smsPassword").toString()));
    s.save();
    EXPECT_FALSE(readConfig().contains("s3cret-pass"));
    // Clearing the values in memory first means the checks below can pass only if load() reads
    // them back from the file and recovers the plain password.
    s.resetToBuiltIn();
    s.load();
    EXPECT_EQ(s.smsGatewayAddr, "https://127.0.0.1:9008");
    EXPECT_EQ(s.smsUser, "acc");
    EXPECT_EQ(s.smsPassword, "s3cret-pass");
}

} // namespace
