/*
 * Keeps three views of the cameras in step: the device tree, the DeviceRegistry and the live view.
 * A device is known in all of them by its group and name, which in the tree are the texts of a
 * top-level item and its child. Requests come in through the tree's actions and through the
 * mySignal connections made in the constructor, and meet in shared helpers that add, change or
 * remove a device everywhere. Selecting an item sets the registry's current group and name.
 * Problems with stored data are told in boxes that do not block the window.
 */
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "AddEditDeviceDialog.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "Eelight.h"
#include "LiveViewActions.h"
#include "LogWidget.h"
#include "MySignal.h"
#include "liveview/PreviewsWidget.h"
#include "channel/thermal/cbrxdevice.h"
#include "StartupNotices.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QMessageBox>
#include <QToolButton>

// The order matters: the widgets must exist before anything touches ui, the live view needs its
// page, and the default group must have its name before the tree is filled.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    installPages();
    m_liveView = std::make_unique<PreviewsLiveView>(ui->previewsWidget);
    defaultGroupName = tr("default");
    // The configuration keeps the default group under its name in the language of the run that made it;
    // in this run it takes this language's name (its two names: the source text and the Chinese one).
    auto& registry = DeviceRegistry::instance();
    // Runs before initDeviceTree, which takes the group texts from the registry's devices. If
    // groups of both names exist, neither is renamed, so two groups never end up under one name
    // here.
    for (const QString& other : {QStringLiteral("default"), QString::fromUtf8("默认")})
        if (other != defaultGroupName && registry.hasGroup(other) && !registry.hasGroup(defaultGroupName))
            registry.renameGroup(other, defaultGroupName);
    Util::setRetainSizeWhenHidden(ui->frameButtons, false);
    ui->widgetAppIconName->hide();
    ui->labelAppName->setText(tr("Pyrosight human"));
    setWindowTitle(tr("Pyrosight human"));
    for (QToolButton* b : ui->frameButtons->findChildren<QToolButton*>())
        b->setProperty("styleKey", "statusButton1");
    if (AppSettings::instance().appLanguage == 1)
        ui->labelLogo->setPixmap(QPixmap(QStringLiteral(":/res/logo_en.png")));
    ui->buttonCruise->setStyleSheet(
        QStringLiteral("QAbstractButton:hover{border-style: none; background-color: transparent;}"));
    ui->buttonCruise->setIcon(QIcon(QStringLiteral(":/res/human.png")));
    ui->buttonCruise->setText(tr("Human setting"));
    ui->bottomPanel->hide();

    initDeviceTree();
    initRoiTable();

    // All of these name the window as receiver, so Qt drops the connections when the window is
    // destroyed.
    connect(mySignal, &MySignal::signalPrepareForNewDisplayContainer, this,
            &MainWindow::slotPrepareForNewDisplayContainer);
    connect(mySignal, &MySignal::signalAddROIToTable, this, &MainWindow::slotAddROIToTable);
    connect(mySignal, &MySignal::signalUpdateROIToTable, this, &MainWindow::slotUpdateROIToTable);
    connect(mySignal, &MySignal::signalAddDeviceToPreview, this, &MainWindow::slotAddDeviceToPreview);
    connect(mySignal, &MySignal::signalJumpToPage, this, &MainWindow::slotJumpToPage);
    connect(mySignal, &MySignal::signalClearROITable, this, &MainWindow::slotClearROITable);
    connect(mySignal, &MySignal::signalFullScreen, this, &MainWindow::slotFullScreen);
    connect(mySignal, &MySignal::signalDeleteROIInTable, this, &MainWindow::slotDeleteROIInTable);
    connect(mySignal, &MySignal::signalUpdateSelectedROIInROITable, this, &MainWindow::slotSelectedROIChanged);
    connect(mySignal, &MySignal::signalAlarmLogVisible, this, &MainWindow::slotAlarmLogVisible);
    connect(mySignal, &MySignal::signalRecordStorageChanged, this, &MainWindow::slotRecordStorageChanged);
    connect(mySignal, &MySignal::signalRecordFilesChanged, this, &MainWindow::slotRecordFilesChanged);
    connect(mySignal, &MySignal::signalRecordsWaiting, this, &MainWindow::slotRecordsWaiting);
    connect(mySignal, &MySignal::signalInfraredIpChanged, this, &MainWindow::slotInfraredIpChanged);
    connect(mySignal, &MySignal::signalShowDeviceListWindow, this, &MainWindow::slotShowDeviceListWindow);
    connect(mySignal, &MySignal::signalDeviceLinkState, this, &MainWindow::slotDeviceLinkState);

    setNavButtonChecked(ui->buttonMain);
    ui->leftPanel->show();
    ui->roiTableWidget->show();
    ui->rightPanel->show();
    ui->centerPanel->setCurrentIndex(0);
    // The left panel was shown just above; the stored choice, which slotShowDeviceListWindow
    // writes, has the last word.
    if (!AppSettings::instance().isShowDeviceListPanel)
        ui->leftPanel->hide();
    zidevu::logDebug("Main window created.");
}

MainWindow::~MainWindow()
{
    // Frees only the structure of pointers. The widgets are children of the window and go later,
    // in the base class's destructor, so the page is still there when the member m_liveView is
    // destroyed.
    delete ui;
    zidevu::logDebug("Main window deleted.");
}

PreviewsWidget* MainWindow::previews() const
{
    return ui->previewsWidget;
}

// The former object is destroyed by the assignment. The new one is not told of containers added
// earlier.
void MainWindow::setLiveView(std::unique_ptr<LiveViewActions> liveView)
{
    m_liveView = std::move(liveView);
}

void MainWindow::initDeviceTree()
{
    // The menu is built once and kept; updateTreeMenu sets which of its entries are enabled before
    // each showing.
    treeMenu = new QMenu(ui->treeWidget);
    treeMenu->addAction(ui->actionPlay);
    treeMenu->addAction(ui->actionStop);
    treeMenu->addSeparator();
    treeMenu->addAction(ui->actionPlayAll);
    treeMenu->addAction(ui->actionStopAll);
    treeMenu->addSeparator();
    treeMenu->addAction(ui->actionSnapshot);
    treeMenu->addSeparator();
    treeMenu->addAction(ui->actionAddGroup);
    treeMenu->addAction(ui->actionAddDevice);
    treeMenu->addAction(ui->actionModify);
    treeMenu->addSeparator();
    treeMenu->addAction(ui->actionHistoryData);
    treeMenu->addSeparator();
    treeMenu->addAction(ui->actionDelete);
    treeMenu->addAction(ui->actionDeleteAll);

    ui->treeWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui->treeWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Group items arise from the devices: the first device of a group creates its item and later
    // ones join it. Devices in A, B, A give A with two children and B with one. A registered group
    // without devices therefore gets no item here.
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices()) {
        QTreeWidgetItem* g = findGroupItem(c->group);
        if (!g) {
            g = new QTreeWidgetItem(QStringList(c->group));
            ui->treeWidget->addTopLevelItem(g);
        }
        auto* d = new QTreeWidgetItem(g, QStringList(c->name));
        updateDeviceToolTip(d, c->group, c->name);
        setDeviceIcon(d, c->isThroughServerHttp);
    }
    ui->treeWidget->expandAll();
    ui->treeWidget->setExpandsOnDoubleClick(false);
}

// Compares the whole text and returns the first match, or null. Since the item's text is the key,
// a rename has to change the tree and the registry together, as modifyItem does.
QTreeWidgetItem* MainWindow::findGroupItem(const QString& group) const
{
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        if (ui->treeWidget->topLevelItem(i)->text(0) == group)
            return ui->treeWidget->topLevelItem(i);
    return nullptr;
}

// Gives the item only if the group is both registered and in the tree; otherwise it registers the
// group and appends an item. The mixed case is real: a registered group without devices has no
// item after initDeviceTree. The result is not null.
QTreeWidgetItem* MainWindow::defaultGroupItem()
{
    if (DeviceRegistry::instance().hasGroup(defaultGroupName))
        if (QTreeWidgetItem* g = findGroupItem(defaultGroupName))
            return g;
    DeviceRegistry::instance().registerGroup(defaultGroupName);
    auto* g = new QTreeWidgetItem(QStringList(defaultGroupName));
    ui->treeWidget->addTopLevelItem(g);
    return g;
}

// The tree has two levels, so a device's parent is its group and an item without a parent is a
// group itself. Null, for no selection, is passed on, and the functions that add a device then use
// the default group.
QTreeWidgetItem* MainWindow::groupItemOf(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    return item->parent() ? item->parent() : item;
}

// Reads serial number and address from the registry, so the device must be registered before this
// is called. For an unknown device the old tip stays.
void MainWindow::updateDeviceToolTip(QTreeWidgetItem* item, const QString& group, const QString& name)
{
    if (!item || group.isEmpty() || name.isEmpty())
        return;
    const CameraConfigPtr c = DeviceRegistry::instance().find(group, name);
    if (!c)
        return;
    item->setToolTip(0, QStringLiteral("%1 %2\r\n%3 %4")
                            .arg(tr("SN:"), 0, QLatin1Char(' '))
                            .arg(c->irSerialNum, 0, QLatin1Char(' '))
                            .arg(tr("IP addr:"), 0, QLatin1Char(' '))
                            .arg(c->irIpAddr, 0, QLatin1Char(' ')));
}

// Puts the cloud or camera picture on the item, with a badge in the lower right corner when
// linkFailure is not 0. The picture is chosen afresh on each call, so a call with 0 takes an
// earlier badge away.
void MainWindow::setDeviceIcon(QTreeWidgetItem* item, bool throughHttp, int linkFailure)
{
    QIcon icon(throughHttp ? QStringLiteral(":/res/cloud.png") : QStringLiteral(":/res/camera.png"));
    if (linkFailure != 0) {
        QPixmap picture = icon.pixmap(64, 64);
        // Nothing can be painted on a null pixmap. An empty transparent one takes its place, so
        // the badge shows even without the picture.
        if (picture.isNull()) {
            picture = QPixmap(64, 64);
            picture.fill(Qt::transparent);
        }
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        // Measured on the picture itself, because an icon may give a smaller pixmap than the one
        // asked for. At 64 pixels the badge starts at 28.8 and is 35.2 wide, which ends exactly at
        // the edge.
        const QRectF badge(picture.width() * 0.45, picture.height() * 0.45, picture.width() * 0.55,
                           picture.height() * 0.55);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(linkFailure == int(LinkFailure::Unreachable) ? QColor(220, 30, 30) : QColor(235, 150, 0));
        p.drawEllipse(badge);
        // Insets the sign by 30 percent of the badge on each side: a badge 35.2 wide leaves 14.08
        // pixels, from 39.36 to 53.44.
        const QRectF mark = badge.adjusted(badge.width() * 0.3, badge.height() * 0.3, -badge.width() * 0.3,
                                           -badge.height() * 0.3);
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        // An unreachable camera gets a cross on red, other failures an exclamation mark on orange.
        // Its bar ends 8 pixels above the dot, at 45.44 for a dot at 53.44; the fixed 8 suits a
        // picture of about 64 pixels.
        if (linkFailure == int(LinkFailure::Unreachable)) {
            p.drawLine(mark.topLeft(), mark.bottomRight());
            p.drawLine(mark.topRight(), mark.bottomLeft());
        } else {
            p.drawLine(QPointF(mark.center().x(), mark.top()), QPointF(mark.center().x(), mark.bottom() - 8));
            p.drawPoint(QPointF(mark.center().x(), mark.bottom()));
        }
        // Painting has to be finished before the picture is handed to the icon.
        p.end();
        icon = QIcon(picture);
    }
    item->setIcon(0, icon);
    // Keeps the state beside the picture, so that it can be read back from the item; 0 is stored
    // as well and overwrites an old failure.
    item->setData(0, kLinkStateRole, linkFailure);
}

// A report for a group or device that is not in the tree is dropped. If the device has left the
// registry but still has an item, it gets the camera picture.
void MainWindow::slotDeviceLinkState(QString group, QString name, int failure)
{
    QTreeWidgetItem* g = findGroupItem(group);
    if (!g)
        return;
    const CameraConfigPtr c = DeviceRegistry::instance().find(group, name);
    for (int i = 0; i < g->childCount(); ++i)
        if (g->child(i)->text(0) == name)
            setDeviceIcon(g->child(i), c && c->isThroughServerHttp, failure);
}

void MainWindow::showStartupNotices()
{
    // A light that did not open at start-up is told in the strip, with the other problems the station meets.
    if (const QString problem = Eelight::instance()->problem(); !problem.isEmpty())
        ui->bottomPanel->slotAlarmLightChanged(AppSettings::instance().eelink.portName, problem);
    QStringList lines;
    // All notices are gathered into one list of lines first, so the user meets one box and not one
    // for each problem.
    for (const StartupNotices::Notice& n : StartupNotices::take()) {
        switch (n.kind) {
        // A negative count selects the wording without a number. Zero is a real count and is shown
        // as "devices recovered: 0".
        case StartupNotices::Kind::ConfigKept:
            if (n.count < 0)
                lines << tr("The configuration file was damaged. It is kept as %1; the settings and devices that "
                            "could be read from it are used.").arg(n.detail);
            else
                lines << tr("The configuration file was damaged. It is kept as %1. The settings that could be "
                            "read from it are used; devices recovered: %2.").arg(n.detail).arg(n.count);
            break;
        // This notice brings a callable that makes its text, and it is called only now. One
        // without a callable adds no line.
        case StartupNotices::Kind::ValueReplaced:
            if (n.text)
                lines << n.text();
            break;
        case StartupNotices::Kind::ConfigNotKept:
            lines << tr("The configuration file %1 was damaged and cannot be kept aside, so changes are not "
                        "saved in this session.").arg(n.detail);
            break;
        case StartupNotices::Kind::DatabaseKept:
            lines << tr("The records database could not be used. It is kept as %1; a new one was started.")
                         .arg(n.detail);
            // Kept in the strip with the other storing notices.
            ui->bottomPanel->slotRecordStorageChanged(true, QString(), n.detail, MySignal::StoredAgain);
            break;
        case StartupNotices::Kind::PasswordsKept:
            lines << tr("Stored camera passwords cannot be decrypted with the key file %1 (missing or damaged). "
                        "They are kept as stored; restore the key file to use them again.").arg(n.detail);
            break;
        }
    }
    if (lines.isEmpty())
        return;
    // Not modal: the window and a requested exit go on while the box is open.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Start-up"), lines.join(QStringLiteral("\n\n")),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("startupNotice"));
    // The box deletes itself when closed; if the window goes first, it is deleted as the window's
    // child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// The tests run from the particular to the general. The two named causes of a stop come before the
// plain "not storing", and keptAs comes before StartedAnew, so a file that was moved aside is
// named even when a new one was started. Only what remains is reported as "stored again".
void MainWindow::slotRecordStorageChanged(bool storing, QString database, QString keptAs, int change)
{
    // A file the background check found damaged was moved aside: a new one working is no "stored again".
    QString text;
    if (change == MySignal::StoppedLocked)
        text = tr("Records cannot be stored in %1: another program has the database locked. Screening and "
                  "alarms go on; the records of this time are not kept. Storing resumes once that program "
                  "lets it go.").arg(database);
    else if (change == MySignal::StoppedGone)
        text = tr("Records cannot be stored: %1 is gone or was replaced, or its disk is not there. Screening "
                  "and alarms go on; the records of this time are not kept. Storing resumes when that file is "
                  "back, or in a new database when the program is started again.").arg(database);
    else if (!storing)
        text = tr("Records cannot be stored in %1 (the disk is full, read-only or damaged). Screening and alarms "
                  "go on; the records of this time are not kept.").arg(database);
    else if (!keptAs.isEmpty())
        text = tr("The records database could not be used. It is kept as %1; a new one was started.").arg(keptAs);
    else if (change == MySignal::StartedAnew)
        text = tr("The records database %1 was gone. A new one was started in its place, without the records "
                  "stored before; records are stored again.").arg(database);
    else
        text = tr("Records are stored again in %1.").arg(database);
    showStorageNotice(storing, text);
}

// Uses the same box as the database notices, so the newest message replaces the one before it.
void MainWindow::slotRecordFilesChanged(bool written, QString folder)
{
    const QString text = written
        ? tr("Record pictures are written again in %1.").arg(folder)
        : tr("Record pictures cannot be written in %1 (the disk is full, read-only or damaged). Screening and "
             "alarms go on; the records of this time are kept without their pictures.").arg(folder);
    showStorageNotice(written, text);
}

void MainWindow::slotRecordsWaiting(int why, int records, int withoutPictures, int givenUp, QString database)
{
    // The former reason is saved before it is overwritten, because both the text and the choice
    // below compare the two.
    const int was = m_waitingWhy;
    m_waitingWhy = why;
    const QString text = LogWidget::waitingText(why, records, withoutPictures, givenUp, database, was);
    // A new reason opens the box or brings it to the front. The same reason again, with other
    // counts, only changes the text of a box still open, so a box the user closed does not come
    // back with each report. The end of the wait is told only if the box is still visible;
    // otherwise it passes silently.
    if (why != MySignal::WaitOver && why != was)
        showStorageNotice(false, text);
    else if (storageNotice && storageNotice->isVisible() && was != MySignal::WaitOver)
        why == MySignal::WaitOver ? showStorageNotice(true, text) : storageNotice->setText(text);
}

// One box serves all notices about records. It is made when there is none and reused while open.
// Because it deletes itself on closing, storageNotice must read as null from then on, or the next
// notice would use a dead box.
void MainWindow::showStorageNotice(bool good, const QString& text)
{
    if (!storageNotice) {
        storageNotice = new QMessageBox(QMessageBox::Information, tr("Records"), QString(), QMessageBox::Ok, this);
        storageNotice->setObjectName(QStringLiteral("recordStorageNotice"));
        storageNotice->setAttribute(Qt::WA_DeleteOnClose);
        storageNotice->setWindowModality(Qt::NonModal);
    }
    // Set on each call, since the open box can turn from a warning into good news and back.
    storageNotice->setIcon(good ? QMessageBox::Information : QMessageBox::Warning);
    storageNotice->setText(text);
    storageNotice->show();
    // show() changes nothing for a box already open, which may lie behind other windows.
    storageNotice->raise();
}

void MainWindow::on_treeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // There is no current item when the tree has been emptied or the selection was taken away; the
    // registry's current device then stays as it was.
    if (!current)
        return;
    auto& reg = DeviceRegistry::instance();
    if (current->parent()) {
        const QString g = current->parent()->text(0);
        const QString n = current->text(0);
        // Selecting the device that is current already must not empty the ROI table or announce a
        // change.
        if (!reg.isCurrent(g, n)) {
            // Group and name are both set before the signal goes out, so a receiver that asks the
            // registry finds the new device and no mix of old and new.
            reg.setCurrentGroup(g);
            reg.setCurrentName(n);
            slotClearROITable();
            emit mySignal->signalCurrentDisplayContainerChanged();
        }
        if (ui->settingWidget->isVisible())
            refreshSettingPage();
    } else {
        // For a group, an empty name says that no device is current, and the setting page lets go
        // of the device it showed.
        reg.setCurrentGroup(current->text(0));
        reg.setCurrentName(QString());
        clearSettingPageDevice();
    }
}

void MainWindow::on_treeWidget_itemClicked(QTreeWidgetItem* item, int)
{
    // A click that changed the selection has scheduled the refresh already: a second one only restarts it.
    if (item && item->parent() && item == ui->treeWidget->currentItem() && ui->settingWidget->isVisible())
        refreshSettingPage();
}

// Works by narrowing down: an empty tree, then free space, then a group, then a device. Each stage
// enables what makes sense there and returns.
void MainWindow::updateTreeMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(pos);
    const bool empty = ui->treeWidget->topLevelItemCount() == 0;
    const bool busy = isBusy();
    // Everything is switched off first, because the actions keep their state from the last time
    // and the early returns below do not touch the rest.
    for (QAction* a : {ui->actionPlay, ui->actionRefresh, ui->actionStop, ui->actionSnapshot,
                       ui->actionStartRecord, ui->actionStopRecord, ui->actionModify, ui->actionDelete,
                       ui->actionPlayAll, ui->actionStopAll, ui->actionDeleteAll})
        a->setEnabled(false);
    for (QAction* a : {ui->actionAddGroup, ui->actionHistoryData, ui->actionAddDevice})
        a->setEnabled(true);
    if (empty)
        return;
    // A busy window holds back starting, editing and deleting a single item, while stopping stays
    // possible.
    ui->actionPlayAll->setEnabled(!busy);
    ui->actionStopAll->setEnabled(true);
    ui->actionDeleteAll->setEnabled(true);
    if (!item)
        return;
    ui->actionModify->setEnabled(!busy);
    ui->actionDelete->setEnabled(!busy);
    // A group may hold both playing and stopped devices, so play and stop are offered without
    // asking the live view.
    if (!item->parent()) {
        ui->actionPlay->setEnabled(!busy);
        ui->actionRefresh->setEnabled(true);
        ui->actionStop->setEnabled(true);
        return;
    }
    const QString g = item->parent()->text(0);
    const QString n = item->text(0);
    const LiveViewActions& p = liveView();
    // Either channel counts as playing or recording, while refresh asks for the infrared one
    // alone. A device that plays and records gets "stop record" but not "start record".
    const bool playing = p.isIrPlaying(g, n) || p.isVisPlaying(g, n);
    const bool recording = p.isIrRecording(g, n) || p.isVisRecording(g, n);
    ui->actionPlay->setEnabled(!playing && !busy);
    ui->actionRefresh->setEnabled(p.isIrPlaying(g, n));
    ui->actionStop->setEnabled(playing);
    ui->actionSnapshot->setEnabled(playing);
    ui->actionStartRecord->setEnabled(playing && !recording);
    ui->actionStopRecord->setEnabled(playing && recording);
}

void MainWindow::on_treeWidget_customContextMenuRequested(const QPoint& pos)
{
    updateTreeMenu(pos);
    // Opens at the mouse pointer, since pos is relative to the tree and exec wants screen
    // coordinates. It returns only when the menu has closed.
    treeMenu->exec(QCursor::pos());
}

// With no selection this passes null, and addDevice falls back to the default group.
void MainWindow::on_buttonAddDevice_clicked() { addDevice(groupItemOf(ui->treeWidget->currentItem())); }
void MainWindow::on_actionAddDevice_triggered() { addDevice(groupItemOf(ui->treeWidget->currentItem())); }
void MainWindow::on_actionAddGroup_triggered() { addGroup(); }
// Buttons and menu actions lead to the same functions. Without a selection modifyItem does
// nothing, while deleteItem says so.
void MainWindow::on_buttonEditDevice_clicked() { modifyItem(ui->treeWidget->currentItem()); }
void MainWindow::on_actionModify_triggered() { modifyItem(ui->treeWidget->currentItem()); }
void MainWindow::on_buttonDelNode_clicked() { deleteItem(ui->treeWidget->currentItem()); }

void MainWindow::on_actionDelete_triggered() { deleteItem(ui->treeWidget->currentItem()); }
void MainWindow::on_actionDeleteAll_triggered() { deleteAll(); }
QString MainWindow::inputGroupName(const QString& initial)
{
    // Asks again until the name is usable or the user cancels. An empty name is refused, so an
    // empty result means only "cancelled" and callers can rely on that. Each round starts from the
    // initial text, not from the refused one.
    for (;;) {
        bool ok = false;
        const QString name = Util::inputText(tr("Create group"), tr("Please input group name"), initial, this, &ok);
        if (!ok)
            return QString();
        QString error;
        if (name.isEmpty())
            error = tr("Name can't be empty.");
        else if (DeviceRegistry::instance().hasGroup(name))
            error = tr("Name has already existed.");
        if (error.isEmpty())
            return name;
        Util::messageBox(1000, tr("Create group failed"), error, QMessageBox::Information, QMessageBox::NoButton);
    }
}

void MainWindow::addGroup()
{
    const QString name = inputGroupName(QString());
    if (name.isEmpty())
        return;
    auto* g = new QTreeWidgetItem(QStringList(name));
    ui->treeWidget->addTopLevelItem(g);
    // Selecting the item runs on_treeWidget_currentItemChanged at once, which makes the new group
    // the registry's current one.
    ui->treeWidget->setCurrentItem(g);
    DeviceRegistry::instance().registerGroup(name);
}

bool MainWindow::addDevice(QTreeWidgetItem* groupItem)
{
    if (!groupItem)
        groupItem = defaultGroupItem();
    const QString group = groupItem->text(0);
    AddEditDeviceDialog dlg(group);
    // This function does not register the device itself. The tip below is read from the registry,
    // so the entry has to be there once the dialog has been accepted.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QString name = dlg.name();
    // The container is added before the item is selected, because the selection announces the new
    // current device to the other parts.
    liveView().addDisplayContainer(group, name);
    auto* d = new QTreeWidgetItem(groupItem, QStringList(name));
    updateDeviceToolTip(d, group, name);
    setDeviceIcon(d, dlg.isThroughServerHttp());
    ui->treeWidget->setCurrentItem(d);
    return true;
}

// Adds a device without a dialog, for example from slotAddDeviceToPreview. The checks come first
// and the registry entry next; only then do the tree and the live view change, so a refusal leaves
// no half-added device. False means that nothing was added, though a configured camera's address
// may have been changed by then.
bool MainWindow::addDeviceFromSignal(QTreeWidgetItem* groupItem, const QString& nameIn, const QString& serialNumber,
                                     const QString& ip, bool popMsgWhenAlreadyExist, bool bFromCloud, int deviceId,
                                     bool repeatAddAllowed, bool autoPlay, bool addressVouched)
{
    if (!groupItem)
        groupItem = defaultGroupItem();
    const QString g = groupItem->text(0);
    auto& reg = DeviceRegistry::instance();
    auto warn = [](const QString& text) {
        Util::messageBox(1500, tr("verify"), text, QMessageBox::Warning, QMessageBox::Ok, nullptr);
    };
    // One serial number belongs to one group. This holds even when repeatAddAllowed is set, as the
    // test comes before that choice.
    const QString serialGroup = reg.groupOfSerial(serialNumber);
    if (!serialGroup.isEmpty() && serialGroup != g) {
        warn(tr("Device with same serial number can't be added to different groups."));
        return false;
    }
    // A device from the cloud skips the question about its address. For others, true only means
    // that the adding may go on: the checks for duplicates below still follow after an agreed
    // move.
    if (!bFromCloud && !readdressBySerial(serialNumber, ip, addressVouched, popMsgWhenAlreadyExist))
        return false;
    QString name = nameIn;
    if (repeatAddAllowed) {
        // Tries the plain name and then numbers from 2. With "Cam" and "Cam(2)" taken, k = 2 gives
        // a name in use and k = 3 gives the free "Cam(3)".
        for (int k = 2; reg.find(g, name); ++k)
            name = nameIn + QStringLiteral("(%1)").arg(k);
    } else {
        // Only the first conflict found is told. The address is not compared for a device from the
        // cloud.
        QString error;
        if (reg.find(g, name))
            error = tr("Name has already existed.");
        else if (reg.containsIrSerial(serialNumber))
            error = tr("Serial number has already existed.");
        else if (!bFromCloud && reg.containsIrIp(ip))
            error = tr("Infrared ip address has already existed.");
        if (!error.isEmpty()) {
            // The refusal is the same either way; the flag decides only whether the user hears of
            // it.
            if (popMsgWhenAlreadyExist)
                warn(error);
            return false;
        }
    }
    CameraConfigPtr c = makeCameraConfig();
    // Takes over the visible camera type of the registry's last device. The first device has none
    // to follow and keeps the type from makeCameraConfig.
    if (const CameraConfigPtr last = reg.last())
        c->visType = last->visType;
    c->group = g;
    c->name = name;
    c->irSerialNum = serialNumber;
    c->irIpAddr = ip;
    c->isThroughServerHttp = bFromCloud;
    c->deviceId = deviceId;
    // Tree and live view are still untouched here, so a failed add has nothing to undo.
    if (!reg.add(g, name, c))
        return false;
    auto* d = new QTreeWidgetItem(groupItem, QStringList(name));
    setDeviceIcon(d, bFromCloud);
    liveView().addDisplayContainer(g, name);
    ui->treeWidget->setCurrentItem(d);
    if (autoPlay)
        playItem(d);
    return true;
}

// Decides whether a known camera seen at another address is moved there. True lets the caller go
// on, either because nothing had to move or because the move was made; false ends the adding.
bool MainWindow::readdressBySerial(const QString& serial, const QString& ip, bool vouched, bool pop)
{
    CameraConfigPtr configured;
    // Only an entry with this serial number and a different address matters. A camera that answers
    // from its configured address finds no match and causes no question.
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices())
        if (c->irSerialNum == serial && c->irIpAddr != ip) {
            configured = c;
            break;
        }
    if (!configured)
        return true; // nothing moves
    // A discovery reply is easy to forge: a configured camera moves only on one that came from the address it
    // names, and only when the operator agrees.
    if (!vouched) {
        // The byte arrays made by toUtf8() live until the end of this call, so their pointers are
        // valid while the line is written. They must not be kept longer.
        zidevu::logWarn("Camera %s stays at %s: the reply naming %s did not come from there.",
                        serial.toUtf8().constData(), configured->irIpAddr.toUtf8().constData(),
                        ip.toUtf8().constData());
        if (pop)
            Util::messageBox(Util::kUntilClosed, tr("verify"),
                             tr("The reply for serial number %1 did not come from %2: the configured camera keeps "
                                "its address.").arg(serial, ip),
                             QMessageBox::Warning, QMessageBox::Ok, nullptr);
        return false;
    }
    const int answer = Util::messageBox(
        Util::kUntilClosed, tr("Change address"),
        tr("Camera %1 (serial number %2) is configured at %3. Move it to %4?")
            .arg(configured->name, serial, configured->irIpAddr, ip),
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, nullptr);
    // Anything but Yes, closing the box included, leaves the address alone and ends the adding.
    if (answer != QMessageBox::Yes)
        return false;
    zidevu::logInfo("Camera %s moved from %s to %s.", serial.toUtf8().constData(),
                    configured->irIpAddr.toUtf8().constData(), ip.toUtf8().constData());
    DeviceRegistry::instance().setIrIpBySerial(serial, ip);
    return true;
}

// The new device goes into the group of the selected item, or the default group when nothing is
// selected. Whether it was added is not reported back to the sender.
void MainWindow::slotAddDeviceToPreview(QString name, QString serialNumber, QString ip, bool popMsgWhenAlreadyExist,
                                        bool bFromCloud, int deviceId, bool repeatAddAllowed, bool autoPlay,
                                        bool addressVouched)
{
    addDeviceFromSignal(groupItemOf(ui->treeWidget->currentItem()), name, serialNumber, ip, popMsgWhenAlreadyExist,
                        bFromCloud, deviceId, repeatAddAllowed, autoPlay, addressVouched);
}

void MainWindow::modifyItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    auto& reg = DeviceRegistry::instance();
    if (item->parent()) {
        const QString g = item->parent()->text(0);
        // The group is fixed for the dialog; only the device's own data can change, its name
        // included.
        AddEditDeviceDialog dlg(g, item->text(0));
        if (dlg.exec() != QDialog::Accepted)
            return;
        // The item's text is the key by which later lookups find the device, so it takes the new
        // name before the registry's current name and the live view follow.
        item->setText(0, dlg.name());
        setDeviceIcon(item, dlg.isThroughServerHttp());
        reg.setCurrentName(dlg.name());
        // A changed name makes the open setting page refer to a device that no longer goes by the
        // old one.
        if (ui->settingWidget->isVisible() && dlg.name() != dlg.initialName())
            refreshSettingPage();
        liveView().reloadDisplayContainer(g, dlg.name());
        return;
    }
    // The old name is copied before the item's text changes, since renameGroup needs both.
    const QString old = item->text(0);
    const QString name = inputGroupName(old);
    if (name.isEmpty() || name == old)
        return;
    reg.renameGroup(old, name);
    item->setText(0, name);
    reg.setCurrentGroup(name);
}

// Takes a device out of all three places. The names are copied first because the item dies at the
// end; playing stops while the container and registry entry still exist. The item must be a
// device, as its parent is used without a test, and the caller's pointer is invalid afterwards.
void MainWindow::removeDeviceItem(QTreeWidgetItem* item)
{
    const QString g = item->parent()->text(0);
    const QString n = item->text(0);
    stopItem(item);
    liveView().removeDisplayContainer(g, n);
    DeviceRegistry::instance().remove(g, n);
    delete item;
}

void MainWindow::deleteItem(QTreeWidgetItem* item)
{
    if (!item) {
        Util::messageBox(1000, tr("Delete"), tr("Nothing has been selected."), QMessageBox::Warning,
                         QMessageBox::NoButton);
        return;
    }
    // The question names what goes: the device, or the group with every device in it.
    QString what;
    if (item->parent()) {
        what = tr("The device %1 of group %2 will be deleted.").arg(item->text(0), item->parent()->text(0));
    } else {
        QStringList devices;
        for (int i = 0; i < item->childCount(); ++i)
            devices << item->child(i)->text(0);
        what = devices.isEmpty() ? tr("The group %1 will be deleted; it has no devices.").arg(item->text(0))
                                 : tr("The group %1 will be deleted with its devices: %2.")
                                       .arg(item->text(0), devices.join(QStringLiteral(", ")));
    }
    // Only Ok goes on. Closing the box counts as a refusal, and up to here nothing has been
    // changed.
    if (Util::messageBox(Util::kUntilClosed, tr("Delete"), tr("Are you sure to delete current item?") + QLatin1Char('\n') + what,
                         QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    Util::closeHistoryData();
    // The group is fetched before the device's item is deleted, as the item cannot be asked
    // afterwards.
    if (QTreeWidgetItem* group = item->parent()) {
        removeDeviceItem(item);
        // The item of a group disappears with its last device.
        if (group->childCount() == 0)
            delete group;
        return;
    }
    const QString g = item->text(0);
    // Runs backwards because each call deletes the child and the later ones move up. With three
    // children it takes 2, 1, 0; counting upwards would skip the middle one.
    for (int i = item->childCount() - 1; i >= 0; --i)
        removeDeviceItem(item->child(i));
    delete item;
    // Comes after the devices are gone, since only then can the group be unused.
    DeviceRegistry::instance().removeGroupIfUnused(g);
}

void MainWindow::deleteAll()
{
    if (ui->treeWidget->topLevelItemCount() == 0)
        return;
    QStringList devices;
    for (const CameraConfigPtr& c : DeviceRegistry::instance().devices())
        devices << c->name;
    const QString question = tr("Are you sure to delete all added devices?") + QLatin1Char('\n') +
                             (devices.isEmpty() ? tr("Every group will be deleted; there are no devices.")
                                                : tr("These devices will be deleted: %1.").arg(devices.join(QStringLiteral(", "))));
    if (Util::messageBox(Util::kUntilClosed, tr("Delete all devices"), question, QMessageBox::Warning,
                         QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Everything is stopped while the devices are still registered and their containers exist.
    on_actionStopAll_triggered();
    auto& reg = DeviceRegistry::instance();
    // The containers are found through the registry, so they have to go before it is cleared.
    for (const CameraConfigPtr& c : reg.devices())
        liveView().removeDisplayContainer(c->group, c->name);
    reg.clear();
    ui->treeWidget->clear();
}

void MainWindow::slotPrepareForNewDisplayContainer(QString group, QString name)
{
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = ui->treeWidget->topLevelItem(i);
        if (g->text(0) != group)
            continue;
        for (int j = 0; j < g->childCount(); ++j)
            if (g->child(j)->text(0) == name) {
                // Selecting the item also makes the device current in the registry, through
                // on_treeWidget_currentItemChanged. If no item matches, the selection stays.
                ui->treeWidget->setCurrentItem(g->child(j));
                ui->treeWidget->setFocus();
                return;
            }
    }
}

void MainWindow::slotInfraredIpChanged(QString oldIp, QString newIp)
{
    // The signal names two addresses but no device, so every device's tip is gone through. A tip
    // without the old address stays the same.
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = ui->treeWidget->topLevelItem(i);
        for (int j = 0; j < g->childCount(); ++j) {
            QString tip = g->child(j)->toolTip(0);
            g->child(j)->setToolTip(0, tip.replace(oldIp, newIp));
        }
    }
}

void MainWindow::slotShowDeviceListWindow(bool isShow)
{
    // Stores the choice as well as applying it; the constructor reads the same setting to decide
    // whether the panel starts hidden.
    AppSettings::instance().isShowDeviceListPanel = isShow;
    ui->leftPanel->setVisible(isShow);
}
