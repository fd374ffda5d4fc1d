// The settings page's form, built in code with the object names the page and its slots rely on.
#include "SettingWidgetUi.h"

#include "PlatformSmsWidget.h"
#include "SerialSettingWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Looks the text up under the context SettingWidget, so a translation filed under another context
// is not found. A text without a translation comes back unchanged, which is why literals such as
// "9600" or "2X" can pass through here too. The lookup happens once, when the control is built;
// nothing in the form repeats it if the language changes later.
QString T(const char* text) { return QCoreApplication::translate("SettingWidget", text); }

// Hands back the pointer it was given, with its concrete type, so that a control can be created,
// named and stored in one expression. It serves layouts as well as widgets, since both are
// QObjects. The pointer must not be null.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The parent p owns the label. Most labels are kept in no member, so their object name is the
// handle left for finding them again; the header's labelText takes such a name.
QLabel* label(QWidget* p, const char* name, const char* text) { return named(new QLabel(T(text), p), name); }
QCheckBox* check(QWidget* p, const char* name, const char* text) { return named(new QCheckBox(T(text), p), name); }
QPushButton* button(QWidget* p, const char* name, const char* text)
{
    return named(new QPushButton(T(text), p), name);
}
// A Confirm button differs from its siblings by object name alone, and that name decides which
// slot of the page it triggers once setupUi connects slots by name.
QPushButton* confirm(QWidget* p, const char* name)
{
    // The macro merely marks the literal for the translation tools and yields it unchanged; the
    // lookup itself happens in T, reached through button. The context written here has to stay the
    // one T uses.
    QPushButton* b = button(p, name, QT_TRANSLATE_NOOP("SettingWidget", "Confirm"));
    b->setMinimumWidth(80);
    return b;
}
// Items are added in list order and carry no user data, so an entry is known by its position or
// its translated text. Inserting an entry in the middle shifts the positions of those after it.
QComboBox* combo(QWidget* p, const char* name, std::initializer_list<const char*> items)
{
    auto* c = named(new QComboBox(p), name);
    // Adding the first item moves the current index from -1 to 0, so a filled box starts on its
    // first entry. The signal this raises comes before the page's slots are connected.
    for (const char* i : items)
        c->addItem(T(i));
    return c;
}
// An initial value outside min to max is pulled to the nearer bound without notice.
QSpinBox* spin(QWidget* p, const char* name, int min, int max, int value)
{
    auto* s = named(new QSpinBox(p), name);
    // The range has to come before the value: a new spin box spans 0 to 99, so setting the alarm
    // temperature's 3000 first would leave 99.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}
QDoubleSpinBox* dspin(QWidget* p, const char* name, double min, double max, int decimals, double step, double value)
{
    auto* s = named(new QDoubleSpinBox(p), name);
    // Decimals go first because the range and the value are rounded to the number of decimals in
    // force when they are set. With the default of two, a finer value such as 0.125 would lose its
    // last digit. The range then precedes the value, because the default range ends at 99.99.
    s->setDecimals(decimals);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}
// No start value is set, so the slider stands at 0, which lies inside both ranges used below (0 to
// 32 and -100 to 100).
QSlider* slider(QWidget* p, const char* name, int min, int max)
{
    auto* s = named(new QSlider(Qt::Horizontal, p), name);
    s->setRange(min, max);
    // Page Up, Page Down and a click in the groove move by 4, so the 0 to 32 slider is crossed in
    // eight such steps.
    s->setPageStep(4);
    s->setTickPosition(QSlider::NoTicks);
    return s;
}
// A row ending in a right-aligned button.
QHBoxLayout* rightAligned(QWidget* w)
{
    // Created without a parent: the layout that receives the row through addLayout takes
    // ownership. The button in it keeps the parent its creator gave it.
    auto* row = new QHBoxLayout;
    // The stretch must come before the widget; it takes up the spare width and so pushes the
    // widget to the right edge.
    row->addStretch();
    row->addWidget(w);
    return row;
}
// bold and flat are independent. With bold false the box merely sets no font of its own, so it can
// still inherit a bold one from a box around it.
QGroupBox* group(QWidget* p, const char* name, const char* title, bool bold, bool flat)
{
    auto* g = named(new QGroupBox(T(title), p), name);
    // The font is copied, changed and set again because font() gives read access only. Child
    // widgets that set no weight themselves inherit the bold, so it reaches beyond the title.
    if (bold) {
        QFont f = g->font();
        f.setBold(true);
        g->setFont(f);
    }
    // The rule selects by object name, for example QGroupBox#groupBoxIO, so group boxes nested
    // inside keep their borders. It depends on the name set above: renaming the box afterwards
    // would stop the rule from matching.
    if (flat)
        g->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: none; }").arg(QLatin1String(name)));
    return g;
}
// The order of the calls is the order of the tabs, so the first one made for a tab widget has
// index 0. addTab moves the new page into the tab widget's own stack, which owns it from then on.
QWidget* tab(QTabWidget* tabs, const char* name, const char* title)
{
    auto* w = named(new QWidget(tabs), name);
    tabs->addTab(w, T(title));
    return w;
}

} // namespace

// Builds the widget tree under page, from the upper row with external devices and local parameters
// down to the camera tabs, and stores the controls the page works with in members. The tree owns
// them, so the members are plain pointers that are valid as long as the page's children live. The
// page must come without a layout, and one call per page is enough: a second would build another
// set of controls. Start values are set first and the slots connected last.
void SettingWidgetUi::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("SettingWidget"));
    page->resize(811, 739);
    page->setWindowTitle(T(QT_TR_NOOP("Form")));
    auto* top = named(new QGridLayout(page), "gridLayout_13");
    top->setHorizontalSpacing(8);
    top->setVerticalSpacing(4);
    top->setContentsMargins(6, 6, 0, 0);

    // ---- External Device and Local parameters ----
    auto* upper = named(new QGridLayout, "gridLayout_2");
    // This grid has no parent yet; it joins the page's layout in addLayout, after both of its
    // boxes are in place.
    upper->setHorizontalSpacing(12);
    groupBoxExternalDevice = group(page, "groupBoxExternalDevice", QT_TR_NOOP("External Device"), true, false);
    // The same limit is set on the local parameters box beside it, so the two halves of the upper
    // row can grow to the same height and no further.
    groupBoxExternalDevice->setMaximumHeight(300);
    auto* extLayout = new QVBoxLayout(groupBoxExternalDevice);
    tabWidgetExternalDevice = named(new QTabWidget(groupBoxExternalDevice), "tabWidgetExternalDevice");
    extLayout->addWidget(tabWidgetExternalDevice);
    tabEELight = tab(tabWidgetExternalDevice, "tabEELight", QT_TR_NOOP("EELink Light"));
    auto* eeLayout = new QVBoxLayout(tabEELight);
    eelightWidget = named(new SerialSettingWidget(tabEELight), "eelightWidget");
    // It grows by the line that says why the light cannot be used.
    eelightWidget->setMinimumHeight(120);
    eeLayout->addWidget(eelightWidget);
    btnExternalConfirm = confirm(tabEELight, "btnExternalConfirm");
    eeLayout->addLayout(rightAligned(btnExternalConfirm));
    tabPlatformSms = tab(tabWidgetExternalDevice, "tabPlatformSms", QT_TR_NOOP("Plafrom sms"));
    auto* smsLayout = new QVBoxLayout(tabPlatformSms);
    platformSmsWidget = named(new PlatformSmsWidget(tabPlatformSms), "platformSmsWidget");
    // Fixed, whereas the light's widget above has the same 120 as a minimum and may grow.
    platformSmsWidget->setFixedHeight(120);
    smsLayout->addWidget(platformSmsWidget);
    // The generic object name is part of the wiring: it pairs with the page's
    // on_pushButton_clicked, so this is the Confirm of the SMS tab. Renaming one without the other
    // cuts the connection with no compile error.
    pushButton = confirm(tabPlatformSms, "pushButton");
    smsLayout->addLayout(rightAligned(pushButton));
    upper->addWidget(groupBoxExternalDevice, 0, 0);

    groupBoxLocalParameters = group(page, "groupBoxLocalParameters", QT_TR_NOOP("Local parameters"), true, false);
    groupBoxLocalParameters->setMaximumHeight(300);
    auto* local = named(new QGridLayout(groupBoxLocalParameters), "gridLayout_20");
    auto* intervalRow = new QHBoxLayout;
    // Its changes reach the page through on_checkBoxImgInterval_stateChanged, so this object name
    // is tied to the slot's name as well.
    checkBoxImgInterval = check(groupBoxLocalParameters, "checkBoxImgInterval", QT_TR_NOOP("Enable save image"));
    labelImgInterval = label(groupBoxLocalParameters, "labelImgInterval", QT_TR_NOOP("interval"));
    editImgInterval = named(new QLineEdit(groupBoxLocalParameters), "editImgInterval");
    // Limits the length, not the content: 999999 is the largest whole number that fits, and
    // nothing here keeps letters out.
    editImgInterval->setMaxLength(6);
    editImgInterval->setFixedWidth(80);
    // Positions are 0 for seconds, 1 for minutes and 2 for hours; the texts are translated, so
    // they differ between languages.
    comboBoxImgIntervalUnit = combo(groupBoxLocalParameters, "comboBoxImgIntervalUnit", {QT_TR_NOOP("sec"),
        QT_TR_NOOP("min"), QT_TR_NOOP("hour")});
    comboBoxImgIntervalUnit->setFixedWidth(50);
    intervalRow->addWidget(checkBoxImgInterval);
    intervalRow->addStretch();
    intervalRow->addWidget(labelImgInterval);
    intervalRow->addWidget(editImgInterval);
    intervalRow->addWidget(comboBoxImgIntervalUnit);
    local->addLayout(intervalRow, 0, 0);
    auto* checks = named(new QGridLayout, "gridLayout_4");
    checkBoxSaveImgWhenAlarm = check(groupBoxLocalParameters, "checkBoxSaveImgWhenAlarm",
        QT_TR_NOOP("Save image when alarm triggered"));
    checkBoxKeepImgRatio = check(groupBoxLocalParameters, "checkBoxKeepImgRatio", QT_TR_NOOP("Keep image ratio"));
    checkBoxShowRoiAddedDlg = check(groupBoxLocalParameters, "checkBoxShowRoiAddedDlg", QT_TR_NOOP("Show roi dialog"));
    checkBoxShowColorbar = check(groupBoxLocalParameters, "checkBoxShowColorbar", QT_TR_NOOP("Show colorbar"));
    checkBoxShowDateTime = check(groupBoxLocalParameters, "checkBoxShowDateTime", QT_TR_NOOP("Show date and time"));
    checkBoxShowCameraName = check(groupBoxLocalParameters, "checkBoxShowCameraName", QT_TR_NOOP("Show camea name"));
    checks->addWidget(checkBoxSaveImgWhenAlarm, 0, 0);
    checks->addWidget(checkBoxKeepImgRatio, 0, 1);
    checks->addWidget(checkBoxShowRoiAddedDlg, 1, 0);
    checks->addWidget(checkBoxShowColorbar, 1, 1);
    checks->addWidget(checkBoxShowDateTime, 2, 0);
    checks->addWidget(checkBoxShowCameraName, 2, 1);
    local->addLayout(checks, 1, 0);
    groupBoxTempUnit = named(new QGroupBox(groupBoxLocalParameters), "groupBoxTempUnit");
    groupBoxTempUnit->setMinimumHeight(60);
    auto* units = new QGridLayout(groupBoxTempUnit);
    labelTempUnit = label(groupBoxTempUnit, "labelTempUnit", QT_TR_NOOP("Temperature unit"));
    radioCentigrade = named(new QRadioButton(T(QT_TR_NOOP("Centigrade")), groupBoxTempUnit), "radioCentigrade");
    radioFahrenheit = named(new QRadioButton(T(QT_TR_NOOP("Fahrenheit")), groupBoxTempUnit), "radioFahrenheit");
    labelLanguage = label(groupBoxTempUnit, "labelLanguage", QT_TR_NOOP("Language"));
    radioChinese = named(new QRadioButton(T(QT_TR_NOOP("Chinese")), groupBoxTempUnit), "radioChinese");
    radioEnglish = named(new QRadioButton(T(QT_TR_NOOP("English")), groupBoxTempUnit), "radioEnglish");
    units->addWidget(labelTempUnit, 0, 0);
    units->addWidget(radioCentigrade, 0, 2);
    units->addWidget(radioFahrenheit, 0, 4);
    units->addWidget(labelLanguage, 2, 0);
    units->addWidget(radioChinese, 2, 2);
    units->addWidget(radioEnglish, 2, 4);
    local->addWidget(groupBoxTempUnit, 2, 0);
    // An empty box without title or border in row 4, between the units and the Confirm button. No
    // member refers to it, so it can be reached by object name only.
    local->addWidget(group(groupBoxLocalParameters, "groupBoxTempUnit_2", "", false, true), 4, 0);
    btnLocalConfig = confirm(groupBoxLocalParameters, "btnLocalConfig");
    local->addLayout(rightAligned(btnLocalConfig), 5, 0);
    upper->addWidget(groupBoxLocalParameters, 0, 1);
    // Gives the upper grid its parent layout. Its boxes are already children of the page, so their
    // ownership does not change.
    top->addLayout(upper, 0, 0);

    // ---- Parameters ----
    groupBoxParameters = group(page, "groupBoxParameters", QT_TR_NOOP("Parameters"), true, false);
    groupBoxParameters->setMaximumHeight(372);
    auto* params = new QVBoxLayout(groupBoxParameters);
    tabWidgetParameters = named(new QTabWidget(groupBoxParameters), "tabWidgetParameters");
    tabWidgetParameters->setTabPosition(QTabWidget::North);
    params->addWidget(tabWidgetParameters);
    // What the camera's values wait for, or why the camera cannot be had; hidden while there is nothing to say.
    labelCameraState = named(new QLabel(groupBoxParameters), "labelCameraState");
    // The reason shown here can be long; wrapping lets it take more lines instead of forcing the
    // page wider.
    labelCameraState->setWordWrap(true);
    // An explicit hide is needed: a child that was not hidden itself would appear together with
    // the page. Once hidden this way it stays so until it is shown by name.
    labelCameraState->hide();
    // The label sits below the tab widget rather than inside a tab, so its message stays visible
    // whichever camera tab is open.
    params->addWidget(labelCameraState);

    // Device.
    QWidget* t = tab(tabWidgetParameters, "tabDevice", QT_TR_NOOP("Device"));
    auto* g = new QGridLayout(t);
    editDeviceName = named(new QLineEdit(t), "editDeviceName");
    editDeviceName->setMinimumWidth(185);
    editSerialNumber = named(new QLineEdit(t), "editSerialNumber");
    editLensType = named(new QLineEdit(t), "editLensType");
    editResoltion = named(new QLineEdit(t), "editResoltion");
    QLabel* serialLabel = label(t, "labelSerialNumber", QT_TR_NOOP("Serial Number"));
    QLabel* lensLabel = label(t, "labelLensType", QT_TR_NOOP("Lens Type"));
    QLabel* resLabel = label(t, "labelResolution", QT_TR_NOOP("Resolution"));
    // The casts give the list one element type, since line edits and labels mixed would not
    // deduce. These fields show the camera's identity and are not for editing, unlike the device
    // name. Because they are disabled themselves, they stay disabled when the area around them is
    // enabled again.
    for (QWidget* w : {static_cast<QWidget*>(editSerialNumber), static_cast<QWidget*>(editLensType),
                       static_cast<QWidget*>(editResoltion), static_cast<QWidget*>(serialLabel),
                       static_cast<QWidget*>(lensLabel), static_cast<QWidget*>(resLabel)})
        w->setEnabled(false);
    g->addWidget(label(t, "labelDeviceName", QT_TR_NOOP("Device Name")), 0, 0);
    g->addWidget(editDeviceName, 0, 1);
    g->addWidget(serialLabel, 0, 2);
    g->addWidget(editSerialNumber, 0, 3);
    g->addWidget(lensLabel, 1, 0);
    g->addWidget(editLensType, 1, 1);
    g->addWidget(resLabel, 1, 2);
    g->addWidget(editResoltion, 1, 3);
    btnDeviceConfirm = confirm(t, "btnDeviceConfirm");
    g->addWidget(btnDeviceConfirm, 2, 4);
    QGroupBox* storage = group(t, "groupBoxStorage", QT_TR_NOOP("Local Storage"), true, true);
    auto* sl = new QHBoxLayout(storage);
    btnSaveMDT = button(storage, "btnSaveMDT", QT_TR_NOOP("Save MDT"));
    btnSaveBMP = button(storage, "btnSaveBMP", QT_TR_NOOP("Save BMP"));
    btnSaveBXS = button(storage, "btnSaveBXS", QT_TR_NOOP("Start Save BXS"));
    btnSaveAVI = button(storage, "btnSaveAVI", QT_TR_NOOP("Start Save AVI"));
    for (QPushButton* b : {btnSaveMDT, btnSaveBMP, btnSaveBXS, btnSaveAVI}) {
        b->setEnabled(false);
        sl->addWidget(b);
    }
    sl->addStretch();
    // Spans one row and five columns, as far as column 4, where the Confirm button of this tab
    // sits.
    g->addWidget(storage, 3, 0, 1, 5);
    QGroupBox* config = group(t, "groupBoxConfig", QT_TR_NOOP("Configuration"), true, true);
    auto* cl = new QHBoxLayout(config);
    btnReset = button(config, "btnReset", QT_TR_NOOP("Reset"));
    btnFactoryDefault = button(config, "btnFactoryDefault", QT_TR_NOOP("Restore factory default"));
    btnFactoryDefault->setEnabled(false);
    cl->addWidget(btnReset);
    cl->addWidget(btnFactoryDefault);
    cl->addStretch();
    g->addWidget(config, 4, 0, 1, 5);

    // IO && Port.
    t = tab(tabWidgetParameters, "tabIOPort", QT_TR_NOOP("IO&&Port"));
    auto* io = new QGridLayout(t);
    QGroupBox* serial = group(t, "groupBoxSerialPort", QT_TR_NOOP("Serial Port Settings"), true, true);
    auto* sg = new QGridLayout(serial);
    checkSerialPortEnabled = check(serial, "checkSerialPortEnabled", QT_TR_NOOP("Enabled"));
    // The rates are listed as text without a translation mark, since numbers read the same in each
    // language. The position is not the rate: 9600 is at position 3.
    comboSerialPortBaudrate = combo(serial, "comboSerialPortBaudrate",
                                    {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"});
    // The list starts at 5, so the number of bits is the position plus 5: position 3 is 8 bits.
    comboSerialPortDataBits = combo(serial, "comboSerialPortDataBits", {"5", "6", "7", "8"});
    // The middle entry is not a whole number, so a position cannot be read as a count: position 1
    // is 1.5 stop bits and position 2 is 2.
    comboSerialPortStopBits = combo(serial, "comboSerialPortStopBits", {"1", "1.5", "2"});
    // Positions run from 0 for None, through Odd, Even and Mark, to 4 for Space.
    comboSerialPortParity = combo(serial, "comboSerialPortParity", {QT_TR_NOOP("None"), QT_TR_NOOP("Odd"),
        QT_TR_NOOP("Even"), QT_TR_NOOP("Mark"), QT_TR_NOOP("Space")});
    sg->addWidget(checkSerialPortEnabled, 0, 0);
    sg->addWidget(label(serial, "labelSerialPortBaudrate", QT_TR_NOOP("Baudrate")), 1, 0);
    sg->addWidget(comboSerialPortBaudrate, 1, 1);
    sg->addWidget(label(serial, "labelSerialPortDataBits", QT_TR_NOOP("Data bits")), 1, 2);
    sg->addWidget(comboSerialPortDataBits, 1, 3);
    sg->addWidget(label(serial, "labelSerialPortParity", QT_TR_NOOP("Parity")), 2, 0);
    sg->addWidget(comboSerialPortParity, 2, 1);
    sg->addWidget(label(serial, "labelSerialPortStopBits", QT_TR_NOOP("Stop bits")), 2, 2);
    sg->addWidget(comboSerialPortStopBits, 2, 3);
    io->addWidget(serial, 0, 0, 1, 2);
    QGroupBox* ioBox = group(t, "groupBoxIO", QT_TR_NOOP("IO Settings"), true, true);
    auto* ig = new QGridLayout(ioBox);
    comboBoxIOActions = combo(ioBox, "comboBoxIOActions", {"FFC", QT_TR_NOOP("Save temperature"),
        QT_TR_NOOP("Save grayscale"), QT_TR_NOOP("Custom")});
    comboBoxIOActions->setMaximumWidth(116);
    editIOAlarmTemperature = spin(ioBox, "editIOAlarmTemperature", -1000000, 1000000, 3000);
    ig->addWidget(label(ioBox, "labelIOActions", QT_TR_NOOP("Input action")), 0, 0);
    ig->addWidget(comboBoxIOActions, 0, 1);
    ig->addWidget(label(ioBox, "labelIOAlarmTemperature", QT_TR_NOOP("Alarm temp")), 1, 0);
    ig->addWidget(editIOAlarmTemperature, 1, 1);
    io->addWidget(ioBox, 1, 0);
    QGroupBox* ffc = group(t, "groupBoxFFC", QT_TR_NOOP("FFC Settings"), true, true);
    auto* fg = new QGridLayout(ffc);
    editFFCFrames = spin(ffc, "editFFCFrames", 0, 99999, 500);
    editFFCFrames->setMinimumWidth(116);
    // Three decimals with a step of 0.1: the arrows go from 0.3 to 0.4, while a typed 0.125 is
    // kept as it is.
    editFFCTemperature = dspin(ffc, "editFFCTemperature", 0, 1000, 3, 0.1, 0.3);
    fg->addWidget(label(ffc, "labelFFCFrames", QT_TR_NOOP("Frames countdown")), 0, 0);
    fg->addWidget(editFFCFrames, 0, 1);
    fg->addWidget(label(ffc, "labelFFCTemperature", QT_TR_NOOP("Trigger temperature")), 1, 0);
    fg->addWidget(editFFCTemperature, 1, 1);
    io->addWidget(ffc, 1, 1);
    btnIOPortConfirm = confirm(t, "btnIOPortConfirm");
    io->addLayout(rightAligned(btnIOPortConfirm), 2, 0, 1, 2);

    // Video.
    t = tab(tabWidgetParameters, "tabVideo", QT_TR_NOOP("Video"));
    auto* v = new QGridLayout(t);
    checkManualEnlarge = check(t, "checkManualEnlarge", QT_TR_NOOP("Manual Enlarge"));
    // The next four fields form two points, each a temperature with a gray level from 0 to 255.
    // They start as 0 degrees at level 0 and 20 degrees at level 255. Nothing here keeps the first
    // point below the second.
    editTemperature1 = dspin(t, "editTemperature1", -1000, 1000, 1, 0.1, 0);
    editGrayScale1 = spin(t, "editGrayScale1", 0, 255, 0);
    editTemperature2 = dspin(t, "editTemperature2", -1000, 1000, 1, 0.1, 20);
    editGrayScale2 = spin(t, "editGrayScale2", 0, 255, 255);
    // The lower bound is 2, so a range of 0 or 1 gray levels cannot be entered.
    editMinimumEnlargedRange = spin(t, "editMinimumEnlargedRange", 2, 99, 5);
    // The eleven palettes take positions 0 to 10. A new one belongs at the end if the positions of
    // the present ones are to stay as they are.
    comboPalette = combo(t, "comboPalette", {QT_TR_NOOP("White Hot"), QT_TR_NOOP("Black Hot"), QT_TR_NOOP("Iron Bow"),
        QT_TR_NOOP("Rain Bow"), QT_TR_NOOP("Glow Bow"), QT_TR_NOOP("Autumn"), QT_TR_NOOP("Winter"),
        QT_TR_NOOP("Hot Metal"), QT_TR_NOOP("Jet"), QT_TR_NOOP("Red Saturation"), QT_TR_NOOP("High Contrast")});
    // The factor doubles with the position, so it is 1 shifted left by the position: position 2
    // gives 4X, not 3X.
    comboMagnification = combo(t, "comboMagnification", {"1X", "2X", "4X"});
    comboFormat = combo(t, "comboFormat", {"NTSC-M", "NTSC-J", "PAL-BDGHI", "PAL-M", "PAL-Nc"});
    comboWatermark = combo(t, "comboWatermark", {QT_TR_NOOP("None"), QT_TR_NOOP("Center"), QT_TR_NOOP("Hot spot"),
        QT_TR_NOOP("Probes")});
    sliderDetailEnhancement = slider(t, "sliderDetailEnhancement", 0, 32);
    checkDisableVideo = check(t, "checkDisableVideo", QT_TR_NOOP("Disable video when transferring image"));
    // A start value for the time before a camera's record is shown. The same goes for the color
    // bar check below.
    checkDisableVideo->setChecked(true);
    checkShowColorbar = check(t, "checkShowColorbar", QT_TR_NOOP("Show Colorbar"));
    checkShowColorbar->setChecked(true);
    v->addWidget(checkManualEnlarge, 0, 0);
    v->addWidget(label(t, "labelTemperature1", QT_TR_NOOP("Temperature 1")), 1, 0);
    v->addWidget(editTemperature1, 1, 1);
    v->addWidget(label(t, "labelGrayScale1", QT_TR_NOOP("Grayscale 1")), 1, 4);
    v->addWidget(editGrayScale1, 1, 5);
    v->addWidget(label(t, "labelTemperature2", QT_TR_NOOP("Temperature 2")), 2, 0);
    v->addWidget(editTemperature2, 2, 1);
    v->addWidget(label(t, "labelGrayScale2", QT_TR_NOOP("Grayscale 2")), 2, 4);
    v->addWidget(editGrayScale2, 2, 5);
    v->addWidget(label(t, "labelMinimunEnlargedRange", QT_TR_NOOP("Grascale range")), 3, 0);
    v->addWidget(editMinimumEnlargedRange, 3, 1);
    v->addWidget(label(t, "labelPalette", QT_TR_NOOP("Palette")), 4, 0);
    v->addWidget(comboPalette, 4, 1);
    v->addWidget(label(t, "labelMagnification", QT_TR_NOOP("Magnification")), 4, 4);
    v->addWidget(comboMagnification, 4, 5);
    v->addWidget(label(t, "labelFormat", QT_TR_NOOP("Format")), 6, 0);
    v->addWidget(comboFormat, 6, 1);
    v->addWidget(label(t, "labelWatermark", QT_TR_NOOP("Watermark")), 6, 4);
    v->addWidget(comboWatermark, 6, 5);
    v->addWidget(label(t, "labelDetailEnhancement", QT_TR_NOOP("DDE")), 8, 0);
    v->addWidget(sliderDetailEnhancement, 8, 1);
    v->addWidget(checkDisableVideo, 9, 0, 1, 3);
    v->addWidget(checkShowColorbar, 9, 5);
    btnVideoConfirm = confirm(t, "btnVideoConfirm");
    v->addLayout(rightAligned(btnVideoConfirm), 11, 0, 1, 6);

    // Adjustment.
    t = tab(tabWidgetParameters, "tabAdjustment", QT_TR_NOOP("Adjustment"));
    auto* a = new QVBoxLayout(t);
    QGroupBox* met = group(t, "groupMeteorological", QT_TR_NOOP("Meteorological parameters"), false, true);
    auto* mg = new QGridLayout(met);
    editTemperature = dspin(met, "editTemperature", -10000, 10000, 1, 0.1, 20);
    // Humidity is entered as a fraction, not in percent: 65 % is 0.65, and the step of 0.01 is one
    // percentage point.
    editHumidity = dspin(met, "editHumidity", 0, 1, 2, 0.01, 0);
    editVisibility = dspin(met, "editVisibility", 0, 9999, 2, 0.01, 20);
    editRainfall = dspin(met, "editRainfall", 0, 9999, 2, 0.01, 0);
    editSnowfall = dspin(met, "editSnowfall", 0, 9999, 2, 0.01, 0);
    // Seven decimals, where the other weather fields have one or two, so that a value close to 1
    // such as 0.9999999 does not round up to 1. The field and its label are disabled, so it
    // displays a value and takes no input.
    editAtmoTransmittance = dspin(met, "editAtmoTransmittance", 0, 1, 7, 0.01, 1);
    editAtmoTransmittance->setEnabled(false);
    labelAtmoTransmittance = label(met, "labelAtmoTransmittance", QT_TR_NOOP("Atmospheric Transmittance"));
    labelAtmoTransmittance->setEnabled(false);
    mg->addWidget(label(met, "labelTemperature", QT_TR_NOOP("Temperature(C)")), 0, 0);
    mg->addWidget(editTemperature, 0, 1);
    mg->addWidget(label(met, "labelHumidity", QT_TR_NOOP("Relative Humidity")), 0, 2);
    mg->addWidget(editHumidity, 0, 3);
    mg->addWidget(label(met, "labelVisibility", QT_TR_NOOP("Visibility(km)")), 1, 0);
    mg->addWidget(editVisibility, 1, 1);
    mg->addWidget(label(met, "labelRainfall", QT_TR_NOOP("Rainfall Intensity(mm/h)")), 1, 2);
    mg->addWidget(editRainfall, 1, 3);
    mg->addWidget(label(met, "labelSnowfall", QT_TR_NOOP("Snowfall Intensity(mm/h)")), 2, 0);
    mg->addWidget(editSnowfall, 2, 1);
    mg->addWidget(labelAtmoTransmittance, 2, 2);
    mg->addWidget(editAtmoTransmittance, 2, 3);
    a->addWidget(met);
    QGroupBox* other = group(t, "groupOtherParameters", QT_TR_NOOP("Other parameters"), false, true);
    auto* og = new QGridLayout(other);
    editPara1 = dspin(other, "editPara1", -100, 100, 1, 0.1, 0);
    editPara2 = dspin(other, "editPara2", -100, 100, 1, 0.1, 0);
    // Two decimals match the values in the reference table beside it, so a table value such as
    // 0.98 fits without rounding.
    editGlobalEmissivity = dspin(other, "editGlobalEmissivity", 0, 1, 2, 0.01, 1);
    // The emissivity is present only inside the entry's text, in parentheses, and the page's slot
    // for this box receives that text. A translation therefore has to keep the number. The first
    // entry is a heading without one. Values repeat (human skin and water are both 0.98), so a
    // number does not identify a single entry.
    comboEmissivityTable = combo(other, "comboEmissivityTable", {QT_TR_NOOP("Reference Emissivity Table"),
        QT_TR_NOOP("Ideal blackbody (1.00)"), QT_TR_NOOP("Human skin (0.98)"), QT_TR_NOOP("Water (0.98)"),
        QT_TR_NOOP("Dim black paint (0.97)"), QT_TR_NOOP("Ice (0.97)"), QT_TR_NOOP("Rough steel (0.96)"),
        QT_TR_NOOP("Dim black paper (0.94)"), QT_TR_NOOP("Oil paint (0.94)"), QT_TR_NOOP("Rubber (0.93)"),
        QT_TR_NOOP("Quartz (0.93)"), QT_TR_NOOP("Frozen earth (0.93)"), QT_TR_NOOP("Glass (0.92)"),
        QT_TR_NOOP("Clay (0.91)"), QT_TR_NOOP("Wahit paper (0.90)"), QT_TR_NOOP("Gloss black paper (0.90)"),
        QT_TR_NOOP("Ceramic (0.90)"), QT_TR_NOOP("Oxidative steel (0.88)"), QT_TR_NOOP("White paint (0.87)"),
        QT_TR_NOOP("Gloss black paint (0.87)"), QT_TR_NOOP("Snow (0.80)"), QT_TR_NOOP("Oxidative iron (0.74)"),
        QT_TR_NOOP("Oxidative lead (0.63)"), QT_TR_NOOP("Rough bronze (0.55)"), QT_TR_NOOP("Concrete (0.54)"),
        QT_TR_NOOP("Silver paint (0.31)"), QT_TR_NOOP("Polished iron (0.28)"),
        QT_TR_NOOP("Oxidative aluminium (0.25)"), QT_TR_NOOP("Polished chrome (0.10)"),
        QT_TR_NOOP("Polished bronze (0.10)"), QT_TR_NOOP("Mercury (0.10)"), QT_TR_NOOP("Polished lead (0.08)"),
        QT_TR_NOOP("Rough aluminium (0.07)"), QT_TR_NOOP("Polished aluminium (0.05)"), QT_TR_NOOP("Nickel (0.05)"),
        QT_TR_NOOP("Tungsten (0.05)"), QT_TR_NOOP("Polished tin (0.05)")});
    editWindowTransmittance = dspin(other, "editWindowTransmittance", 0, 1, 2, 0.01, 1);
    editTargetDistance = dspin(other, "editTargetDistance", 0, 99999, 2, 0.01, 20);
    og->addWidget(label(other, "labelPara1", QT_TR_NOOP("Feature parameter1")), 0, 0);
    og->addWidget(editPara1, 0, 1);
    og->addWidget(label(other, "labelPara2", QT_TR_NOOP("Feature parameter2")), 0, 2);
    og->addWidget(editPara2, 0, 3);
    og->addWidget(label(other, "labelGlobalEmissivity", QT_TR_NOOP("Global Emissivity")), 1, 0);
    og->addWidget(editGlobalEmissivity, 1, 1);
    og->addWidget(comboEmissivityTable, 1, 2, 1, 2);
    og->addWidget(label(other, "labelWindowTransmittance", QT_TR_NOOP("Window Transmittance")), 2, 0);
    og->addWidget(editWindowTransmittance, 2, 1);
    og->addWidget(label(other, "labelTargetDistance", QT_TR_NOOP("Target Distance(m)")), 2, 2);
    og->addWidget(editTargetDistance, 2, 3);
    a->addWidget(other);
    btnAdjustmentConfirm = confirm(t, "btnAdjustmentConfirm");
    a->addLayout(rightAligned(btnAdjustmentConfirm));

    // Network.
    t = tab(tabWidgetParameters, "tabNetwork", QT_TR_NOOP("Network"));
    auto* n = new QGridLayout(t);
    checkBoxUseStatic = check(t, "checkBoxUseStatic", QT_TR_NOOP("Use static"));
    checkBoxUseMulticast = check(t, "checkBoxUseMulticast", QT_TR_NOOP("Use multicast"));
    // The address fields are plain line edits as built here and accept free text; the dotted IPv4
    // pattern belongs to the page, which declares it along with initValidators.
    editIp = named(new QLineEdit(t), "editIp");
    editMulticastIpAddr = named(new QLineEdit(t), "editMulticastIpAddr");
    editNetmask = named(new QLineEdit(t), "editNetmask");
    editGateway = named(new QLineEdit(t), "editGateway");
    editVisIpAddr = named(new QLineEdit(t), "editVisIpAddr");
    n->addWidget(checkBoxUseStatic, 0, 0);
    n->addWidget(checkBoxUseMulticast, 0, 3);
    n->addWidget(label(t, "labelIpAddr", QT_TR_NOOP("IP address")), 1, 0);
    n->addWidget(editIp, 1, 1);
    n->addWidget(label(t, "labelMulticastAddr", QT_TR_NOOP("Multicast address")), 1, 3);
    n->addWidget(editMulticastIpAddr, 1, 4);
    n->addWidget(label(t, "labelNetmask", QT_TR_NOOP("Netmask")), 2, 0);
    n->addWidget(editNetmask, 2, 1);
    n->addWidget(label(t, "labelGateway", QT_TR_NOOP("Gateway")), 3, 0);
    n->addWidget(editGateway, 3, 1);
    n->addWidget(label(t, "labelVisIpAddr", QT_TR_NOOP("Visible IP")), 4, 0);
    n->addWidget(editVisIpAddr, 4, 1);
    btnNetworkConfirm = confirm(t, "btnNetworkConfirm");
    // Spans the five columns in use, so the button aligns with the right edge of the multicast
    // field in column 4.
    n->addLayout(rightAligned(btnNetworkConfirm), 6, 0, 1, 5);

    // Visible.
    t = tab(tabWidgetParameters, "tabVisible", QT_TR_NOOP("Visible"));
    auto* vis = new QGridLayout(t);
    vis->setHorizontalSpacing(15);
    // The range is symmetric, so the untouched slider rests in the middle, at 0.
    sliderBrightness = slider(t, "sliderBrightness", -100, 100);
    sliderBrightness->setMinimumWidth(150);
    vis->addWidget(label(t, "labelBrightness", QT_TR_NOOP("Brightness")), 0, 0);
    vis->addWidget(sliderBrightness, 0, 1);
    // Row 1 holds nothing and takes the spare height, which keeps the slider at the top of the tab
    // and Confirm at the bottom.
    vis->setRowStretch(1, 1);
    btnVisibleConfirm = confirm(t, "btnVisibleConfirm");
    vis->addLayout(rightAligned(btnVisibleConfirm), 2, 0, 1, 2);

    top->addWidget(groupBoxParameters, 1, 0);
    // Column 1 and, below, row 2 are empty and absorb the spare space, so the boxes stay together
    // at the top left. With both rows at their limits of 300 and 372, the margin of 6 and the
    // spacing of 4, the content takes 682 of the initial 739 pixels in height; row 2 gets the
    // other 57.
    top->setColumnStretch(1, 1);
    top->setRowStretch(2, 1);

    // Tab order of the local parameters (the camera tabs follow their building order).
    QWidget::setTabOrder(tabWidgetExternalDevice, btnExternalConfirm);
    // Each call places its second widget right after its first, so the calls form a chain in which
    // one call's second widget is the next call's first. A new control has to be linked in at its
    // place, with both neighboring calls adapted.
    QWidget::setTabOrder(btnExternalConfirm, checkBoxImgInterval);
    QWidget::setTabOrder(checkBoxImgInterval, editImgInterval);
    QWidget::setTabOrder(editImgInterval, comboBoxImgIntervalUnit);
    QWidget::setTabOrder(comboBoxImgIntervalUnit, radioCentigrade);
    QWidget::setTabOrder(radioCentigrade, radioFahrenheit);
    QWidget::setTabOrder(radioFahrenheit, radioChinese);
    QWidget::setTabOrder(radioChinese, radioEnglish);
    QWidget::setTabOrder(radioEnglish, btnLocalConfig);
    QWidget::setTabOrder(btnLocalConfig, tabWidgetParameters);

    // Index 0 is the light's tab here and the Device tab below, as they were added first.
    tabWidgetExternalDevice->setCurrentIndex(0);
    tabWidgetParameters->setCurrentIndex(0);
    // Connects the page's slots named on_object_signal to the children that bear those object
    // names now, so it has to follow the building of the controls: one added later would stay
    // unconnected. Coming last also keeps the start values set above from running the page's
    // slots. Names should be unique below the page, nested widgets included. A name that does not
    // match shows up as a warning at run time, and a second call would make the slots run twice
    // per signal.
    QMetaObject::connectSlotsByName(page);
}
