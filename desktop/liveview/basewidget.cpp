/*
 * Gives a video window its shared behaviour: it ties the window to a channel and a display cell,
 * works out where the picture lies, paints what surrounds it, and turns mouse input into device
 * selection, inset dragging, maximising and channel commands. The channel is held weakly, so
 * routines that need it lock it first and give up when it is gone. The configuration is fetched
 * through the cell, so a non-null configuration also proves that the cell exists. attach must run
 * before the channel and cell parts take effect, and pictureRect steers the letterbox bars and the
 * tip panel's place.
 */
#include "basewidget.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "DisplayContainer.h"
#include "MySignal.h"
#include "WaitCursor.h"
#include "Util.h"
#include "channel/thermal/brxircontrol.h"
#include "videotippanel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

BaseWidget::BaseWidget(QWidget* parent) : QWidget(parent)
{
    menu = new QMenu(this);
    actionPlay = new QAction(QIcon(QStringLiteral(":/res/start.png")), tr("Play"), this);
    actionStop = new QAction(QIcon(QStringLiteral(":/res/stop.png")), tr("Stop"), this);
    actionSnapshot = new QAction(QIcon(QStringLiteral(":/res/snapshot.png")), tr("Snapshot"), this);
    menu->addAction(actionPlay);
    menu->addAction(actionStop);
    menu->addSeparator();
    menu->addAction(actionSnapshot);

    // The window listens to its own signals, so a notification emitted from another thread is
    // queued by Qt and handled on the window's thread.
    connect(this, &BaseWidget::signalPlayNotify, this, &BaseWidget::slotPlayNotify);
    connect(this, &BaseWidget::signalRecordNotify, this, &BaseWidget::slotRecordNotify);
    connect(this, &BaseWidget::signalSetVisDetectRegion, this, &BaseWidget::slotSetVisDetectRegion);
    connect(mySignal, &MySignal::signalKeepImageRatio, this, &BaseWidget::slotKeepImageRatio);
    connect(mySignal, &MySignal::signalImageSizeChanged, this, &BaseWidget::slotImageSizeChanged);
    connect(actionPlay, &QAction::triggered, this, &BaseWidget::on_actionPlay_triggered);
    connect(actionStop, &QAction::triggered, this, &BaseWidget::on_actionStop_triggered);
    connect(actionSnapshot, &QAction::triggered, this, &BaseWidget::on_actionSnapshot_triggered);
}

BaseWidget::~BaseWidget() = default;

void BaseWidget::attach(std::weak_ptr<CameraAction> ref, QWidget* cell)
{
    channel = std::move(ref);
    // A cell that is not a DisplayContainer leaves the pointer null; cellConfig then returns
    // nothing and isInset is false.
    container = qobject_cast<DisplayContainer*>(cell);
    if (tipPanel)
        return;
    const std::shared_ptr<CameraAction> ch = channel.lock();
    const CameraConfigPtr cfg = cellConfig();
    const bool blackTip = cfg && cfg->visType == 1 && ch && ch->isVisibleChannel();
    tipPanel = new VideoTipPanel(channel, blackTip ? Qt::black : Qt::transparent, this);
    tipPanel->hide();
}

// Asked of the cell on each call rather than kept, so a configuration replaced in the cell is seen
// at once.
CameraConfigPtr BaseWidget::cellConfig() const
{
    return container ? container->config() : nullptr;
}

bool BaseWidget::isInset() const
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    const CameraConfigPtr cfg = cellConfig();
    if (!ch || !cfg)
        return false;
    // Only styles 1 and 2 have an inset at all; in any other style no window counts as one.
    if (cfg->displayStyle != 1 && cfg->displayStyle != 2)
        return false;
    // The two flags must agree: with the visible picture inset, the visible channel's window is
    // the inset and the thermal one is not, and the other way round.
    return container->isVisibleInset() == ch->isVisibleChannel();
}

// For a rect of 200 x 100 at the origin and 10, 20, 60, 70: x is 20, y is 99 - 70 = 29, the width
// 120 - 20 + 1 = 101 and the height 70 - 20 + 1 = 51. The frame thus ends at row 79, which is 20
// percent above the bottom row.
QRect BaseWidget::detectAreaRect(const QRect& rect, int l, int t, int r, int b)
{
    if (l == 0 && t == 0 && r == 100 && b == 100)
        return QRect();
    const int w = rect.width(), h = rect.height();
    const int x = rect.left() + w * l / 100;
    const int y = rect.bottom() - h * b / 100;
    return QRect(x, y, w * r / 100 - w * l / 100 + 1, h * b / 100 - h * t / 100 + 1);
}

void BaseWidget::drawDetectArea(QPainter* painter, const QRect& rect)
{
    const CameraConfigPtr cfg = cellConfig();
    if (!painter || !cfg)
        return;
    const QRect area =
        detectAreaRect(rect, cfg->rangeLeftPos, cfg->rangeTopPos, cfg->rangeRightPos, cfg->rangeBottomPos);
    if (area.isNull())
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // Black dashes with white ones a pixel further out keep the frame visible on dark and on
    // bright pictures.
    painter->setPen(QPen(QBrush(Qt::black), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(area);
    painter->setPen(QPen(QBrush(Qt::white), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(area.adjusted(-1, -1, 1, 1));
    painter->restore();
}

// An inset of 200 x 150 in a parent of 800 x 600 may have x from -160 to 760 and y from -120 to
// 570. For sizes that are not negative the lower bound cannot pass the upper one, as std::clamp
// requires.
QPoint BaseWidget::clampInsetPosition(const QPoint& wanted, const QSize& size, const QSize& parent)
{
    const int x = std::clamp(wanted.x(), -(4 * size.width() / 5), parent.width() - size.width() / 5);
    const int y = std::clamp(wanted.y(), -(4 * size.height() / 5), parent.height() - size.height() / 5);
    return QPoint(x, y);
}

void BaseWidget::updateRegions(ObjectInfo&) {}
void BaseWidget::irDetectCoorToVisible(ObjectInfo&) {}
void BaseWidget::setVisDetectRegion(QRect) {}
void BaseWidget::playNotify(bool, bool) {}

void BaseWidget::slotPlayNotify(bool play, bool succ)
{
    playNotify(play, succ);
}

void BaseWidget::slotRecordNotify(bool record, bool succ)
{
    if (!tipPanel)
        return;
    // A recording that failed to start is handled like one that ended: the timer stops and the
    // panel hides.
    if (record && succ) {
        tipPanel->setTimerActive(true, 100);
        tipPanel->raise();
        tipPanel->show();
    } else {
        tipPanel->setTimerActive(false, 0);
        tipPanel->hide();
    }
}

void BaseWidget::slotKeepImageRatio(int keepImgRatioFlag, bool isEmitInsideResizeEvent)
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    if (!ch)
        return;
    // Any flag other than 0 or 1 leaves the rectangle as it was. Without a known image size the
    // picture takes the whole window.
    if (keepImgRatioFlag == 0) {
        pictureRect = rect();
    } else if (keepImgRatioFlag == 1) {
        int w = 0, h = 0;
        pictureRect = ch->imageSize(w, h) && w > 0 && h > 0 ? Util::fitRect(w, h, width(), height()) : rect();
    }
    // Left out during a resize event, so the cell is not asked to place this window from inside
    // the window's own resize.
    if (!isEmitInsideResizeEvent && isInset() && container)
        container->placeInset();
}

void BaseWidget::slotImageSizeChanged()
{
    slotKeepImageRatio(AppSettings::instance().isKeepImageRatio ? 1 : 0, false);
}

void BaseWidget::slotUpdateRegions(ObjectInfo& objectInfo)
{
    updateRegions(objectInfo);
}

void BaseWidget::slotIrDetectCoorToVisible(ObjectInfo& objectInfo)
{
    irDetectCoorToVisible(objectInfo);
}

void BaseWidget::slotSetVisDetectRegion(QRect) {}

void BaseWidget::on_actionPlay_triggered()
{
    // The locked pointer keeps the channel alive until the action is done, even if its owner lets
    // go meanwhile.
    const std::shared_ptr<CameraAction> ch = channel.lock();
    if (!ch)
        return;
    // A thermal camera is linked off the GUI thread and plays once linked.
    if (auto* ir = dynamic_cast<BrxIrControl*>(ch.get())) {
        ir->beginLogin();
        ir->playWhenLinked();
        return;
    }
    WaitCursor wait;
    ch->login();
    ch->play();
}

void BaseWidget::on_actionStop_triggered()
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    if (!ch)
        return;
    WaitCursor wait;
    emit mySignal->signalClearROITable();
    // Playing ends before the connection is closed; the region table was emptied first.
    ch->stop();
    ch->logout();
}

void BaseWidget::on_actionSnapshot_triggered()
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    if (!ch)
        return;
    if (!ch->snapshot(QString()))
        Util::messageBox(2000, tr("Save file"), tr("Fail to save file."), QMessageBox::Warning, QMessageBox::Ok,
                         this);
}

// Any button selects the device if it is not current yet; any but the right one also starts
// dragging an inset.
void BaseWidget::mousePressEvent(QMouseEvent* event)
{
    const CameraConfigPtr cfg = cellConfig();
    if (cfg && !DeviceRegistry::instance().isCurrent(cfg->group, cfg->name))
        emit mySignal->signalPrepareForNewDisplayContainer(cfg->group, cfg->name);
    if (event->button() != Qt::RightButton && isInset()) {
        dragging = true;
        dragOffset = mapToParent(event->pos()) - pos();
    }
}

void BaseWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging || !container)
        return;
    // Worked out in the parent's coordinates because the window moves under the pointer. An inset
    // at (100, 50) pressed at (10, 20) has the offset (10, 20); a move to (15, 22) is (115, 72) in
    // the parent, so the window goes to (105, 52).
    const QPoint wanted = mapToParent(event->pos()) - dragOffset;
    move(clampInsetPosition(wanted, size(), parentWidget() ? parentWidget()->size() : size()));
}

void BaseWidget::openMenu(const QPoint& globalPos)
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    const bool playing = ch && ch->isPlaying();
    // Casting a null pointer gives null, so with the channel gone all three actions are disabled.
    const auto* ir = dynamic_cast<const BrxIrControl*>(ch.get());
    actionPlay->setEnabled(ch && !playing);
    // A channel still waiting for its camera can be stopped too.
    actionStop->setEnabled(playing || (ir && ir->isWaitingToPlay()));
    actionSnapshot->setEnabled(playing);
    menu->popup(globalPos);
}

void BaseWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // While a region tool is chosen (any kind but -1) the right button belongs to the drawing and
    // opens no menu.
    if (event->button() == Qt::RightButton && DisplayContainer::roiInputKind == -1)
        openMenu(event->globalPos());
    dragging = false;
}

void BaseWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    const CameraConfigPtr cfg = cellConfig();
    if (!channel.lock() || !cfg)
        return;
    if (isInset()) {
        container->swapInset();
        return;
    }
    // Switched before the signal, which reads the new state back from the cell.
    container->setMaximized(!container->isMaximized());
    emit mySignal->signalMaximizeDisplayContainer(cfg->group, cfg->name, container->isMaximized());
}

void BaseWidget::paintBackground(QPainter& painter)
{
    const std::shared_ptr<CameraAction> ch = channel.lock();
    if (ch && ch->hasImage()) {
        if (!AppSettings::instance().isKeepImageRatio)
            return;
        // Filled without an outline, so an empty bar paints nothing.
        const QColor grey(Qt::lightGray);
        const int w = width(), h = height();
        const QRect& p = pictureRect;
        // The bars lie above and below when the picture fills the width, otherwise left and right.
        // QRect::bottom() and right() name the last row and column inside the picture, so those
        // bars overlap it by one pixel, which the derived window's picture then covers.
        if (p.width() == w) {
            painter.fillRect(0, 0, w, p.top(), grey);
            painter.fillRect(0, p.bottom(), w, h - p.bottom(), grey);
        } else if (p.height() == h) {
            painter.fillRect(0, 0, p.left(), h, grey);
            painter.fillRect(p.right(), 0, w - p.right(), h, grey);
        }
        return;
    }
    // No picture yet: an inset is filled slightly darker than the large window, so that its
    // outline shows.
    painter.fillRect(rect(), isInset() ? QColor(180, 180, 180) : QColor(Qt::lightGray));
}

void BaseWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter);
}

void BaseWidget::resizeEvent(QResizeEvent*)
{
    slotKeepImageRatio(AppSettings::instance().isKeepImageRatio ? 1 : 0, true);
    // The panel of 100 x 20 sits in the picture's lower right corner: a picture ending at column
    // 399 and row 299 puts it at (293, 273). This follows the rectangle computed just above.
    if (tipPanel)
        tipPanel->setGeometry(pictureRect.right() - 106, pictureRect.bottom() - 26, 100, 20);
}

void BaseWidget::drawStillNotice(QPainter& painter, const QRect& r, const QStringList& lines)
{
    painter.fillRect(r, QColor(0, 0, 0, 120));
    const QFontMetrics fm = painter.fontMetrics();
    int y = r.center().y() - (int(lines.size()) - 1) * fm.height() / 2 + fm.ascent() / 2;
    for (const QString& line : lines) {
        Util::drawOutlinedText(painter, line, r.center().x() - fm.horizontalAdvance(line) / 2, y, Qt::black,
                               Qt::yellow);
        y += fm.height();
    }
}
