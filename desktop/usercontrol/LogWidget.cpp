/*
 * Keeps the program's own notices in memory and merges them with the alarm rows of the database
 * into one text, which refresh() rebuilds from nothing. Signals arrive at the slots, which word
 * them with the static line functions and mostly pass them to addNotice(); that one caps the list,
 * redraws and may ask for a hidden strip to be shown. The line of a wait under way and the sound
 * problems are held apart from the notices, so the cap does not push them out. Lines carry their
 * local time as text, which is what refresh() sorts by.
 */
#include "LogWidget.h"
#include "ui_logwidget.h"

#include "MySignal.h"
#include "Util.h"
#include "database_manager.h"

#include <QDir>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kShownAlarms = 20;
}

LogWidget::LogWidget(QWidget* parent) : QWidget(parent), ui(new Ui::LogWidget)
{
    // Has to come before the scroll bar connections below: textEdit does not exist until then.
    ui->setupUi(this);
    // Taken once, and passed by refresh() to the alarm query as its start, which keeps alarms of
    // earlier runs out.
    m_startTime = Util::currentDateTimeText(false, false);
    connect(mySignal, &MySignal::signalNewAlarmLogNotify, this, &LogWidget::slotNewAlarmLogNotify);
    connect(mySignal, &MySignal::signalRecordStorageChanged, this, &LogWidget::slotRecordStorageChanged);
    connect(mySignal, &MySignal::signalRecordFilesChanged, this, &LogWidget::slotRecordFilesChanged);
    connect(mySignal, &MySignal::signalRecordsWaiting, this, &LogWidget::slotRecordsWaiting);
    connect(mySignal, &MySignal::signalConfigWritten, this, &LogWidget::slotConfigWritten);
    connect(mySignal, &MySignal::signalAlarmSoundFailed, this, &LogWidget::slotAlarmSoundFailed);
    connect(mySignal, &MySignal::signalAlarmLightChanged, this, &LogWidget::slotAlarmLightChanged);
    connect(mySignal, &MySignal::signalDetectorFailed, this, &LogWidget::slotDetectorFailed);
    connect(mySignal, &MySignal::signalDetectorStarted, this, &LogWidget::slotDetectorStarted);
    // The text is laid out only once the strip is, after a page switch shows it again: its range grows then,
    // and the newest lines are kept in view unless the user scrolled back.
    QScrollBar* bar = ui->textEdit->verticalScrollBar();
    // With a maximum of 300, a value of 300 keeps following and 250 stops it, until the user
    // scrolls down to the end again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_followNewest = value >= bar->maximum(); });
    // A range that grows leaves the value where it was, so valueChanged has not cleared the flag
    // by the time this runs.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followNewest)
            bar->setValue(maximum);
    });
    connect(mySignal, &MySignal::signalForgedAnswers, this, &LogWidget::slotForgedAnswers);
}

// The three named changes decide the wording alone; `storing` counts only for the others.
QString LogWidget::storageLine(const QString& time, bool storing, const QString& database, int change)
{
    switch (change) {
    case MySignal::StoppedLocked:
        return tr("[%1] Records cannot be stored in %2: another program has it locked.").arg(time, database);
    case MySignal::StoppedGone:
        return tr("[%1] Records cannot be stored: %2 is gone or was replaced.").arg(time, database);
    case MySignal::StartedAnew:
        return tr("[%1] %2 was gone; a new records database was started.").arg(time, database);
    default:
        return storing ? tr("[%1] Records are stored again in %2.").arg(time, database)
                       : tr("[%1] Records cannot be stored in %2.").arg(time, database);
    }
}

QString LogWidget::keptLine(const QString& time, const QString& keptAs)
{
    return tr("[%1] The records database could not be used; it is kept as %2 and a new one was started.")
        .arg(time, keptAs);
}

QString LogWidget::filesLine(const QString& time, bool written, const QString& folder)
{
    return written ? tr("[%1] Record pictures are written again in %2.").arg(time, folder)
                   : tr("[%1] Record pictures cannot be written in %2; records are kept without them.")
                         .arg(time, folder);
}

// `why` picks the first sentence. Once the wait is over it no longer tells what the wait was for,
// so `endedWhy` chooses between "free again" and "answers again". The sentences on lost pictures
// and records follow in either case, when their counts are above 0.
QString LogWidget::waitingText(int why, int records, int withoutPictures, int givenUp, const QString& database,
                               int endedWhy)
{
    QString text;
    if (why == MySignal::WaitLocked)
        text = tr("Records wait: another program has %1 locked; they are stored once it lets go. Waiting "
                  "records: %2.").arg(database, QString::number(records));
    else if (why == MySignal::WaitNoAnswer)
        text = tr("The records disk does not answer; waiting records: %1. They are stored once it answers.")
                   .arg(records);
    else if (endedWhy == MySignal::WaitLocked)
        text = tr("The records database is free again; the records that waited are being stored.");
    else
        text = tr("The records disk answers again; the records that waited are being stored.");
    if (withoutPictures > 0)
        text += QLatin1Char(' ') +
                tr("The memory for waiting records is full: %1 of them are kept without their pictures.")
                    .arg(withoutPictures);
    if (givenUp > 0)
        text += QLatin1Char(' ') + tr("%1 records could not be kept at all.").arg(givenUp);
    return text;
}

QString LogWidget::configLine(const QString& time, bool written, const QString& path, const QString& reason)
{
    return written ? tr("[%1] The settings are saved again in %2.").arg(time, path)
                   : tr("[%1] The settings could not be saved in %2 (%3); they are in use, but not yet kept for "
                        "the next start.")
                         .arg(time, path, reason);
}

void LogWidget::addNotice(const QString& time, const QString& line, bool problem)
{
    m_notices.emplace_back(time, line);
    // With 21 notices, end() - 20 points at the second, so the oldest goes. The size check comes
    // first because end() - 20 would lie before begin() in a shorter list.
    if (m_notices.size() > size_t(kKeptNotices))
        m_notices.erase(m_notices.begin(), m_notices.end() - kKeptNotices);
    refresh();
    // A hidden strip is shown, so the user sees the problem.
    if (problem && !isVisible())
        emit mySignal->signalAlarmLogVisible(true);
}

void LogWidget::slotRecordStorageChanged(bool storing, QString database, QString keptAs, int change)
{
    const QString now = Util::currentDateTimeText(false, false);
    // A damaged file moved aside and a new one started is told as that, whether the new one works or not. The
    // records before it are no longer where they were: the strip is shown, as for a database that stopped.
    if (!keptAs.isEmpty())
        addNotice(now, keptLine(now, keptAs), true);
    // A damaged file replaced by a working one gives the kept line alone; if the new one fails
    // too, both lines are added; without a file moved aside, just this one. StartedAnew counts as
    // a problem although storing works, since the earlier database was gone.
    if (keptAs.isEmpty() || !storing)
        addNotice(now, storageLine(now, storing, database, change), !storing || change == MySignal::StartedAnew);
}

void LogWidget::slotRecordFilesChanged(bool written, QString folder)
{
    const QString now = Util::currentDateTimeText(false, false);
    addNotice(now, filesLine(now, written, folder), !written);
}

// Example: locked with 3 records at 10:00:00, then 5 records at 10:00:02, changes the one line to
// 5 and leaves its time at 10:00:00. When the wait ends at 10:00:09, that line moves to the
// notices and a line of 10:00:09 follows it.
void LogWidget::slotRecordsWaiting(int why, int records, int withoutPictures, int givenUp, QString database)
{
    const QString now = Util::currentDateTimeText(false, false);
    const int was = m_waitingWhy;
    // A wait that ends or changes its reason is closed here. Emptying m_waiting also makes the
    // next wait take a new start time below.
    if (was != 0 && why != was) {
        m_notices.push_back(m_waiting);  // the wait as it last was
        m_waiting = {};
    }
    // Set before addNotice(), whose refresh() reads it: with the old value it would draw the
    // m_waiting just emptied. This counts on WaitOver being 0, the value refresh() takes for no
    // wait.
    m_waitingWhy = why;
    // An end without a wait told before it adds nothing.
    if (why == MySignal::WaitOver) {
        if (was != 0)
            addNotice(now, QStringLiteral("[%1] %2").arg(now, waitingText(why, records, withoutPictures, givenUp,
                                                                          database, was)),
                      false);
        return;
    }
    const QString since = m_waiting.first.isEmpty() ? now : m_waiting.first;
    m_waiting = {since, QStringLiteral("[%1] %2").arg(since, waitingText(why, records, withoutPictures, givenUp,
                                                                         database, was))};
    refresh();
    // Only a new reason brings the strip up; a mere change of the counts leaves it hidden if the
    // user closed it.
    if (why != was && !isVisible())
        emit mySignal->signalAlarmLogVisible(true);
}

void LogWidget::slotConfigWritten(bool written, QString path, QString reason)
{
    const QString now = Util::currentDateTimeText(false, false);
    addNotice(now, configLine(now, written, path, reason), !written);
}

// The generated Ui class only holds pointers; the widgets themselves are children of this one and
// go with it.
LogWidget::~LogWidget() { delete ui; }

// Takes effect at the next refresh(); the text on view is not redrawn here.
void LogWidget::setDatabase(std::shared_ptr<DatabaseManager> database) { m_database = std::move(database); }

void LogWidget::slotNewAlarmLogNotify() { refresh(); }

void LogWidget::slotAlarmSoundFailed(QString path, QString reason)
{
    const QString line = tr("The alarm sound cannot be played: %1 (%2).").arg(QDir::toNativeSeparators(path), reason);
    // Compared as the whole line, so the same file failing for another reason is told as a new
    // problem, while a repeat neither adds a line nor brings the strip up again.
    if (m_soundProblems.contains(line))
        return;
    m_soundProblems << line;
    // Shown, so the user sees it; showing refreshes the strip.
    if (isVisible())
        refresh();
    emit mySignal->signalAlarmLogVisible(true);
}

void LogWidget::slotAlarmLightChanged(QString port, QString problem)
{
    // m_lightProblem starts empty, so a light that works from the start is not announced; a
    // problem whose text changes is told again.
    if (problem == m_lightProblem)
        return;  // told already (at start-up, and by the light itself)
    const bool wasBad = !m_lightProblem.isEmpty();
    m_lightProblem = problem;
    const QString now = Util::currentDateTimeText(false, false);
    if (!problem.isEmpty())
        addNotice(now, QStringLiteral("[%1] %2").arg(now, problem), true);
    else if (wasBad)
        addNotice(now, tr("[%1] The alarm light on %2 works again.").arg(now, port), false);
}

void LogWidget::slotDetectorFailed(QString device, QString text)
{
    // The device is listed once however often its detector fails, so that a single start clears
    // it; the notice below is still added at each failure.
    if (!m_unscreened.contains(device))
        m_unscreened << device;
    const QString now = Util::currentDateTimeText(false, false);
    addNotice(now, tr("[%1] %2: %3").arg(now, device, text), true);
}

void LogWidget::slotDetectorStarted(QString device)
{
    // removeOne() is false for a camera without a failure told, which keeps ordinary starts out of
    // the strip.
    if (!m_unscreened.removeOne(device))
        return;
    const QString now = Util::currentDateTimeText(false, false);
    addNotice(now, tr("[%1] %2: faces are screened again.").arg(now, device), false);
}

QString LogWidget::forgedLine(const QString& time, const QString& device, const QString& address, int count)
{
    return tr("[%1] Another host answers in the name of %2 at %3 (%4 times so far).")
        .arg(time, device, address, QString::number(count));
}

// Cameras are told apart by address, and m_forgedLines remembers the exact text last shown for
// each, since that text is the only way to find the line among the notices. Count 1 at 10:00
// followed by count 7 at 10:05 leaves one line, at 10:05.
void LogWidget::slotForgedAnswers(QString device, QString address, int count)
{
    const QString now = Util::currentDateTimeText(false, false);
    const QString line = forgedLine(now, device, address, count);
    // The camera's earlier line gives way to this one; the strip is shown the first time only.
    auto told = std::find_if(m_forgedLines.begin(), m_forgedLines.end(),
                             [&](const auto& l) { return l.first == address; });
    const bool first = told == m_forgedLines.end();
    if (!first) {
        const QString old = told->second;
        // The old line may already have fallen to the cap; then nothing matches, and the new line
        // is simply added.
        m_notices.erase(std::remove_if(m_notices.begin(), m_notices.end(),
                                       [&](const auto& n) { return n.second == old; }),
                        m_notices.end());
        told->second = line;
    } else {
        m_forgedLines.emplace_back(address, line);
    }
    addNotice(now, line, first);
}

void LogWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// target_temp is in thousandths of a degree: 36600 is shown as 36.6.
QString LogWidget::lineFor(const DbAlarmLog& log)
{
    // All six in one pass, so a '%' followed by a digit in a device or region name stays as typed.
    return tr("[%1] [rank %2] %3 triggered alarm at %4, temperature is %5 (ip = %6).")
        .arg(log.capture_time, QString::number(log.alarm_level), log.device_name, log.roi_name,
             QString::number(log.target_temp * 0.001, 'f', 1), log.ipaddr);
}

// Each call ends at the newest line, even if the user had scrolled back.
void LogWidget::refresh()
{
    ui->textEdit->clear();
    const std::shared_ptr<DatabaseManager> db = m_database ? m_database : DatabaseManager::instance();
    std::list<DbAlarmLog> logs;
    // A database that cannot be read still shows the strip's storage notices.
    db->queryAlarmLogs(logs, 0, kShownAlarms, m_startTime);
    // A copy, so that merging and sorting leave m_notices in the order of arrival, which the cap
    // in addNotice() relies on.
    std::vector<std::pair<QString, QString>> lines = m_notices;
    if (m_waitingWhy != 0)
        lines.push_back(m_waiting);
    // Walked backwards, as the query gives the newest row first; alarms of the same second then
    // stay in their order through the stable sort.
    for (auto it = logs.rbegin(); it != logs.rend(); ++it)
        lines.emplace_back(it->capture_time, lineFor(*it));
    // Comparing text is enough for "yyyy-MM-dd HH:mm:ss", where alphabetical order is time order.
    // Within one second the notices stand before the alarms, having been put in first.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QString text;
    for (const auto& l : lines)
        text += l.second + QStringLiteral("\r\n");
    for (const QString& problem : m_soundProblems)
        text += problem + QStringLiteral("\r\n");
    // Drops the last line break, so no blank line ends the strip; an empty text stays empty.
    text.chop(2);
    ui->textEdit->insertPlainText(text);
    // Set after the edits above, which may move the bar and clear it. If the layout comes later,
    // the rangeChanged handler finishes the scrolling.
    m_followNewest = true;
    QScrollBar* bar = ui->textEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}
