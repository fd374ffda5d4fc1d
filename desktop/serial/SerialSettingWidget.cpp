/*
 * Moves serial settings between a SerialSettings value and the form's controls, in both
 * directions. Loading asks the port lister for a fresh list, selects the stored values and then
 * enables or greys the controls to match the check box. Reading takes the values back from the
 * controls themselves, so whatever they show at that moment is the result. Greying leaves the
 * values in place, which lets a disabled configuration survive a round trip.
 */
#include "SerialSettingWidget.h"

#include "SerialBase.h"
#include "ui_SerialSettingWidget.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QStringList SerialSettingWidget::systemPorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

// An empty lister is replaced by systemPorts, so m_ports can be called without a check.
SerialSettingWidget::SerialSettingWidget(QWidget* parent, PortLister ports)
    : QWidget(parent), ui(new Ui::SerialSettingWidget), m_ports(ports ? std::move(ports) : PortLister(systemPorts))
{
    ui->setupUi(this);
}

SerialSettingWidget::~SerialSettingWidget()
{
    delete ui;
}

void SerialSettingWidget::loadSettings(bool enabled, const SerialSettings& s)
{
    ui->checkEnabled->setChecked(enabled);
    // Cleared first, so loading again does not list each port twice, and a device plugged in since
    // then appears.
    ui->comboPortName->clear();
    ui->comboPortName->addItems(m_ports());
    int port = ui->comboPortName->findText(s.portName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The system lists ports by their kernel names only: a working port named otherwise would show empty, and be
    // cleared by the next Confirm.
    const QString path = SerialBase::devicePath(s.portName);
    if (port < 0 && !path.isEmpty() && QFileInfo::exists(path)) {
        ui->comboPortName->addItem(s.portName);
        port = ui->comboPortName->count() - 1;
    }
    ui->comboPortName->setCurrentIndex(port);
    // A value the list does not offer leaves the selection as it was.
    const int baud = ui->comboBaudrate->findText(QString::number(s.baudRate), Qt::MatchExactly);
    if (baud >= 0)
        ui->comboBaudrate->setCurrentIndex(baud);
    const int bits = ui->comboDataBits->findText(QString::number(s.dataBits), Qt::MatchExactly);
    if (bits >= 0)
        ui->comboDataBits->setCurrentIndex(bits);
    // Stop bits, parity and flow control travel as list positions: parity 2 selects the third
    // entry, so the order of the form's entries must match the codes.
    ui->comboStopBits->setCurrentIndex(s.stopBits);
    ui->comboParity->setCurrentIndex(s.parity);
    ui->comboFlow->setCurrentIndex(s.flowControl);
    // setChecked emits stateChanged only when the state changes; without this call a box that
    // already had the loaded state would leave the other controls as they were.
    on_checkEnabled_stateChanged(ui->checkEnabled->checkState());
}

bool SerialSettingWidget::readSettings(SerialSettings& out) const
{
    // Typed or picked: a port the system does not list (a name under /dev/serial, a pseudo-terminal) is kept.
    out.portName = ui->comboPortName->currentText().trimmed();
    out.baudRate = ui->comboBaudrate->currentText().toInt();
    out.dataBits = ui->comboDataBits->currentText().toInt();
    out.stopBits = ui->comboStopBits->currentIndex();
    out.parity = ui->comboParity->currentIndex();
    out.flowControl = ui->comboFlow->currentIndex();
    return ui->checkEnabled->isChecked();
}

void SerialSettingWidget::setProblem(const QString& problem)
{
    ui->labelProblem->setText(problem);
    ui->labelProblem->setVisible(!problem.isEmpty());
}

QString SerialSettingWidget::problem() const
{
    return ui->labelProblem->text();
}

void SerialSettingWidget::on_checkEnabled_stateChanged(int state)
{
    const bool on = state != Qt::Unchecked;
    // The casts give labels and combo boxes the one pointer type that the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(ui->labelPortName), static_cast<QWidget*>(ui->comboPortName),
                       static_cast<QWidget*>(ui->labelBaudrate), static_cast<QWidget*>(ui->comboBaudrate),
                       static_cast<QWidget*>(ui->labelParity), static_cast<QWidget*>(ui->comboParity),
                       static_cast<QWidget*>(ui->labelDataBits), static_cast<QWidget*>(ui->comboDataBits),
                       static_cast<QWidget*>(ui->labelFlow), static_cast<QWidget*>(ui->comboFlow),
                       static_cast<QWidget*>(ui->labelStopBits), static_cast<QWidget*>(ui->comboStopBits),
                       static_cast<QWidget*>(ui->labelProblem)})
        w->setEnabled(on);
}
