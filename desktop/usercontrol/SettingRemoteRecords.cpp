// The settings page's exchange of camera records with the device's thermal channel through the signal hub:
// the refresh and its answers, the writes and theirs, and what the page says while it waits.
#include "SettingWidget.h"

#include "DeviceRegistry.h"
#include "LinkFailure.h"
#include "MySignal.h"
#include "SettingWidgetUi.h"
#include "Util.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
// The records a refresh reads, in the order asked: camera information, fix parameters, the register blocks.
constexpr int kReadKinds[] = {4, 2, 0, 1};
} // namespace

void SettingWidget::clearDeviceParameters()
{
    forgetCamera();
    showCameraState(QString());
    disableParameters();
}

void SettingWidget::disableParameters()
{
    ui->tabWidgetParameters->setEnabled(false);
    for (QLineEdit* e : {ui->editDeviceName, ui->editSerialNumber, ui->editLensType, ui->editResoltion})
        e->clear();
}

void SettingWidget::showCameraState(const QString& text)
{
    ui->labelCameraState->setText(text);
    ui->labelCameraState->setVisible(!text.isEmpty());
}

void SettingWidget::scheduleRemoteRefresh()
{
    group = DeviceRegistry::instance().currentGroup();
    name = DeviceRegistry::instance().currentName();
    if (refreshTimerId == -1)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        killTimer(refreshTimerId);
    refreshTimerId = startTimer(50, Qt::CoarseTimer);
}

void SettingWidget::stopRefresh()
{
    if (refreshTimerId == -1)
        return;
    killTimer(refreshTimerId);
    refreshTimerId = -1;
    QApplication::restoreOverrideCursor();
}

void SettingWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != refreshTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    killTimer(refreshTimerId);
    refreshTimerId = -1;
    requestCameraRecords();
    QApplication::restoreOverrideCursor();
}

SettingWidget::RecordCopies SettingWidget::copiesOf(int kind)
{
    switch (kind) {
    case 0: return {&readRegContent, &regContent, int(sizeof regContent)};
    case 1: return {&readRegContent2, &regContent2, int(sizeof regContent2)};
    case 2: return {&readFixPara, &fixPara, int(sizeof fixPara)};
    case 4: return {&readCamInfoEx, &camInfoEx, int(sizeof camInfoEx)};
    default: return {};
    }
}

void SettingWidget::withdrawReads()
{
    if (readsDue == 0)
        return;
    readsDue = 0;
    for (int kind : kReadKinds)
        emit mySignal->signalWithdrawRemotePara(readBuffer(kind));
}

void SettingWidget::forgetCamera()
{
    withdrawReads();
    cameraFailure.clear();
    writeDue = false;
    writeSettled = false;
    afterWrite = nullptr;
    ++generation;
}

void SettingWidget::requestCameraRecords()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    forgetCamera();
    readsOk = false;
    ui->tabWidgetParameters->setEnabled(false);
    showCameraState(tr("Reading the values of %1...").arg(name));
    // A channel that knows at once answers during the request; one that must wait for its camera takes the
    // request and answers later.
    requesting = true;
    for (int kind : kReadKinds) {
        const RecordCopies copies = copiesOf(kind);
        emitting = copies.read;
        accepted = 0;
        emit mySignal->signalRequestRemotePara(group, name, kind, copies.read, copies.size);
        readsDue += accepted;
    }
    emitting = nullptr;
    requesting = false;
    if (readsDue == 0)
        readsDone();
    QApplication::restoreOverrideCursor();
}

void SettingWidget::showRecord(int kind)
{
    switch (kind) {
    case 0: showRegContent(); break;
    case 1: showRegContent2(); break;
    case 2: showFixPara(); break;
    case 4: showCamInfoEx(); break;
    default: break;
    }
}

void SettingWidget::slotRemoteParaAccepted(const void* para)
{
    if (para && para == emitting)
        ++accepted;
}

void SettingWidget::slotResponseRemotePara(QString answerGroup, QString answerName, int structType,
                                           const void* para, int error)
{
    // The reset's answer names no device: the camera is gone until it is read again.
    if (answerGroup.isEmpty() && answerName.isEmpty()) {
        disableParameters();
        return;
    }
    if (answerGroup != group || answerName != name)
        return;
    if (para && para == static_cast<const void*>(writeBuffer)) {
        if (emitting == writeBuffer) {
            answeredInEmission = true;
            writeError = error;
        } else if (writeDue && !writeSettled) {
            // Told after this call: the answer may come from inside the channel, which a message box must not
            // hold.
            writeSettled = true;
            QTimer::singleShot(0, this, [this, error, g = generation] {
                if (g == generation && writeDue)
                    writeEnded(true, error, QString());
            });
        }
        return;
    }
    const void* buffer = readBuffer(structType);
    if (buffer && (!para || para == buffer) && (requesting || readsDue > 0))
        readAnswered(structType, para, error);
}

void SettingWidget::slotRemoteParaLinkFailure(QString failedGroup, QString failedName, const void* para,
                                              int failure)
{
    if (failedGroup != group || failedName != name || !para)
        return;
    const CameraConfigPtr device = DeviceRegistry::instance().find(group, name);
    const QString reason = device ? linkFailureText(LinkFailure(failure), *device) : QString();
    if (para == static_cast<const void*>(writeBuffer)) {
        if (emitting == writeBuffer) {
            writeFailure = reason;
        } else if (writeDue && !writeSettled) {
            writeSettled = true;
            QTimer::singleShot(0, this, [this, reason, g = generation] {
                if (g == generation && writeDue)
                    writeEnded(false, 0, reason);
            });
        }
        return;
    }
    const bool read = std::any_of(std::begin(kReadKinds), std::end(kReadKinds),
                                  [&](int kind) { return para == readBuffer(kind); });
    if (read && (requesting || readsDue > 0))
        cameraFailure = reason;
}

void SettingWidget::readAnswered(int kind, const void* para, int error)
{
    // Answered during the request, or one of the answers awaited.
    const bool later = !requesting;
    if (later)
        --readsDue;
    if (error != 0) {
        readsOk = false;
        disableParameters();
    } else {
        if (para) {
            const RecordCopies copies = copiesOf(kind);
            std::memcpy(copies.kept, para, size_t(copies.size));
        }
        showRecord(kind);
        readsOk = true;
    }
    if (later && readsDue == 0)
        readsDone();
}

void SettingWidget::readsDone()
{
    // Usable as the last answer left it; the reason the camera could not be had stays in view.
    ui->tabWidgetParameters->setEnabled(readsOk);
    showCameraState(cameraFailure);
}

void SettingWidget::writeRecord(int kind, const void* candidate, int size, std::function<void()> written)
{
    if (writeDue || size > int(sizeof writeBuffer))
        return;
    std::memcpy(writeBuffer, candidate, size_t(size));
    writeKind = kind;
    writeSize = size;
    afterWrite = std::move(written);
    writeTab = ui->tabWidgetParameters->tabText(ui->tabWidgetParameters->currentIndex());
    writeTab.replace(QStringLiteral("&&"), QStringLiteral("&"));
    emitting = writeBuffer;
    accepted = 0;
    answeredInEmission = false;
    writeError = 0;
    writeFailure.clear();
    emit mySignal->signalSetRemotePara(group, name, kind, writeBuffer, size);
    emitting = nullptr;
    if (answeredInEmission || accepted == 0) {
        writeEnded(answeredInEmission, writeError, writeFailure);
        return;
    }
    // Nothing else is sent, and nothing is clicked that the answer would change, until it comes.
    writeDue = true;
    writeSettled = false;
    ui->tabWidgetParameters->setEnabled(false);
    showCameraState(tr("Writing to %1...").arg(name));
}

void SettingWidget::writeEnded(bool reached, int error, const QString& reason)
{
    writeDue = false;
    const std::function<void()> written = std::move(afterWrite);
    afterWrite = nullptr;
    showCameraState(QString());
    // The area was usable when the write was asked for.
    ui->tabWidgetParameters->setEnabled(true);
    if (!reached) {
        QString text = tr("Nothing was written: %1 cannot be reached.").arg(name);
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        Util::messageBox(Util::kUntilClosed, tr("Setting"), text, QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    if (error != 0) {
        // The controls keep what was typed, the copy what the camera holds, so another tab's Confirm does
        // not send the refused value again.
        Util::messageBox(Util::kUntilClosed, tr("Setting"),
                         tr("The camera of %1 did not take the %2 settings.").arg(name, writeTab),
                         QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    std::memcpy(copiesOf(writeKind).kept, writeBuffer, size_t(writeSize));
    showRecord(writeKind);
    if (written)
        written();
}
