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

QString T(const char* text) { return QCoreApplication::translate("SettingWidget", text); }

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* label(QWidget* p, const char* name, const char* text) { return named(new QLabel(T(text), p), name); }
QCheckBox* check(QWidget* p, const char* name, const char* text) { return named(new QCheckBox(T(text), p), name); }
QPushButton* button(QWidget* p, const char* name, const char* text)
{
    return named(new QPushButton(T(text), p), name);
}
QPushButton* confirm(QWidget* p, const char* name)
{
    QPushButton* b = button(p, name, QT_TRANSLATE_NOOP("SettingWidget", "Confirm"));
    b->setMinimumWidth(80);
    return b;
}
QComboBox* combo(QWidget* p, const char* name, std::initializer_list<const char*> items)
{
    auto* c = named(new QComboBox(p), name);
    for (const char* i : items)
        c->addItem(T(i));
    return c;
}
QSpinBox* spin(QWidget* p, const char* name, int min, int max, int value)
{
    auto* s = named(new QSpinBox(p), name);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}
QDoubleSpinBox* dspin(QWidget* p, const char* name, double min, double max, int decimals, double step, double value)
{
    auto* s = named(new QDoubleSpinBox(p), name);
    s->setDecimals(decimals);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}
QSlider* slider(QWidget* p, const char* name, int min, int max)
{
    auto* s = named(new QSlider(Qt::Horizontal, p), name);
    s->setRange(min, max);
    s->setPageStep(4);
    s->setTickPosition(QSlider::NoTicks);
    return s;
}
// A row ending in a right-aligned button.
QHBoxLayout* rightAligned(QWidget* w)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(w);
    return row;
}
QGroupBox* group(QWidget* p, const char* name, const char* title, bool bold, bool flat)
{
    auto* g = named(new QGroupBox(T(title), p), name);
    if (bold) {
        QFont f = g->font();
        f.setBold(true);
        g->setFont(f);
    }
    if (flat)
        g->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: none; }").arg(QLatin1String(name)));
    return g;
}
QWidget* tab(QTabWidget* tabs, const char* name, const char* title)
{
    auto* w = named(new QWidget(tabs), name);
    tabs->addTab(w, T(title));
    return w;
}

} // namespace

void SettingWidgetUi::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("SettingWidget"));
    page->resize(811, 739);
    page->setWindowTitle(T(QT_TRANSLATE_NOOP("SettingWidget", "Form")));
    auto* top = named(new QGridLayout(page), "gridLayout_13");
    top->setHorizontalSpacing(8);
    top->setVerticalSpacing(4);
    top->setContentsMargins(6, 6, 0, 0);

    // ---- External Device and Local parameters ----
    auto* upper = named(new QGridLayout, "gridLayout_2");
    upper->setHorizontalSpacing(12);
    groupBoxExternalDevice = group(page, "groupBoxExternalDevice", QT_TRANSLATE_NOOP("SettingWidget", "External Device"), true, false);
    groupBoxExternalDevice->setMaximumHeight(300);
    auto* extLayout = new QVBoxLayout(groupBoxExternalDevice);
    tabWidgetExternalDevice = named(new QTabWidget(groupBoxExternalDevice), "tabWidgetExternalDevice");
    extLayout->addWidget(tabWidgetExternalDevice);
    tabEELight = tab(tabWidgetExternalDevice, "tabEELight", QT_TRANSLATE_NOOP("SettingWidget", "EELink Light"));
    auto* eeLayout = new QVBoxLayout(tabEELight);
    eelightWidget = named(new SerialSettingWidget(tabEELight), "eelightWidget");
    eelightWidget->setFixedHeight(120);
    eeLayout->addWidget(eelightWidget);
    btnExternalConfirm = confirm(tabEELight, "btnExternalConfirm");
    eeLayout->addLayout(rightAligned(btnExternalConfirm));
    tabPlatformSms = tab(tabWidgetExternalDevice, "tabPlatformSms", QT_TRANSLATE_NOOP("SettingWidget", "Plafrom sms"));
    auto* smsLayout = new QVBoxLayout(tabPlatformSms);
    platformSmsWidget = named(new PlatformSmsWidget(tabPlatformSms), "platformSmsWidget");
    platformSmsWidget->setFixedHeight(120);
    smsLayout->addWidget(platformSmsWidget);
    pushButton = confirm(tabPlatformSms, "pushButton");
    smsLayout->addLayout(rightAligned(pushButton));
    upper->addWidget(groupBoxExternalDevice, 0, 0);

    groupBoxLocalParameters = group(page, "groupBoxLocalParameters", QT_TRANSLATE_NOOP("SettingWidget", "Local parameters"), true, false);
    groupBoxLocalParameters->setMaximumHeight(300);
    auto* local = named(new QGridLayout(groupBoxLocalParameters), "gridLayout_20");
    auto* intervalRow = new QHBoxLayout;
    checkBoxImgInterval = check(groupBoxLocalParameters, "checkBoxImgInterval", QT_TRANSLATE_NOOP("SettingWidget", "Enable save image"));
    labelImgInterval = label(groupBoxLocalParameters, "labelImgInterval", QT_TRANSLATE_NOOP("SettingWidget", "interval"));
    editImgInterval = named(new QLineEdit(groupBoxLocalParameters), "editImgInterval");
    editImgInterval->setMaxLength(6);
    editImgInterval->setFixedWidth(80);
    comboBoxImgIntervalUnit = combo(groupBoxLocalParameters, "comboBoxImgIntervalUnit", {QT_TRANSLATE_NOOP("SettingWidget", "sec"), QT_TRANSLATE_NOOP("SettingWidget", "min"), QT_TRANSLATE_NOOP("SettingWidget", "hour")});
    comboBoxImgIntervalUnit->setFixedWidth(50);
    intervalRow->addWidget(checkBoxImgInterval);
    intervalRow->addStretch();
    intervalRow->addWidget(labelImgInterval);
    intervalRow->addWidget(editImgInterval);
    intervalRow->addWidget(comboBoxImgIntervalUnit);
    local->addLayout(intervalRow, 0, 0);
    auto* checks = named(new QGridLayout, "gridLayout_4");
    checkBoxSaveImgWhenAlarm = check(groupBoxLocalParameters, "checkBoxSaveImgWhenAlarm", QT_TRANSLATE_NOOP("SettingWidget", "Save image when alarm triggered"));
    checkBoxKeepImgRatio = check(groupBoxLocalParameters, "checkBoxKeepImgRatio", QT_TRANSLATE_NOOP("SettingWidget", "Keep image ratio"));
    checkBoxShowRoiAddedDlg = check(groupBoxLocalParameters, "checkBoxShowRoiAddedDlg", QT_TRANSLATE_NOOP("SettingWidget", "Show roi dialog"));
    checkBoxShowColorbar = check(groupBoxLocalParameters, "checkBoxShowColorbar", QT_TRANSLATE_NOOP("SettingWidget", "Show colorbar"));
    checkBoxShowDateTime = check(groupBoxLocalParameters, "checkBoxShowDateTime", QT_TRANSLATE_NOOP("SettingWidget", "Show date and time"));
    checkBoxShowCameraName = check(groupBoxLocalParameters, "checkBoxShowCameraName", QT_TRANSLATE_NOOP("SettingWidget", "Show camea name"));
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
    labelTempUnit = label(groupBoxTempUnit, "labelTempUnit", QT_TRANSLATE_NOOP("SettingWidget", "Temperature unit"));
    radioCentigrade = named(new QRadioButton(T(QT_TRANSLATE_NOOP("SettingWidget", "Centigrade")), groupBoxTempUnit), "radioCentigrade");
    radioFahrenheit = named(new QRadioButton(T(QT_TRANSLATE_NOOP("SettingWidget", "Fahrenheit")), groupBoxTempUnit), "radioFahrenheit");
    labelLanguage = label(groupBoxTempUnit, "labelLanguage", QT_TRANSLATE_NOOP("SettingWidget", "Language"));
    radioChinese = named(new QRadioButton(T(QT_TRANSLATE_NOOP("SettingWidget", "Chinese")), groupBoxTempUnit), "radioChinese");
    radioEnglish = named(new QRadioButton(T(QT_TRANSLATE_NOOP("SettingWidget", "English")), groupBoxTempUnit), "radioEnglish");
    units->addWidget(labelTempUnit, 0, 0);
    units->addWidget(radioCentigrade, 0, 2);
    units->addWidget(radioFahrenheit, 0, 4);
    units->addWidget(labelLanguage, 2, 0);
    units->addWidget(radioChinese, 2, 2);
    units->addWidget(radioEnglish, 2, 4);
    local->addWidget(groupBoxTempUnit, 2, 0);
    local->addWidget(group(groupBoxLocalParameters, "groupBoxTempUnit_2", "", false, true), 4, 0);
    btnLocalConfig = confirm(groupBoxLocalParameters, "btnLocalConfig");
    local->addLayout(rightAligned(btnLocalConfig), 5, 0);
    upper->addWidget(groupBoxLocalParameters, 0, 1);
    top->addLayout(upper, 0, 0);

    // ---- Parameters ----
    groupBoxParameters = group(page, "groupBoxParameters", QT_TRANSLATE_NOOP("SettingWidget", "Parameters"), true, false);
    groupBoxParameters->setMaximumHeight(372);
    auto* params = new QVBoxLayout(groupBoxParameters);
    tabWidgetParameters = named(new QTabWidget(groupBoxParameters), "tabWidgetParameters");
    tabWidgetParameters->setTabPosition(QTabWidget::North);
    params->addWidget(tabWidgetParameters);

    // Device.
    QWidget* t = tab(tabWidgetParameters, "tabDevice", QT_TRANSLATE_NOOP("SettingWidget", "Device"));
    auto* g = new QGridLayout(t);
    editDeviceName = named(new QLineEdit(t), "editDeviceName");
    editDeviceName->setMinimumWidth(185);
    editSerialNumber = named(new QLineEdit(t), "editSerialNumber");
    editLensType = named(new QLineEdit(t), "editLensType");
    editResoltion = named(new QLineEdit(t), "editResoltion");
    QLabel* serialLabel = label(t, "labelSerialNumber", QT_TRANSLATE_NOOP("SettingWidget", "Serial Number"));
    QLabel* lensLabel = label(t, "labelLensType", QT_TRANSLATE_NOOP("SettingWidget", "Lens Type"));
    QLabel* resLabel = label(t, "labelResolution", QT_TRANSLATE_NOOP("SettingWidget", "Resolution"));
    for (QWidget* w : {static_cast<QWidget*>(editSerialNumber), static_cast<QWidget*>(editLensType),
                       static_cast<QWidget*>(editResoltion), static_cast<QWidget*>(serialLabel),
                       static_cast<QWidget*>(lensLabel), static_cast<QWidget*>(resLabel)})
        w->setEnabled(false);
    g->addWidget(label(t, "labelDeviceName", QT_TRANSLATE_NOOP("SettingWidget", "Device Name")), 0, 0);
    g->addWidget(editDeviceName, 0, 1);
    g->addWidget(serialLabel, 0, 2);
    g->addWidget(editSerialNumber, 0, 3);
    g->addWidget(lensLabel, 1, 0);
    g->addWidget(editLensType, 1, 1);
    g->addWidget(resLabel, 1, 2);
    g->addWidget(editResoltion, 1, 3);
    btnDeviceConfirm = confirm(t, "btnDeviceConfirm");
    g->addWidget(btnDeviceConfirm, 2, 4);
    QGroupBox* storage = group(t, "groupBoxStorage", QT_TRANSLATE_NOOP("SettingWidget", "Local Storage"), true, true);
    auto* sl = new QHBoxLayout(storage);
    btnSaveMDT = button(storage, "btnSaveMDT", QT_TRANSLATE_NOOP("SettingWidget", "Save MDT"));
    btnSaveBMP = button(storage, "btnSaveBMP", QT_TRANSLATE_NOOP("SettingWidget", "Save BMP"));
    btnSaveBXS = button(storage, "btnSaveBXS", QT_TRANSLATE_NOOP("SettingWidget", "Start Save BXS"));
    btnSaveAVI = button(storage, "btnSaveAVI", QT_TRANSLATE_NOOP("SettingWidget", "Start Save AVI"));
    for (QPushButton* b : {btnSaveMDT, btnSaveBMP, btnSaveBXS, btnSaveAVI}) {
        b->setEnabled(false);
        sl->addWidget(b);
    }
    sl->addStretch();
    g->addWidget(storage, 3, 0, 1, 5);
    QGroupBox* config = group(t, "groupBoxConfig", QT_TRANSLATE_NOOP("SettingWidget", "Configuration"), true, true);
    auto* cl = new QHBoxLayout(config);
    btnReset = button(config, "btnReset", QT_TRANSLATE_NOOP("SettingWidget", "Reset"));
    btnFactoryDefault = button(config, "btnFactoryDefault", QT_TRANSLATE_NOOP("SettingWidget", "Restore factory default"));
    btnFactoryDefault->setEnabled(false);
    cl->addWidget(btnReset);
    cl->addWidget(btnFactoryDefault);
    cl->addStretch();
    g->addWidget(config, 4, 0, 1, 5);

    // IO && Port.
    t = tab(tabWidgetParameters, "tabIOPort", QT_TRANSLATE_NOOP("SettingWidget", "IO&&Port"));
    auto* io = new QGridLayout(t);
    QGroupBox* serial = group(t, "groupBoxSerialPort", QT_TRANSLATE_NOOP("SettingWidget", "Serial Port Settings"), true, true);
    auto* sg = new QGridLayout(serial);
    checkSerialPortEnabled = check(serial, "checkSerialPortEnabled", QT_TRANSLATE_NOOP("SettingWidget", "Enabled"));
    comboSerialPortBaudrate = combo(serial, "comboSerialPortBaudrate",
                                    {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"});
    comboSerialPortDataBits = combo(serial, "comboSerialPortDataBits", {"5", "6", "7", "8"});
    comboSerialPortStopBits = combo(serial, "comboSerialPortStopBits", {"1", "1.5", "2"});
    comboSerialPortParity = combo(serial, "comboSerialPortParity", {QT_TRANSLATE_NOOP("SettingWidget", "None"), QT_TRANSLATE_NOOP("SettingWidget", "Odd"), QT_TRANSLATE_NOOP("SettingWidget", "Even"), QT_TRANSLATE_NOOP("SettingWidget", "Mark"), QT_TRANSLATE_NOOP("SettingWidget", "Space")});
    sg->addWidget(checkSerialPortEnabled, 0, 0);
    sg->addWidget(label(serial, "labelSerialPortBaudrate", QT_TRANSLATE_NOOP("SettingWidget", "Baudrate")), 1, 0);
    sg->addWidget(comboSerialPortBaudrate, 1, 1);
    sg->addWidget(label(serial, "labelSerialPortDataBits", QT_TRANSLATE_NOOP("SettingWidget", "Data bits")), 1, 2);
    sg->addWidget(comboSerialPortDataBits, 1, 3);
    sg->addWidget(label(serial, "labelSerialPortParity", QT_TRANSLATE_NOOP("SettingWidget", "Parity")), 2, 0);
    sg->addWidget(comboSerialPortParity, 2, 1);
    sg->addWidget(label(serial, "labelSerialPortStopBits", QT_TRANSLATE_NOOP("SettingWidget", "Stop bits")), 2, 2);
    sg->addWidget(comboSerialPortStopBits, 2, 3);
    io->addWidget(serial, 0, 0, 1, 2);
    QGroupBox* ioBox = group(t, "groupBoxIO", QT_TRANSLATE_NOOP("SettingWidget", "IO Settings"), true, true);
    auto* ig = new QGridLayout(ioBox);
    comboBoxIOActions = combo(ioBox, "comboBoxIOActions", {"FFC", QT_TRANSLATE_NOOP("SettingWidget", "Save temperature"), QT_TRANSLATE_NOOP("SettingWidget", "Save grayscale"), QT_TRANSLATE_NOOP("SettingWidget", "Custom")});
    comboBoxIOActions->setMaximumWidth(116);
    editIOAlarmTemperature = spin(ioBox, "editIOAlarmTemperature", -1000000, 1000000, 3000);
    ig->addWidget(label(ioBox, "labelIOActions", QT_TRANSLATE_NOOP("SettingWidget", "Input action")), 0, 0);
    ig->addWidget(comboBoxIOActions, 0, 1);
    ig->addWidget(label(ioBox, "labelIOAlarmTemperature", QT_TRANSLATE_NOOP("SettingWidget", "Alarm temp")), 1, 0);
    ig->addWidget(editIOAlarmTemperature, 1, 1);
    io->addWidget(ioBox, 1, 0);
    QGroupBox* ffc = group(t, "groupBoxFFC", QT_TRANSLATE_NOOP("SettingWidget", "FFC Settings"), true, true);
    auto* fg = new QGridLayout(ffc);
    editFFCFrames = spin(ffc, "editFFCFrames", 0, 99999, 500);
    editFFCFrames->setMinimumWidth(116);
    editFFCTemperature = dspin(ffc, "editFFCTemperature", 0, 1000, 3, 0.1, 0.3);
    fg->addWidget(label(ffc, "labelFFCFrames", QT_TRANSLATE_NOOP("SettingWidget", "Frames countdown")), 0, 0);
    fg->addWidget(editFFCFrames, 0, 1);
    fg->addWidget(label(ffc, "labelFFCTemperature", QT_TRANSLATE_NOOP("SettingWidget", "Trigger temperature")), 1, 0);
    fg->addWidget(editFFCTemperature, 1, 1);
    io->addWidget(ffc, 1, 1);
    btnIOPortConfirm = confirm(t, "btnIOPortConfirm");
    io->addLayout(rightAligned(btnIOPortConfirm), 2, 0, 1, 2);

    // Video.
    t = tab(tabWidgetParameters, "tabVideo", QT_TRANSLATE_NOOP("SettingWidget", "Video"));
    auto* v = new QGridLayout(t);
    checkManualEnlarge = check(t, "checkManualEnlarge", QT_TRANSLATE_NOOP("SettingWidget", "Manual Enlarge"));
    editTemperature1 = dspin(t, "editTemperature1", -1000, 1000, 1, 0.1, 0);
    editGrayScale1 = spin(t, "editGrayScale1", 0, 255, 0);
    editTemperature2 = dspin(t, "editTemperature2", -1000, 1000, 1, 0.1, 20);
    editGrayScale2 = spin(t, "editGrayScale2", 0, 255, 255);
    editMinimumEnlargedRange = spin(t, "editMinimumEnlargedRange", 2, 99, 5);
    comboPalette = combo(t, "comboPalette", {QT_TRANSLATE_NOOP("SettingWidget", "White Hot"), QT_TRANSLATE_NOOP("SettingWidget", "Black Hot"), QT_TRANSLATE_NOOP("SettingWidget", "Iron Bow"), QT_TRANSLATE_NOOP("SettingWidget", "Rain Bow"), QT_TRANSLATE_NOOP("SettingWidget", "Glow Bow"), QT_TRANSLATE_NOOP("SettingWidget", "Autumn"),
                                             QT_TRANSLATE_NOOP("SettingWidget", "Winter"), QT_TRANSLATE_NOOP("SettingWidget", "Hot Metal"), QT_TRANSLATE_NOOP("SettingWidget", "Jet"), QT_TRANSLATE_NOOP("SettingWidget", "Red Saturation"), QT_TRANSLATE_NOOP("SettingWidget", "High Contrast")});
    comboMagnification = combo(t, "comboMagnification", {"1X", "2X", "4X"});
    comboFormat = combo(t, "comboFormat", {"NTSC-M", "NTSC-J", "PAL-BDGHI", "PAL-M", "PAL-Nc"});
    comboWatermark = combo(t, "comboWatermark", {QT_TRANSLATE_NOOP("SettingWidget", "None"), QT_TRANSLATE_NOOP("SettingWidget", "Center"), QT_TRANSLATE_NOOP("SettingWidget", "Hot spot"), QT_TRANSLATE_NOOP("SettingWidget", "Probes")});
    sliderDetailEnhancement = slider(t, "sliderDetailEnhancement", 0, 32);
    checkDisableVideo = check(t, "checkDisableVideo", QT_TRANSLATE_NOOP("SettingWidget", "Disable video when transferring image"));
    checkDisableVideo->setChecked(true);
    checkShowColorbar = check(t, "checkShowColorbar", QT_TRANSLATE_NOOP("SettingWidget", "Show Colorbar"));
    checkShowColorbar->setChecked(true);
    v->addWidget(checkManualEnlarge, 0, 0);
    v->addWidget(label(t, "labelTemperature1", QT_TRANSLATE_NOOP("SettingWidget", "Temperature 1")), 1, 0);
    v->addWidget(editTemperature1, 1, 1);
    v->addWidget(label(t, "labelGrayScale1", QT_TRANSLATE_NOOP("SettingWidget", "Grayscale 1")), 1, 4);
    v->addWidget(editGrayScale1, 1, 5);
    v->addWidget(label(t, "labelTemperature2", QT_TRANSLATE_NOOP("SettingWidget", "Temperature 2")), 2, 0);
    v->addWidget(editTemperature2, 2, 1);
    v->addWidget(label(t, "labelGrayScale2", QT_TRANSLATE_NOOP("SettingWidget", "Grayscale 2")), 2, 4);
    v->addWidget(editGrayScale2, 2, 5);
    v->addWidget(label(t, "labelMinimunEnlargedRange", QT_TRANSLATE_NOOP("SettingWidget", "Grascale range")), 3, 0);
    v->addWidget(editMinimumEnlargedRange, 3, 1);
    v->addWidget(label(t, "labelPalette", QT_TRANSLATE_NOOP("SettingWidget", "Palette")), 4, 0);
    v->addWidget(comboPalette, 4, 1);
    v->addWidget(label(t, "labelMagnification", QT_TRANSLATE_NOOP("SettingWidget", "Magnification")), 4, 4);
    v->addWidget(comboMagnification, 4, 5);
    v->addWidget(label(t, "labelFormat", QT_TRANSLATE_NOOP("SettingWidget", "Format")), 6, 0);
    v->addWidget(comboFormat, 6, 1);
    v->addWidget(label(t, "labelWatermark", QT_TRANSLATE_NOOP("SettingWidget", "Watermark")), 6, 4);
    v->addWidget(comboWatermark, 6, 5);
    v->addWidget(label(t, "labelDetailEnhancement", QT_TRANSLATE_NOOP("SettingWidget", "DDE")), 8, 0);
    v->addWidget(sliderDetailEnhancement, 8, 1);
    v->addWidget(checkDisableVideo, 9, 0, 1, 3);
    v->addWidget(checkShowColorbar, 9, 5);
    btnVideoConfirm = confirm(t, "btnVideoConfirm");
    v->addLayout(rightAligned(btnVideoConfirm), 11, 0, 1, 6);

    // Adjustment.
    t = tab(tabWidgetParameters, "tabAdjustment", QT_TRANSLATE_NOOP("SettingWidget", "Adjustment"));
    auto* a = new QVBoxLayout(t);
    QGroupBox* met = group(t, "groupMeteorological", QT_TRANSLATE_NOOP("SettingWidget", "Meteorological parameters"), false, true);
    auto* mg = new QGridLayout(met);
    editTemperature = dspin(met, "editTemperature", -10000, 10000, 1, 0.1, 20);
    editHumidity = dspin(met, "editHumidity", 0, 1, 2, 0.01, 0);
    editVisibility = dspin(met, "editVisibility", 0, 9999, 2, 0.01, 20);
    editRainfall = dspin(met, "editRainfall", 0, 9999, 2, 0.01, 0);
    editSnowfall = dspin(met, "editSnowfall", 0, 9999, 2, 0.01, 0);
    editAtmoTransmittance = dspin(met, "editAtmoTransmittance", 0, 1, 7, 0.01, 1);
    editAtmoTransmittance->setEnabled(false);
    labelAtmoTransmittance = label(met, "labelAtmoTransmittance", QT_TRANSLATE_NOOP("SettingWidget", "Atmospheric Transmittance"));
    labelAtmoTransmittance->setEnabled(false);
    mg->addWidget(label(met, "labelTemperature", QT_TRANSLATE_NOOP("SettingWidget", "Temperature(C)")), 0, 0);
    mg->addWidget(editTemperature, 0, 1);
    mg->addWidget(label(met, "labelHumidity", QT_TRANSLATE_NOOP("SettingWidget", "Relative Humidity")), 0, 2);
    mg->addWidget(editHumidity, 0, 3);
    mg->addWidget(label(met, "labelVisibility", QT_TRANSLATE_NOOP("SettingWidget", "Visibility(km)")), 1, 0);
    mg->addWidget(editVisibility, 1, 1);
    mg->addWidget(label(met, "labelRainfall", QT_TRANSLATE_NOOP("SettingWidget", "Rainfall Intensity(mm/h)")), 1, 2);
    mg->addWidget(editRainfall, 1, 3);
    mg->addWidget(label(met, "labelSnowfall", QT_TRANSLATE_NOOP("SettingWidget", "Snowfall Intensity(mm/h)")), 2, 0);
    mg->addWidget(editSnowfall, 2, 1);
    mg->addWidget(labelAtmoTransmittance, 2, 2);
    mg->addWidget(editAtmoTransmittance, 2, 3);
    a->addWidget(met);
    QGroupBox* other = group(t, "groupOtherParameters", QT_TRANSLATE_NOOP("SettingWidget", "Other parameters"), false, true);
    auto* og = new QGridLayout(other);
    editPara1 = dspin(other, "editPara1", -100, 100, 1, 0.1, 0);
    editPara2 = dspin(other, "editPara2", -100, 100, 1, 0.1, 0);
    editGlobalEmissivity = dspin(other, "editGlobalEmissivity", 0, 1, 2, 0.01, 1);
    comboEmissivityTable = combo(other, "comboEmissivityTable",
        {QT_TRANSLATE_NOOP("SettingWidget", "Reference Emissivity Table"), QT_TRANSLATE_NOOP("SettingWidget", "Ideal blackbody (1.00)"), QT_TRANSLATE_NOOP("SettingWidget", "Human skin (0.98)"), QT_TRANSLATE_NOOP("SettingWidget", "Water (0.98)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Dim black paint (0.97)"), QT_TRANSLATE_NOOP("SettingWidget", "Ice (0.97)"), QT_TRANSLATE_NOOP("SettingWidget", "Rough steel (0.96)"), QT_TRANSLATE_NOOP("SettingWidget", "Dim black paper (0.94)"), QT_TRANSLATE_NOOP("SettingWidget", "Oil paint (0.94)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Rubber (0.93)"), QT_TRANSLATE_NOOP("SettingWidget", "Quartz (0.93)"), QT_TRANSLATE_NOOP("SettingWidget", "Frozen earth (0.93)"), QT_TRANSLATE_NOOP("SettingWidget", "Glass (0.92)"), QT_TRANSLATE_NOOP("SettingWidget", "Clay (0.91)"), QT_TRANSLATE_NOOP("SettingWidget", "Wahit paper (0.90)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Gloss black paper (0.90)"), QT_TRANSLATE_NOOP("SettingWidget", "Ceramic (0.90)"), QT_TRANSLATE_NOOP("SettingWidget", "Oxidative steel (0.88)"), QT_TRANSLATE_NOOP("SettingWidget", "White paint (0.87)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Gloss black paint (0.87)"), QT_TRANSLATE_NOOP("SettingWidget", "Snow (0.80)"), QT_TRANSLATE_NOOP("SettingWidget", "Oxidative iron (0.74)"), QT_TRANSLATE_NOOP("SettingWidget", "Oxidative lead (0.63)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Rough bronze (0.55)"), QT_TRANSLATE_NOOP("SettingWidget", "Concrete (0.54)"), QT_TRANSLATE_NOOP("SettingWidget", "Silver paint (0.31)"), QT_TRANSLATE_NOOP("SettingWidget", "Polished iron (0.28)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Oxidative aluminium (0.25)"), QT_TRANSLATE_NOOP("SettingWidget", "Polished chrome (0.10)"), QT_TRANSLATE_NOOP("SettingWidget", "Polished bronze (0.10)"), QT_TRANSLATE_NOOP("SettingWidget", "Mercury (0.10)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Polished lead (0.08)"), QT_TRANSLATE_NOOP("SettingWidget", "Rough aluminium (0.07)"), QT_TRANSLATE_NOOP("SettingWidget", "Polished aluminium (0.05)"), QT_TRANSLATE_NOOP("SettingWidget", "Nickel (0.05)"),
         QT_TRANSLATE_NOOP("SettingWidget", "Tungsten (0.05)"), QT_TRANSLATE_NOOP("SettingWidget", "Polished tin (0.05)")});
    editWindowTransmittance = dspin(other, "editWindowTransmittance", 0, 1, 2, 0.01, 1);
    editTargetDistance = dspin(other, "editTargetDistance", 0, 99999, 2, 0.01, 20);
    og->addWidget(label(other, "labelPara1", QT_TRANSLATE_NOOP("SettingWidget", "Feature parameter1")), 0, 0);
    og->addWidget(editPara1, 0, 1);
    og->addWidget(label(other, "labelPara2", QT_TRANSLATE_NOOP("SettingWidget", "Feature parameter2")), 0, 2);
    og->addWidget(editPara2, 0, 3);
    og->addWidget(label(other, "labelGlobalEmissivity", QT_TRANSLATE_NOOP("SettingWidget", "Global Emissivity")), 1, 0);
    og->addWidget(editGlobalEmissivity, 1, 1);
    og->addWidget(comboEmissivityTable, 1, 2, 1, 2);
    og->addWidget(label(other, "labelWindowTransmittance", QT_TRANSLATE_NOOP("SettingWidget", "Window Transmittance")), 2, 0);
    og->addWidget(editWindowTransmittance, 2, 1);
    og->addWidget(label(other, "labelTargetDistance", QT_TRANSLATE_NOOP("SettingWidget", "Target Distance(m)")), 2, 2);
    og->addWidget(editTargetDistance, 2, 3);
    a->addWidget(other);
    btnAdjustmentConfirm = confirm(t, "btnAdjustmentConfirm");
    a->addLayout(rightAligned(btnAdjustmentConfirm));

    // Network.
    t = tab(tabWidgetParameters, "tabNetwork", QT_TRANSLATE_NOOP("SettingWidget", "Network"));
    auto* n = new QGridLayout(t);
    checkBoxUseStatic = check(t, "checkBoxUseStatic", QT_TRANSLATE_NOOP("SettingWidget", "Use static"));
    checkBoxUseMulticast = check(t, "checkBoxUseMulticast", QT_TRANSLATE_NOOP("SettingWidget", "Use multicast"));
    editIp = named(new QLineEdit(t), "editIp");
    editMulticastIpAddr = named(new QLineEdit(t), "editMulticastIpAddr");
    editNetmask = named(new QLineEdit(t), "editNetmask");
    editGateway = named(new QLineEdit(t), "editGateway");
    editVisIpAddr = named(new QLineEdit(t), "editVisIpAddr");
    n->addWidget(checkBoxUseStatic, 0, 0);
    n->addWidget(checkBoxUseMulticast, 0, 3);
    n->addWidget(label(t, "labelIpAddr", QT_TRANSLATE_NOOP("SettingWidget", "IP address")), 1, 0);
    n->addWidget(editIp, 1, 1);
    n->addWidget(label(t, "labelMulticastAddr", QT_TRANSLATE_NOOP("SettingWidget", "Multicast address")), 1, 3);
    n->addWidget(editMulticastIpAddr, 1, 4);
    n->addWidget(label(t, "labelNetmask", QT_TRANSLATE_NOOP("SettingWidget", "Netmask")), 2, 0);
    n->addWidget(editNetmask, 2, 1);
    n->addWidget(label(t, "labelGateway", QT_TRANSLATE_NOOP("SettingWidget", "Gateway")), 3, 0);
    n->addWidget(editGateway, 3, 1);
    n->addWidget(label(t, "labelVisIpAddr", QT_TRANSLATE_NOOP("SettingWidget", "Visible IP")), 4, 0);
    n->addWidget(editVisIpAddr, 4, 1);
    btnNetworkConfirm = confirm(t, "btnNetworkConfirm");
    n->addLayout(rightAligned(btnNetworkConfirm), 6, 0, 1, 5);

    // Visible.
    t = tab(tabWidgetParameters, "tabVisible", QT_TRANSLATE_NOOP("SettingWidget", "Visible"));
    auto* vis = new QGridLayout(t);
    vis->setHorizontalSpacing(15);
    sliderBrightness = slider(t, "sliderBrightness", -100, 100);
    sliderBrightness->setMinimumWidth(150);
    vis->addWidget(label(t, "labelBrightness", QT_TRANSLATE_NOOP("SettingWidget", "Brightness")), 0, 0);
    vis->addWidget(sliderBrightness, 0, 1);
    vis->setRowStretch(1, 1);
    btnVisibleConfirm = confirm(t, "btnVisibleConfirm");
    vis->addLayout(rightAligned(btnVisibleConfirm), 2, 0, 1, 2);

    top->addWidget(groupBoxParameters, 1, 0);
    top->setColumnStretch(1, 1);
    top->setRowStretch(2, 1);

    // Tab order of the local parameters (the camera tabs follow their building order).
    QWidget::setTabOrder(tabWidgetExternalDevice, btnExternalConfirm);
    QWidget::setTabOrder(btnExternalConfirm, checkBoxImgInterval);
    QWidget::setTabOrder(checkBoxImgInterval, editImgInterval);
    QWidget::setTabOrder(editImgInterval, comboBoxImgIntervalUnit);
    QWidget::setTabOrder(comboBoxImgIntervalUnit, radioCentigrade);
    QWidget::setTabOrder(radioCentigrade, radioFahrenheit);
    QWidget::setTabOrder(radioFahrenheit, radioChinese);
    QWidget::setTabOrder(radioChinese, radioEnglish);
    QWidget::setTabOrder(radioEnglish, btnLocalConfig);
    QWidget::setTabOrder(btnLocalConfig, tabWidgetParameters);

    tabWidgetExternalDevice->setCurrentIndex(0);
    tabWidgetParameters->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(page);
}
