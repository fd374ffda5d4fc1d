/*
 * Collects pointers to the settings page's controls, so the page's code can reach each one as a
 * typed member instead of searching for it by object name. A call to setupUi has to come first,
 * because no pointer has an initial value and reading one earlier is undefined. The struct has no
 * destructor and deletes nothing; the widgets' lifetime is left to their Qt parents. Forward
 * declarations suffice here since only pointers are held, so code that calls into a control
 * includes that control's header itself.
 */
#pragma once
// The settings page's form: every control by its object name, built in code (SettingWidgetForm.cpp).
#include <QCoreApplication>

class PlatformSmsWidget;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;
class SerialSettingWidget;

// The translation macro below ends in a private section, which is why an explicit "public:"
// follows it even in a struct. Without that line setupUi and all the pointers would be
// inaccessible to the page.
struct SettingWidgetUi {
    // The form's texts belong to the page's translation context.
    Q_DECLARE_TR_FUNCTIONS(SettingWidget)
public:
    // Builds the whole form into `page` and binds the on_<control>_<signal> slots by name.
    void setupUi(QWidget* page);

    // External devices.
    QGroupBox* groupBoxExternalDevice;
    QTabWidget* tabWidgetExternalDevice;
    QWidget* tabEELight;
    QWidget* tabPlatformSms;
    SerialSettingWidget* eelightWidget;
    PlatformSmsWidget* platformSmsWidget;
    QPushButton* btnExternalConfirm;
    QPushButton* pushButton;

    // Local parameters.
    QGroupBox* groupBoxLocalParameters;
    QCheckBox* checkBoxImgInterval;
    QLabel* labelImgInterval;
    QLineEdit* editImgInterval;
    QComboBox* comboBoxImgIntervalUnit;
    QCheckBox* checkBoxSaveImgWhenAlarm;
    QCheckBox* checkBoxKeepImgRatio;
    QCheckBox* checkBoxShowRoiAddedDlg;
    QCheckBox* checkBoxShowColorbar;
    QCheckBox* checkBoxShowDateTime;
    QCheckBox* checkBoxShowCameraName;
    QGroupBox* groupBoxTempUnit;
    QLabel* labelTempUnit;
    QRadioButton* radioCentigrade;
    QRadioButton* radioFahrenheit;
    QLabel* labelLanguage;
    QRadioButton* radioChinese;
    QRadioButton* radioEnglish;
    QPushButton* btnLocalConfig;

    // Camera parameters.
    QGroupBox* groupBoxParameters;
    QTabWidget* tabWidgetParameters;
    QLabel* labelCameraState;
    // Device.
    QLineEdit* editDeviceName;
    QLineEdit* editSerialNumber;
    QLineEdit* editLensType;
    QLineEdit* editResoltion;
    QPushButton* btnDeviceConfirm;
    QPushButton* btnSaveMDT;
    QPushButton* btnSaveBMP;
    QPushButton* btnSaveBXS;
    QPushButton* btnSaveAVI;
    QPushButton* btnReset;
    QPushButton* btnFactoryDefault;
    // IO && Port.
    QCheckBox* checkSerialPortEnabled;
    QComboBox* comboSerialPortBaudrate;
    QComboBox* comboSerialPortDataBits;
    QComboBox* comboSerialPortStopBits;
    QComboBox* comboSerialPortParity;
    QComboBox* comboBoxIOActions;
    // A QSpinBox clamps silently to its range, 0 to 99 unless the form sets another: setValue(300)
    // would then read back as 99. Set the range before the value.
    QSpinBox* editIOAlarmTemperature;
    QSpinBox* editFFCFrames;
    QDoubleSpinBox* editFFCTemperature;
    QPushButton* btnIOPortConfirm;
    // Video.
    QCheckBox* checkManualEnlarge;
    QDoubleSpinBox* editTemperature1;
    QSpinBox* editGrayScale1;
    QDoubleSpinBox* editTemperature2;
    QSpinBox* editGrayScale2;
    QSpinBox* editMinimumEnlargedRange;
    QComboBox* comboPalette;
    QComboBox* comboMagnification;
    QComboBox* comboFormat;
    QComboBox* comboWatermark;
    QSlider* sliderDetailEnhancement;
    QCheckBox* checkDisableVideo;
    // A separate control from checkBoxShowColorbar among the local parameters. Slots bound by name
    // need the exact object name, so the two are not interchangeable.
    QCheckBox* checkShowColorbar;
    QPushButton* btnVideoConfirm;
    // Adjustment.
    QDoubleSpinBox* editTemperature;
    QDoubleSpinBox* editHumidity;
    QDoubleSpinBox* editVisibility;
    QDoubleSpinBox* editRainfall;
    QDoubleSpinBox* editSnowfall;
    QDoubleSpinBox* editAtmoTransmittance;
    QLabel* labelAtmoTransmittance;
    QDoubleSpinBox* editPara1;
    QDoubleSpinBox* editPara2;
    QDoubleSpinBox* editGlobalEmissivity;
    QComboBox* comboEmissivityTable;
    QDoubleSpinBox* editWindowTransmittance;
    QDoubleSpinBox* editTargetDistance;
    QPushButton* btnAdjustmentConfirm;
    // Network.
    QCheckBox* checkBoxUseStatic;
    QCheckBox* checkBoxUseMulticast;
    QLineEdit* editIp;
    QLineEdit* editMulticastIpAddr;
    QLineEdit* editNetmask;
    QLineEdit* editGateway;
    QLineEdit* editVisIpAddr;
    QPushButton* btnNetworkConfirm;
    // Visible.
    QSlider* sliderBrightness;
    QPushButton* btnVisibleConfirm;

    // Button groups are not widgets and draw nothing. By default they keep one button checked per
    // group, even where radio buttons of different groups share a parent.
    QButtonGroup* unitGroup;
    QButtonGroup* languageGroup;
};
