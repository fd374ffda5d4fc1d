/*
 * Runs one form for two jobs, adding a device to a group or editing an existing one, told apart by
 * `m_edit`. Each constructor settles `m_config` first, because `build` fills the fields from it.
 * OK leads to `accept`, which lets `check` judge the input before anything is written to the
 * configuration. Only the add form then hands the configuration to the registry.
 */
#include "AddEditDeviceDialog.h"

#include "DeviceRegistry.h"
#include "Util.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

AddEditDeviceDialog::AddEditDeviceDialog(const QString& group, QWidget* parent)
    : QDialog(parent), m_group(group)
{
    // Filled in from the most recent configuration, or the defaults.
    m_config = makeCameraConfig();
    // Copies the record by value, so clearing fields below leaves the registry's last device as it
    // was. What belongs to a single device is emptied; the remaining settings carry over.
    if (const CameraConfigPtr last = DeviceRegistry::instance().last()) {
        *m_config = *last;
        m_config->name.clear();
        m_config->irIpAddr.clear();
        m_config->irSerialNum.clear();
        m_config->visIpAddr.clear();
        m_config->visRtspUrl.clear();
    }
    m_config->group = group;
    build();
}

AddEditDeviceDialog::AddEditDeviceDialog(const QString& group, const QString& name, QWidget* parent)
    : QDialog(parent), m_group(group), m_initialName(name), m_name(name), m_edit(true)
{
    // May be null when the group has no such device: `build` then leaves the fields empty and
    // `check` refuses to accept.
    m_config = DeviceRegistry::instance().find(group, name);
    build();
}

void AddEditDeviceDialog::build()
{
    setWindowTitle(m_edit ? tr("Modify device") : tr("Add device"));
    setModal(true);
    auto* form = new QFormLayout(this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("editName"));
    m_ipEdit = new QLineEdit(this);
    m_ipEdit->setObjectName(QStringLiteral("editIrIp"));
    m_serialEdit = new QLineEdit(this);
    m_serialEdit->setObjectName(QStringLiteral("editSerial"));
    m_httpCheck = new QCheckBox(tr("Through cloud platform"), this);
    m_httpCheck->setObjectName(QStringLiteral("checkHttp"));
    form->addRow(tr("Name"), m_nameEdit);
    form->addRow(tr("IP addr:"), m_ipEdit);
    form->addRow(tr("SN:"), m_serialEdit);
    form->addRow(m_httpCheck);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddEditDeviceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddEditDeviceDialog::reject);
    form->addRow(buttons);
    if (m_config) {
        m_nameEdit->setText(m_config->name);
        m_ipEdit->setText(m_config->irIpAddr);
        m_serialEdit->setText(m_config->irSerialNum);
        m_httpCheck->setChecked(m_config->isThroughServerHttp);
    }
}

bool AddEditDeviceDialog::check(QString& error) const
{
    const QString name = m_nameEdit->text().trimmed();
    const QString ip = m_ipEdit->text().trimmed();
    auto& reg = DeviceRegistry::instance();
    // Must come first: the address test below and `accept` both dereference `m_config`.
    if (!m_config) {
        error = tr("Nothing has been selected.");
        return false;
    }
    if (name.isEmpty()) {
        error = tr("Name can't be empty.");
        return false;
    }
    // An edited device is itself in the registry, so an unchanged name is not looked up; it would
    // collide with itself.
    if ((!m_edit || name != m_initialName) && reg.find(m_group, name)) {
        error = tr("Name has already existed.");
        return false;
    }
    if (!ip.isEmpty() && Util::ipFromString(ip) == 0 && ip != QLatin1String("0.0.0.0")) {
        error = tr("Invalid ip address.");
        return false;
    }
    if (!ip.isEmpty() && (!m_edit || ip != m_config->irIpAddr) && reg.containsIrIp(ip)) {
        error = tr("Infrared ip address has already existed.");
        return false;
    }
    return true;
}

void AddEditDeviceDialog::accept()
{
    QString error;
    if (!check(error)) {
        Util::messageBox(1500, tr("verify"), error, QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    m_name = m_nameEdit->text().trimmed();
    m_isThroughServerHttp = m_httpCheck->isChecked();
    m_config->name = m_name;
    m_config->group = m_group;
    m_config->irIpAddr = m_ipEdit->text().trimmed();
    m_config->irSerialNum = m_serialEdit->text().trimmed();
    m_config->isThroughServerHttp = m_isThroughServerHttp;
    // `add` receives the filled configuration, so the fields are set before it. When it refuses,
    // the dialog stays open.
    if (!m_edit && !DeviceRegistry::instance().add(m_group, m_name, m_config))
        return;
    QDialog::accept();
}
