/*
 * Shows one camera in a grid cell: an IR picture, a visible one, or both, side by side or one
 * inset in the other. setConfig builds the views and keeps weak references to their channels, so
 * each action locks a channel first and passes over one that is gone. Login outcomes, at once or
 * later through irLoginFinished, go through noteIrLogin to setLinkFailure, which keeps the link's
 * state, draws it over the cell and announces a change. Callers waiting for a login are answered
 * after that state is stored, since their reason is read from it. The inset and the two labels lie
 * outside the layout and are placed by hand.
 */
#include "DisplayContainer.h"

#include "DeviceRegistry.h"
#include "zidevu/Logger.h"
#include "MySignal.h"
#include "ObjectInfo.h"
#include "Util.h"
#include "basewidget.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/tower/towerircontrol.h"
#include "brxirwidget.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cstring>
#include <vector>

namespace {
constexpr const char* kLoginFailed = "Fail to login ir";
}

// Shared by all cells; -1 means that no region is being drawn, and the cursor is then the plain
// arrow.
int DisplayContainer::roiInputKind = -1;

// The one set of view builders, handed out by reference so that it can be filled in from outside.
// setConfig tests each entry, and an empty one just leaves its view out.
DisplayContainer::ViewFactory& DisplayContainer::viewFactory()
{
    static ViewFactory factory;
    return factory;
}

DisplayContainer::DisplayContainer(QWidget* parent) : QWidget(parent)
{
    cellLayout = new QHBoxLayout(this);
    cellLayout->setSpacing(6);
    cellLayout->setContentsMargins(3, 3, 3, 3);
    connect(mySignal, SIGNAL(signalCurrentDisplayContainerChanged()), this,
            SLOT(slotCurrentDisplayContainerChanged()));
    connect(mySignal, SIGNAL(signalUpdateAlarmColor(QColor)), this, SLOT(slotUpdateAlarmColor(QColor)));
    connect(mySignal, SIGNAL(signalInputRoiTypeChanged(int)), this, SLOT(slotSetInputRoiType(int)));
    // Registered by name so that queued connections can carry these types as arguments.
    qRegisterMetaType<std::vector<QRect>>("std::vector<QRect>");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<ObjectInfo>("ObjectInfo&");
    // Both labels are children of the cell but not in its layout, so they can lie over the
    // pictures; the place functions give them their geometry.
    linkLabel = new QLabel(this);
    linkLabel->setObjectName(QStringLiteral("linkStateLabel"));
    linkLabel->setAlignment(Qt::AlignCenter);
    linkLabel->setWordWrap(true);
    // The windows below keep their menus and clicks.
    linkLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkLabel->hide();
    detectorLabel = new QLabel(this);
    detectorLabel->setObjectName(QStringLiteral("detectorStateLabel"));
    detectorLabel->setAlignment(Qt::AlignCenter);
    detectorLabel->setWordWrap(true);
    detectorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    detectorLabel->hide();
    zidevu::logDebug("Display window created.");
}

DisplayContainer::~DisplayContainer()
{
    zidevu::logDebug("Display window deleted.");
    // Answered first, while the configuration and the members that the reason is made from still
    // exist.
    answerIrWaiters(false);
    // The windows, and with them their channels, end before the cell's children are torn down.
    irView.reset();
    visView.reset();
    configRef.reset();
}

CameraConfigPtr DisplayContainer::config() const
{
    return configRef.lock();
}

// A reference that has already expired leaves the cell as it was. Otherwise the old views go
// before new ones are built; the order below is state, views, connections, layout, and the inset
// last, since placing it needs the view and its channel.
void DisplayContainer::setConfig(std::weak_ptr<_CameraConfig> reference)
{
    const CameraConfigPtr cfg = reference.lock();
    if (!cfg)
        return;
    configRef = reference;
    // New channels: what the old one found no longer holds until they try, and who waited for the old
    // one's login does not get it.
    answerIrWaiters(false);
    setLinkFailure(LinkFailure::None);
    detectorLabel->hide();
    irView.reset();
    visView.reset();
    irChannel.reset();
    visChannel.reset();

    // Style 0 builds no visible view and style 4 no IR view. Styles 1 and 2 lay one picture over
    // the other, and 3 sets them side by side.
    const int style = cfg->displayStyle;
    const ViewFactory& factory = viewFactory();
    // Views through the server go straight into the layout whatever the style, and the return
    // skips the links between the views and the inset.
    if (cfg->isThroughServerHttp) {
        if (style != 4 && factory.towerIr) {
            BuiltView b = factory.towerIr(reference, this);
            irView = b.view;
            irChannel = b.channel;
            if (irView) {
                connect(this, SIGNAL(signalCurrentSelected(bool)), irView.get(), SLOT(slotCurrentSelected(bool)));
                cellLayout->addWidget(irView.get());
            }
        }
        if (style != 0 && factory.towerVis) {
            BuiltView b = factory.towerVis(reference, this);
            visView = b.view;
            visChannel = b.channel;
            if (visView)
                cellLayout->addWidget(visView.get());
        }
        return;
    }

    // Besides the style, a visible view needs visType 0 here; with another type the cell shows the
    // IR picture alone.
    if (style != 0 && cfg->visType == 0 && factory.visible) {
        BuiltView b = factory.visible(reference, this);
        visView = b.view;
        visChannel = b.channel;
    }
    if (style != 4) {
        auto* ir = new BrxIrWidget(reference, this);
        irView.reset(ir);
        irChannel = ir->channelRef();
        connect(this, &DisplayContainer::signalCurrentSelected, ir, &BrxIrWidget::slotCurrentSelected);
        // These signals exist on BrxIrControl only. Another channel has its login answered at once
        // in login() and beginLoginIr().
        if (auto* brx = dynamic_cast<BrxIrControl*>(irChannel.lock().get())) {
            connect(brx, &BrxIrControl::signalLoginFinished, this, &DisplayContainer::irLoginFinished);
            // A start made off the GUI thread fails after play has answered: told as a play that failed at once.
            connect(brx, &BrxIrControl::signalPlayFailed, this, &DisplayContainer::showPlayFailure);
            connect(brx, &BrxIrControl::signalDetectorChanged, this, &DisplayContainer::showDetectorState);
        }
    }
    // The two views pass regions to each other directly, so these links are made only when both
    // exist.
    if (irView && visView) {
        connect(irView.get(), &BaseWidget::signalUpdateVisRegions, visView.get(), &BaseWidget::slotUpdateRegions);
        connect(visView.get(), &BaseWidget::signalUpdateIrRegions, irView.get(), &BaseWidget::slotUpdateRegions);
        connect(irView.get(), &BaseWidget::signalIrDetectCoorToVisible, visView.get(),
                &BaseWidget::slotIrDetectCoorToVisible);
        connect(irView.get(), &BaseWidget::signalSetVisDetectRegion, visView.get(),
                &BaseWidget::slotSetVisDetectRegion);
    }
    if (irView)
        cellLayout->addWidget(irView.get());
    if ((style == 3 || style == 4) && visView)
        cellLayout->addWidget(visView.get());
    // The visible view starts as the inset: it is raised over the IR view and kept out of the
    // layout, which would otherwise stretch it to a share of the cell.
    if ((style == 1 || style == 2) && visView) {
        visView->raise();
        visView->show();
        if (irView)
            irView->lower();
        visibleIsInset = true;
    }
    placeInset();
}

// The window on top in styles 1 and 2, else null. It may be null in those styles too, when that
// view was not built, so callers test it.
BaseWidget* DisplayContainer::insetWindow() const
{
    const CameraConfigPtr cfg = config();
    if (!cfg || (cfg->displayStyle != 1 && cfg->displayStyle != 2))
        return nullptr;
    return (visibleIsInset ? visView : irView).get();
}

// The inset gets at most a third of each side, in the top right corner, 3 pixels from the edges. A
// cell of 900 by 600 gives 300 by 200 at x 597 while the channel has no image size; once it has
// one, the picture is fitted into that third.
void DisplayContainer::placeInset()
{
    BaseWidget* inset = insetWindow();
    if (!inset)
        return;
    const int w = width() / 3, h = height() / 3;
    const std::shared_ptr<CameraAction> ch = (visibleIsInset ? visChannel : irChannel).lock();
    if (!ch)
        return;
    int iw = 0, ih = 0;
    QSize size(w, h);
    if (ch->imageSize(iw, ih) && iw > 0 && ih > 0)
        size = Util::fitRect(iw, ih, w, h).size();
    inset->setGeometry(width() - size.width() - 3, 3, size.width(), size.height());
}

// Trades the places of the two pictures. Both pointers are taken before the flag flips, since
// insetWindow() reads it.
void DisplayContainer::swapInset()
{
    BaseWidget* inset = insetWindow();
    BaseWidget* main = (visibleIsInset ? irView : visView).get();
    if (!inset || !main)
        return;
    // Hidden while the pictures change places; a cell that was not shown stays so.
    const bool wasVisible = isVisible();
    hide();
    cellLayout->removeWidget(main);
    cellLayout->addWidget(inset);
    main->raise();
    inset->lower();
    // Flipped before placeInset(), which then sizes the former main picture by its own channel.
    visibleIsInset = !visibleIsInset;
    placeInset();
    if (wasVisible)
        show();
}

// The reason is added only for kLoginFailed, recognised by its text, so callers must pass that
// constant for a login. With no failure recorded, the reason given is that of an unreachable
// camera.
void DisplayContainer::logIrFailure(const char* message) const
{
    const CameraConfigPtr cfg = config();
    if (!cfg) {
        zidevu::logError("%s", "");
        return;
    }
    // A link that failed says why, as its cell does.
    const char* why = std::strcmp(message, kLoginFailed) == 0
                          ? linkFailureReason(irLinkFailure != LinkFailure::None ? irLinkFailure
                                                                                 : LinkFailure::Unreachable)
                          : "";
    // A login reads "Fail to login ir for" with the camera's name, serial number and address, then
    // a colon and the reason; other messages end after the bracket.
    zidevu::logError("%s for %s (sn=%s, ip=%s)%s%s.", message, cfg->name.toLocal8Bit().constData(),
                     cfg->irSerialNum.toLocal8Bit().constData(), cfg->irIpAddr.toLocal8Bit().constData(),
                     *why ? ": " : "", why);
}

QString DisplayContainer::linkFailureText(LinkFailure failure, const _CameraConfig& c)
{
    // The leading :: reaches the free function; without it the member would call itself forever.
    return ::linkFailureText(failure, c);
}

// A failed login is never stored as None, because None means that there is nothing to show: a
// channel that cannot say why, or says None, counts as unreachable.
void DisplayContainer::noteIrLogin(const std::shared_ptr<CameraAction>& channel, bool linked)
{
    LinkFailure failure = LinkFailure::None;
    if (!linked) {
        const auto* brx = dynamic_cast<const BrxIrControl*>(channel.get());
        failure = brx ? brx->linkFailure() : LinkFailure::Unreachable;
        if (failure == LinkFailure::None)
            failure = LinkFailure::Unreachable;
    }
    setLinkFailure(failure);
}

// The label is redrawn even when the failure is the same, which lets play() clear the text of an
// earlier play failure. The signal goes out only on a change, so listeners are not told twice.
// Without a configuration the text is empty and no one is told.
void DisplayContainer::setLinkFailure(LinkFailure failure)
{
    const bool changed = failure != irLinkFailure;
    irLinkFailure = failure;
    const CameraConfigPtr cfg = config();
    // A refusal is the operator's to mend (the password), an absent camera the network's.
    showLinkText(cfg ? linkFailureText(failure, *cfg) : QString(), failure != LinkFailure::Unreachable);
    if (changed && cfg)
        emit mySignal->signalDeviceLinkState(cfg->group, cfg->name, int(failure));
}

// Red is for what the operator can mend, grey for the rest.
void DisplayContainer::showLinkText(const QString& text, bool operatorsToMend)
{
    linkLabel->setText(text);
    linkLabel->setStyleSheet(operatorsToMend
                                 ? QStringLiteral("QLabel { background-color: rgba(150, 30, 20, 230); color: white; "
                                                  "padding: 10px; font-weight: bold; }")
                                 : QStringLiteral("QLabel { background-color: rgba(90, 90, 90, 230); color: white; "
                                                  "padding: 10px; font-weight: bold; }"));
    linkLabel->setVisible(!text.isEmpty());
    // Comes after the text, the style and the visibility: the height depends on the first two, and
    // a hidden label is not placed.
    placeLinkLabel();
}

void DisplayContainer::showPlayFailure()
{
    logIrFailure("Fail to play ir");
    // The camera is linked but sends no picture: the cell says so until the next play or link.
    const CameraConfigPtr cfg = config();
    // Bypasses setLinkFailure, because the link itself is good: irLinkFailure stays as it is, and
    // the next call of setLinkFailure wipes this text.
    if (cfg)
        showLinkText(tr("The camera at %1 did not start its picture.").arg(cfg->irIpAddr), false);
}

void DisplayContainer::placeLinkLabel()
{
    // Asks about the label relative to the cell, so it is placed even while the cell itself is not
    // on screen yet.
    if (!linkLabel->isVisibleTo(this))
        return;
    const int w = qMax(0, width() - 24);
    // As high as the wrapped text needs, up to the cell less its margins. In a cell of 400 by 300,
    // a text 40 high gets 376 by 40 at (12, 130).
    const int h = qMin(qMax(0, height() - 24), linkLabel->heightForWidth(w));
    linkLabel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    // The views may have been raised since, so the label is brought to the front again each time.
    linkLabel->raise();
}

// A load in progress hides an earlier failure, since its outcome is still open. A channel that is
// not a BrxIrControl has no detector to report on, and the empty text hides the label.
QString DisplayContainer::detectorText() const
{
    const auto* brx = dynamic_cast<const BrxIrControl*>(irChannel.lock().get());
    if (brx && brx->isDetectorLoading())
        return tr("Faces are not screened yet: the face detector is loading its model.");
    return brx ? BrxIrControl::detectorFailureText(brx->detectorFailure()) : QString();
}

void DisplayContainer::showDetectorState()
{
    const auto* brx = dynamic_cast<const BrxIrControl*>(irChannel.lock().get());
    // A failure in red; a load, which ends by itself, in grey.
    const bool loading = brx && brx->isDetectorLoading();
    detectorLabel->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: white; padding: 6px; font-weight: bold; }")
            .arg(loading ? QStringLiteral("rgba(60, 60, 60, 220)") : QStringLiteral("rgba(150, 30, 20, 220)")));
    QString text = detectorText();
    // The model's path has no blanks: it may break after each separator, so the cell shows it whole.
    text.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
    detectorLabel->setText(text);
    detectorLabel->setVisible(!text.isEmpty());
    placeDetectorLabel();
}

void DisplayContainer::placeDetectorLabel()
{
    if (!detectorLabel->isVisibleTo(this))
        return;
    // Along the top of the cell, over whichever picture is shown there; the link's state keeps the middle.
    const int w = qMax(0, width() - 12);
    // The height follows the wrapped text but stops at the cell's own, less 6 pixels on either
    // side; qMax keeps a tiny cell from giving a negative size.
    const int h = qMin(qMax(0, height() - 12), detectorLabel->heightForWidth(w));
    detectorLabel->setGeometry(6, 6, w, h);
    detectorLabel->raise();
}

// The end of a login begun off the GUI thread, whether login(), beginLoginIr() or play() wanted
// it.
void DisplayContainer::irLoginFinished(bool linked)
{
    const auto ch = irChannel.lock();
    if (!ch)
        return;
    // Read before noteIrLogin overwrites it; compared afterwards, it shows whether the answer is a
    // new one.
    const LinkFailure before = irLinkFailure;
    noteIrLogin(ch, linked);
    // A camera that stays away is told once, and again only when its answer changes.
    if (!linked && irLinkFailure != before)
        logIrFailure(kLoginFailed);
    const auto* brx = dynamic_cast<const BrxIrControl*>(ch.get());
    // The link is up but the picture that waited for it has still not started, so this counts as a
    // failed play.
    if (linked && brx && brx->isWaitingToPlay())
        logIrFailure("Fail to play ir");
    // Last, because the reason the waiters get is worded from the failure stored above.
    answerIrWaiters(linked);
}

// Asked for only after a failure, so None is worded as unreachable and the user never gets an
// empty reason.
QString DisplayContainer::irFailureText() const
{
    const CameraConfigPtr cfg = config();
    const LinkFailure failure = irLinkFailure != LinkFailure::None ? irLinkFailure : LinkFailure::Unreachable;
    return cfg ? linkFailureText(failure, *cfg) : tr("Fail to login ir device!");
}

// The list is emptied before the first call: a waiter that asks for another login from its
// callback joins a new list instead of changing the one being walked, and none is answered twice.
void DisplayContainer::answerIrWaiters(bool linked)
{
    if (irLoginWaiters.empty())
        return;
    std::vector<IrLoginDone> waiters;
    waiters.swap(irLoginWaiters);
    const QString reason = linked ? QString() : irFailureText();
    for (const IrLoginDone& done : waiters)
        done(linked, reason);
}

// True means that a login succeeded or, for a BrxIrControl, that one has begun; its real outcome
// comes later. A visible channel's failure shows only in the result, not over the cell.
bool DisplayContainer::login()
{
    bool ir = false, vis = false;
    if (const auto ch = irChannel.lock()) {
        if (auto* brx = dynamic_cast<BrxIrControl*>(ch.get())) {
            // The camera's link runs off the GUI thread: its outcome shows over the cell when it comes.
            ir = brx->beginLogin();
            // Noted now only when the outcome is known: already linked, or not even begun. In
            // between, irLoginFinished notes it.
            if (brx->isLogin() || !ir)
                noteIrLogin(ch, ir);
        } else {
            ir = ch->login();
            noteIrLogin(ch, ir);
        }
        if (!ir)
            logIrFailure(kLoginFailed);
    }
    if (const auto ch = visChannel.lock())
        vis = ch->login();
    return ir || vis;
}

// Logs in and waits for the answer. Callers queued by beginLoginIr are answered with the same
// outcome, since it settles their question too.
bool DisplayContainer::loginIr()
{
    const auto ch = irChannel.lock();
    if (!ch)
        return false;
    const bool ok = ch->login();
    noteIrLogin(ch, ok);
    if (!ok)
        logIrFailure(kLoginFailed);
    answerIrWaiters(ok);
    return ok;
}

// False means that there is no IR channel and done is not called. After true, done has been called
// already or waits in the list for irLoginFinished, a new configuration or the cell's end.
bool DisplayContainer::beginLoginIr(IrLoginDone done)
{
    const auto ch = irChannel.lock();
    if (!ch)
        return false;
    auto* brx = dynamic_cast<BrxIrControl*>(ch.get());
    if (brx && !brx->isLogin() && !brx->linkKnownToFail()) {
        // Queued before the login begins, so that an outcome which comes during the call finds it.
        irLoginWaiters.push_back(std::move(done));
        // Its outcome comes through irLoginFinished; without a configuration it cannot begin.
        if (!brx->beginLogin()) {
            noteIrLogin(ch, false);
            logIrFailure(kLoginFailed);
            answerIrWaiters(false);
        }
        return true;
    }
    // Linked, known to fail, or a channel that logs in at once.
    const bool ok = brx ? brx->isLogin() : ch->login();
    // A link known to fail is answered here from what is known, without another attempt that the
    // caller would have to wait for.
    noteIrLogin(ch, ok);
    if (!ok)
        logIrFailure(kLoginFailed);
    done(ok, ok ? QString() : irFailureText());
    return true;
}

// True when either picture plays or, with a BrxIrControl, when its play was accepted to follow the
// link.
bool DisplayContainer::play()
{
    bool ir = false, vis = false;
    if (const auto ch = irChannel.lock()) {
        auto* brx = dynamic_cast<BrxIrControl*>(ch.get());
        // What an earlier play's failure showed gives way to the link's own state.
        setLinkFailure(irLinkFailure);
        ir = brx ? brx->playWhenLinked() : ch->play();
        // With the link up, the camera itself failed to start, and the cell says so. Without it,
        // the link's own text already explains the empty picture, so this only goes to the log.
        if (!ir && brx && brx->isLogin())
            showPlayFailure();
        else if (!ir)
            logIrFailure("Fail to play ir");
    }
    if (const auto ch = visChannel.lock())
        vis = ch->play();
    return ir || vis;
}

void DisplayContainer::stop()
{
    if (const auto ch = irChannel.lock())
        ch->stop();
    if (const auto ch = visChannel.lock())
        ch->stop();
    // Stopped by the operator: what the last link attempt found is no longer the cell's state.
    setLinkFailure(LinkFailure::None);
}

// The link's state stays on show here, unlike in stop().
void DisplayContainer::logout()
{
    if (const auto ch = irChannel.lock())
        ch->logout();
    if (const auto ch = visChannel.lock())
        ch->logout();
}

void DisplayContainer::refresh()
{
    if (const auto ch = irChannel.lock())
        ch->refresh();
    if (const auto ch = visChannel.lock())
        ch->refresh();
}

bool DisplayContainer::snapshot()
{
    bool ir = true, vis = false;
    if (const auto ch = irChannel.lock()) {
        ir = ch->snapshot(QString());
        if (!ir)
            logIrFailure("Fail to capture snapshot for IR camera.");
    }
    // The visible channel gets up to three attempts and stops at the first that succeeds; the IR
    // one gets a single attempt.
    if (const auto ch = visChannel.lock())
        for (int attempt = 0; attempt < 3 && !vis; ++attempt)
            vis = ch->snapshot(QString());
    return ir || vis;
}

// A channel that is absent counts as no failure, so the result is false only when both exist and
// both refuse. Each refusal is logged by itself, even when the other channel records.
bool DisplayContainer::startRecord()
{
    bool ir = true, vis = true;
    if (const auto ch = irChannel.lock()) {
        ir = ch->startRecord(QString());
        if (!ir)
            logIrFailure("Fail to begin recording ir");
    }
    if (const auto ch = visChannel.lock()) {
        vis = ch->startRecord(QString());
        if (!vis)
            logIrFailure("Fail to begin recording vis");
    }
    return ir || vis;
}

// Both channels are asked to stop even when the first fails, so one failure does not leave the
// other recording.
bool DisplayContainer::stopRecord()
{
    bool ir = true, vis = true;
    if (const auto ch = irChannel.lock()) {
        ir = ch->stopRecord();
        if (!ir)
            logIrFailure("Fail to stop recording ir.");
    }
    if (const auto ch = visChannel.lock()) {
        vis = ch->stopRecord();
        if (!vis)
            logIrFailure("Fail to stop recording vis.");
    }
    return ir || vis;
}

// The two kinds of channel share no such question in CameraAction's use here, so each is tried by
// its own type. With the channel gone both casts give null and the answer is false.
bool DisplayContainer::isIrWaitingToPlay()
{
    const std::shared_ptr<CameraAction> ch = irChannel.lock();
    if (const auto* brx = dynamic_cast<const BrxIrControl*>(ch.get()))
        return brx->isWaitingToPlay();
    const auto* tower = dynamic_cast<const TowerIrControl*>(ch.get());
    return tower && tower->isWaitingToPlay();
}

bool DisplayContainer::isIrPlaying()
{
    // The local pointer keeps the channel alive through the call; one that has ended counts as not
    // playing.
    const auto ch = irChannel.lock();
    return ch && ch->isPlaying();
}

bool DisplayContainer::isVisPlaying()
{
    const auto ch = visChannel.lock();
    return ch && ch->isPlaying();
}

bool DisplayContainer::isIrRecording()
{
    const auto ch = irChannel.lock();
    return ch && ch->isRecording();
}

bool DisplayContainer::isVisRecording()
{
    const auto ch = visChannel.lock();
    return ch && ch->isRecording();
}

// Each cell gets this signal and stores the same shared value; the cursor is the cell's own.
void DisplayContainer::slotSetInputRoiType(int type)
{
    roiInputKind = type;
    setCursor(type == -1 ? Qt::ArrowCursor : Qt::CrossCursor);
}

// Each cell hears of the change and compares itself with the registry. The chosen one announces
// itself each time, the one chosen before announces its loss once, and the others stay silent.
void DisplayContainer::slotCurrentDisplayContainerChanged()
{
    const CameraConfigPtr cfg = config();
    if (!cfg)
        return;
    if (DeviceRegistry::instance().isCurrent(cfg->group, cfg->name)) {
        selected = true;
        borderColor = Qt::green;
        update();
        emit signalCurrentSelected(true);
    } else if (selected) {
        selected = false;
        borderColor = Qt::white;
        update();
        emit signalCurrentSelected(false);
    }
}

void DisplayContainer::slotUpdateAlarmColor(QColor color)
{
    const auto ch = irChannel.lock();
    if (!ch)
        return;
    // Handed on even when nothing alarms now, so that the channel has the colour for its next
    // alarm.
    ch->setAlarmColor(color);
    // An alarm's colour outranks the selection's green, and green the plain white. When no alarm
    // is on, the border is repainted only if its colour really differs.
    if (ch->isAlarming()) {
        borderColor = color;
        update();
    } else if (selected && borderColor != QColor(Qt::green)) {
        borderColor = Qt::green;
        update();
    } else if (!selected && borderColor != QColor(Qt::white)) {
        borderColor = Qt::white;
        update();
    }
}

void DisplayContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pen is centred on the cell's edge, so about 3 of its 6 pixels fall inside, which is the
    // margin the layout leaves free.
    painter.setPen(QPen(borderColor, 6));
    // A cell without a configuration is filled grey to show that it is empty.
    painter.setBrush(config() ? QBrush(Qt::transparent) : QBrush(Qt::lightGray));
    painter.drawRect(rect());
}

void DisplayContainer::showEvent(QShowEvent* event)
{
    // An empty cell has no selection or alarm to show, so a colour left from its former camera is
    // dropped.
    if (!config())
        borderColor = Qt::white;
    QWidget::showEvent(event);
}

void DisplayContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout moves only what it holds; the inset and the labels take their sizes from the cell
    // and must be placed again.
    placeInset();
    placeLinkLabel();
    placeDetectorLabel();
}
