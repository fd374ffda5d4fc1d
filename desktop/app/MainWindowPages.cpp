// The main window's pages: the page buttons of the title bar, full screen, the alarm log strip, the
// human-body dialog, the about window and the settings page's camera part. The last functions are the
// spots where the window meets pages built in other folders.
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "AboutUsWidget.h"
#include "DeviceRegistry.h"
#include "HumanbodyDialog.h"
#include "LiveViewActions.h"
#include "MySignal.h"
#include "OnlineDevicesWidget.h"
#include "SettingWidget.h"
#include "Util.h"

#include "UserManagerWidget.h"
#include "database_manager.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QMessageBox>
#include <QToolButton>

namespace {
constexpr int kHumanbodyNoticeMs = 2000;
constexpr int kKeepRoiTable = -1;

enum Page { LiveViewPage = 0, OnlineDevicesPage = 1, UserPage = 3, SettingPage = 4 };
} // namespace

void MainWindow::setNavButtonChecked(QToolButton* button)
{
    for (QToolButton* b : ui->frameButtons->findChildren<QToolButton*>())
        b->setChecked(b == button);
}

// roiTable: 1 shown, 0 hidden, kKeepRoiTable as it is.
void MainWindow::showPage(int index, bool leftPanel, int roiTable, bool rightPanel)
{
    ui->leftPanel->setVisible(leftPanel);
    if (roiTable != kKeepRoiTable)
        ui->roiTableWidget->setVisible(roiTable == 1);
    ui->rightPanel->setVisible(rightPanel);
    ui->centerPanel->setCurrentIndex(index);
}

void MainWindow::on_buttonMain_clicked()
{
    setNavButtonChecked(ui->buttonMain);
    showPage(LiveViewPage, true, 1, true);
}

void MainWindow::on_buttonOnlineDevice_clicked()
{
    setNavButtonChecked(ui->buttonOnlineDevice);
    showPage(OnlineDevicesPage, true, 0, false);
}

void MainWindow::on_buttonUser_clicked()
{
    setNavButtonChecked(ui->buttonUser);
    showPage(UserPage, false, kKeepRoiTable, false);
}

void MainWindow::on_buttonSetting_clicked()
{
    setNavButtonChecked(ui->buttonSetting);
    showPage(SettingPage, true, 0, false);
    refreshSettingPage();
}

void MainWindow::on_buttonCruise_clicked() { openHumanBodyDialog(); }
void MainWindow::on_buttonAbout_clicked() { openAboutWindow(); }

void MainWindow::slotJumpToPage(uint index)
{
    // The online-device page asks only for the live view; other pages are reached by their buttons.
    if (index == LiveViewPage)
        on_buttonMain_clicked();
}

void MainWindow::slotFullScreen(bool flag)
{
    ui->leftPanel->setVisible(!flag);
    ui->frameButtons->setVisible(!flag);
    ui->widgetAppIconName->setVisible(flag);
    if (flag)
        showFullScreen();
    else
        showMaximizedOnScreen();
}

void MainWindow::showMaximizedOnScreen()
{
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    emit mySignal->signalFullScreen(false);
    emit mySignal->signalKeyPressed(Qt::Key_Escape);
}

void MainWindow::slotAlarmLogVisible(bool visible)
{
    ui->bottomPanel->setVisible(visible);
}

// The human-body settings of the selected device, for its logged-in thermal channel: the dialog opens at
// once and waits there for the link, which never holds the window.
void MainWindow::openHumanBodyDialog()
{
    ui->buttonCruise->setChecked(false);
    QTreeWidgetItem* item = ui->treeWidget->currentItem();
    const auto notice = [](const QString& error) {
        Util::messageBox(kHumanbodyNoticeMs, tr("Humanbody setting"), error, QMessageBox::Warning, QMessageBox::Ok);
    };
    if (!item || !item->parent()) {
        notice(tr("No device selected!"));
        return;
    }
    HumanbodyDialog dlg;
    const QPointer<HumanbodyDialog> open(&dlg);
    dlg.showCameraPending();
    const bool asked = liveView().beginLoginIr(item->parent()->text(0), item->text(0),
                                               [open](bool linked, const QString& reason) {
                                                   if (open)
                                                       linked ? open->cameraReady() : open->cameraUnavailable(reason);
                                               });
    if (!asked) {
        notice(tr("Fail to login ir device!"));
        return;
    }
    dlg.exec();
}

void MainWindow::openAboutWindow()
{
    // Each click replaces the window; the previous one is deleted.
    delete aboutWindow.data();
    aboutWindow = newAboutWindow();
    // Over the middle of this window, and given the keyboard: without a window manager nothing else would
    // place it (it opened over the toolbar) or let Escape reach it.
    aboutWindow->show();
    QRect place = aboutWindow->frameGeometry();
    place.moveCenter(frameGeometry().center());
    aboutWindow->move(place.topLeft());
    aboutWindow->raise();
    aboutWindow->activateWindow();
    aboutWindow->setFocus(Qt::ActiveWindowFocusReason);
    ui->buttonAbout->setChecked(false);
}

void MainWindow::refreshSettingPage()
{
    clearSettingPageDevice();
    QTreeWidgetItem* item = ui->treeWidget->currentItem();
    if (item && item->parent() && DeviceRegistry::instance().find(item->parent()->text(0), item->text(0)))
        scheduleSettingPageRefresh();
}

// ---- Pages of other folders --------------------------------------------------------------------------

namespace {
// The page takes over the placeholder's place (and object name) in the page stack.
template <typename Page>
Page* replacePage(QStackedWidget* stack, QWidget*& slot, Page* page)
{
    QWidget* placeholder = slot;
    page->setObjectName(placeholder->objectName());
    stack->insertWidget(stack->indexOf(placeholder), page);
    stack->removeWidget(placeholder);
    delete placeholder;
    slot = page;
    return page;
}
} // namespace

// Pages whose constructors take more than a parent replace their placeholders in the page stack here.
void MainWindow::installPages()
{
    replacePage(ui->centerPanel, ui->userManagerWidget,
                new UserManagerWidget(DatabaseManager::instance().get(), ui->centerPanel));
    replacePage(ui->centerPanel, ui->settingWidget, new SettingWidget);
    // The devices page: LAN discovery, or the cloud's device list while signed in; its add and page requests
    // reach the window through the signal hub.
    replacePage(ui->centerPanel, ui->onlineDevicesWidget, new OnlineDevicesWidget(ui->centerPanel));
}

SettingWidget* MainWindow::settingPage() const
{
    return qobject_cast<SettingWidget*>(ui->settingWidget);
}

// The about page (its own window, child of this one).
QWidget* MainWindow::newAboutWindow()
{
    return new AboutUsWidget(this);
}

// The settings page forgets the device whose camera parameters it showed.
void MainWindow::clearSettingPageDevice()
{
    if (SettingWidget* page = settingPage())
        page->clearDeviceParameters();
}

// The settings page loads the camera parameters of the registry's current device.
void MainWindow::scheduleSettingPageRefresh()
{
    if (SettingWidget* page = settingPage())
        page->scheduleRemoteRefresh();
}
