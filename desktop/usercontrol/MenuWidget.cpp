/*
 * Builds a column of tool buttons in code and turns their clicks into signals on mySignal. The
 * widget listens to several of the same signals, so a change announced elsewhere and one made by a
 * click update the buttons in the same way. The region tools exclude each other by hand, through
 * uncheckOthers(), and are released when a region type of -1 is announced. The mute button works
 * on the alarm dispatcher directly, and a timer polls that dispatcher to learn when the button
 * should be released.
 */
#include "MenuWidget.h"

#include "AlarmOutEventLoop.h"
#include "MySignal.h"
#include "PaletteDialog.h"

#include <QIcon>
#include <QSpacerItem>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {
// Region kinds of the drawing tools; -1 is no tool.
constexpr int kNoTool = -1;
// These values go out in signalInputRoiTypeChanged, so its receivers must know the same numbers;
// kMaxPoint goes out in signalAddMaxMinROI instead.
constexpr int kPoint = 0;
constexpr int kLine = 1;
constexpr int kRectangle = 2;
constexpr int kEllipse = 4;
constexpr int kMaskPolygon = 80;
constexpr int kMaxPoint = 66;
} // namespace

MenuWidget::MenuWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MenuWidget"));
    resize(32, 679);
    setWindowTitle(tr("Form"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // The order of these calls is the order from top to bottom.
    btnPoint = addButton("btnPoint", ":/res/point.png", true);
    // Not checkable: it asks for one action and has no drawing mode to stay in.
    btnMaxPoint = addButton("btnMaxPoint", ":/res/maxpoint.png", false);
    btnLine = addButton("btnLine", ":/res/line.png", true);
    btnRectangle = addButton("btnRectangle", ":/res/rectangle.png", true);
    btnEllipse = addButton("btnEllipse", ":/res/ellipse.png", true);
    btnPolygon = addButton("btnPolygon", ":/res/polygon.png", true);
    btnAutoFocus = addButton("btnAutoFocus", ":/res/auto_focus.png", true);
    btnPalette = addButton("btnPalette", ":/res/palette.png", true);
    btnAlarmLog = addButton("btnAlarmLog", ":/res/log.png", true);
    btnMuteAlarm = addButton("btnMuteAlarm", ":/res/alarm_disabled.png", true);
    // Checked while the outputs stay silenced: the bell shows whether a click has muted them.
    QIcon mute(QStringLiteral(":/res/alarm_enabled.png"));
    // The On picture is the one Qt draws while the button is checked, so setChecked() alone
    // switches the icon.
    mute.addFile(QStringLiteral(":/res/alarm_disabled.png"), QSize(), QIcon::Normal, QIcon::On);
    btnMuteAlarm->setIcon(mute);
    btnFullScreen = addButton("btnFullScreen", ":/res/fullscreen.png", true);
    QIcon full = btnFullScreen->icon();
    full.addFile(QStringLiteral(":/res/restorescreen.png"), QSize(), QIcon::Normal, QIcon::On);
    btnFullScreen->setIcon(full);
    verticalLayout->addItem(new QSpacerItem(20, 400, QSizePolicy::Minimum, QSizePolicy::Expanding));

    btnPoint->setToolTip(tr("point"));
    btnMaxPoint->setToolTip(tr("max point"));
    btnLine->setToolTip(tr("line"));
    btnRectangle->setToolTip(tr("rectangle"));
    btnEllipse->setToolTip(tr("ellipse"));
    btnPolygon->setToolTip(tr("polygon"));
    btnAutoFocus->setToolTip(tr("auto focus"));
    btnPalette->setToolTip(tr("palette"));
    btnAlarmLog->setToolTip(tr("alarm log"));
    btnMuteAlarm->setToolTip(tr("mute alarm"));
    for (QToolButton* b : {btnAutoFocus, btnPalette, btnAlarmLog, btnMuteAlarm})
        b->setStyleSheet(QStringLiteral("border-style: none;"));
    btnFullScreen->setStyleSheet(QStringLiteral(
        "QToolButton{border-style: none; background: transparent;}"
        "QToolButton:hover{background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(255, 255, 255, 60), stop:1 rgba(255, 255, 255, 10));}"));
    // Joins each on_<object name>_clicked slot to the child of that name, so it must run after the
    // buttons exist and are named. Changing a name on one side only leaves that button without
    // effect.
    QMetaObject::connectSlotsByName(this);

    for (QToolButton* b : findChildren<QToolButton*>())
        if (b != btnAutoFocus && b != btnPalette && b != btnMuteAlarm)
            b->setProperty("styleKey", QStringLiteral("statusButton2"));
    // Hidden buttons take no room in the layout, which leaves mask, auto focus, palette, mute and
    // full screen in view.
    for (QToolButton* b : {btnPoint, btnMaxPoint, btnLine, btnRectangle, btnEllipse, btnAlarmLog})
        b->hide();
    btnPolygon->setToolTip(tr("Mask setting"));

    connect(mySignal, &MySignal::signalFullScreen, this, &MenuWidget::slotFullScreen);
    connect(mySignal, &MySignal::signalInputRoiTypeChanged, this, &MenuWidget::uncheckRoiTools);
    // The strip is also shown by others (a problem it tells): the button follows, so its next click hides it.
    connect(mySignal, &MySignal::signalAlarmLogVisible, this, [this](bool visible) {
        alarmLogShown = visible;
        // setChecked() does not emit clicked(), so following the signal does not announce it
        // again.
        btnAlarmLog->setChecked(visible);
    });
}

QToolButton* MenuWidget::addButton(const char* objectName, const char* icon, bool checkable)
{
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(objectName));
    b->setMinimumSize(32, 32);
    b->setIconSize(QSize(20, 20));
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setCheckable(checkable);
    verticalLayout->addWidget(b);
    return b;
}

void MenuWidget::setAlarmOutputs(std::shared_ptr<AlarmOutEventLoop> alarms) { m_alarms = std::move(alarms); }

// Goes through the layout, so a button added by addButton() is covered without a list to keep; the
// spacer has no widget and is skipped. The two exceptions show a state that choosing a tool does
// not end. The mute button is unchecked too, which timerEvent() takes as the end of its watch.
void MenuWidget::uncheckOthers(QToolButton* keep)
{
    for (int i = 0; i < verticalLayout->count(); ++i) {
        auto* b = qobject_cast<QToolButton*>(verticalLayout->itemAt(i)->widget());
        if (b && b != keep && b != btnFullScreen && b != btnAlarmLog)
            b->setChecked(false);
    }
}

void MenuWidget::uncheckRoiTools(int roiType)
{
    // chooseRoiTool()'s own announcement comes back here as well; without this test the tool just
    // chosen would be unchecked at once.
    if (roiType != kNoTool)
        return;
    for (QToolButton* b : {btnPoint, btnMaxPoint, btnLine, btnRectangle, btnEllipse, btnPolygon})
        b->setChecked(false);
}

// Qt toggles a checkable button before clicked(), so isChecked() is already the new state: the
// first click on the polygon sends 80, a second one sends -1 and ends drawing.
void MenuWidget::chooseRoiTool(QToolButton* button, int kind)
{
    uncheckOthers(button);
    emit mySignal->signalInputRoiTypeChanged(button->isChecked() ? kind : kNoTool);
}

void MenuWidget::on_btnPoint_clicked() { chooseRoiTool(btnPoint, kPoint); }

void MenuWidget::on_btnMaxPoint_clicked()
{
    uncheckOthers(btnMaxPoint);
    emit mySignal->signalAddMaxMinROI(kMaxPoint);
}

void MenuWidget::on_btnLine_clicked() { chooseRoiTool(btnLine, kLine); }
void MenuWidget::on_btnRectangle_clicked() { chooseRoiTool(btnRectangle, kRectangle); }
void MenuWidget::on_btnEllipse_clicked() { chooseRoiTool(btnEllipse, kEllipse); }
void MenuWidget::on_btnPolygon_clicked() { chooseRoiTool(btnPolygon, kMaskPolygon); }

void MenuWidget::on_btnAlarmLog_clicked()
{
    // Starts from the last state announced, not from the button's check mark; the signal then
    // returns to the constructor's handler, which sets both alike.
    alarmLogShown = !alarmLogShown;
    emit mySignal->signalAlarmLogVisible(alarmLogShown);
}

std::shared_ptr<AlarmOutEventLoop> MenuWidget::alarmOutputs() const
{
    // Looked up at each use, so a dispatcher set later is used from the next click or timer tick
    // on.
    return m_alarms ? m_alarms : AlarmOutEventLoop::instance();
}

void MenuWidget::on_btnMuteAlarm_clicked()
{
    const std::shared_ptr<AlarmOutEventLoop> alarms = alarmOutputs();
    // The alarms under way stay silent until each ends; a new one sounds again.
    alarms->mute();
    // Every click silences, so the button stays muted; it shows the bell again once an alarm sounds anew.
    btnMuteAlarm->setChecked(true);
    // One watch at a time: a second timer would overwrite the id of the first, which could then
    // not be stopped.
    if (m_muteWatch < 0)
        m_muteWatch = startTimer(kMuteWatchMs, Qt::CoarseTimer);
}

void MenuWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_muteWatch)
        return QWidget::timerEvent(event);
    const std::shared_ptr<AlarmOutEventLoop> alarms = alarmOutputs();
    const bool sounding = !alarms->keys(AlarmOutputLight).isEmpty() || !alarms->keys(AlarmOutputSound).isEmpty();
    // The watch ends when a light or sound alarm is under way again, or when another tool has
    // unchecked the button. Otherwise it looks again after 250 ms.
    if (sounding || !btnMuteAlarm->isChecked()) {
        btnMuteAlarm->setChecked(false);
        killTimer(m_muteWatch);
        // Back to -1, or the next click on mute would start no watch.
        m_muteWatch = -1;
    }
}

void MenuWidget::on_btnFullScreen_clicked()
{
    fullScreen = !fullScreen;
    emit mySignal->signalFullScreen(fullScreen);
}

// Also runs when full screen is left by other means: the flag is then false, and the next click
// asks for full screen instead of leaving it twice.
void MenuWidget::slotFullScreen(bool flag)
{
    btnFullScreen->setChecked(flag);
    fullScreen = flag;
}

void MenuWidget::on_btnPalette_clicked()
{
    PaletteDialog dialog;
    // exec() runs an event loop of its own, so the mute watch goes on ticking while the dialog is
    // open.
    dialog.exec();
}

void MenuWidget::on_btnAutoFocus_clicked()
{
    // 0: only the playing thermal channel of the selected device focuses.
    emit mySignal->signalAutoFocus(0);
}
