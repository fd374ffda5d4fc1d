#include "LogWidget.h"
#include "ui_logwidget.h"

#include "MySignal.h"
#include "Util.h"
#include "database_manager.h"

#include <QDir>
#include <QScrollBar>

namespace {
constexpr int kShownAlarms = 20;
}

LogWidget::LogWidget(QWidget* parent) : QWidget(parent), ui(new Ui::LogWidget)
{
    ui->setupUi(this);
    m_startTime = Util::currentDateTimeText(false, false);
    connect(mySignal, &MySignal::signalNewAlarmLogNotify, this, &LogWidget::slotNewAlarmLogNotify);
    connect(mySignal, &MySignal::signalAlarmSoundFailed, this, &LogWidget::slotAlarmSoundFailed);
}

LogWidget::~LogWidget() { delete ui; }

void LogWidget::setDatabase(std::shared_ptr<DatabaseManager> database) { m_database = std::move(database); }

void LogWidget::slotNewAlarmLogNotify() { refresh(); }

void LogWidget::slotAlarmSoundFailed(QString path, QString reason)
{
    const QString line = tr("The alarm sound cannot be played: %1 (%2).").arg(QDir::toNativeSeparators(path), reason);
    if (m_notices.contains(line))
        return;
    m_notices << line;
    // Shown, so the user sees it; showing refreshes the strip.
    if (isVisible())
        refresh();
    emit mySignal->signalAlarmLogVisible(true);
}

void LogWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

QString LogWidget::lineFor(const DbAlarmLog& log)
{
    // All six in one pass, so a '%' followed by a digit in a device or region name stays as typed.
    return tr("[%1] [rank %2] %3 triggered alarm at %4, temperature is %5 (ip = %6).")
        .arg(log.capture_time, QString::number(log.alarm_level), log.device_name, log.roi_name,
             QString::number(log.target_temp * 0.001, 'f', 1), log.ipaddr);
}

void LogWidget::refresh()
{
    ui->textEdit->clear();
    const std::shared_ptr<DatabaseManager> db = m_database ? m_database : DatabaseManager::instance();
    std::list<DbAlarmLog> logs;
    QString text;
    if (db->queryAlarmLogs(logs, 0, kShownAlarms, m_startTime))
        for (auto it = logs.rbegin(); it != logs.rend(); ++it)
            text += lineFor(*it) + QStringLiteral("\r\n");
    for (const QString& notice : m_notices)
        text += notice + QStringLiteral("\r\n");
    text.chop(2);
    ui->textEdit->insertPlainText(text);
    QScrollBar* bar = ui->textEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}
