#include "HumanbodyDialog.h"

#include "ui_HumanbodyDialog.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "ScreeningValues.h"
#include "Util.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QLabel>

#include <cstring>

namespace {
constexpr int kMessageMs = 2000;
// The automatic threshold's fixed bands (milli-degrees Celsius).
constexpr int kAutoForeheadBand[2] = {36000, 42500};
constexpr int kAutoInnerBodyBand[2] = {37300, 42500};

// The record the cloud-fed channel sends to its camera; one for the process, as that channel expects.
CameraFixPara g_sentFixPara;

double shown(int milli)
{
    return Util::toDisplayTemperature(milli) / 1000.0;
}

// Shown degrees back to stored milli-degrees Celsius, to the nearest milli-degree (98.6 is 98600,
// not 98599).
int stored(double displayed)
{
    return Util::fromDisplayTemperature(qRound(displayed * 1000.0));
}
} // namespace

HumanbodyDialog::HumanbodyDialog(QWidget* parent) : QDialog(parent), ui(new Ui::HumanbodyDialog)
{
    ui->setupUi(this);
    auto* modes = new QButtonGroup(this);
    modes->addButton(ui->radioForeHead);
    modes->addButton(ui->radioInnerBody);
    auto* levels = new QButtonGroup(this);
    levels->addButton(ui->radioLowLevel);
    levels->addButton(ui->radioMediumLevel);
    levels->addButton(ui->radioHighLevel);
    std::memset(static_cast<void*>(&m_fixPara), 0, sizeof m_fixPara);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_cameraState = new QLabel(this);
    m_cameraState->setObjectName(QStringLiteral("labelCameraState"));
    m_cameraState->setWordWrap(true);
    m_cameraState->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->count() - 1, m_cameraState);

    // Compensation stays off until the camera has given its fix parameters, so Apply never sends
    // values the camera did not give.
    ui->spinCompensate->setEnabled(false);
    requestFixParameters();

    m_isForeHead = AppSettings::instance().temperatureMode != 1;
    if (CameraConfigPtr c = selectedDevice())
        m_isAutoAlarm = c->isAutoAlarmEnabled;
    loadValues();
    // What the target range lets through, said as the operator sets it.
    connect(ui->spinTargetTempRangeHigh, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &HumanbodyDialog::showScreenedTemperatures);
    showScreenedTemperatures();
}

void HumanbodyDialog::showScreenedTemperatures()
{
    ui->labelTargetScreens->setText(
        ScreeningValues::screensUpToText(stored(ui->spinTargetTempRangeHigh->value()), !m_isForeHead));
}

HumanbodyDialog::~HumanbodyDialog()
{
    delete ui;
}

void HumanbodyDialog::setCameraState(const QString& text, bool ready)
{
    m_cameraText = text;
    m_cameraReady = ready;
    showState();
}

void HumanbodyDialog::showState()
{
    const QString text = m_cameraText.isEmpty() ? m_compensationText : m_cameraText;
    m_cameraState->setText(text);
    m_cameraState->setVisible(!text.isEmpty());
    // Nothing more is sent while the camera has not answered what was.
    const bool ready = m_cameraReady && m_waiting != Waiting::Sending;
    ui->btnOk->setEnabled(ready);
    ui->btnApply->setEnabled(ready);
}

bool HumanbodyDialog::isSelected(const QString& group, const QString& name) const
{
    const DeviceRegistry& reg = DeviceRegistry::instance();
    return group == reg.currentGroup() && name == reg.currentName();
}

void HumanbodyDialog::showCameraPending()
{
    const CameraConfigPtr c = selectedDevice();
    setCameraState(tr("Reading the values of %1...").arg(c ? c->name : QString()), false);
}

void HumanbodyDialog::cameraReady()
{
    setCameraState(QString(), true);
}

void HumanbodyDialog::cameraUnavailable(const QString& reason)
{
    setCameraState(reason, false);
}

CameraConfigPtr HumanbodyDialog::selectedDevice() const
{
    const DeviceRegistry& reg = DeviceRegistry::instance();
    return reg.find(reg.currentGroup(), reg.currentName());
}

void HumanbodyDialog::requestFixParameters()
{
    // Answers come while the dialog waits for them; one that comes when it waits for none, or for another
    // device, is someone else's.
    connect(mySignal, &MySignal::signalRemoteParametersResponse, this, &HumanbodyDialog::slotRemoteParametersResponse);
    connect(mySignal, &MySignal::signalRemoteParametersPending, this, &HumanbodyDialog::slotRemoteParametersPending);
    connect(mySignal, &MySignal::signalRemoteParametersUnavailable, this,
            &HumanbodyDialog::slotRemoteParametersUnavailable);
    const DeviceRegistry& reg = DeviceRegistry::instance();
    awaitCamera(Waiting::Reading,
                [&] { emit mySignal->signalRequestRemoteParameters(reg.currentGroup(), reg.currentName()); });
}

void HumanbodyDialog::awaitCamera(Waiting what, const std::function<void()>& ask)
{
    m_waiting = what;
    m_taken = false;
    ask();
    // No channel took it (no camera of this device is reached so): nothing will answer.
    if (!m_taken && m_waiting == what)
        m_waiting = Waiting::None;
    showState();
}

void HumanbodyDialog::slotRemoteParametersPending(QString group, QString name)
{
    if (!isSelected(group, name) || !isAwaitingCamera())
        return;
    m_taken = true;
    m_compensationText = m_waiting == Waiting::Sending ? tr("Sending the compensation to %1...").arg(name)
                                                       : tr("Reading the values of %1...").arg(name);
    showState();
}

void HumanbodyDialog::slotRemoteParametersUnavailable(QString group, QString name, QString reason)
{
    if (!isSelected(group, name) || !isAwaitingCamera())
        return;
    // The empty answer that may follow is not waited for.
    m_waiting = Waiting::None;
    m_closeWhenSent = false;
    m_compensationText = reason;
    showState();
}

void HumanbodyDialog::slotRemoteParametersResponse(QString group, QString name, const void*, const void*,
                                                   const void*, const void* pFixPara)
{
    // A late answer for a device asked before (by a dialog closed meanwhile) is not this one's.
    if (!isSelected(group, name) || !isAwaitingCamera())
        return;
    m_taken = true;
    const bool sent = m_waiting == Waiting::Sending;
    // A write's empty answer is for its registers, not the compensation: its own answer follows.
    if (sent && !pFixPara)
        return;
    m_waiting = Waiting::None;
    m_compensationText.clear();
    ui->spinCompensate->setEnabled(pFixPara != nullptr);
    if (pFixPara) {
        // The record as the camera holds it, also after Apply sent it.
        std::memcpy(static_cast<void*>(&m_fixPara), pFixPara, sizeof m_fixPara);
        ui->spinCompensate->setValue(m_fixPara.offsetCorrection);
    }
    showState();
    if (sent && m_closeWhenSent)
        accept();
}

void HumanbodyDialog::showAlarmBand()
{
    CameraConfigPtr c = selectedDevice();
    if (!c)
        return;
    const int* band = m_isForeHead ? (m_isAutoAlarm ? kAutoForeheadBand : c->alarmTemp)
                                   : (m_isAutoAlarm ? kAutoInnerBodyBand : c->innerBodyAlarmTemp);
    ui->spinAlarmLowTemp->setEnabled(!m_isAutoAlarm);
    ui->spinAlarmLowTemp->setValue(shown(band[0]));
    ui->spinAlarmHighTemp->setValue(shown(band[1]));
}

void HumanbodyDialog::loadValues()
{
    CameraConfigPtr c = selectedDevice();
    if (!c)
        return;
    const AppSettings& s = AppSettings::instance();
    showAlarmBand();
    ui->checkBoxAutoAlarmThresh->setChecked(m_isAutoAlarm);
    ui->spinTargetTempRangeLow->setValue(shown(c->targetTempRange[0]));
    ui->spinTargetTempRangeHigh->setValue(shown(c->targetTempRange[1]));
    ui->spinStableFrame->setValue(c->stableFrameCount);
    ui->spinMinDuration->setValue(c->minDuration / 1000.0);
    ui->spinMinArea->setValue(c->minArea);
    ui->editRangeTop->setValue(c->rangeTopPos);
    ui->editRangeBottom->setValue(c->rangeBottomPos);
    ui->editRangeLeft->setValue(c->rangeLeftPos);
    ui->editRangeRight->setValue(c->rangeRightPos);
    (m_isForeHead ? ui->radioForeHead : ui->radioInnerBody)->setChecked(true);
    ui->checkBoxShowDeviceListPanel->setChecked(s.isShowDeviceListPanel);
    ui->checkBoxShowStatisticWidget->setChecked(s.isShowDetectStatisticInfo);
    switch (s.objectDetectLevel) {
    case 0: ui->radioLowLevel->setChecked(true); break;
    case 1: ui->radioMediumLevel->setChecked(true); break;
    case 2: ui->radioHighLevel->setChecked(true); break;
    default: break;
    }
}

void HumanbodyDialog::on_checkBoxAutoAlarmThresh_stateChanged(int state)
{
    m_isAutoAlarm = state != Qt::Unchecked;
    ui->spinAlarmLowTemp->setEnabled(!m_isAutoAlarm);
}

void HumanbodyDialog::on_radioForeHead_clicked()
{
    if (m_isForeHead)
        return;
    m_isForeHead = true;
    showAlarmBand();
    showScreenedTemperatures();
}

void HumanbodyDialog::on_radioInnerBody_clicked()
{
    if (!m_isForeHead)
        return;
    m_isForeHead = false;
    showAlarmBand();
    showScreenedTemperatures();
}

HumanbodyDialog::Refusal HumanbodyDialog::invalidControl(const _CameraConfig& config) const
{
    using ScreeningValues::Field;
    const QString& device = config.name;
    // The record as it would be applied: the typed band in the chosen mode.
    _CameraConfig typed = config;
    typed.isAutoAlarmEnabled = m_isAutoAlarm;
    const Field bandField = m_isForeHead ? Field::AlarmBand : Field::InnerBodyAlarmBand;
    // A manual band or a target range that cannot screen anyone is named with its value.
    if (!m_isAutoAlarm) {
        const int low = stored(ui->spinAlarmLowTemp->value()), high = stored(ui->spinAlarmHighTemp->value());
        if (!ScreeningValues::bandUsable(low, high))
            return {ui->spinAlarmLowTemp, ScreeningValues::refusedText(device, bandField, low, high)};
        if (!ScreeningValues::bandAlarmsOnFever(low, high, !m_isForeHead)) {
            ScreeningValues::Fever fever{0, 0, 0, 0};
            fever.body = ScreeningValues::sitePlainFeverOf(low, !m_isForeHead);
            return {ui->spinAlarmHighTemp, ScreeningValues::stopsBelowFeverText(device, bandField, low, high, fever)};
        }
        int* band = m_isForeHead ? typed.alarmTemp : typed.innerBodyAlarmTemp;
        band[0] = low;
        band[1] = high;
    }
    // The other refusals keep "Invalid parameter" and name the row and its values below it.
    const auto invalid = [this](QWidget* control) {
        return Refusal{control, tr("Invalid parameter") + QLatin1Char('\n') + refusedPair(control)};
    };
    if (ui->spinTargetTempRangeLow->value() > ui->spinTargetTempRangeHigh->value() - 1.0)
        return invalid(ui->spinTargetTempRangeLow);
    const int targetLow = stored(ui->spinTargetTempRangeLow->value());
    const int targetHigh = stored(ui->spinTargetTempRangeHigh->value());
    if (!ScreeningValues::bandUsable(targetLow, targetHigh))
        return {ui->spinTargetTempRangeLow,
                ScreeningValues::refusedText(device, Field::TargetRange, targetLow, targetHigh)};
    // Compared as the channel compares them: in surface readings.
    const ScreeningValues::Band alarming =
        ScreeningValues::alarmingReadings(typed, !m_isForeHead, &ScreeningValues::surfaceFor);
    if (!ScreeningValues::targetHoldsAlarming(targetLow, targetHigh, alarming)) {
        const int* band = m_isForeHead ? typed.alarmTemp : typed.innerBodyAlarmTemp;
        const QString text =
            m_isAutoAlarm ? ScreeningValues::belowAlarmText(device, targetLow, targetHigh, Field::AutoThreshold,
                                                            typed.autoAlarmTemp, typed.autoAlarmTemp, alarming)
                          : ScreeningValues::belowAlarmText(device, targetLow, targetHigh, bandField, band[0],
                                                            band[1], alarming);
        return {ui->spinTargetTempRangeHigh, text};
    }
    // Judged by the fevers it lets through: a plain one must become a region at whatever reference the camera
    // measures there.
    const ScreeningValues::SiteHold hold = ScreeningValues::siteHold(targetLow, targetHigh, typed, !m_isForeHead);
    if (!hold.holds)
        return {targetHigh < hold.lost.surface ? ui->spinTargetTempRangeHigh : ui->spinTargetTempRangeLow,
                ScreeningValues::missesFeverText(device, targetLow, targetHigh, hold, !m_isForeHead)};
    if (ui->editRangeLeft->value() > ui->editRangeRight->value() - 1)
        return invalid(ui->editRangeLeft);
    if (ui->editRangeTop->value() > ui->editRangeBottom->value() - 1)
        return invalid(ui->editRangeTop);
    return {};
}

QString HumanbodyDialog::refusedPair(QWidget* bad) const
{
    // The row's own label and its two values as shown, so the operator sees which pair to mend.
    const QString below = tr("the first value must be below the second");
    const struct { QAbstractSpinBox* low; QAbstractSpinBox* high; QLabel* label; QString rule; } rows[] = {
        {ui->spinTargetTempRangeLow, ui->spinTargetTempRangeHigh, ui->labelTargetTempRange,
         tr("the range must be at least one degree wide")},
        {ui->editRangeLeft, ui->editRangeRight, ui->labelVerDetectLine, below},
        {ui->editRangeTop, ui->editRangeBottom, ui->labelHorDetectLine, below},
    };
    for (const auto& r : rows)
        if (r.low == bad)
            return QStringLiteral("%1 %2 - %3: %4")
                .arg(r.label->text(), r.low->text(), r.high->text(), r.rule);
    return QString();
}

bool HumanbodyDialog::apply()
{
    CameraConfigPtr c = selectedDevice();
    if (!c) {
        Util::messageBox(kMessageMs, tr("Apply fail"), tr("Apply parameter fail!"), QMessageBox::Warning,
                         QMessageBox::Ok, this);
        return false;
    }
    const Refusal bad = invalidControl(*c);
    if (bad.control) {
        bad.control->setFocus();
        // Every refusal explains itself beyond the two words: it stays until read.
        Util::messageBox(Util::kUntilClosed, tr("Verify fail"), bad.text, QMessageBox::Warning, QMessageBox::Ok,
                         this);
        return false;
    }

    c->isAutoAlarmEnabled = m_isAutoAlarm;
    if (!m_isAutoAlarm) {
        int* band = m_isForeHead ? c->alarmTemp : c->innerBodyAlarmTemp;
        band[0] = stored(ui->spinAlarmLowTemp->value());
        band[1] = stored(ui->spinAlarmHighTemp->value());
    }
    c->targetTempRange[0] = stored(ui->spinTargetTempRangeLow->value());
    c->targetTempRange[1] = stored(ui->spinTargetTempRangeHigh->value());
    c->minDuration = qRound(ui->spinMinDuration->value() * 1000.0);
    c->minArea = qRound(ui->spinMinArea->value());
    c->stableFrameCount = qRound(ui->spinStableFrame->value());
    c->rangeTopPos = ui->editRangeTop->value();
    c->rangeLeftPos = ui->editRangeLeft->value();
    c->rangeRightPos = ui->editRangeRight->value();
    c->rangeBottomPos = ui->editRangeBottom->value();

    AppSettings& s = AppSettings::instance();
    s.temperatureMode = m_isForeHead ? 0 : 1;
    s.objectDetectLevel = ui->radioLowLevel->isChecked() ? 0 : ui->radioMediumLevel->isChecked() ? 1 : 2;
    emit mySignal->signalShowDetectStatisticWindow(ui->checkBoxShowStatisticWidget->isChecked());
    emit mySignal->signalShowDeviceListWindow(ui->checkBoxShowDeviceListPanel->isChecked());

    if (ui->spinCompensate->isEnabled()) {
        g_sentFixPara = m_fixPara;
        g_sentFixPara.offsetCorrection = float(ui->spinCompensate->value());
        awaitCamera(Waiting::Sending,
                    [] { emit mySignal->signalRefreshRemoteParameters(nullptr, &g_sentFixPara, true); });
    }
    s.save();
    return true;
}

void HumanbodyDialog::on_btnOk_clicked()
{
    // A refused value keeps the dialog open on the control named in the warning; compensation sent to the
    // camera keeps it open until the camera took it, or the dialog tells why not.
    if (apply()) {
        if (m_waiting == Waiting::Sending)
            m_closeWhenSent = true;
        else
            accept();
    } else if (!selectedDevice()) {
        accept();
    }
}

void HumanbodyDialog::on_btnApply_clicked()
{
    apply();
}

void HumanbodyDialog::on_btnCancel_clicked()
{
    reject();
}
