/*
 * Runs the settings page: the program's own options, the alarm light and the tabs that edit the
 * camera's records. A camera tab's Confirm copies the kept record, patches the copy from its
 * controls and hands it to writeRecord, so a refused or failed write leaves the kept copy as it
 * was. Showing the page loads the local settings and leaves the camera tabs disabled until the
 * records have been read; hiding it abandons whatever is still awaited from the device. Camera
 * requests and answers travel through mySignal, and answers count only while they name the page's
 * group and name.
 */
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
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

#include <algorithm>
#include <cstring>

#include <limits>

SettingWidget::SettingWidget(QWidget* parent) : QWidget(parent), ui(new SettingWidgetUi)
{
    ui->setupUi(this);
    initValidators();
    // Radio buttons under one parent exclude each other by default. A group for each pair keeps
    // the choice of unit independent of the choice of language.
    ui->unitGroup = new QButtonGroup(this);
    ui->unitGroup->addButton(ui->radioCentigrade);
    ui->unitGroup->addButton(ui->radioFahrenheit);
    ui->languageGroup = new QButtonGroup(this);
    ui->languageGroup->addButton(ui->radioChinese);
    ui->languageGroup->addButton(ui->radioEnglish);
    // There are two sets: the read buffers are handed out with the read requests, and the kept
    // copies feed the controls. Zeroing gives showTemperatures defined values if the unit changes
    // before a camera has been read.
    std::memset(&regContent, 0, sizeof regContent);
    std::memset(&fixPara, 0, sizeof fixPara);
    std::memset(&camInfoEx, 0, sizeof camInfoEx);
    std::memset(&regContent2, 0, sizeof regContent2);
    std::memset(&readRegContent, 0, sizeof readRegContent);
    std::memset(&readFixPara, 0, sizeof readFixPara);
    std::memset(&readCamInfoEx, 0, sizeof readCamInfoEx);
    std::memset(&readRegContent2, 0, sizeof readRegContent2);
    std::memset(writeBuffer, 0, sizeof writeBuffer);
    // The box cannot be clicked, yet loadLocalSettings still sets it and Confirm still stores it,
    // so the setting keeps the value that was loaded.
    ui->checkBoxShowColorbar->setEnabled(false);

    // The rest of the page reaches the light through these three callables, so they must be set
    // before the page is first shown: loadLocalSettings calls lightProblem.
    openLight = [](const SerialSettings& s, LightOpened answer) {
        Eelight::instance()->openLater(s, std::move(answer));
    };
    closeLight = [](std::function<void()> answer) { Eelight::instance()->closeLater(std::move(answer)); };
    lightProblem = [] { return Eelight::instance()->problem(); };

    connect(mySignal, &MySignal::signalResponseRemotePara, this, &SettingWidget::slotResponseRemotePara);
    connect(mySignal, &MySignal::signalRemoteParaAccepted, this, &SettingWidget::slotRemoteParaAccepted);
    connect(mySignal, &MySignal::signalRemoteParaLinkFailure, this, &SettingWidget::slotRemoteParaLinkFailure);
    connect(mySignal, &MySignal::signalTemperatureUnitChanged, this, &SettingWidget::slotTemperatureUnitChanged);
    // Passing this as context ends the connection with the page, so the lambda does not run on a
    // destroyed widget.
    connect(mySignal, &MySignal::signalAlarmLightChanged, this,
            [this](const QString&, const QString& problem) { ui->eelightWidget->setProblem(problem); });
}

SettingWidget::~SettingWidget()
{
    // A pending refresh holds the application-wide wait cursor, which would stay after the page is
    // gone if it were not restored here.
    stopRefresh();
    // No channel may write into the buffers once they are gone.
    withdrawReads();
    delete ui;
}

void SettingWidget::initValidators()
{
    ui->editImgInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[1-9][0-9]+$")), this));
    // A validator drops keys that can no longer lead to a match but lets an unfinished address
    // stand.
    for (QLineEdit* e : {ui->editNetmask, ui->editGateway, ui->editMulticastIpAddr})
        e->setValidator(new QRegularExpressionValidator(ipv4Pattern(), this));
    // The camera's address keeps what is typed, so that a refused digit is never dropped unseen: Confirm
    // checks it against the same pattern.
    ui->editIp->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9.]{0,15}$")), this));
}

QRegularExpression SettingWidget::ipv4Pattern()
{
    // Each number has three alternatives: 249 matches the first, 255 the second, 7 and 199 the
    // third, and 256 none. Three numbers with a dot and one without make the address, and the
    // anchors forbid anything around it.
    return QRegularExpression(QStringLiteral(
        "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$"));
}

// ---- life cycle ----

void SettingWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Remembers the device current at this moment. Later requests and the matching of answers use
    // this pair, not the registry's current device.
    group = DeviceRegistry::instance().currentGroup();
    name = DeviceRegistry::instance().currentName();
    loadLocalSettings();
}

void SettingWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopRefresh();
    // Withdraws the outstanding reads and raises the generation, so a write outcome already queued
    // is dropped and opens no message box for a hidden page.
    forgetCamera();
    ui->tabWidgetParameters->setCurrentIndex(0);
    // With the pair empty, a late answer that names the device no longer matches.
    group.clear();
    name.clear();
}

// ---- local parameters ----

void SettingWidget::loadLocalSettings()
{
    const AppSettings& s = AppSettings::instance();
    ui->eelightWidget->loadSettings(s.eelinkEnabled, s.eelink);
    ui->eelightWidget->setProblem(lightProblem());
    // Stays off until readsDone finds that the camera's records were read; otherwise a Confirm
    // could send zeros or another camera's values.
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
    // Called directly because setChecked signals only a change: a box that already had the stored
    // state would leave the interval fields as they were.
    updateIntervalControls();
    ui->comboEmissivityTable->setCurrentIndex(0);
    // The gain correction can be seen but not edited here; patchAdjustment still sends the value
    // shown.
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
    // toInt also reports failure for empty text and for numbers beyond the range of int, so both
    // count as unusable.
    const bool usable = isNumber && interval >= 1;
    const bool saving = ui->checkBoxImgInterval->isChecked();
    // The interval matters only while images are saved by it; otherwise a value left in the (disabled)
    // field is kept when it is usable and never argued about.
    // An interval of 0 would make the live view save on every tick: refused, nothing applied.
    if (saving && !usable) {
        Util::messageBox(Util::kUntilClosed, tr("Setting"), tr("The image saving interval must be a whole number of at least 1."),
                         QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    if (usable)
        s.saveImgInterval = interval;
    // The position in the list is the unit: 0 for seconds, 1 for minutes, anything else for hours,
    // as the factor below reads it.
    s.saveImgIntervalUnit = ui->comboBoxImgIntervalUnit->currentIndex();
    s.isSaveImgIntervalEnabled = saving;
    // The live view's timer keeps at most 2147483647 ms (about 24.9 days); a longer interval is cut to
    // that, and the user is told so rather than left to wait for pictures that come sooner.
    const int64_t factor = s.saveImgIntervalUnit == 0 ? 1000 : s.saveImgIntervalUnit == 1 ? 60000 : 3600000;
    // Multiplied in 64 bits, since the product can exceed int: 597 hours are 2149200000 ms and
    // bring the notice, 596 hours are 2145600000 ms and do not.
    if (saving && int64_t(interval) * factor > std::numeric_limits<int>::max())
        Util::messageBox(Util::kUntilClosed, tr("Setting"),
                         tr("The image saving interval %1 %2 is longer than the longest one, %3 days: images are "
                            "saved every %3 days.")
                             .arg(interval)
                             .arg(ui->comboBoxImgIntervalUnit->currentText())
                             .arg(QString::number(std::numeric_limits<int>::max() / 86400000.0, 'f', 1)),
                         QMessageBox::Warning, QMessageBox::Ok, window());
    // Sent on each Confirm that passes the check, changed or not, and also with false, so that
    // switching the saving off is announced too.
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
        // In the language chosen, its button too: the program's translation is still the old one.
        if (language == 0)
            Util::messageBox(3000, QStringLiteral("切换语言"), QStringLiteral("重启软件后语言切换生效"),
                             QMessageBox::Information, QMessageBox::Ok, nullptr, QStringLiteral("确定"));
        else
            Util::messageBox(3000, QStringLiteral("Switch language"),
                             QStringLiteral("Restart the application to take effect."), QMessageBox::Information,
                             QMessageBox::Ok, nullptr, QStringLiteral("OK"));
    }
    const int unit = ui->radioCentigrade->isChecked() ? 0 : 1;
    if (unit != s.tempUnit) {
        // Stored before the signal goes out, because receivers convert with the unit in the
        // settings. This page is one of them and redraws its temperatures from the kept copies,
        // which replaces unconfirmed entries in those fields.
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
    // Stored first, because applyAlarmLight takes its values from the settings and not from the
    // controls.
    s.eelinkEnabled = ui->eelightWidget->readSettings(s.eelink);
    applyAlarmLight();
}

void SettingWidget::applyAlarmLight()
{
    const AppSettings& s = AppSettings::instance();
    // The port is written and waited for off this thread; the outcome is told when it comes, to this page
    // while it exists.
    const int request = ++lightAsked;
    // The pointer turns null when the page is destroyed, so an answer that comes later does
    // nothing. The request number travels with the answer and lets lightAnswer tell the newest
    // from an older one.
    const QPointer<SettingWidget> self(this);
    const LightOpened answer = [self, request](bool opened) {
        if (self)
            self->lightAnswer(request, opened);
    };
    if (!s.eelinkEnabled) {
        ui->eelightWidget->setProblem(QString());
        // Closing is reported as a success, so switching the light off brings no failure message.
        closeLight([answer] { answer(true); });
        return;
    }
    openLight(s.eelink, answer);
}

void SettingWidget::lightAnswer(int request, bool opened)
{
    // The maximum keeps this from going back when answers arrive out of order. With two Confirms
    // in a row, answer 1 finds lightAsked at 2 and is only recorded; answer 2 updates the page.
    lightAnswered = std::max(lightAnswered, request);
    if (request != lightAsked)
        return;  // a newer Confirm's outcome is the one to tell
    // An earlier request's outcome may have told its problem here since: this one's state replaces it.
    const QString problem = lightProblem();
    ui->eelightWidget->setProblem(problem);
    // The light logs why (as a warning); the reason, with what to do about it, is read here.
    if (!opened)
        Util::messageBox(Util::kUntilClosed, tr("Setting"), problem.isEmpty() ? tr("Fail to open eeligh device.") : problem,
                         QMessageBox::Warning, QMessageBox::Ok);
}

// Emits the child's signal, which its own constructor connected to slotSaveParameters, so the
// recipients are checked and stored there.
void SettingWidget::on_pushButton_clicked() { emit ui->platformSmsWidget->signalSaveParameters(); }

QString SettingWidget::labelText(const char* objectName) const
{
    // The string must equal the label's object name letter for letter: a mismatch gives an empty
    // label in the message, not an error.
    const QLabel* l = findChild<QLabel*>(QLatin1String(objectName));
    return l ? l->text() : QString();
}

// Checks the complete record after patching and tells the user what is wrong, so a caller has only
// to stop on true. A value from another tab can be the cause, since the record is judged as a
// whole.
bool SettingWidget::refusedByCamera(const RegContent& r)
{
    QWidget* field = nullptr;
    QString label, value, rule;
    switch (BRX_RegContentRefusal(&r)) {
    case BRX_REG_TAKEN: return false;
    case BRX_REG_NAME_EMPTY:
        field = ui->editDeviceName;
        label = labelText("labelDeviceName");
        value = QStringLiteral("\"\"");
        rule = tr("it must not be empty");
        break;
    case BRX_REG_FFC_INTERVAL:
        field = ui->editFFCFrames;
        label = labelText("labelFFCFrames");
        value = ui->editFFCFrames->text();
        rule = tr("it must be above %1").arg(250);
        break;
    case BRX_REG_FFC_TEMP_DELTA:
        field = ui->editFFCTemperature;
        label = labelText("labelFFCTemperature");
        value = ui->editFFCTemperature->text();
        // The limit is written as a span in the unit shown, so that it can be compared with the
        // field's own text beside it.
        rule = tr("it must be above %1").arg(Util::spanText(100));
        break;
    case BRX_REG_CONTRAST_RANGE:
        field = ui->editMinimumEnlargedRange;
        label = labelText("labelMinimunEnlargedRange");
        value = ui->editMinimumEnlargedRange->text();
        rule = tr("it must be at least %1").arg(Util::spanText(2000));
        break;
    default:
        // Not on the page: the camera reported it so.
        label = tr("frame divider");
        value = QString::number(r.frameDivider);
        rule = tr("it must be 1, 2, 4, 8 or 16");
        break;
    }
    // The frame divider has no control on the page, so there may be nothing to focus.
    if (field)
        field->setFocus();
    Util::messageBox(Util::kUntilClosed, tr("Setting"),
                     tr("The camera of %1 does not take %2 %3: %4. Nothing was sent.").arg(name, label, value, rule),
                     QMessageBox::Warning, QMessageBox::Ok, this);
    return true;
}

void SettingWidget::on_btnDeviceConfirm_clicked()
{
    // The register block is written as one piece. Starting from the kept copy means that what was
    // typed on other tabs without a Confirm is not sent along.
    RegContent r = regContent;
    patchDevice(r);
    if (!refusedByCamera(r))
        writeRecord(0, &r, int(sizeof r));
}

void SettingWidget::on_btnIOPortConfirm_clicked()
{
    RegContent r = regContent;
    patchIOPort(r);
    if (!refusedByCamera(r))
        writeRecord(0, &r, int(sizeof r));
}

void SettingWidget::on_btnVideoConfirm_clicked()
{
    RegContent r = regContent;
    patchVideo(r);
    if (refusedByCamera(r))
        return;
    // Taken before the write, because an accepted write runs showRegContent first, and that sets
    // the combo back to the device's old palette before the callback runs.
    const int palette = ui->comboPalette->currentIndex();
    writeRecord(0, &r, int(sizeof r), [this, palette] {
        // The live view paints with the palette this tab shows.
        const CameraConfigPtr device = DeviceRegistry::instance().find(group, name);
        // An index of -1 means the combo shows no entry, and the live palette is then left alone.
        if (device && palette >= 0 && palette != device->paletteIndex) {
            emit mySignal->signalChangePalette(palette, false);
            // The combo takes its entry from the device, so it has to be filled again after the
            // change.
            showRegContent();
        }
    });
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
    // The question comes only when the address differs; other network changes go straight on. Any
    // answer but Yes sends nothing and leaves the typed text in place.
    if (Util::ipFromString(typed) != regContent.ipAddr &&
        Util::messageBox(Util::kUntilClosed, tr("Change address"),
                         tr("Change the address of %1 from %2 to %3?").arg(name, old, typed),
                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    RegContent r = regContent;
    patchNetwork(r);
    if (!refusedByCamera(r))
        writeRecord(0, &r, int(sizeof r));
}

void SettingWidget::on_btnVisibleConfirm_clicked()
{
    RegContent2 r = regContent2;
    patchVisible(r);
    // Kind 1 is the second register block. It skips refusedByCamera, which judges a RegContent.
    writeRecord(1, &r, int(sizeof r));
}

bool SettingWidget::stationValuesConfirmed()
{
    // The spin boxes take what the camera takes; a value no station has is most likely a typo, which would
    // stop the camera finding faces or reading them true, so it goes only when the operator says so.
    const QString station = tr("a station has %1 to %2");
    // Only the temperature limits depend on the unit: -40 and 60 °C become -40 and 140 °F,
    // matching what the box then holds.
    const struct {
        QDoubleSpinBox* box;
        const char* label;
        double low, high;  // in what the box shows
        QString rule;
    } checks[] = {
        {ui->editTargetDistance, "labelTargetDistance", 0.3, 30.0, station},
        {ui->editTemperature, "labelTemperature", Util::toDisplayTemperature(-40000) / 1000.0,
         Util::toDisplayTemperature(60000) / 1000.0, station},
        {ui->editGlobalEmissivity, "labelGlobalEmissivity", 0.5, 1.0, tr("skin reads true with about %1 to %2")},
    };
    QStringList lines;
    QWidget* first = nullptr;
    for (const auto& c : checks) {
        const double v = c.box->value();
        // Both limits belong to the usual range: a distance of 30.0 passes without a question,
        // while 30.1 is listed.
        if (v >= c.low && v <= c.high)
            continue;
        // Keeps the first value questioned, so that a No leads the operator to the topmost one
        // listed.
        if (!first)
            first = c.box;
        lines << tr("%1 %2 (%3)").arg(labelText(c.label), c.box->text(),
                                     c.rule.arg(QString::number(c.low, 'f', 1), QString::number(c.high, 'f', 1)));
    }
    if (lines.isEmpty())
        return true;
    const bool send =
        Util::messageBox(Util::kUntilClosed, tr("Adjustment"),
                         tr("These values lie outside what is usual:\n%1\nSend them to %2 anyway?")
                             .arg(lines.join(QLatin1Char('\n')), name),
                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this) == QMessageBox::Yes;
    if (!send) {
        // Nothing was sent: the tab shows what the camera holds.
        showFixPara();
        // Cannot be null here: a line is added only after first has been set, and an empty list
        // has already returned.
        first->setFocus();
    }
    return send;
}

void SettingWidget::on_btnAdjustmentConfirm_clicked()
{
    // Asked before the copy is made; after a No the boxes show the old values again and nothing is
    // written.
    if (!stationValuesConfirmed())
        return;
    FixPara f = fixPara;
    patchAdjustment(f);
    writeRecord(2, &f, int(sizeof f));
}

// Only asks for the reset. The page reacts when the answer arrives in slotResponseRemotePara,
// which disables the camera tabs.
void SettingWidget::on_btnReset_clicked() { emit mySignal->signalResetCamera(); }

void SettingWidget::on_comboEmissivityTable_currentIndexChanged(QString text)
{
    if (!text.contains(QLatin1Char('(')))
        return;
    // Takes the text between the last opening bracket and the next closing one: "Skin (dry)
    // (0.98)" gives 0.98. Anything that is not a number leaves the emissivity as it is.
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
