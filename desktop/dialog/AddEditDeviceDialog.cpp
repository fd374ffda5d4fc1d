/*
 * Shows a modal form for creating a camera record or changing an existing one, and writes the
 * input to the device registry when OK is pressed. Both constructors run build, then
 * fillFromConfig, then setPulseValidator, in that order, because the fill writes into widgets that
 * build creates. The on_... slots, connected by object name, keep dependent fields in step with
 * the boxes and lists, and the fill also calls some of them directly. OK runs its checks one by
 * one and stops at the first failure with a message; only then does writeRecord copy the form into
 * the record. A device reached through the HTTP server takes a shorter path, in which OK saves
 * only its two cloud intervals.
 */
#include "AddEditDeviceDialog.h"

#include "AppSettings.h"
#include "DevicePorts.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "Util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>

namespace {
const char* kIpv4 = "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$";
// Longer names can be typed, so that none is cut without a word: OK says how long a name may be.
const char* kName = "^\\w+$";
constexpr int kNameMax = 32;
// The camera keeps a name of at most this many bytes in its own code page.
constexpr int kCameraNameBytes = 31;
const char* kPassword = "^\\w{6,32}$";
const char* kDigits = "^[0-9]+$";

// Empty text, text that is not a decimal number and a number too large for an int all give 0, so
// callers cannot tell them from a typed 0. Leading zeros are fine: "05" gives 5.
int intOf(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}
} // namespace

// The last device serves as a template for the new one; fillFromConfig leaves out its name,
// addresses, serial number and account. With no last device the form shows a fresh record's
// defaults.
AddEditDeviceDialog::AddEditDeviceDialog(const QString& g, QWidget* parent) : QDialog(parent), group(g)
{
    build();
    if (const CameraConfigPtr last = DeviceRegistry::instance().last())
        fillFromConfig(*last, true);
    else
        fillFromConfig(*makeCameraConfig(), false);
    // Needed although the unit list has a slot for it: a list whose index does not change sends no
    // signal, so a record with unit 0 would leave the interval without a validator.
    setPulseValidator();
}

AddEditDeviceDialog::AddEditDeviceDialog(const QString& g, const QString& name, QWidget* parent)
    : QDialog(parent), mode(1), group(g), oldName(name)
{
    build();
    const CameraConfigPtr c = DeviceRegistry::instance().find(group, oldName);
    if (!c) {
        // The constructor runs before the dialog is shown, so a direct reject would be lost when
        // the caller shows it afterwards. Queued, it runs from the event loop and closes the open
        // dialog.
        QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
        return;
    }
    throughServerHttp = c->isThroughServerHttp;
    if (throughServerHttp) {
        if (mySignal)
            emit mySignal->signalRequestTransferAndAlarmInterval(group, oldName);
        groupBoxName->setEnabled(false);
        // build leaves this widget disabled and it is enabled only here, so other devices show
        // their cloud intervals without letting them be changed.
        widgetNetworkInterval->setEnabled(true);
        for (QWidget* w : widgetNetworkInterval->findChildren<QWidget*>())
            w->setEnabled(true);
        for (QWidget* w : {static_cast<QWidget*>(editIrIp), static_cast<QWidget*>(checkBoxRemote),
                           static_cast<QWidget*>(checkBoxPulseTransfer), static_cast<QWidget*>(editIrPort),
                           static_cast<QWidget*>(editIrImgPort), static_cast<QWidget*>(comboBoxBrand)})
            setFieldEnabled(w, false);
    }
    fillFromConfig(*c, false);
    setPulseValidator();
}

// Works in a fixed sequence: create the named widgets, lay them out, set validators and initial
// states, and connect the slots last. No record value is written here; that is fillFromConfig's
// part.
void AddEditDeviceDialog::build()
{
    setObjectName(QStringLiteral("AddEditDeviceDialog"));
    resize(371, 526);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Add/Edit device"));
    // The customize hint drops the default title bar buttons, and the close button is then asked
    // for explicitly.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    // The object names are functional: connectSlotsByName pairs them with the on_<name>_<signal>
    // slots, so a widget renamed here without its slot loses its connection at run time, not at
    // compile time.
    auto line = [this](const char* name, int max) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(max);
        return e;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto combo = [this](const char* name, const QStringList& items) {
        auto* b = new QComboBox(this);
        b->setObjectName(QLatin1String(name));
        b->addItems(items);
        return b;
    };
    auto spin = [this](const char* name, int lo, int hi) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QLatin1String(name));
        s->setRange(lo, hi);
        return s;
    };
    const QStringList units{tr("sec"), tr("min"), tr("hour")};
    editName = line("editName", 32767);
    editName->setPlaceholderText(tr("digitsAndLetter"));
    checkBoxSynsName = check("checkBoxSynsName", tr("Sync"));
    comboBoxDisplayStyle = combo("comboBoxDisplayStyle", {tr("ir only"), tr("ir vis pip"), tr("ir vis blend"),
                                                          tr("ir vis beside"), tr("vis only")});
    comboBoxStreamType = combo("comboBoxStreamType", {tr("temperature"), tr("video"), tr("mixer")});
    checkBoxApplyAll = check("checkBoxApplyAll", tr("Apply all"));
    editIrIp = line("editIrIp", 128);
    // Five characters are enough for 65535 but also let 99999 through; the range is checked when
    // OK is pressed.
    editIrPort = line("editIrPort", 5);
    // This is only a hint for input methods such as on-screen keyboards and refuses nothing. A
    // typed letter is caught later, when intOf turns the text into 0.
    editIrPort->setInputMethodHints(Qt::ImhDigitsOnly);
    editIrImgPort = line("editIrImgPort", 5);
    editIrImgPort->setInputMethodHints(Qt::ImhDigitsOnly);
    checkBoxPulseTransfer = check("checkBoxPulseTransfer", tr("Pulse transfer"));
    editPulseInterval = line("editPulseInterval", 8);
    comboBoxTimeUnit = combo("comboBoxTimeUnit", units);
    checkBoxRemote = check("checkBoxRemote", tr("Connect to cindra"));
    editIrUserName = line("editIrUserName", 32);
    editIrUserPwd = line("editIrUserPwd", 32);
    editIrUserPwd->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    editIrUserPwd->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    editSn = line("editSn", 32);
    // The starting range is in seconds, matching the unit list's first entry; setCloudRange
    // replaces it as soon as a unit is known.
    editNetworkTransferInterval = spin("editNetworkTransferInterval", 300, 86400);
    comboNetworkTransferTimeUnit = combo("comboNetworkTransferTimeUnit", units);
    editNetworkAlarmInterval = spin("editNetworkAlarmInterval", 300, 86400);
    comboNetworkAlarmTimeUnit = combo("comboNetworkAlarmTimeUnit", units);
    comboBoxBrand = combo("comboBoxBrand", {tr("Brennix1"), tr("Valtrix")});
    comboBoxBrand->removeItem(1); // only the maker's visible camera can be chosen
    editRtspUrl = line("editRtspUrl", 32767);
    editVisIp = line("editVisIp", 32);
    spinBoxLeft = spin("spinBoxLeft", 0, 1024);
    spinBoxTop = spin("spinBoxTop", 0, 1024);
    spinBoxRight = spin("spinBoxRight", 0, 1024);
    spinBoxBottom = spin("spinBoxBottom", 0, 1024);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_6"));
    auto* name = new QGroupBox(this);
    name->setObjectName(QStringLiteral("groupBoxName"));
    auto* nf = new QFormLayout(name);
    nf->addRow(tr("Name:"), editName);
    nf->addRow(checkBoxSynsName);
    nf->addRow(tr("Display:"), comboBoxDisplayStyle);
    nf->addRow(comboBoxStreamType);
    nf->addRow(checkBoxApplyAll);
    auto* ir = new QGroupBox(tr("Infrared"), this);
    ir->setObjectName(QStringLiteral("groupBoxIr"));
    auto* irf = new QFormLayout(ir);
    // Kept so that setFieldEnabled can later look up the label belonging to a field.
    irForm = irf;
    irf->addRow(tr("IP addr:"), editIrIp);
    irf->addRow(tr("CmdPort:"), editIrPort);
    irf->addRow(tr("ImgPort:"), editIrImgPort);
    irf->addRow(checkBoxPulseTransfer);
    auto* pulse = new QHBoxLayout;
    pulse->addWidget(editPulseInterval);
    pulse->addWidget(comboBoxTimeUnit);
    irf->addRow(tr("Interval:"), pulse);
    // The row's field is a layout holding two widgets, so looking up the label by the edit field
    // would find nothing. It is fetched once here, while the layout is at hand.
    pulseLabel = irf->labelForField(pulse);
    irf->addRow(checkBoxRemote);
    irf->addRow(tr("User name:"), editIrUserName);
    irf->addRow(tr("Password:"), editIrUserPwd);
    irf->addRow(tr("SN:"), editSn);
    auto* net = new QWidget(ir);
    net->setObjectName(QStringLiteral("widgetNetworkInterval"));
    auto* netf = new QGridLayout(net);
    // The four inputs were created as children of the dialog. Under this widget they are enabled
    // and disabled together with it, and the constructor's findChildren reaches them.
    editNetworkTransferInterval->setParent(net);
    comboNetworkTransferTimeUnit->setParent(net);
    editNetworkAlarmInterval->setParent(net);
    comboNetworkAlarmTimeUnit->setParent(net);
    netf->addWidget(new QLabel(tr("Network transfer interval"), net), 0, 0);
    netf->addWidget(editNetworkTransferInterval, 0, 1);
    netf->addWidget(comboNetworkTransferTimeUnit, 0, 2);
    netf->addWidget(new QLabel(tr("Network alarm interval"), net), 1, 0);
    netf->addWidget(editNetworkAlarmInterval, 1, 1);
    netf->addWidget(comboNetworkAlarmTimeUnit, 1, 2);
    irf->addRow(net);
    auto* vis = new QGroupBox(tr("Visible"), this);
    vis->setObjectName(QStringLiteral("groupBoxVis"));
    auto* vf = new QFormLayout(vis);
    visForm = vf;
    vf->addRow(tr("Brand:"), comboBoxBrand);
    vf->addRow(editRtspUrl);
    vf->addRow(tr("IP addr:"), editVisIp);
    auto* crop = new QHBoxLayout;
    for (QSpinBox* s : {spinBoxLeft, spinBoxTop, spinBoxRight, spinBoxBottom})
        crop->addWidget(s);
    vf->addRow(tr("Crop:"), crop);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("buttonOk"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addItem(new QSpacerItem(240, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(ok);
    grid->addWidget(name, 0, 0);
    grid->addWidget(ir, 1, 0);
    grid->addWidget(vis, 2, 0);
    grid->addLayout(buttons, 3, 0);
    groupBoxName = name;
    groupBoxIr = ir;
    widgetNetworkInterval = net;

    editSn->setValidator(new QRegExpValidator(QRegExp(QLatin1String(kDigits)), this));
    // The address keeps what is typed, so that a refused digit is never dropped unseen: OK checks it
    // against the address pattern.
    editIrIp->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9.]{0,15}$")), this));
    // In QRegExp \w covers letters and digits of any script and the underscore, so a name can hold
    // non-Latin characters but no spaces or hyphens. This is why OK counts characters and camera
    // bytes separately.
    editName->setValidator(new QRegExpValidator(QRegExp(QLatin1String(kName)), this));
    editIrUserPwd->setValidator(new QRegExpValidator(QRegExp(QLatin1String(kPassword)), this));
    // Initial states of the form.
    for (QWidget* w : {static_cast<QWidget*>(editPulseInterval), static_cast<QWidget*>(comboBoxTimeUnit),
                       static_cast<QWidget*>(editIrUserName), static_cast<QWidget*>(editIrUserPwd),
                       static_cast<QWidget*>(editSn), static_cast<QWidget*>(editVisIp),
                       static_cast<QWidget*>(net)})
        setFieldEnabled(w, false);
    for (QSpinBox* s : {spinBoxLeft, spinBoxTop, spinBoxRight, spinBoxBottom})
        s->setEnabled(false);
    // Must stay last. It finds only children that already exist and have their names, and filling
    // the lists above has already changed their index from -1 to 0, which would otherwise run
    // slots on a half-built form.
    QMetaObject::connectSlotsByName(this);
}

// Disables or enables a field together with its label. Each form is asked for the label; a field
// that is not in that form, or whose row has none, gives null and is passed over.
void AddEditDeviceDialog::setFieldEnabled(QWidget* field, bool on)
{
    field->setEnabled(on);
    // A form's label is its own widget: it looks as usable as its field.
    for (QFormLayout* form : {irForm, visForm})
        if (QWidget* label = form ? form->labelForField(field) : nullptr)
            label->setEnabled(on);
    if (field == editPulseInterval && pulseLabel)
        pulseLabel->setEnabled(on);
}

void AddEditDeviceDialog::mousePressEvent(QMouseEvent* event)
{
    // A press no enabled field took (a disabled field, a label, the frame): the field that had the keyboard
    // keeps it no longer, so what is typed next never lands in it unseen (a name renamed by a password).
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    QDialog::mousePressEvent(event);
}

void AddEditDeviceDialog::fillFromConfig(const _CameraConfig& c, bool fromLast)
{
    const AppSettings& s = AppSettings::instance();
    // These values identify one particular camera, so a new device made from the last one must not
    // inherit them.
    if (!fromLast) {
        editName->setText(c.name);
        editIrIp->setText(c.irIpAddr);
        editSn->setText(c.irSerialNum);
        editVisIp->setText(c.visIpAddr);
        editRtspUrl->setText(c.visRtspUrl);
    }
    // Remembered for writeRecord, because the list cannot show every brand a record may hold.
    shownBrand = c.visType;
    comboBoxBrand->setCurrentIndex(c.visType == 0 ? 0 : -1);
    // Has to follow the index change above: going to index -1 runs the brand slot, which shows the
    // URL again, and for type 1 this line then hides it.
    editRtspUrl->setVisible(c.visType != 1);
    checkBoxSynsName->setChecked(c.isIrSyncName);
    comboBoxDisplayStyle->setCurrentIndex(c.displayStyle);
    // Stream types 2, 4 and 6 become the indexes 0, 1 and 2; writeRecord reverses this with 2 *
    // index + 2.
    comboBoxStreamType->setCurrentIndex(c.streamType / 2 - 1);
    // The slots are called directly because setting an index the list already has sends no signal,
    // and the enabled states would then not match the record.
    on_comboBoxStreamType_currentIndexChanged(comboBoxStreamType->currentIndex());
    on_comboBoxDisplayStyle_currentIndexChanged(comboBoxDisplayStyle->currentIndex());
    editIrPort->setText(QString::number(c.irCmdPort));
    editIrImgPort->setText(QString::number(c.irImgPort));
    // Pulse transfer goes only with stream type 2. A record of type 4 with the flag set opens with
    // the box clear, and OK then saves the flag as false.
    checkBoxPulseTransfer->setChecked(c.streamType == 2 && c.isPulseTransfer);
    // The direct call passes 0 or 1 while the signal sends 0 or 2 for this box, so the slot may
    // only test for non-zero.
    on_checkBoxPulseTransfer_stateChanged(checkBoxPulseTransfer->isChecked());
    editPulseInterval->setText(QString::number(c.pulseInterval));
    comboBoxTimeUnit->setCurrentIndex(c.pulseIntervalUnit);
    // Another camera's account and its way to the cloud are its own: a new device starts as a fresh one does.
    const _CameraConfig fresh;
    const _CameraConfig& account = fromLast ? fresh : c;
    checkBoxRemote->setChecked(account.isThroughServerCindra);
    on_checkBoxRemote_stateChanged(account.isThroughServerCindra);
    // Name and password fall back to the settings' HTTP account independently of each other. What
    // is shown is what OK stores, so the fallback becomes part of the record.
    editIrUserName->setText(!account.irUserName.isEmpty() ? account.irUserName : s.httpUser);
    editIrUserPwd->setText(!account.irUserPwd.isEmpty() ? account.irUserPwd : s.httpPassword);
    // The unit first, so the value is not clamped by another unit's range.
    comboNetworkTransferTimeUnit->setCurrentIndex(c.httpTransferTimeUnit);
    // Called directly since an unchanged index sends no signal. Under the range for seconds, a
    // stored 10 minutes would be raised to 300.
    setCloudRange(editNetworkTransferInterval, c.httpTransferTimeUnit);
    editNetworkTransferInterval->setValue(c.httpTransferInterval);
    comboNetworkAlarmTimeUnit->setCurrentIndex(c.httpAlarmTimeUnit);
    setCloudRange(editNetworkAlarmInterval, c.httpAlarmTimeUnit);
    editNetworkAlarmInterval->setValue(c.httpAlarmInterval);
    spinBoxLeft->setValue(c.visCropLeft);
    spinBoxTop->setValue(c.visCropTop);
    spinBoxRight->setValue(c.visCropRight);
    spinBoxBottom->setValue(c.visCropBottom);
    if (fromLast)
        editName->setFocus();
}

// For hours any run of digits is accepted; for seconds and minutes the pattern wants exactly two
// digits from 00 to 59, so five is typed as 05.
void AddEditDeviceDialog::setPulseValidator()
{
    const char* pattern = comboBoxTimeUnit->currentIndex() == 2 ? kDigits : "^[0-5][0-9]$";
    // The validators belong to the dialog, so without the delete each change of unit would leave
    // one more behind until the dialog goes. The new one is installed first, so the field never
    // refers to a deleted one; on the first call old is null and the delete does nothing.
    const QValidator* old = editPulseInterval->validator();
    editPulseInterval->setValidator(new QRegExpValidator(QRegExp(QLatin1String(pattern)), this));
    delete old;
}

// The rows are seconds, minutes and hours, each reaching up to one day; a unit outside 0 to 2 is
// treated as seconds. The value is clamped, not converted: 300 seconds switched to minutes stays
// 300, while 3600 becomes 1440.
void AddEditDeviceDialog::setCloudRange(QSpinBox* box, int unit)
{
    static const int ranges[3][2] = {{300, 86400}, {5, 1440}, {1, 24}};
    const int u = unit >= 0 && unit < 3 ? unit : 0;
    box->setRange(ranges[u][0], ranges[u][1]);
}

void AddEditDeviceDialog::on_checkBoxRemote_stateChanged(int state)
{
    for (QWidget* w : {editIrUserName, editIrUserPwd, editSn})
        setFieldEnabled(w, state != 0);
}

void AddEditDeviceDialog::on_checkBoxPulseTransfer_stateChanged(int state)
{
    setFieldEnabled(editPulseInterval, state != 0);
    comboBoxTimeUnit->setEnabled(state != 0);
}

void AddEditDeviceDialog::on_comboBoxTimeUnit_currentIndexChanged(int) { setPulseValidator(); }

void AddEditDeviceDialog::on_comboBoxDisplayStyle_currentIndexChanged(int index)
{
    // Index 4 shows only the visible picture. Disabling the group leaves each field's own state
    // and value alone, so fields that were disabled by themselves stay so when the group comes
    // back, and OK still checks and saves the infrared values.
    groupBoxIr->setEnabled(index != 4);
    comboBoxStreamType->setEnabled(index != 4);
}

void AddEditDeviceDialog::on_comboNetworkTransferTimeUnit_currentIndexChanged(int index)
{
    setCloudRange(editNetworkTransferInterval, index);
}

void AddEditDeviceDialog::on_comboNetworkAlarmTimeUnit_currentIndexChanged(int index)
{
    setCloudRange(editNetworkAlarmInterval, index);
}

void AddEditDeviceDialog::on_comboBoxStreamType_currentIndexChanged(int index)
{
    // Index 0 is temperature, the only stream with pulse transfer. Clearing a checked box also
    // runs its slot, which disables the interval and its unit.
    if (index != 0)
        checkBoxPulseTransfer->setChecked(false);
    checkBoxPulseTransfer->setEnabled(index == 0);
}

void AddEditDeviceDialog::on_comboBoxBrand_currentIndexChanged(int index)
{
    editRtspUrl->setVisible(index != 1);
    // The crop boxes are disabled here and in build, so they only display the stored crop, which
    // writeRecord reads back.
    for (QSpinBox* s : {spinBoxLeft, spinBoxTop, spinBoxRight, spinBoxBottom})
        s->setEnabled(false);
}

// Returns nothing, which lets the checks in OK leave with "return warn(...)". The focus moves
// after the message, to the field to correct; null means there is no such field.
void AddEditDeviceDialog::warn(const QString& text, QWidget* focus)
{
    Util::messageBox(Util::kUntilClosed, tr("verify"), text, QMessageBox::Warning, QMessageBox::Ok, this);
    if (focus)
        focus->setFocus();
}

void AddEditDeviceDialog::warnAddressTaken(const CameraConfigPtr& holder)
{
    // The three-argument form of arg replaces all places in one pass, so a percent sign and digit
    // inside a name or group is not taken for another place.
    warn(tr("The infrared address %1 is already the address of \"%2\" (group %3).")
             .arg(holder->irIpAddr, holder->name, holder->group),
         editIrIp);
}

void AddEditDeviceDialog::writeRecord(_CameraConfig& c) const
{
    c.group = group;
    c.isIrSyncName = checkBoxSynsName->isChecked();
    c.name = editName->text();
    c.displayStyle = comboBoxDisplayStyle->currentIndex();
    c.streamType = 2 * comboBoxStreamType->currentIndex() + 2;
    c.irIpAddr = editIrIp->text();
    c.isPulseTransfer = checkBoxPulseTransfer->isChecked();
    c.pulseInterval = intOf(editPulseInterval->text());
    c.pulseIntervalUnit = comboBoxTimeUnit->currentIndex();
    c.isThroughServerCindra = checkBoxRemote->isChecked();
    c.irCmdPort = intOf(editIrPort->text());
    c.irImgPort = intOf(editIrImgPort->text());
    // OK returns early for devices reached through the HTTP server, so a record written here is
    // not one of them.
    c.isThroughServerHttp = false;
    c.irUserName = editIrUserName->text();
    c.irUserPwd = editIrUserPwd->text();
    c.irSerialNum = editSn->text();
    c.httpTransferInterval = editNetworkTransferInterval->value();
    c.httpTransferTimeUnit = comboNetworkTransferTimeUnit->currentIndex();
    c.httpAlarmInterval = editNetworkAlarmInterval->value();
    c.httpAlarmTimeUnit = comboNetworkAlarmTimeUnit->currentIndex();
    c.visIpAddr = editVisIp->text();
    // A brand the list does not offer keeps the one shown (the edited record's, or the last device's).
    c.visType = comboBoxBrand->currentIndex() >= 0 ? comboBoxBrand->currentIndex() : shownBrand;
    // Left and right are rounded down to a multiple of 4, so 1023 becomes 1020 and 3 becomes 0;
    // top and bottom are kept as they are.
    c.visCropLeft = spinBoxLeft->value() / 4 * 4;
    c.visCropRight = spinBoxRight->value() / 4 * 4;
    c.visCropTop = spinBoxTop->value();
    c.visCropBottom = spinBoxBottom->value();
    c.visRtspUrl = editRtspUrl->text();
}

void AddEditDeviceDialog::on_buttonOk_clicked()
{
    auto& reg = DeviceRegistry::instance();
    const QString missing = tr("Fail to get information from config file.");
    if (throughServerHttp) {
        deviceName = oldName;
        // Looked up again by name rather than kept from the constructor, since the device may have
        // been removed while the dialog was open.
        const CameraConfigPtr c = reg.find(group, oldName);
        if (!c) {
            warn(missing, nullptr);
            reject();
            return;
        }
        c->httpTransferInterval = editNetworkTransferInterval->value();
        c->httpTransferTimeUnit = comboNetworkTransferTimeUnit->currentIndex();
        c->httpAlarmInterval = editNetworkAlarmInterval->value();
        c->httpAlarmTimeUnit = comboNetworkAlarmTimeUnit->currentIndex();
        if (mySignal)
            emit mySignal->signalChangeTransferAndAlarmInterval();
        accept();
        return;
    }
    const QString name = editName->text();
    if (name.isEmpty())
        return warn(tr("Name can't be empty."), editName);
    // The length counts UTF-16 units, so 32 letters pass and 33 are refused with the actual length
    // in the message.
    if (name.size() > kNameMax)
        return warn(tr("The name \"%1\" has %2 characters; a device name has at most %3.")
                           .arg(name)
                           .arg(name.size())
                           .arg(kNameMax),
                       editName);
    // With Sync the name is written into the camera, which keeps only so many bytes of it.
    const int cameraBytes = Util::toGbkLocal8Bit(name).size();
    // 32 ASCII letters pass the length check above but take 32 bytes, one more than the camera
    // keeps, so they are refused with Sync and accepted without it.
    if (checkBoxSynsName->isChecked() && cameraBytes > kCameraNameBytes)
        return warn(tr("The name \"%1\" takes %2 bytes in the camera, which keeps at most %3: with Sync "
                          "it would be cut there. Shorten the name or clear Sync.")
                           .arg(name)
                           .arg(cameraBytes)
                           .arg(kCameraNameBytes),
                       editName);
    if (editIrIp->text().isEmpty())
        return warn(tr("Ir ip can't be empty."), editIrIp);
    if (!QRegExp(QLatin1String(kIpv4)).exactMatch(editIrIp->text()))
        return warn(tr("\"%1\" is not an IP address.").arg(editIrIp->text()), editIrIp);
    for (const auto& port : {std::make_pair(editIrPort, DevicePorts::Port::Command),
                             std::make_pair(editIrImgPort, DevicePorts::Port::Image)})
        if (!DevicePorts::valid(intOf(port.first->text())))
            return warn(DevicePorts::refusedText(port.second), port.first);
    CameraConfigPtr c;
    if (mode == 0) {
        if (reg.find(group, name))
            return warn(tr("Name has already existed."), editName);
        // A new device has no record to leave out of the search, so whichever device holds the
        // address blocks it.
        if (const CameraConfigPtr holder = reg.findByIrIp(editIrIp->text()))
            return warnAddressTaken(holder);
        c = makeCameraConfig();
    } else {
        // Fetched under the old name, since the typed one may be a rename. The record is also
        // passed to the address search below, so that a device does not clash with its own
        // address.
        c = reg.find(group, oldName);
        if (!c) {
            warn(missing, nullptr);
            reject();
            return;
        }
        // The registry, the tree and the live view find a device by group and name.
        if (name != oldName && reg.find(group, name))
            return warn(tr("Name has already existed."), editName);
        // Two devices on one address would fight over one camera's link and records.
        if (const CameraConfigPtr holder = reg.findByIrIp(editIrIp->text(), c))
            return warnAddressTaken(holder);
    }
    // Nothing is written before this point, so a refused input leaves the record untouched. When
    // editing, the found record is changed in place and no add follows.
    writeRecord(*c);
    // The registry has the last word on whether the name is free. On a refusal the dialog stays
    // open, and the new record is dropped.
    if (mode == 0 && !reg.add(group, name, c))
        return warn(tr("Name has already existed."), editName);
    deviceName = name;
    throughServerHttp = false;
    // Sent once the record is complete and, for a new device, registered. It carries only the
    // display style and stream type, not the other settings.
    if (checkBoxApplyAll->isChecked() && mySignal)
        emit mySignal->signalApplyAll(c->displayStyle, c->streamType);
    accept();
}
