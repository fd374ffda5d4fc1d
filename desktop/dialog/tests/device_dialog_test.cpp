// The device add/edit dialog on the registry's records, offscreen.
#include "AddEditDeviceDialog.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "../../tests/MessageBoxCatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Looks a widget up by object name and class. A name or class that does not match gives null,
// which the callers use unchecked, so renaming a widget in the dialog crashes these tests instead
// of failing an expectation.
template <class T> T* child(QWidget& w, const char* name) { return w.findChild<T*>(QLatin1String(name)); }

// The registry and the settings are singletons shared by the tests of this process, so SetUp puts
// both into a known state before each one. There is no TearDown: what a test registers stays until
// the next SetUp.
class DeviceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before registerGroup, so that each test starts with group g and no
        // device in it.
        DeviceRegistry::instance().reset();
        AppSettings::instance().resetToBuiltIn();
        // The cloud platform account is set to values no device here is given, so a credential
        // field showing "cloudop" can only have been filled from the settings.
        AppSettings::instance().httpUser = QStringLiteral("cloudop");
        AppSettings::instance().httpPassword = QStringLiteral("cloudpw");
        DeviceRegistry::instance().registerGroup(QStringLiteral("g"));
    }
    // Clicks the real button, so its connection to the dialog is tested too. The click is
    // delivered synchronously: when ok() returns, the entry has been accepted or refused and
    // result() can be read.
    static void ok(QWidget& dlg) { QTest::mouseClick(child<QPushButton>(dlg, "buttonOk"), Qt::LeftButton); }
    // A device of group g, changed by `with` before it is registered.
    static void addDevice(const char* name, const char* ip, const std::function<void(_CameraConfig&)>& with = {})
    {
        // The registry shares this record with its holders and does not copy it. The tests rely on
        // that when they keep the pointer, change a field later, or read what a dialog stored.
        CameraConfigPtr c = makeCameraConfig();
        c->group = QStringLiteral("g");
        c->name = QString::fromLatin1(name);
        c->irIpAddr = QString::fromLatin1(ip);
        if (with)
            with(*c);
        // A failed ASSERT leaves this helper only; the calling test runs on, without the device.
        ASSERT_TRUE(DeviceRegistry::instance().add(c->group, c->name, c));
    }
};

// Goes through adding twice: first into an empty group, where the defaults show, then with cam1
// present, where the new dialog starts from cam1's settings but not from its identity.
TEST_F(DeviceDialogTest, AddIntoAnEmptyListShowsDefaultsAndStoresWhatIsShown)
{
    // Lives to the end of the test because two later clicks are refused, the empty name and the
    // address already taken.
    MessageBoxCatcher boxes;
    AddEditDeviceDialog dlg(QStringLiteral("g"));
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrPort")->text(), QStringLiteral("33596"));
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrImgPort")->text(), QStringLiteral("33597"));
    EXPECT_EQ(child<QComboBox>(dlg, "comboBoxDisplayStyle")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(dlg, "comboBoxStreamType")->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>(dlg, "editPulseInterval")->text(), QStringLiteral("30"));
    EXPECT_EQ(child<QComboBox>(dlg, "comboBoxTimeUnit")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(dlg, "comboBoxBrand")->count(), 1);
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrUserName")->text(), QStringLiteral("cloudop"));

    ok(dlg); // empty name: refused, the dialog stays
    // result() is Rejected from construction on, so this shows that the click did not accept; the
    // focus check below shows that the refusal was reached.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, "editName"));
    child<QLineEdit>(dlg, "editName")->setText(QStringLiteral("cam1"));
    child<QLineEdit>(dlg, "editIrIp")->setText(QStringLiteral("10.0.0.5"));
    // Position 1 in the list is not the stored number: the record gets stream type 4, checked
    // below. Choosing it also disables the pulse transfer box, and the record then has that flag
    // off.
    child<QComboBox>(dlg, "comboBoxStreamType")->setCurrentIndex(1);
    EXPECT_FALSE(child<QCheckBox>(dlg, "checkBoxPulseTransfer")->isEnabled());
    child<QComboBox>(dlg, "comboBoxDisplayStyle")->setCurrentIndex(3);
    child<QCheckBox>(dlg, "checkBoxApplyAll")->setChecked(true);
    // A spy records only what is emitted after it was made, so it has to exist before the click.
    QSignalSpy applied(mySignal, &MySignal::signalApplyAll);
    ok(dlg);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const CameraConfigPtr c = DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("cam1"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->streamType, 4);
    EXPECT_FALSE(c->isPulseTransfer);
    EXPECT_EQ(c->irUserName, QStringLiteral("cloudop"));
    ASSERT_EQ(applied.size(), 1);
    // The signal carries the display style as its list position, 3, and the stream type as its
    // stored value, 4 and not position 1.
    EXPECT_EQ(applied[0][0].toInt(), 3);
    EXPECT_EQ(applied[0][1].toInt(), 4);

    // With cam1 as the last device the new dialog takes over display style 3, while name and
    // thermal address start empty because another device cannot share them.
    AddEditDeviceDialog again(QStringLiteral("g"));
    EXPECT_TRUE(child<QLineEdit>(again, "editName")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(again, "editIrIp")->text().isEmpty());
    EXPECT_EQ(child<QComboBox>(again, "comboBoxDisplayStyle")->currentIndex(), 3);
    child<QLineEdit>(again, "editName")->setText(QStringLiteral("cam2"));
    child<QLineEdit>(again, "editIrIp")->setText(QStringLiteral("10.0.0.5"));
    ok(again); // the same thermal address
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.focusWidget(), child<QLineEdit>(again, "editIrIp"));
}

// The brand list of a new device has one entry, brand 0. A last device of brand 1 therefore shows
// as no selection, index -1, yet the new record must still get brand 1: the stored brand cannot be
// read back from the list position alone.
TEST_F(DeviceDialogTest, AddTakesTheVisibleBrandOfTheLastDevice)
{
    for (const int brand : {1, 0}) {
        // Each round starts from an empty registry. Otherwise "last" and "next" of the round
        // before would still be there, and the second adds would clash with them.
        DeviceRegistry::instance().reset();
        DeviceRegistry::instance().registerGroup(QStringLiteral("g"));
        CameraConfigPtr last = makeCameraConfig();
        last->group = QStringLiteral("g");
        last->name = QStringLiteral("last");
        last->irIpAddr = QStringLiteral("10.0.0.9");
        last->visType = brand;
        ASSERT_TRUE(DeviceRegistry::instance().add(last->group, last->name, last));

        AddEditDeviceDialog dlg(QStringLiteral("g"));
        EXPECT_EQ(child<QComboBox>(dlg, "comboBoxBrand")->currentIndex(), brand == 0 ? 0 : -1) << brand;
        // isHidden() tells whether the dialog itself hid the field. isVisible() would not do,
        // since this dialog is never shown and its children would all count as invisible.
        EXPECT_EQ(child<QLineEdit>(dlg, "editRtspUrl")->isHidden(), brand == 1) << brand;
        child<QLineEdit>(dlg, "editName")->setText(QStringLiteral("next"));
        child<QLineEdit>(dlg, "editIrIp")->setText(QStringLiteral("10.0.0.10"));
        ok(dlg);
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << brand;
        const CameraConfigPtr added = DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("next"));
        ASSERT_TRUE(added);
        EXPECT_EQ(added->visType, brand);
    }
}

// Edits one record twice, first as a local device and then as a cloud device. The first pass
// changes nothing in the dialog, so any difference in the record comes from the OK handling
// itself.
TEST_F(DeviceDialogTest, EditKeepsIntervalsAndRoundsCropAndACloudDeviceChangesOnlyIntervals)
{
    CameraConfigPtr c = makeCameraConfig();
    c->group = QStringLiteral("g");
    c->name = QStringLiteral("cam");
    c->irIpAddr = QStringLiteral("10.0.0.9");
    c->httpAlarmInterval = 10;
    c->httpAlarmTimeUnit = 1;
    // 7 goes in and 4 is expected after OK, so the crop is rounded down, and further than to the
    // next even number, which would be 6.
    c->visCropLeft = 7;
    ASSERT_TRUE(DeviceRegistry::instance().add(c->group, c->name, c));
    {
        AddEditDeviceDialog dlg(QStringLiteral("g"), QStringLiteral("cam"));
        EXPECT_EQ(child<QSpinBox>(dlg, "editNetworkAlarmInterval")->value(), 10);
        ok(dlg);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(c->httpAlarmInterval, 10);
        EXPECT_EQ(c->httpAlarmTimeUnit, 1);
        EXPECT_EQ(c->visCropLeft, 4);
    }
    // Set on the shared record after the first dialog is gone; the next dialog finds the flag
    // through the registry and treats the device as a cloud device.
    c->isThroughServerHttp = true;
    // Made before the dialog, because the request for the current intervals is sent while the
    // dialog is being constructed: one is expected before anything has been clicked.
    QSignalSpy asked(mySignal, &MySignal::signalRequestTransferAndAlarmInterval);
    QSignalSpy changed(mySignal, &MySignal::signalChangeTransferAndAlarmInterval);
    AddEditDeviceDialog dlg(QStringLiteral("g"), QStringLiteral("cam"));
    EXPECT_EQ(asked.size(), 1);
    child<QLineEdit>(dlg, "editIrIp")->setText(QStringLiteral("10.9.9.9"));
    child<QSpinBox>(dlg, "editNetworkTransferInterval")->setValue(600);
    ok(dlg);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(c->httpTransferInterval, 600);
    EXPECT_EQ(c->irIpAddr, QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(c->isThroughServerHttp);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(dlg.name(), QStringLiteral("cam"));
}

// Editing refuses an address another device has, as adding does; a device keeps its own.
TEST_F(DeviceDialogTest, EditRefusesTheAddressOfAnotherDevice)
{
    auto& reg = DeviceRegistry::instance();
    for (const char* n : {"a", "b"}) {
        CameraConfigPtr c = makeCameraConfig();
        c->group = QStringLiteral("g");
        c->name = QString::fromLatin1(n);
        c->irIpAddr = QStringLiteral("10.0.0.") + (c->name == "a" ? "1" : "2");
        ASSERT_TRUE(reg.add(c->group, c->name, c));
    }
    const struct {
        const char* typed;
        bool accepted;
        const char* stored;
    } cases[] = {
        {"10.0.0.1", false, "10.0.0.2"}, // device a's
        {"10.0.0.2", true, "10.0.0.2"},  // its own
        {"10.0.0.3", true, "10.0.0.3"},  // a free one
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.typed);
        const CameraConfigPtr b = reg.find(QStringLiteral("g"), QStringLiteral("b"));
        // Put back before each pass, because an accepted row writes the record; so a row does not
        // depend on the one before it.
        b->irIpAddr = QStringLiteral("10.0.0.2");
        AddEditDeviceDialog dlg(QStringLiteral("g"), QStringLiteral("b"));
        dlg.show();
        MessageBoxCatcher boxes;
        child<QLineEdit>(dlg, "editIrIp")->setText(QString::fromLatin1(t.typed));
        ok(dlg);
        // Compares two truth values, so a refusal that should have been accepted fails as well as
        // the reverse.
        EXPECT_EQ(dlg.result() == QDialog::Accepted, t.accepted);
        EXPECT_EQ(b->irIpAddr, QString::fromLatin1(t.stored));
        if (!t.accepted) {
            EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, "editIrIp"));
        }
        // A refused or accepted edit of b must not touch the record of the device whose address
        // was asked for.
        EXPECT_EQ(reg.find(QStringLiteral("g"), QStringLiteral("a"))->irIpAddr, QStringLiteral("10.0.0.1"));
    }
}

// A name another device of the group has, an address another device has and a text that is no address are
// refused with a message that names them (and the device that has the address), which stays until closed,
// whether adding or editing; nothing is written.
TEST_F(DeviceDialogTest, RefusesAnotherDevicesNameAndANonAddress)
{
    auto& reg = DeviceRegistry::instance();
    for (const char* n : {"Gate1", "Gate2"}) {
        CameraConfigPtr c = makeCameraConfig();
        c->group = QStringLiteral("g");
        c->name = QString::fromLatin1(n);
        c->irIpAddr = QStringLiteral("10.0.0.") + (c->name == "Gate1" ? "1" : "2");
        ASSERT_TRUE(reg.add(c->group, c->name, c));
    }
    // The rows run in order on one registry and build on each other. "Gate2" becomes "Gate3" in
    // the fifth row, and the rows after it edit "Gate3". "Gate4" is refused twice before the last
    // row adds it, so that row also shows that the refusals left no record of that name behind.
    const struct {
        const char* edited;  // null: adding
        const char* name;
        const char* typedIp;  // typed key by key
        const char* told;     // null: accepted
        const char* focus;
    } cases[] = {
        // An address another device has: the refusal names that device.
        {"Gate2", "Gate2", "10.0.0.1", "verify / The infrared address 10.0.0.1 is already the address of \"Gate1\" "
                                       "(group g).", "editIrIp"},
        {nullptr, "Gate5", "10.0.0.2", "verify / The infrared address 10.0.0.2 is already the address of \"Gate2\" "
                                       "(group g).", "editIrIp"},
        {"Gate2", "Gate1", "10.0.0.2", "verify / Name has already existed.", "editName"},
        {"Gate2", "Gate2", "10.0.0.2", nullptr, nullptr},
        {"Gate2", "Gate3", "10.0.0.2", nullptr, nullptr},
        {"Gate3", "Gate3", "999.1.2.3", "verify / \"999.1.2.3\" is not an IP address.", "editIrIp"},
        {"Gate3", "Gate3", "127.0.0", "verify / \"127.0.0\" is not an IP address.", "editIrIp"},
        {nullptr, "Gate4", "127.0.0", "verify / \"127.0.0\" is not an IP address.", "editIrIp"},
        {nullptr, "Gate4", "10.0.0.300", "verify / \"10.0.0.300\" is not an IP address.", "editIrIp"},
        {nullptr, "Gate4", "10.0.0.4", nullptr, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.edited ? t.edited : "(new)") + " as " + t.name + " at " + t.typedIp);
        // Taken before the dialog opens; a refused entry has to leave the number of devices as it
        // was, also when adding.
        const int before = reg.devices().size();
        // The constructor chooses the mode: group and name open an existing device, the group
        // alone adds a new one.
        std::unique_ptr<AddEditDeviceDialog> dlg =
            t.edited ? std::make_unique<AddEditDeviceDialog>(QStringLiteral("g"), QString::fromLatin1(t.edited))
                     : std::make_unique<AddEditDeviceDialog>(QStringLiteral("g"));
        dlg->show();
        child<QLineEdit>(*dlg, "editName")->setText(QString::fromLatin1(t.name));
        QLineEdit* ip = child<QLineEdit>(*dlg, "editIrIp");
        // An edited device comes with its stored address in the field, and typed keys would be put
        // in beside it.
        ip->clear();
        ip->setFocus();
        QTest::keyClicks(ip, QString::fromLatin1(t.typedIp));
        EXPECT_EQ(ip->text(), QString::fromLatin1(t.typedIp)) << "nothing typed is dropped";
        // Made after the typing and just before the click, so the messages seen are those of OK.
        MessageBoxCatcher boxes;
        ok(*dlg);
        if (!t.told) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_TRUE(boxes.seen.isEmpty());
            const CameraConfigPtr c = reg.find(QStringLiteral("g"), QString::fromLatin1(t.name));
            ASSERT_TRUE(c);
            EXPECT_EQ(c->irIpAddr, QString::fromLatin1(t.typedIp));
            continue;
        }
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        // The whole list is compared: exactly one message, word for word, including the address or
        // text refused.
        EXPECT_EQ(boxes.seen, QStringList{QString::fromUtf8(t.told)});
        EXPECT_EQ(boxes.closesAfterMs, QList<int>{0}) << "the only word on why OK did nothing closes itself";
        EXPECT_EQ(dlg->focusWidget(), child<QLineEdit>(*dlg, t.focus));
        // Equal for an edit as well: a refused rename must neither drop the old entry nor add a
        // second one.
        EXPECT_EQ(reg.devices().size(), before);
        if (t.edited) {
            EXPECT_TRUE(reg.find(QStringLiteral("g"), QString::fromLatin1(t.edited))) << "kept its name";
        }
        // Gate1 is the device whose address the first row and whose name the third row tries to
        // take; it keeps both.
        EXPECT_EQ(reg.find(QStringLiteral("g"), QStringLiteral("Gate1"))->irIpAddr, QStringLiteral("10.0.0.1"));
    }
}

// A port outside 1 to 65535 names no port (a 16-bit port would silently be another one): refused, the
// record keeps its ports and the focus goes to the port.
TEST_F(DeviceDialogTest, PortsOutsideOneTo65535AreRefused)
{
    CameraConfigPtr c = makeCameraConfig();
    c->group = QStringLiteral("g");
    c->name = QStringLiteral("cam");
    c->irIpAddr = QStringLiteral("10.0.0.9");
    ASSERT_TRUE(DeviceRegistry::instance().add(c->group, c->name, c));
    // Each refused row has one bad port, and the field named must be that one. Cut to 16 bits,
    // 99999 would become 99999 - 65536 = 34463 and 65536 would become 0. The last row takes both
    // ends of the range, 65535 and 1, which are valid.
    const struct {
        const char* command;
        const char* image;
        const char* refused;  // the edit refused, null: accepted
    } cases[] = {
        {"99999", "33597", "editIrPort"},
        {"33596", "0", "editIrImgPort"},
        {"", "33597", "editIrPort"},
        {"33596", "65536", "editIrImgPort"},
        {"65535", "1", nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.command) + " " + t.image);
        // The accepted row writes both ports into the shared record, so they are set again for
        // each row.
        c->irCmdPort = 33596;
        c->irImgPort = 33597;
        AddEditDeviceDialog dlg(QStringLiteral("g"), QStringLiteral("cam"));
        dlg.show();
        MessageBoxCatcher boxes;
        child<QLineEdit>(dlg, "editIrPort")->setText(QString::fromLatin1(t.command));
        child<QLineEdit>(dlg, "editIrImgPort")->setText(QString::fromLatin1(t.image));
        ok(dlg);
        if (t.refused) {
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, t.refused));
            EXPECT_EQ(c->irCmdPort, 33596);
            EXPECT_EQ(c->irImgPort, 33597);
        } else {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(c->irCmdPort, 65535);
            EXPECT_EQ(c->irImgPort, 1);
        }
    }
}

// A new device is another camera: it gets neither the last device's account nor its way to the cloud (a
// fresh device's, the cloud platform account where there is one), only the address layout (its ports).
TEST_F(DeviceDialogTest, AddCopiesNoOtherCamerasAccountOrCloudTick)
{
    // The ports differ from the defaults 33596 and 33597, so finding 40001 and 40002 in the new
    // dialog proves that they came from this device. The account and serial number are likewise
    // values that could come from nowhere else.
    addDevice("last", "10.0.0.9", [](_CameraConfig& last) {
        last.irCmdPort = 40001;
        last.irImgPort = 40002;
        last.isThroughServerCindra = true;
        last.irUserName = QStringLiteral("admin");
        last.irUserPwd = QStringLiteral("secret99");
        last.irSerialNum = QStringLiteral("4711");
    });

    AddEditDeviceDialog dlg(QStringLiteral("g"));
    // The tick for the cloud starts off although the last device had it, and with it off the
    // credential fields are disabled and show the platform account from the settings.
    EXPECT_FALSE(child<QCheckBox>(dlg, "checkBoxRemote")->isChecked());
    EXPECT_FALSE(child<QLineEdit>(dlg, "editIrUserName")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrUserName")->text(), QStringLiteral("cloudop"));
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrUserPwd")->text(), QStringLiteral("cloudpw"));
    EXPECT_TRUE(child<QLineEdit>(dlg, "editSn")->text().isEmpty());
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrPort")->text(), QStringLiteral("40001"));
    EXPECT_EQ(child<QLineEdit>(dlg, "editIrImgPort")->text(), QStringLiteral("40002"));
    child<QLineEdit>(dlg, "editName")->setText(QStringLiteral("next"));
    child<QLineEdit>(dlg, "editIrIp")->setText(QStringLiteral("10.0.0.10"));
    ok(dlg);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const CameraConfigPtr added = DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("next"));
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->isThroughServerCindra);
    // Checks only that the other camera's account did not get through, in the record as well as on
    // the screen.
    EXPECT_NE(added->irUserPwd, QStringLiteral("secret99"));
    EXPECT_NE(added->irUserName, QStringLiteral("admin"));
}

// A field the operator cannot use looks so with its label; a click into it takes the keyboard from the field
// that had it, so that what is typed next renames nothing.
TEST_F(DeviceDialogTest, DisabledCredentialsLookDisabledAndAClickOnThemLeavesNoFieldTyping)
{
    addDevice("Cam", "10.0.0.9");
    AddEditDeviceDialog dlg(QStringLiteral("g"), QStringLiteral("Cam"));
    dlg.show();
    dlg.activateWindow();
    // Keyboard focus exists only in an active window; without this wait
    // QApplication::focusWidget() below could still be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // The labels are reached through the form layout that pairs them with their fields, so the
    // check does not depend on their names or texts.
    auto* form = child<QLineEdit>(dlg, "editIrUserName")->parentWidget()->findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    // Each pass ticks the box and unticks it again, so the next field starts from the same
    // disabled state.
    for (const char* field : {"editIrUserName", "editIrUserPwd", "editSn"}) {
        SCOPED_TRACE(field);
        QWidget* label = form->labelForField(child<QLineEdit>(dlg, field));
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->isEnabled());
        child<QCheckBox>(dlg, "checkBoxRemote")->setChecked(true);
        EXPECT_TRUE(label->isEnabled());
        child<QCheckBox>(dlg, "checkBoxRemote")->setChecked(false);
        EXPECT_FALSE(label->isEnabled());
    }

    QLineEdit* name = child<QLineEdit>(dlg, "editName");
    name->setFocus();
    // The rest of the test means something only if the name field really has the keyboard before
    // the clicks.
    ASSERT_EQ(QApplication::focusWidget(), name);
    for (const char* field : {"editIrUserName", "editIrUserPwd"}) {
        QTest::mouseClick(child<QLineEdit>(dlg, field), Qt::LeftButton);
        // Without a target widget the keys go to whatever holds the keyboard, as an operator's
        // would. Sent to a named field they would bypass the very focus being tested. If the name
        // field had kept it, the name would now read "Camadmin".
        QTest::keyClicks(nullptr, QStringLiteral("admin"));
    }
    EXPECT_EQ(name->text(), QStringLiteral("Cam"));
    ok(dlg);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // OK with nothing changed leaves the device under its old name.
    EXPECT_TRUE(DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("Cam")));
}

// A name is never cut without a word: one longer than a device name may be, or (with Sync) than the camera
// keeps, is refused and told, and nothing is stored.
TEST_F(DeviceDialogTest, ANameLongerThanTakenIsToldNotCut)
{
    const QString long33 = QString(33, QLatin1Char('n'));
    const QString chinese16 = QString(16, QChar(0x95e8));  // over 31 bytes in the camera's code page
    // Without Sync the limit is 32 characters, with Sync 31 bytes, and the rows stand on both
    // sides of each: 33 and 32 characters, 32 and 31 bytes. The 16 Chinese characters are refused
    // with Sync and then accepted without it; in the reverse order the refused row would find the
    // name already stored.
    const struct {
        QString name;
        bool sync;
        const char* told;  // null: accepted
    } cases[] = {
        {long33, false, "has 33 characters; a device name has at most 32."},
        {QString(32, QLatin1Char('n')), true, "takes 32 bytes in the camera, which keeps at most 31"},
        {QString(31, QLatin1Char('n')), true, nullptr},
        {QString(32, QLatin1Char('m')), false, nullptr},
        {chinese16, true, "bytes in the camera, which keeps at most 31"},
        {chinese16, false, nullptr},
    };
    int n = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name.toStdString());
        AddEditDeviceDialog dlg(QStringLiteral("g"));
        dlg.show();
        QLineEdit* name = child<QLineEdit>(dlg, "editName");
        name->clear();
        name->setFocus();
        name->insert(t.name);  // as typed or pasted: through the field's length and validator
        EXPECT_EQ(name->text(), t.name) << "nothing typed is dropped";
        child<QCheckBox>(dlg, "checkBoxSynsName")->setChecked(t.sync);
        child<QLineEdit>(dlg, "editIrIp")->setText(QStringLiteral("10.1.0.%1").arg(++n));
        MessageBoxCatcher boxes;
        ok(dlg);
        if (!t.told) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(DeviceRegistry::instance().find(QStringLiteral("g"), t.name));
            continue;
        }
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.seen.size(), 1);
        // The table holds only the telling part of the message, so it is searched for and not
        // compared whole.
        EXPECT_TRUE(boxes.seen[0].contains(QString::fromUtf8(t.told))) << boxes.seen[0].toStdString();
        EXPECT_EQ(dlg.focusWidget(), name);
        EXPECT_FALSE(DeviceRegistry::instance().find(QStringLiteral("g"), t.name));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The tests create widgets, which need a QApplication first. It also takes Qt's own arguments,
    // such as -platform, out of argv before GoogleTest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
