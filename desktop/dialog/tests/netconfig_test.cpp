// The network configuration dialog on a copy of a camera's record, offscreen.
#include "MySignal.h"
#include "NetConfigDialog.h"
#include "../../tests/MessageBoxCatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// A camera record with a static address, 192.168.1.20. Each call gives a fresh one, so a dialog
// under test cannot affect the next case.
_IpV4Cfg sampleRecord()
{
    _IpV4Cfg r;
    // Clears what is not set below, including the rest of the name after its terminator.
    std::memset(&r, 0, sizeof r);
    const uint8_t mac[6] = {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(r.mac, mac, 6);
    std::strcpy(r.name, "gate-1");
    r.serialNumber = 123456;
    r.dhcp = 0;
    const uint8_t ip[4] = {192, 168, 1, 20}, mask[4] = {255, 255, 255, 0}, gw[4] = {192, 168, 1, 1};
    std::memcpy(r.ip, ip, 4);
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gw, 4);
    // Two different values that the dialog is expected to hand back unchanged.
    r.firmware1 = 0x00010002;
    r.firmware2 = 0x00030004;
    return r;
}

// Gives null when no child has this name and class; the callers do not check it.
template <class T> T* child(QWidget& w, const char* name) { return w.findChild<T*>(QLatin1String(name)); }

// One OK click. A null ip leaves the address field as the dialog filled it; ipByte3 is the last
// byte expected in the record, and announced the number of address change signals.
struct Case {
    const char* name;
    bool useStatic;
    const char* ip;
    bool accepted;
    int dhcp;
    uint8_t ipByte3;
    int announced;
};

TEST(NetConfigDialogTest, OkWritesTheRecordAndAnnouncesOnlyAReadableNewAddress)
{
    // Text that is no address is refused only when the static address is in use. Under DHCP
    // "10.0.0" is accepted and stored as zeros, hence a last byte of 0 and no signal.
    const Case cases[] = {
        {"untouched", true, nullptr, true, 0, 20, 0},
        {"dhcp keeps the shown address", false, nullptr, true, 1, 20, 0},
        {"new static address", true, "192.168.1.77", true, 0, 77, 1},
        {"three parts refused with a static address", true, "192.168.1", false, 0, 20, 0},
        {"part above 255 refused", true, "192.168.1.300", false, 0, 20, 0},
        {"unreadable text under dhcp stored as 0, not announced", false, "10.0.0", true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _IpV4Cfg in = sampleRecord();
        in.dhcp = c.useStatic ? 0 : 7; // a nonzero flag of the camera is normalised to 1
        NetConfigDialog dlg(in);
        dlg.show();
        EXPECT_EQ(child<QLineEdit>(dlg, "editCameraName")->text(), QStringLiteral("gate-1"));
        EXPECT_EQ(child<QLineEdit>(dlg, "editSerialNo")->text(), QStringLiteral("123456"));
        EXPECT_EQ(child<QCheckBox>(dlg, "checkBoxUseStaticIp")->isChecked(), c.useStatic);
        EXPECT_EQ(child<QLineEdit>(dlg, "editIpAddr")->isEnabled(), c.useStatic);
        if (c.ip)
            child<QLineEdit>(dlg, "editIpAddr")->setText(QLatin1String(c.ip));
        // Made after the field was filled, so it counts what OK announces.
        QSignalSpy changed(mySignal, &MySignal::signalInfraredIpChanged);
        // The refusal is answered, as the operator answers it: a box that closed itself would swallow the
        // next click for a moment.
        MessageBoxCatcher boxes;
        QTest::mouseClick(child<QPushButton>(dlg, "btnOk"), Qt::LeftButton);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(changed.size(), c.announced);
        if (!c.accepted) {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, "editIpAddr"));
            // A refused row ends here; the checks below describe an accepted record.
            continue;
        }
        // The mask, MAC, firmware and serial number must come through unchanged, whatever happened
        // to the address.
        const _IpV4Cfg out = *dlg.config();
        EXPECT_EQ(out.dhcp, c.dhcp);
        EXPECT_EQ(out.ip[3], c.ipByte3);
        EXPECT_EQ(out.netmask[0], 255);
        EXPECT_EQ(0, std::memcmp(out.mac, in.mac, 6));
        EXPECT_EQ(out.firmware1, in.firmware1);
        EXPECT_EQ(out.serialNumber, in.serialNumber);
        if (c.announced) {
            // The old address comes first and the new one second, so a listener can tell which
            // device moved.
            EXPECT_EQ(changed[0][0].toString(), QStringLiteral("192.168.1.20"));
            EXPECT_EQ(changed[0][1].toString(), QLatin1String(c.ip));
        }
    }
}

TEST(NetConfigDialogTest, InvalidMaskAndGatewayAreRefusedCancelLeavesTheCopy)
{
    for (const char* field : {"editNetMask", "editGateway"}) {
        NetConfigDialog dlg(sampleRecord());
        dlg.show();
        MessageBoxCatcher boxes;
        child<QLineEdit>(dlg, field)->setText(QStringLiteral("abc"));
        QTest::mouseClick(child<QPushButton>(dlg, "btnOk"), Qt::LeftButton);
        EXPECT_NE(dlg.result(), QDialog::Accepted) << field;
        EXPECT_EQ(dlg.focusWidget(), child<QLineEdit>(dlg, field));
        // Cancel is pressed in the same dialog after the refusal, so the record is read with "abc"
        // still in the field: the mask must still begin with 255.
        QTest::mouseClick(child<QPushButton>(dlg, "btnCancel"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.config()->netmask[0], 255);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is made before any test runs.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
