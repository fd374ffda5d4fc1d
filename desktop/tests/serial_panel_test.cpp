// The serial settings panel: loading and reading back the light's line settings.
#include "QtTestEnv.h"
#include "SerialSettingWidget.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <pty.h>
#include <unistd.h>

namespace {
SerialSettingWidget::PortLister ports(QStringList names)
{
    return [names] { return names; };
}

SerialSettings settings(const QString& port, int baud, int dataBits, int parity, int stopBits, int flow)
{
    return SerialSettings{port, baud, dataBits, parity, stopBits, flow};
}
} // namespace

TEST(SerialSettingPanel, ReadsBackWhatItCanShow)
{
    const struct Row {
        const char* name;
        SerialSettings stored;
        SerialSettings readBack;
    } rows[] = {
        {"all listed", settings("ttyUSB0", 115200, 7, 2, 2, 1), settings("ttyUSB0", 115200, 7, 2, 2, 1)},
        {"port gone", settings("ttyUSB9", 9600, 8, 0, 0, 0), settings("", 9600, 8, 0, 0, 0)},
        {"port name case", settings("TTYUSB0", 9600, 8, 0, 0, 0), settings("", 9600, 8, 0, 0, 0)},
        // Not offered: the previous selection (the first load's 19200 and 6) stays.
        {"baud not offered", settings("ttyS0", 14400, 9, 4, 1, 2), settings("ttyS0", 19200, 6, 4, 1, 2)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SerialSettingWidget panel(nullptr, ports({"ttyS0", "ttyUSB0"}));
        panel.loadSettings(true, settings("ttyS0", 19200, 6, 0, 0, 0));
        panel.loadSettings(true, r.stored);
        SerialSettings out;
        EXPECT_TRUE(panel.readSettings(out));
        EXPECT_EQ(out.portName, r.readBack.portName);
        EXPECT_EQ(out.baudRate, r.readBack.baudRate);
        EXPECT_EQ(out.dataBits, r.readBack.dataBits);
        EXPECT_EQ(out.parity, r.readBack.parity);
        EXPECT_EQ(out.stopBits, r.readBack.stopBits);
        EXPECT_EQ(out.flowControl, r.readBack.flowControl);
    }
}

TEST(SerialSettingPanel, StartsOnFirstItemsAndShowsOneAndAHalfStopBits)
{
    SerialSettingWidget panel(nullptr, ports({"ttyS0"}));
    EXPECT_EQ(panel.objectName(), QStringLiteral("SerialSettingWidget"));
    auto* baud = panel.findChild<QComboBox*>(QStringLiteral("comboBaudrate"));
    auto* stop = panel.findChild<QComboBox*>(QStringLiteral("comboStopBits"));
    auto* port = panel.findChild<QComboBox*>(QStringLiteral("comboPortName"));
    ASSERT_TRUE(baud && stop && port);
    EXPECT_EQ(baud->currentText(), QStringLiteral("1200"));
    EXPECT_EQ(port->count(), 0);
    panel.loadSettings(false, settings("ttyS0", 9600, 5, 0, 1, 0));
    EXPECT_EQ(stop->currentText(), QStringLiteral("1.5"));
    SerialSettings out;
    EXPECT_FALSE(panel.readSettings(out));
    EXPECT_EQ(out.stopBits, 1);
}

TEST(SerialSettingPanel, UncheckedDisablesEveryLineControlButStillReads)
{
    SerialSettingWidget panel(nullptr, ports({"ttyS0"}));
    panel.loadSettings(false, settings("ttyS0", 57600, 8, 1, 0, 2));
    auto* enabled = panel.findChild<QCheckBox*>(QStringLiteral("checkEnabled"));
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(enabled->isEnabled());
    const QList<QWidget*> controls = panel.findChildren<QWidget*>();
    int lineControls = 0;
    for (QWidget* w : controls) {
        if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QLabel*>(w))
            continue;
        if (w->parentWidget() != &panel)
            continue; // a combo's own pop-up parts
        ++lineControls;
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(lineControls, 13);  // six pairs, and the line that says why the light cannot be used
    SerialSettings out;
    EXPECT_FALSE(panel.readSettings(out));
    EXPECT_EQ(out.baudRate, 57600);
    EXPECT_EQ(out.flowControl, 2);

    enabled->setChecked(true);
    for (QWidget* w : panel.findChildren<QComboBox*>())
        EXPECT_TRUE(w->isEnabled());
}

// The system lists serial ports by their kernel names: a working port configured by another name (a link under
// /dev/serial, a pseudo-terminal) is shown and read back, where it showed empty and the next Confirm cleared it.
// The light's problem is told under the controls.
TEST(SerialSettingPanel, AWorkingPortTheSystemDoesNotListIsShownAndWhyTheLightFailsIsTold)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    SerialSettingWidget panel(nullptr, ports({"ttyS0", "ttyUSB0"}));
    panel.loadSettings(true, settings(QString::fromLatin1(name), 9600, 8, 0, 0, 0));
    SerialSettings out;
    panel.readSettings(out);
    EXPECT_EQ(out.portName, QString::fromLatin1(name));
    EXPECT_EQ(panel.findChild<QComboBox*>("comboPortName")->currentText(), QString::fromLatin1(name));
    panel.loadSettings(true, settings("ttyUSB0", 9600, 8, 0, 0, 0));
    EXPECT_EQ(panel.findChild<QComboBox*>("comboPortName")->count(), 2) << "the extra port goes with its load";
    ::close(slave);
    ::close(master);

    panel.show();
    auto* line = panel.findChild<QLabel*>("labelProblem");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());
    panel.setProblem("The alarm light on ttyUSB0 cannot be used: another program is using it.");
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), panel.problem());
    panel.setProblem(QString());
    EXPECT_FALSE(line->isVisible());
}

// A port the system does not list can be typed (a stable name under /dev/serial/by-id, a pseudo-terminal) and is
// what Confirm reads back; the light refuses a name outside /dev itself, with its reason.
TEST(SerialSettingPanel, APortPathCanBeTypedAndIsReadBack)
{
    SerialSettingWidget panel(nullptr, ports({"ttyS0", "ttyUSB0"}));
    panel.loadSettings(true, settings("ttyS0", 9600, 8, 0, 0, 0));
    auto* port = panel.findChild<QComboBox*>("comboPortName");
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->isEditable()) << "only the listed ports can be chosen";
    for (const QString& typed : {QStringLiteral("/dev/serial/by-id/usb-Light_0001-if00-port0"),
                                QStringLiteral("/dev/pts/7")}) {
        port->lineEdit()->clear();
        QTest::keyClicks(port->lineEdit(), typed);
        SerialSettings out;
        panel.readSettings(out);
        EXPECT_EQ(out.portName, typed);
        EXPECT_EQ(port->count(), 2) << "a typed name is not added to the system's list";
    }
    port->setCurrentIndex(1);
    SerialSettings out;
    panel.readSettings(out);
    EXPECT_EQ(out.portName, QStringLiteral("ttyUSB0"));
}
