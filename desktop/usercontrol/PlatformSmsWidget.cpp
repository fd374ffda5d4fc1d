/*
 * Fills a two-column recipient table from the application settings on each show event and writes
 * it back when signalSaveParameters fires. That signal is wired to the widget's own slot, so the
 * page around it saves by emitting the signal. Edits live only in the table until then, and the
 * next show event replaces them with the stored entries.
 */
#include "PlatformSmsWidget.h"

#include "AppSettings.h"
#include "HttpSms.h"
#include "NoFocusDelegate.h"
#include "ui_platformsmswidget.h"
#include "zidevu/Logger.h"

#include <algorithm>

PlatformSmsWidget::PlatformSmsWidget(QWidget* parent) : QWidget(parent), ui(new Ui::PlatformSmsWidget)
{
    ui->setupUi(this);
    ui->tableWidget->setItemDelegate(new NoFocusDelegate(ui->tableWidget));
    ui->tableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &PlatformSmsWidget::signalSaveParameters, this, &PlatformSmsWidget::slotSaveParameters);
}

PlatformSmsWidget::~PlatformSmsWidget()
{
    delete ui;
}

void PlatformSmsWidget::setEditable(bool on)
{
    ui->tableWidget->setEnabled(on);
    ui->btnAdd->setEnabled(on);
    ui->btnDelete->setEnabled(on);
}

void PlatformSmsWidget::showEvent(QShowEvent* event)
{
    const AppSettings& s = AppSettings::instance();
    ui->checkBoxEnabled->setChecked(s.isPlatformSmsEnabled);
    setEditable(s.isPlatformSmsEnabled);
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    // An empty setting splits into one empty piece without a colon, so it adds no row. "Ann:123"
    // gives two parts and one row.
    for (const QString& piece : s.notifyPhones.split(QLatin1Char(';'))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        if (parts.size() != 2)
            continue;
        const int row = ui->tableWidget->rowCount();
        ui->tableWidget->insertRow(row);
        ui->tableWidget->setItem(row, 0, new QTableWidgetItem(parts[0]));
        ui->tableWidget->setItem(row, 1, new QTableWidgetItem(parts[1]));
    }
    QWidget::showEvent(event);
}

void PlatformSmsWidget::on_btnAdd_clicked()
{
    ui->tableWidget->insertRow(ui->tableWidget->rowCount());
}

void PlatformSmsWidget::on_btnDelete_clicked()
{
    QList<int> rows;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedRows())
        rows << index.row();
    // Rows go from the bottom up because a removal shifts those below it: with 1 and 3 selected,
    // removing 1 first would make 3 mean the former row 4.
    std::sort(rows.begin(), rows.end());
    for (int i = rows.size() - 1; i >= 0; --i)
        ui->tableWidget->removeRow(rows[i]);
}

void PlatformSmsWidget::on_checkBoxEnabled_clicked()
{
    setEditable(ui->checkBoxEnabled->isChecked());
}

QString PlatformSmsWidget::cellText(int row, int column) const
{
    const QTableWidgetItem* item = ui->tableWidget->item(row, column);
    // A row from on_btnAdd_clicked has no items until something is entered, so a missing item
    // reads as empty text.
    return item ? item->text().trimmed() : QString();
}

void PlatformSmsWidget::slotSaveParameters()
{
    QStringList entries;
    m_rejected.clear();
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        const QString name = cellText(row, 0);
        const QString phone = cellText(row, 1);
        if (name.isEmpty() && phone.isEmpty())
            continue;
        // A separator inside a name would break the reading back: "A:B:123" splits into three
        // parts, and showEvent would skip it.
        if (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char(';')) || !SmsText::isValidPhone(phone)) {
            zidevu::logWarn("SMS recipient in row %d not stored: name or phone not valid.", row + 1);
            m_rejected << row;
            continue;
        }
        entries << QStringLiteral("%1:%2").arg(name, phone);
    }
    AppSettings& s = AppSettings::instance();
    s.isPlatformSmsEnabled = ui->checkBoxEnabled->isChecked();
    s.notifyPhones = entries.join(QLatin1Char(';'));
    // Passes on the text just stored, so both hold the same list without the rejected rows.
    SmsRecipients::instance().set(s.notifyPhones);
}
