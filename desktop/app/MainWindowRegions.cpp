// The main window's region table: one row per region of the selected device's thermal view, kept in
// step with the live view through the signal hub, and its context menu.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "DeviceRegistry.h"
#include "LiveViewActions.h"
#include "MySignal.h"
#include "NoFocusDelegate.h"
#include "Util.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>

namespace {
constexpr int kMaxPointRegionKind = 66;
} // namespace

void MainWindow::initRoiTable()
{
    roiMenu = new QMenu(ui->roiTableWidget);
    roiMenu->addAction(ui->actionAddMaxRoi);
    roiMenu->addAction(ui->actionEditRoi);
    roiMenu->addSeparator();
    roiMenu->addAction(ui->actionDeleteRoi);
    roiMenu->addAction(ui->actionDeleteAllRois);
    ui->roiTableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Columns as wide as their texts (the last takes what is left), so that no alarm range is cut.
    ui->roiTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->roiTableWidget->setItemDelegate(new NoFocusDelegate(ui->roiTableWidget));
}

// Both ranges to the tenth in the display unit, as the region dialog shows them: "35.9~36.9, 37.5~42.0", or
// "35.9~36.9~42.0" where the second starts where the first ends (as the dialog keeps them), so that it fits.
QString MainWindow::alarmRangeText(const int ranges[4])
{
    const auto shown = [](int milli) { return QString::number(Util::toDisplayTemperature(milli) * 0.001, 'f', 1); };
    const auto has = [&](int i) {
        return ranges[i] != MySignal::kNoAlarmRange && ranges[i + 1] != MySignal::kNoAlarmRange;
    };
    if (has(0) && has(2) && ranges[1] == ranges[2])
        return QStringLiteral("%1~%2~%3").arg(shown(ranges[0]), shown(ranges[1]), shown(ranges[3]));
    QStringList parts;
    for (int i = 0; i < 4; i += 2)
        if (has(i))
            parts << shown(ranges[i]) + QLatin1Char('~') + shown(ranges[i + 1]);
    return parts.join(QStringLiteral(", "));
}

void MainWindow::setRoiRow(int row, const QString& name, float emissivity, const int ranges[4])
{
    auto* t = ui->roiTableWidget;
    t->setItem(row, 0, new QTableWidgetItem(name));
    // A region without alarm ranges (a mask) is never measured: it has no emissivity either.
    const bool measured = ranges[0] != MySignal::kNoAlarmRange;
    t->setItem(row, 1, new QTableWidgetItem(measured ? QString::number(double(emissivity), 'f', 2) : QString()));
    auto* range = new QTableWidgetItem(alarmRangeText(ranges));
    range->setToolTip(range->text());  // whole where the column is narrower
    t->setItem(row, 2, range);
}

int MainWindow::findRoiRow(const QString& name) const
{
    auto* t = ui->roiTableWidget;
    for (int row = 0; row < t->rowCount(); ++row)
        if (t->item(row, 0) && t->item(row, 0)->text() == name)
            return row;
    return -1;
}

QString MainWindow::roiNameAt(int row) const
{
    if (row < 0)
        return QString();
    const QTableWidgetItem* item = ui->roiTableWidget->item(row, 0);
    return item ? item->text() : QString();
}

void MainWindow::slotClearROITable()
{
    auto* t = ui->roiTableWidget;
    t->clearContents();
    while (t->rowCount() > 0)
        t->removeRow(0);
}

void MainWindow::slotAddROIToTable(QString name, float emissivity, int low, int high, int low2, int high2)
{
    const int row = ui->roiTableWidget->rowCount();
    ui->roiTableWidget->insertRow(row);
    const int ranges[4] = {low, high, low2, high2};
    setRoiRow(row, name, emissivity, ranges);
}

void MainWindow::slotUpdateROIToTable(QString name, float emissivity, int low, int high, int low2, int high2)
{
    const int row = ui->roiTableWidget->currentRow();
    const int ranges[4] = {low, high, low2, high2};
    if (row >= 0)
        setRoiRow(row, name, emissivity, ranges);
}

void MainWindow::slotDeleteROIInTable(QString name)
{
    const int row = findRoiRow(name);
    if (row >= 0)
        ui->roiTableWidget->removeRow(row);
}

void MainWindow::slotSelectedROIChanged(QString current, QString)
{
    const int row = findRoiRow(current);
    if (row < 0)
        return;
    const int column = ui->roiTableWidget->currentColumn();
    ui->roiTableWidget->setCurrentCell(row, column < 0 ? 0 : column);
}

void MainWindow::on_roiTableWidget_cellDoubleClicked(int row, int)
{
    emit mySignal->signalEditROI(roiNameAt(row));
}

void MainWindow::on_roiTableWidget_currentCellChanged(int currentRow, int, int previousRow, int)
{
    if (currentRow != previousRow)
        emit mySignal->signalUpdateSelectedROIInPainting(roiNameAt(currentRow), roiNameAt(previousRow));
}

void MainWindow::updateRoiMenu(const QPoint& pos)
{
    auto& reg = DeviceRegistry::instance();
    const QString g = reg.currentGroup();
    const QString n = reg.currentName();
    const CameraConfigPtr c = reg.find(g, n);
    // Regions of a device fed through the cloud platform are not edited here.
    const bool editable = c && !c->isThroughServerHttp;
    ui->actionAddMaxRoi->setEnabled(editable && liveView().isIrPlaying(g, n));
    ui->actionEditRoi->setEnabled(editable && ui->roiTableWidget->itemAt(pos));
    ui->actionDeleteRoi->setEnabled(editable && ui->roiTableWidget->itemAt(pos));
    ui->actionDeleteAllRois->setEnabled(editable && ui->roiTableWidget->rowCount() > 0);
}

void MainWindow::on_roiTableWidget_customContextMenuRequested(const QPoint& pos)
{
    updateRoiMenu(pos);
    roiMenu->exec(QCursor::pos());
}

void MainWindow::on_actionAddMaxRoi_triggered()
{
    emit mySignal->signalAddMaxMinROI(kMaxPointRegionKind);
}

void MainWindow::on_actionEditRoi_triggered()
{
    const int row = ui->roiTableWidget->currentRow();
    if (row >= 0)
        emit mySignal->signalEditROI(roiNameAt(row));
}

void MainWindow::on_actionDeleteRoi_triggered()
{
    const int row = ui->roiTableWidget->currentRow();
    if (row < 0)
        return;
    emit mySignal->signalDeleteROI(roiNameAt(row));
    ui->roiTableWidget->removeRow(row);
}

void MainWindow::on_actionDeleteAllRois_triggered()
{
    // The regions deleted are those of the selected device: the question says whose.
    const QString question = tr("Are you sure to delete all added rois?") + QLatin1Char('\n') +
                             tr("Every region of %1 will be deleted.").arg(DeviceRegistry::instance().currentName());
    if (Util::messageBox(Util::kUntilClosed, tr("Delete all rois"), question, QMessageBox::Warning,
                         QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    emit mySignal->signalDeleteAllROIs();
    slotClearROITable();
}
