#include "ObjectCounterWidget.h"

#include "MySignal.h"
#include "PhotoTemp.h"
#include "Util.h"
#include "database_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimerEvent>

TodayRange TodayRange::now()
{
    // The database reads a to-text of whole seconds as the end of that second.
    TodayRange r;
    r.from = Util::localToUtcText(Util::currentDateText(false, true) + QStringLiteral(" 00:00:00"));
    r.to = Util::localToUtcText(Util::currentDateText(false, true) + QStringLiteral(" 23:59:59"));
    return r;
}

namespace {

QTextEdit* countField(QWidget* parent, const char* name, const char* style)
{
    auto* e = new QTextEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    e->setInputMethodHints(Qt::ImhDigitsOnly);
    e->setFrameShape(QFrame::NoFrame);
    e->setFrameShadow(QFrame::Plain);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setTabStopDistance(0);
    e->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    e->setMaximumWidth(160);
    e->setStyleSheet(QString::fromUtf8(style));
    return e;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("color: rgb(220, 220, 220);"));
    return l;
}

void showCentred(QTextEdit* field, int value)
{
    field->setText(QString::number(value));
    QTextCursor c = field->textCursor();
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(Qt::AlignCenter);
    c.mergeBlockFormat(f);
    // A selection left in place paints the digits in the selection's colours.
    c.clearSelection();
    field->setTextCursor(c);
}

} // namespace

ObjectCounterWidget::ObjectCounterWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ObjectCounterWidget"));
    resize(779, 40);
    setWindowTitle(tr("Form"));
    setStyleSheet(QStringLiteral("background-color: rgb(100, 100, 100);"));
    auto* row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(3);
    row->setContentsMargins(0, 0, 3, 0);
    row->addItem(new QSpacerItem(86, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(label(this, "label_2", tr("Daily statistic:")));
    row->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(label(this, "label", tr("Detect count")));
    textEditIn = countField(this, "textEditIn", "font: 75 20pt \"隶书\";\ncolor: rgb(0, 0, 255);");
    row->addWidget(textEditIn);
    row->addWidget(label(this, "label_3", tr("Alarm count")));
    textEditAlarm = countField(this, "textEditAlarm", "font: 75 20pt \"隶书\";\ncolor: rgb(255, 0, 0)");
    row->addWidget(textEditAlarm);

    connect(mySignal, &MySignal::signalCurrentDisplayContainerChanged, this,
            &ObjectCounterWidget::slotCurrentDisplayContainerChanged);
    connect(mySignal, &MySignal::signalNotifyCurrentSelDbId, this, &ObjectCounterWidget::slotNotifyCurrentSelDbId);
    connect(mySignal, &MySignal::signalNotifyDetectedObject, this, &ObjectCounterWidget::slotNotifyDetectedObject);
    connect(mySignal, &MySignal::signalRecordStorageChanged, this, &ObjectCounterWidget::slotRecordStorageChanged);
}

void ObjectCounterWidget::slotRecordStorageChanged(bool storing, QString, QString keptAs, int change)
{
    // A new database holds none of the records counted so far. It is told as it starts (a damaged file
    // moved aside) or with the commit of its first records, whose notices come after this one: counting
    // from 0 is reading it as it started, and each of its records is then counted once.
    if (storing && (change == MySignal::StartedAnew || !keptAs.isEmpty()) && m_deviceId >= 0 && m_presetId >= 0)
        resetCounts();
}

DatabaseManager& ObjectCounterWidget::db()
{
    if (!m_db)
        m_db = DatabaseManager::instance();
    return *m_db;
}

QString ObjectCounterWidget::detectText() const { return textEditIn->toPlainText(); }
QString ObjectCounterWidget::alarmText() const { return textEditAlarm->toPlainText(); }

void ObjectCounterWidget::showCounts()
{
    showCentred(textEditIn, m_detectCount);
    showCentred(textEditAlarm, m_alarmCount);
}

void ObjectCounterWidget::resetCounts()
{
    m_detectCount = m_alarmCount = 0;
    showCounts();
}

void ObjectCounterWidget::slotCurrentDisplayContainerChanged() {}

void ObjectCounterWidget::slotNotifyCurrentSelDbId(int deviceId, int presetId)
{
    if (deviceId < 0 || presetId < 0) {
        // A selected device that has not registered (no camera at its address) counts nothing: the
        // device selected before it no longer counts either.
        m_deviceId = m_presetId = -1;
        m_serial.clear();
        resetCounts();
        return;
    }
    m_deviceId = deviceId;
    m_presetId = presetId;
    DbDevice device;
    m_serial = db().findDeviceById(deviceId, device) ? device.serial_number : QString();
    refreshFromDatabase();
}

void ObjectCounterWidget::refreshFromDatabase()
{
    if (m_deviceId < 0 || m_presetId < 0) {
        resetCounts();
        return;
    }
    const TodayRange day = TodayRange::now();
    DatabaseManager& d = db();
    {
        // One hold, so both counts come from the same state of the tables; on the GUI thread it waits only
        // briefly, and a busy database keeps the counts shown until the next refresh.
        const std::unique_lock<std::mutex> hold = d.hold();
        if (!hold.owns_lock())
            return;
        const int roi = d.targetRoiId(m_deviceId, m_presetId);
        int alarms = 0, normal = 0;
        if (roi > 0) {
            alarms = qMax(d.countTemperatures(roi, 1, day.from, day.to), 0) +
                     qMax(d.countTemperatures(roi, 2, day.from, day.to), 0);
            normal = qMax(d.countTemperatures(roi, 0, day.from, day.to), 0);
        }
        m_alarmCount = alarms;
        m_detectCount = normal + alarms;
    }
    showCounts();
}

void ObjectCounterWidget::slotNotifyDetectedObject(QString, QString, QString serialNum, int alarmLevel)
{
    if (m_deviceId < 0 || m_presetId < 0 || serialNum != m_serial)
        return;
    ++m_detectCount;
    if (alarmLevel > 0)
        ++m_alarmCount;
    showCounts();
}

void ObjectCounterWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_timerId < 0)
        m_timerId = startTimer(2000, Qt::CoarseTimer);
}

void ObjectCounterWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_timerId >= 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

void ObjectCounterWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId)
        return;
    const QString now = Util::currentTimeText(false, true);
    // The time of day runs backwards only across local midnight.
    if (now < m_lastTimeOfDay)
        refreshFromDatabase();
    m_lastTimeOfDay = now;
}

void ObjectCounterWidget::paintEvent(QPaintEvent*)
{
    PhotoTemp::fillWidget(this, QColor(100, 100, 100));
}
