/*
 * Edits the addressing part of a copied camera record. The constructor builds the widgets, copies
 * the record and fills the fields from the copy; only OK writes the fields back. There validate()
 * turns the three texts into integers, storeIp() puts them into the record's byte order, and a
 * changed address is announced through mySignal before the dialog accepts.
 */
#include "NetConfigDialog.h"

#include "MySignal.h"
#include "Util.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

#include <cstring>

namespace {
// Takes the first octet as the low byte, the order Ipv4Text::parse() also produces, so a stored
// address compares directly with a typed one on a machine of either byte order.
uint32_t loadIp(const uint8_t b[4]) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
// The inverse of loadIp(): the low byte is written first.
void storeIp(uint8_t b[4], uint32_t ip)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(ip >> (8 * i));
}
} // namespace

NetConfigDialog::NetConfigDialog(const _IpV4Cfg& record, QWidget* parent)
    : QDialog(parent), m_config(std::make_shared<_IpV4Cfg>())
{
    build();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    // The whole record is copied, so the fields the dialog does not show go back to the caller
    // unchanged.
    std::memcpy(m_config.get(), &record, sizeof(_IpV4Cfg));
    // Taken before any edit, so that OK can tell a changed address and name the old one in the
    // signal.
    m_initialIp = loadIp(record.ip);
    fill();
    // The slots are not connected yet, so the setChecked() in fill() did not reach
    // updateEnabled(). Without this call a DHCP record would open with editable address fields.
    updateEnabled();
    // Matches slots to children by object name, so it must follow build(), and renaming a widget
    // there means renaming its slot.
    QMetaObject::connectSlotsByName(this);
}

void NetConfigDialog::build()
{
    setObjectName(QStringLiteral("NetConfigDialog"));
    resize(278, 195);
    setWindowTitle(tr("Net configuration"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    m_name = edit("editCameraName");
    m_name->setReadOnly(true);
    m_serial = edit("editSerialNo");
    m_serial->setReadOnly(true);
    m_static = new QCheckBox(tr("Use static ip"), this);
    m_static->setObjectName(QStringLiteral("checkBoxUseStaticIp"));
    m_ipLabel = label("labelIP", tr("IP address"));
    m_maskLabel = label("labelSubnetMask", tr("Subnet mask"));
    m_gatewayLabel = label("labelDefaultGateway", tr("Default Gateway"));
    m_ip = edit("editIpAddr");
    m_mask = edit("editNetMask");
    m_gateway = edit("editGateway");
    grid->addWidget(label("label", tr("Camera name")), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(label("label_2", tr("Serial number")), 1, 0);
    grid->addWidget(m_serial, 1, 1);
    grid->addWidget(m_static, 2, 0, 1, 2);
    grid->addWidget(m_ipLabel, 3, 0);
    grid->addWidget(m_ip, 3, 1);
    grid->addWidget(m_maskLabel, 4, 0);
    grid->addWidget(m_mask, 4, 1);
    grid->addWidget(m_gatewayLabel, 5, 0);
    grid->addWidget(m_gateway, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (const auto& b : {std::make_pair("btnOk", tr("OK")), std::make_pair("btnCancel", tr("Cancel"))}) {
        auto* p = new QPushButton(b.second, this);
        p->setObjectName(QLatin1String(b.first));
        p->setMinimumWidth(60);
        buttons->addWidget(p);
    }
    grid->addLayout(buttons, 7, 0, 1, 2);
}

void NetConfigDialog::fill()
{
    // A name that fills its array has no terminator, hence the length bounded by the array size.
    m_name->setText(QString::fromLocal8Bit(m_config->name, int(strnlen(m_config->name, sizeof m_config->name))));
    m_serial->setText(QString::number(m_config->serialNumber));
    // The box is the inverse of the record's flag: dhcp 0 ticks it, any other value clears it.
    m_static->setChecked(m_config->dhcp == 0);
    m_ip->setText(Util::ipToString(m_config->ip));
    m_mask->setText(Util::ipToString(m_config->netmask));
    m_gateway->setText(Util::ipToString(m_config->gateway));
}

void NetConfigDialog::updateEnabled()
{
    const bool on = m_static->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_ipLabel), static_cast<QWidget*>(m_ip),
                       static_cast<QWidget*>(m_maskLabel), static_cast<QWidget*>(m_mask),
                       static_cast<QWidget*>(m_gatewayLabel), static_cast<QWidget*>(m_gateway)})
        w->setEnabled(on);
}

// Stops at the first bad static field. Outputs handled before it are already written by then, so
// the caller may use them only when this returns true. With DHCP it does not refuse: a text that
// fails to parse is converted by Util::ipFromString() instead.
bool NetConfigDialog::validate(uint32_t& ip, uint32_t& mask, uint32_t& gateway)
{
    const struct { QLineEdit* edit; uint32_t* value; const char* error; } fields[] = {
        {m_ip, &ip, QT_TR_NOOP("Invalid ip address.")},
        {m_mask, &mask, QT_TR_NOOP("Invalid subnet mask.")},
        {m_gateway, &gateway, QT_TR_NOOP("Invalid default gateway.")}};
    for (const auto& f : fields) {
        if (Ipv4Text::parse(f.edit->text().trimmed(), *f.value))
            continue;
        // A camera given an unreadable address would drop off the network; with DHCP the fields are not used.
        if (!m_static->isChecked()) {
            *f.value = Util::ipFromString(f.edit->text());
            continue;
        }
        Util::messageBox(1500, tr("verify"), tr(f.error), QMessageBox::Warning, QMessageBox::Ok, this);
        f.edit->setFocus();
        return false;
    }
    return true;
}

void NetConfigDialog::on_btnOk_clicked()
{
    uint32_t ip = 0, mask = 0, gateway = 0;
    if (!validate(ip, mask, gateway))
        return;
    // The record is written only after all three fields have passed, so a refused OK leaves it
    // untouched.
    m_config->dhcp = m_static->isChecked() ? 0 : 1;
    storeIp(m_config->ip, ip);
    storeIp(m_config->netmask, mask);
    storeIp(m_config->gateway, gateway);
    // Only a readable address is announced: the tree and the channels would otherwise take the garbage text.
    uint32_t typed = 0;
    if (ip != m_initialIp && Ipv4Text::parse(m_ip->text().trimmed(), typed) && mySignal)
        emit mySignal->signalInfraredIpChanged(Util::ipToString(m_initialIp), m_ip->text());
    accept();
}

void NetConfigDialog::on_btnCancel_clicked() { reject(); }

// The state is ignored because updateEnabled() reads the box itself, which lets the constructor
// use it too.
void NetConfigDialog::on_checkBoxUseStaticIp_stateChanged(int) { updateEnabled(); }
