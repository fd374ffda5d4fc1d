// The region dialog: its validators, how it shows and reads back values, the range coupling and refusals.
#include "AddEditRoi.h"
#include "MessageBoxCatcher.h"
#include "QtTestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Dialogs are built directly and never run modally: a test sets the fields, presses OK through
// ok() and reads the results from the dialog object.
class DialogTest : public WorkDirTest {
protected:
    // Fields other than the four bounds keep the defaults of RoiAlarmSettings.
    RoiAlarmSettings band(int l0, int h0, int l1, int h1)
    {
        RoiAlarmSettings s;
        s.low[0] = l0;
        s.high[0] = h0;
        s.low[1] = l1;
        s.high[1] = h1;
        return s;
    }
    // Widgets are found by their object name; a renamed one yields null, which the tests
    // dereference unchecked.
    QLineEdit* edit(AddEditRoi& d, const char* name) { return d.findChild<QLineEdit*>(name); }
    QComboBox* combo(AddEditRoi& d, const char* name) { return d.findChild<QComboBox*>(name); }
    bool ok(AddEditRoi& d)
    {
        // The slot is called by name and runs at once in this thread, so the result can be read on
        // the next line. A refused OK leaves the result at its initial value, which is not
        // Accepted.
        QMetaObject::invokeMethod(&d, "on_buttonOk_clicked");
        return d.result() == QDialog::Accepted;
    }
};

TEST(RoiDialogValidators, NameTable)
{
    // A name needs two to 32 characters: the two long entries have 32 and 33. Digits alone are
    // refused, while letters of any script count, which is why the text is read as UTF-8.
    struct Case { const char* text; bool ok; } cases[] = {
        {"Rt1", true},   {"ab", true},     {"Door_2", true}, {"门口", true},  {"T1", true},
        {"a", false},    {"T", false},     {"12", false},    {"007", false}, {"a b", false},
        {"Rt-1", false}, {"", false},      {"abcdefghijklmnopqrstuvwxyz012345", true},
        {"abcdefghijklmnopqrstuvwxyz0123456", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddEditRoi::isAcceptableName(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(RoiDialogValidators, RangeTable)
{
    // At most six digits before the point and exactly one after it, if there is a point at all. A
    // sign may only be a minus, and the decimal mark is a point whatever the locale.
    struct Case { const char* text; bool ok; } cases[] = {
        {"37", true},     {"37.5", true},   {"-20.0", true}, {"123456", true}, {"0", true},
        {"37.55", false}, {"1234567", false}, {"", false},    {"-", false},     {"37.", false},
        {".5", false},    {"3e4", false},   {"+37", false},  {"37,5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddEditRoi::isAcceptableRange(c.text), c.ok) << c.text;
}

TEST(RoiDialogValidators, EmissivityTable)
{
    // The form is fixed at two decimals, so 0.9 fails although its value is in range; the values
    // run from 0.01 to 1.00.
    struct Case { const char* text; bool ok; } cases[] = {
        {"0.98", true}, {"0.90", true}, {"0.80", true}, {"0.50", true}, {"0.01", true}, {"1.00", true},
        {"0.00", false}, {"1.01", false}, {"1", false}, {"0.9", false}, {"0.985", false}, {"x0.98", false},
        {"0.98x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddEditRoi::isAcceptableEmissivity(c.text), c.ok) << c.text;
}

TEST_F(DialogTest, ShowsTheRegionsValues)
{
    RoiAlarmSettings s = band(35000, 37300, 37300, 42000);
    s.emissivity = 0.9f;
    s.alarmType = 1;
    // The rectangle is built from its two corners, both inclusive, so the dialog shows 30,40 as
    // given and not one pixel further.
    AddEditRoi d({}, "Rt1", s, QRect(QPoint(10, 20), QPoint(30, 40)), 60);
    EXPECT_EQ(edit(d, "editName")->text(), "Rt1");
    EXPECT_EQ(edit(d, "editXY")->text(), "10,20 - 30,40");
    EXPECT_EQ(edit(d, "editAlarmRange1Low")->text(), "35.0");
    EXPECT_EQ(edit(d, "editAlarmRange1High")->text(), "37.3");
    EXPECT_EQ(edit(d, "editAlarmRange2Low")->text(), "37.3");
    EXPECT_EQ(edit(d, "editAlarmRange2High")->text(), "42.0");
    EXPECT_EQ(edit(d, "editEm")->text(), "0.90");
    EXPECT_EQ(combo(d, "comboAlarmMode")->currentIndex(), 1);
    EXPECT_EQ(combo(d, "comboSampleRate")->currentText(), "60%");
    EXPECT_EQ(d.windowTitle(), "Add/Edit roi");
    EXPECT_EQ(d.size(), QSize(433, 180));
    // The form's own texts are acceptable as they stand.
    ASSERT_TRUE(ok(d));
    // Bounds go from milli-degrees to text and back without loss: 35000 is shown as 35.0 and read
    // as 35000 again.
    EXPECT_EQ(d.settings().low[0], 35000);
    EXPECT_EQ(d.settings().high[1], 42000);
    EXPECT_FLOAT_EQ(d.settings().emissivity, 0.9f);
    EXPECT_EQ(d.sampleRate(), 60);
}

TEST_F(DialogTest, RangeTwoFollowsRangeOne)
{
    AddEditRoi d({}, "Rt1", band(35000, 37300, 37300, 38000), QRect(), 40);
    // The text is copied as typed, without an added decimal. Range 2 ended at 38.0, which is no
    // longer above its new low bound 38, so its high bound moves one degree above that, to 39.
    edit(d, "editAlarmRange1High")->setText("38");
    EXPECT_EQ(edit(d, "editAlarmRange2Low")->text(), "38");
    EXPECT_EQ(edit(d, "editAlarmRange2High")->text(), "39");
    edit(d, "editAlarmRange1High")->setText("37.5");
    EXPECT_EQ(edit(d, "editAlarmRange2Low")->text(), "37.5");
    EXPECT_EQ(edit(d, "editAlarmRange2High")->text(), "39");  // still above
}

TEST_F(DialogTest, ShownValuesAreStoredToTheNearestMilliDegree)
{
    // In unit 1 the texts are Fahrenheit: (99.5 - 32) * 5 / 9 = 37.5, stored as 37500. Values such
    // as 32.3 have no exact binary form, so cutting instead of rounding could lose a milli-degree.
    struct Case { int unit; const char* text; int stored; } cases[] = {
        {0, "37.5", 37500}, {0, "32.3", 32300}, {0, "-0.1", -100}, {1, "99.5", 37500}, {1, "98.6", 37000},
    };
    for (const Case& c : cases) {
        // Set before the dialog is built, because the bounds left alone are shown in this unit
        // too: 42000 reads 107.6 in Fahrenheit. The typed low bound must stay below that high
        // bound, or OK would be refused.
        AppSettings::instance().tempUnit = c.unit;
        AddEditRoi d({}, "Rt1", band(35000, 42000, 42000, 43000), QRect(), 40);
        edit(d, "editAlarmRange1Low")->setText(c.text);
        ASSERT_TRUE(ok(d)) << c.text;
        EXPECT_EQ(d.settings().low[0], c.stored) << c.text;
        EXPECT_EQ(d.settings().rangeCount, 2);
    }
    AppSettings::instance().tempUnit = 1;
    AddEditRoi f({}, "Rt1", band(37000, 37300, 37300, 42000), QRect(), 40);
    EXPECT_EQ(edit(f, "editAlarmRange1Low")->text(), "98.6");
}

TEST_F(DialogTest, RefusalsKeepTheDialogOpen)
{
    MessageBoxCatcher boxes;
    const std::vector<std::string> taken = {"Rt2", "Door"};
    // Each case spoils a single field of an otherwise acceptable form. The range messages quote
    // the texts as they stand in the fields, so a typed 30 is not shown as 30.0, and equal bounds
    // are refused like reversed ones.
    struct Case { const char* field; const char* text; const char* message; } cases[] = {
        {"editName", "", "Roi / Name can't be empty."},
        {"editName", "Door", "Roi / Name has already been existed."},
        {"editName", "42", "Roi / Name is invalid."},
        {"editName", "T", "Roi / Name is invalid."},
        {"editAlarmRange1Low", "", "Roi / Value is invalid."},
        {"editAlarmRange2High", "-", "Roi / Value is invalid."},
        {"editEm", "0.9", "Roi / Value is invalid."},
        {"editEm", "", "Roi / Value is invalid."},
        // Ranges that hold no reading, so could never alarm.
        {"editAlarmRange1Low", "99999", "Roi / AlarmRange1: the low bound 99999 must be below the high bound 37.3."},
        {"editAlarmRange1Low", "37.3", "Roi / AlarmRange1: the low bound 37.3 must be below the high bound 37.3."},
        {"editAlarmRange2High", "30", "Roi / AlarmRange2: the low bound 37.3 must be below the high bound 30."},
    };
    for (const Case& c : cases) {
        boxes.seen.clear();
        AddEditRoi d(taken, "Rt1", band(35000, 37300, 37300, 42000), QRect(), 40);
        edit(d, c.field)->setText(c.text);
        EXPECT_FALSE(ok(d)) << c.field << " " << c.text;
        // Comparing the whole list also proves that one refusal shows exactly one message.
        EXPECT_EQ(boxes.seen, QStringList{c.message}) << c.field << " " << c.text;
        // The typed name is not taken over by a refused OK, so name() still gives the one the
        // dialog was opened with.
        EXPECT_EQ(d.name(), "Rt1");
    }
    // Keeping its own name is allowed.
    AddEditRoi own(taken, "Rt1", band(35000, 37300, 37300, 42000), QRect(), 40);
    EXPECT_TRUE(ok(own));
}

TEST_F(DialogTest, NothingSelectedKeepsAlarmTypeAndSampleRate)
{
    RoiAlarmSettings s = band(35000, 37300, 37300, 42000);
    // Neither these alarm types nor a sample rate of 50 has an entry in its list, so both boxes
    // start with no selection. OK must then hand back the values passed in, not the index -1.
    for (int type : {2, 3}) {
        s.alarmType = type;
        AddEditRoi d({}, "Rt1", s, QRect(), 50);
        EXPECT_EQ(combo(d, "comboAlarmMode")->currentIndex(), -1);
        EXPECT_EQ(combo(d, "comboSampleRate")->currentIndex(), -1);
        ASSERT_TRUE(ok(d));
        EXPECT_EQ(d.settings().alarmType, type);
        EXPECT_EQ(d.sampleRate(), 50);
    }
    // s still carries alarm type 3 from the last pass, so the 0 read below can only come from the
    // selection. Entry 6 of the sample rates stands for 5 percent.
    AddEditRoi d({}, "Rt1", s, QRect(), 50);
    combo(d, "comboAlarmMode")->setCurrentIndex(0);
    combo(d, "comboSampleRate")->setCurrentIndex(6);
    ASSERT_TRUE(ok(d));
    EXPECT_EQ(d.settings().alarmType, 0);
    EXPECT_EQ(d.sampleRate(), 5);
}

TEST_F(DialogTest, TheCheckBoxSwitchesTheDialogSettingAtOnce)
{
    // The box is the inverse of the setting: hidden dialogs show as a ticked box.
    AppSettings::instance().isShowRoiDialog = false;
    AddEditRoi d({}, "Rt1", RoiAlarmSettings(), QRect(), 40);
    auto* box = d.findChild<QCheckBox*>("checkNotShow");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_TRUE(AppSettings::instance().isShowRoiDialog);
    box->setChecked(true);
    // Cancelling does not take the change back; the setting was already written when the box was
    // ticked.
    d.reject();
    EXPECT_FALSE(AppSettings::instance().isShowRoiDialog);
}

} // namespace
