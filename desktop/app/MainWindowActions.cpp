// The main window's device actions: the start sequence, the play queue, stop, refresh, snapshot and
// recording of tree items, and the exit question.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "LiveViewActions.h"
#include "MySignal.h"
#include "ObjectStatisticWidget.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
constexpr int kPlayTickMs = 20;
constexpr int kStartDelayMs = 20;
constexpr int kRecordingNoticeMs = 1500;
} // namespace

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring from minimised shows the window again; the start sequence runs only the first time, so a
    // restore neither queues every device again nor logs out the ones that play.
    if (m_startSequenceDone)
        return;
    m_startSequenceDone = true;
    showStartupNotices();
    QTimer::singleShot(kStartDelayMs, this, &MainWindow::startUp);
}

void MainWindow::startUp()
{
    addAllDisplayContainers();
    const CameraConfigList devices = DeviceRegistry::instance().devices();
    if (!devices.isEmpty())
        emit mySignal->signalPrepareForNewDisplayContainer(devices.first()->group, devices.first()->name);
    on_actionPlayAll_triggered();
}

void MainWindow::addAllDisplayContainers()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices())
        liveView().addDisplayContainer(c->group, c->name);
    QApplication::restoreOverrideCursor();
}

QList<QTreeWidgetItem*> MainWindow::deviceItemsOf(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> devices;
    if (!item)
        return devices;
    if (item->parent())
        devices << item;
    else
        for (int i = 0; i < item->childCount(); ++i)
            devices << item->child(i);
    return devices;
}

void MainWindow::holdQueueCursor()
{
    if (m_queueCursorHeld)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_queueCursorHeld = true;
}

void MainWindow::releaseQueueCursor()
{
    if (!m_queueCursorHeld)
        return;
    m_queueCursorHeld = false;
    QApplication::restoreOverrideCursor();
}

void MainWindow::enqueueDevice(QTreeWidgetItem* deviceItem)
{
    playGroups.enqueue(deviceItem->parent()->text(0));
    playNames.enqueue(deviceItem->text(0));
}

void MainWindow::startPlayTimer()
{
    if (playTimerId == 0)
        playTimerId = startTimer(kPlayTickMs, Qt::CoarseTimer);
}

void MainWindow::stopPlayTimer()
{
    if (playTimerId > 0)
        killTimer(playTimerId);
    playTimerId = 0;
}

void MainWindow::playItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    for (QTreeWidgetItem* d : deviceItemsOf(item))
        enqueueDevice(d);
    // Also for a group without devices: the first tick then ends the queue and its busy cursor.
    startPlayTimer();
}

void MainWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != playTimerId || playTimerId == 0) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (!playGroups.isEmpty() && !playNames.isEmpty()) {
        // Taken off before the call: a stop reached from inside it empties the queues, and nothing of
        // another device may be dropped in its place afterwards.
        const QString g = playGroups.dequeue();
        const QString n = playNames.dequeue();
        loginAndPlay(g, n);
    }
    if ((playGroups.isEmpty() || playNames.isEmpty()) && playTimerId > 0) {
        stopPlayTimer();
        releaseQueueCursor();
    }
}

bool MainWindow::loginAndPlay(const QString& group, const QString& name)
{
    if (!liveView().login(group, name))
        return false;
    // Queued twice (play all while it plays, an automatic play): it is already where the queue wants it,
    // and logging it out would stop a working picture.
    if (liveView().isIrPlaying(group, name))
        return true;
    if (liveView().play(group, name))
        return true;
    liveView().logout(group, name);
    return false;
}

bool MainWindow::isItemPlaying(QTreeWidgetItem* item) const
{
    for (QTreeWidgetItem* d : deviceItemsOf(item)) {
        const QString g = d->parent()->text(0);
        if (liveView().isIrPlaying(g, d->text(0)) || liveView().isVisPlaying(g, d->text(0)))
            return true;
    }
    return false;
}

void MainWindow::stopItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A stop cancels the whole play queue, the entries of other devices too.
    if (isBusy()) {
        stopPlayTimer();
        playGroups.clear();
        playNames.clear();
        releaseQueueCursor();
    }
    for (QTreeWidgetItem* d : deviceItemsOf(item)) {
        liveView().stop(d->parent()->text(0), d->text(0));
        liveView().logout(d->parent()->text(0), d->text(0));
    }
    slotClearROITable();
    QApplication::restoreOverrideCursor();
}

void MainWindow::stopAll()
{
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        stopItem(ui->treeWidget->topLevelItem(i));
}

void MainWindow::refreshItem(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* d : deviceItemsOf(item))
        liveView().refresh(d->parent()->text(0), d->text(0));
}

void MainWindow::snapshotItem(QTreeWidgetItem* item)
{
    if (item && item->parent())
        liveView().snapshot(item->parent()->text(0), item->text(0));
}

void MainWindow::startRecordItem(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return;
    const QString g = item->parent()->text(0);
    const QString n = item->text(0);
    liveView().startRecord(g, n);
    const bool irRecords = liveView().isIrRecording(g, n);
    const bool visRecords = liveView().isVisRecording(g, n);
    QString text;
    if (!irRecords && !visRecords)
        text = tr("Fail to start recording");
    else if (!irRecords && liveView().isIrPlaying(g, n))
        text = tr("Fail to start ir recording");
    else if (!visRecords && liveView().isVisPlaying(g, n))
        text = tr("Fail to start vis recording");
    if (!text.isEmpty())
        Util::messageBox(kRecordingNoticeMs, tr("Recording"), text, QMessageBox::Warning, QMessageBox::Ok, this);
}

void MainWindow::stopRecordItem(QTreeWidgetItem* item)
{
    if (item && item->parent())
        liveView().stopRecord(item->parent()->text(0), item->text(0));
}

void MainWindow::on_treeWidget_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    if (isItemPlaying(item)) {
        Util::closeHistoryData();
        stopItem(item);
        return;
    }
    holdQueueCursor();
    playItem(item);
}

void MainWindow::on_actionPlay_triggered()
{
    QTreeWidgetItem* item = ui->treeWidget->currentItem();
    if (!item)
        return;
    holdQueueCursor();
    playItem(item);
}

void MainWindow::on_actionPlayAll_triggered()
{
    if (ui->treeWidget->topLevelItemCount() == 0)
        return;
    holdQueueCursor();
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        for (QTreeWidgetItem* d : deviceItemsOf(ui->treeWidget->topLevelItem(i)))
            enqueueDevice(d);
    startPlayTimer();
}

void MainWindow::on_actionStop_triggered()
{
    Util::closeHistoryData();
    stopItem(ui->treeWidget->currentItem());
}

void MainWindow::on_actionStopAll_triggered()
{
    Util::closeHistoryData();
    stopAll();
}

void MainWindow::on_actionRefresh_triggered() { refreshItem(ui->treeWidget->currentItem()); }
void MainWindow::on_actionSnapshot_triggered() { snapshotItem(ui->treeWidget->currentItem()); }
void MainWindow::on_actionStartRecord_triggered() { startRecordItem(ui->treeWidget->currentItem()); }
void MainWindow::on_actionStopRecord_triggered() { stopRecordItem(ui->treeWidget->currentItem()); }

void MainWindow::on_actionHistoryData_triggered()
{
    ObjectStatisticWidget::openHistoryViewer(0, -1, AppSettings::instance().appLanguage, this);
}

bool MainWindow::askExit()
{
    QMessageBox box(QMessageBox::Information, tr("Exit application"), tr("Are you sure to exit application?"),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("exitQuestion"));
    QPushButton* ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    exitQuestion = &box;
    box.exec();
    exitQuestion = nullptr;
    // Only the answer OK ends the program; a box closed without an answer keeps it running.
    return box.clickedButton() == ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    const bool confirmed = m_closing || askExit();
    // A stop asked for while the question was open ends the program all the same.
    if (!confirmed && !m_closing) {
        event->ignore();
        return;
    }
    finishClose();
    event->accept();
}

void MainWindow::closeWithoutAsking()
{
    m_closing = true;
    // Modal dialogs and menus go first: each runs an event loop of its own, and a dialog still shown would
    // keep the program running after the window has gone. Rejected, they end as if cancelled.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog != exitQuestion && dialog->isVisible())
            dialog->reject();
    }
    // The close that asks goes on as soon as its question is gone.
    if (exitQuestion) {
        exitQuestion->reject();
        return;
    }
    close();
}

void MainWindow::finishClose()
{
    delete aboutWindow.data();
    Util::closeHistoryData();
    // The queue's entries stay; only its timer and busy cursor end.
    stopPlayTimer();
    releaseQueueCursor();
    AppSettings::instance().save();
    zidevu::logDebug("Main window closed.");
}
