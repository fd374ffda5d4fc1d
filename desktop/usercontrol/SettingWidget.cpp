#include "SettingWidget.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "Eelight.h"
#include "MySignal.h"
#include "PlatformSmsWidget.h"
#include "SerialSettingWidget.h"
#include "SettingWidgetUi.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimerEvent>

#include <cstring>

#include <limits>

SettingWidget::SettingWidget(QWidget* parent) : QWidget(parent), ui(new SettingWidgetUi)
{
    ui->setupUi(this);
    initValidators();
    ui->unitGroup = new QButtonGroup(this);
    ui->unitGroup->addButton(ui->radioCentigrade);
    ui->unitGroup->addButton(ui->radioFahrenheit);
    ui->languageGroup = new QButtonGroup(this);
    ui->languageGroup->addButton(ui->radioChinese);
    ui->languageGroup->addButton(ui->radioEnglish);
    std::memset(&regContent, 0, sizeof regContent);
    std::memset(&fixPara, 0, sizeof fixPara);
    std::memset(&camInfoEx, 0, sizeof camInfoEx);
    std::memset(&regContent2, 0, sizeof regContent2);
    ui->checkBoxShowColorbar->setEnabled(false);

    openLight = [](const SerialSettings& s) { return Eelight::instance()->open(s); };
    closeLight = [] { Eelight::instance()->close(); };

    connect(mySignal, &MySignal::signalResponseRemotePara, this, &SettingWidget::slotResponseRemotePara);
    connect(mySignal, &MySignal::signalTemperatureUnitChanged, this, &SettingWidget::slotTemperatureUnitChanged);
}

SettingWidget::~SettingWidget()
{
    stopRefresh();
    delete ui;
}

void SettingWidget::initValidators()
{
    ui->editImgInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[1-9][0-9]+$")), this));
    for (QLineEdit* e : {ui->editNetmask, ui->editGateway, ui->editMulticastIpAddr})
        e->setValidator(new QRegularExpressionValidator(ipv4Pattern(), this));
    // The camera's address keeps what is typed, so that a refused digit is never dropped unseen: Confirm
    // checks it against the same pattern.
    ui->editIp->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9.]{0,15}$")), this));
}

QRegularExpression SettingWidget::ipv4Pattern()
{
    return QRegularExpression(QStringLiteral(
        "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$"));
}

// ---- life cycle ----

void SettingWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    group = DeviceRegistry::instance().currentGroup();
    name = DeviceRegistry::instance().currentName();
    loadLocalSettings();
}

void SettingWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopRefresh();
    ui->tabWidgetParameters->setCurrentIndex(0);
    group.clear();
    name.clear();
}

// ---- local parameters ----

void SettingWidget::loadLocalSettings()
{
    const AppSettings& s = AppSettings::instance();
    ui->eelightWidget->loadSettings(s.eelinkEnabled, s.eelink);
    ui->tabWidgetParameters->setEnabled(false);
    ui->checkBoxImgInterval->setChecked(s.isSaveImgIntervalEnabled);
    ui->editImgInterval->setText(QString::number(s.saveImgInterval));
    ui->comboBoxImgIntervalUnit->setCurrentIndex(s.saveImgIntervalUnit);
    ui->checkBoxSaveImgWhenAlarm->setChecked(s.isSaveImgWhenAlarm);
    ui->checkBoxShowRoiAddedDlg->setChecked(s.isShowRoiDialog);
    ui->checkBoxShowColorbar->setChecked(s.isShowColorbar);
    ui->checkBoxShowDateTime->setChecked(s.liveMark.isShowDateTime);
    ui->checkBoxShowCameraName->setChecked(s.liveMark.isShowCameraName);
    ui->checkBoxKeepImgRatio->setChecked(s.isKeepImageRatio);
    (s.tempUnit == 0 ? ui->radioCentigrade : ui->radioFahrenheit)->setChecked(true);
    (s.appLanguage == 0 ? ui->radioChinese : ui->radioEnglish)->setChecked(true);
    updateIntervalControls();
    ui->comboEmissivityTable->setCurrentIndex(0);
    ui->editPara1->setEnabled(false);
}

void SettingWidget::updateIntervalControls()
{
    const bool on = ui->checkBoxImgInterval->isChecked();
    ui->labelImgInterval->setEnabled(on);
    ui->editImgInterval->setEnabled(on);
    ui->comboBoxImgIntervalUnit->setEnabled(on);
}

void SettingWidget::on_checkBoxImgInterval_stateChanged(int) { updateIntervalControls(); }

void SettingWidget::on_btnLocalConfig_clicked()
{
    AppSettings& s = AppSettings::instance();
    bool isNumber = false;
    const int interval = ui->editImgInterval->text().toInt(&isNumber, 10);
    // An interval of 0 would make the live view save on every tick: refused, nothing applied.
    if (!isNumber || interval < 1) {
        Util::messageBox(3000, tr("Setting"), tr("The image saving interval must be a whole number of at least 1."),
                         QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    s.saveImgInterval = interval;
    s.saveImgIntervalUnit = ui->comboBoxImgIntervalUnit->currentIndex();
    s.isSaveImgIntervalEnabled = ui->checkBoxImgInterval->isChecked();
    // The live view's timer keeps at most 2147483647 ms (about 24.9 days); a longer interval is cut to
    // that, and the user is told so rather than left to wait for pictures that come sooner.
    const int64_t factor = s.saveImgIntervalUnit == 0 ? 1000 : s.saveImgIntervalUnit == 1 ? 60000 : 3600000;
    if (int64_t(interval) * factor > std::numeric_limits<int>::max())
        Util::messageBox(5000, tr("Setting"),
                         tr("The image saving interval %1 %2 is longer than the longest one, %3 days: images are "
                            "saved every %3 days.")
                             .arg(interval)
                             .arg(ui->comboBoxImgIntervalUnit->currentText())
                             .arg(QString::number(std::numeric_limits<int>::max() / 86400000.0, 'f', 1)),
                         QMessageBox::Warning, QMessageBox::Ok, window());
    emit mySignal->signalSaveImgTimer(s.isSaveImgIntervalEnabled,
                                      Util::intervalToMs(s.saveImgInterval, s.saveImgIntervalUnit));

    s.isSaveImgWhenAlarm = ui->checkBoxSaveImgWhenAlarm->isChecked();
    s.isShowRoiDialog = ui->checkBoxShowRoiAddedDlg->isChecked();
    s.isShowColorbar = ui->checkBoxShowColorbar->isChecked();
    s.liveMark.isShowCameraName = ui->checkBoxShowCameraName->isChecked();
    s.liveMark.isShowDateTime = ui->checkBoxShowDateTime->isChecked();

    const int language = ui->radioChinese->isChecked() ? 0 : 1;
    if (language != s.appLanguage) {
        s.appLanguage = language;
        if (language == 0)
            Util::messageBox(3000, QStringLiteral("切换语言"), QStringLiteral("重启软件后语言切换生效"),
                             QMessageBox::Information, QMessageBox::Ok);
        else
            Util::messageBox(3000, QStringLiteral("Switch language"),
                             QStringLiteral("Restart the application to take effect."), QMessageBox::Information,
                             QMessageBox::Ok);
    }
    const int unit = ui->radioCentigrade->isChecked() ? 0 : 1;
    if (unit != s.tempUnit) {
        s.tempUnit = unit;
        emit mySignal->signalTemperatureUnitChanged();
    }
    const bool keep = ui->checkBoxKeepImgRatio->isChecked();
    if (keep != s.isKeepImageRatio) {
        s.isKeepImageRatio = keep;
        emit mySignal->signalKeepImageRatio(keep ? 1 : 0, false);
    }
}

// ---- external devices ----

void SettingWidget::on_btnExternalConfirm_clicked()
{
    AppSettings& s = AppSettings::instance();
    s.eelinkEnabled = ui->eelightWidget->readSettings(s.eelink);
    applyAlarmLight();
}

void SettingWidget::applyAlarmLight()
{
    const AppSettings& s = AppSettings::instance();
    if (!s.eelinkEnabled) {
        closeLight();
        return;
    }
    if (!openLight(s.eelink)) {
        zidevu::logInfo("Fail to open eeligh device for %s.", s.eelink.portName.toLocal8Bit().constData());
        Util::messageBox(2000, tr("Setting"), tr("Fail to open eeligh device."), QMessageBox::Warning,
                         QMessageBox::Ok);
    }
}

void SettingWidget::on_pushButton_clicked() { emit ui->platformSmsWidget->signalSaveParameters(); }

// ---- camera records: refresh and answers ----

void SettingWidget::clearDeviceParameters()
{
    ui->tabWidgetParameters->setEnabled(false);
    for (QLineEdit* e : {ui->editDeviceName, ui->editSerialNumber, ui->editLensType, ui->editResoltion})
        e->clear();
}

void SettingWidget::scheduleRemoteRefresh()
{
    group = DeviceRegistry::instance().currentGroup();
    name = DeviceRegistry::instance().currentName();
    if (refreshTimerId == -1)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        killTimer(refreshTimerId);
    refreshTimerId = startTimer(50, Qt::CoarseTimer);
}

void SettingWidget::stopRefresh()
{
    if (refreshTimerId == -1)
        return;
    killTimer(refreshTimerId);
    refreshTimerId = -1;
    QApplication::restoreOverrideCursor();
}

void SettingWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != refreshTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    killTimer(refreshTimerId);
    refreshTimerId = -1;
    requestCameraRecords();
    QApplication::restoreOverrideCursor();
}

void SettingWidget::requestCameraRecords()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit mySignal->signalRequestRemotePara(group, name, 4, &camInfoEx, int(sizeof camInfoEx));
    emit mySignal->signalRequestRemotePara(group, name, 2, &fixPara, int(sizeof fixPara));
    emit mySignal->signalRequestRemotePara(group, name, 0, &regContent, int(sizeof regContent));
    emit mySignal->signalRequestRemotePara(group, name, 1, &regContent2, int(sizeof regContent2));
    QApplication::restoreOverrideCursor();
}

void SettingWidget::disableParameters() { clearDeviceParameters(); }

void SettingWidget::slotResponseRemotePara(QString, QString, int structType, const void*, int error)
{
    // The page is the only client of these answers; it always displays from its own copies.
    if (error != 0) {
        disableParameters();
        return;
    }
    switch (structType) {
    case 0: showRegContent(); break;
    case 1: showRegContent2(); break;
    case 2: showFixPara(); break;
    case 4: showCamInfoEx(); break;
    default: break;
    }
    ui->tabWidgetParameters->setEnabled(true);
}

void SettingWidget::sendRecord(int kind)
{
    void* record = nullptr;
    int size = 0;
    switch (kind) {
    case 0: record = &regContent; size = int(sizeof regContent); break;
    case 1: record = &regContent2; size = int(sizeof regContent2); break;
    case 2: record = &fixPara; size = int(sizeof fixPara); break;
    default: return;
    }
    emit mySignal->signalSetRemotePara(group, name, kind, record, size);
}

void SettingWidget::on_btnDeviceConfirm_clicked()
{
    patchDevice();
    sendRecord(0);
}

void SettingWidget::on_btnIOPortConfirm_clicked()
{
    patchIOPort();
    sendRecord(0);
}

void SettingWidget::on_btnVideoConfirm_clicked()
{
    patchVideo();
    sendRecord(0);
}

void SettingWidget::on_btnNetworkConfirm_clicked()
{
    const QString typed = ui->editIp->text();
    if (!ipv4Pattern().match(typed).hasMatch()) {
        ui->editIp->setFocus();
        Util::messageBox(1500, tr("verify"), tr("\"%1\" is not an IP address.").arg(typed), QMessageBox::Warning,
                         QMessageBox::Ok, this);
        return;
    }
    // The device is linked at its address: a new one is the operator's decision, never a side effect.
    const QString old = Util::ipToString(regContent.ipAddr);
    if (Util::ipFromString(typed) != regContent.ipAddr &&
        Util::messageBox(10000, tr("Change address"),
                         tr("Change the address of %1 from %2 to %3?").arg(name, old, typed),
                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    patchNetwork();
    sendRecord(0);
}

void SettingWidget::on_btnVisibleConfirm_clicked()
{
    patchVisible();
    sendRecord(1);
}

void SettingWidget::on_btnAdjustmentConfirm_clicked()
{
    patchAdjustment();
    sendRecord(2);
}

void SettingWidget::on_btnReset_clicked() { emit mySignal->signalResetCamera(); }

void SettingWidget::on_comboEmissivityTable_currentIndexChanged(QString text)
{
    if (!text.contains(QLatin1Char('(')))
        return;
    const QString inner = text.split(QLatin1Char('(')).last().split(QLatin1Char(')')).first();
    bool ok = false;
    const double value = inner.toDouble(&ok);
    if (ok)
        ui->editGlobalEmissivity->setValue(value);
}

void SettingWidget::slotTemperatureUnitChanged()
{
    // Redisplayed from the copies in the new unit; nothing is sent.
    showTemperatures();
}
