/*
 * Keeps one cell per device in a grid, fills the gaps with empty cells and passes per-device
 * commands to the cell found by group and name. Adding, removing, reloading or restyling cells
 * ends in relayout(), which places them all afresh from their current configurations. Two timers
 * run beside this: one on the GUI thread flips the alarm colour, the other ticks on a thread of
 * its own for saving images and has to be stopped before the widget goes.
 */
#include "PreviewsWidget.h"

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "DisplayContainer.h"
#include "MySignal.h"
#include "WaitCursor.h"
#include "ObjectStatisticWidget.h"
#include "PhotoShowWidget.h"
#include "PreviewsCell.h"
#include "zidevu/Logger.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <cmath>

namespace {
constexpr int kSideBySide = 3;

void logNoContainer(const QString& group, const QString& name)
{
    zidevu::logError("No display container found for %s - %s.", group.toUtf8().constData(),
                     name.toUtf8().constData());
}

// Grid positions a device takes: side by side needs two neighbouring columns, so one such device
// and two others count as 4.
int positionsOf(const _CameraConfig& c) { return c.displayStyle == kSideBySide ? 2 : 1; }
} // namespace

PreviewsWidget::PreviewsWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewsWidget"));
    resize(891, 659);
    setWindowTitle(tr("Form"));
    m_mainGrid = new QGridLayout(this);
    m_mainGrid->setObjectName(QStringLiteral("mainGridLayout"));
    m_mainGrid->setHorizontalSpacing(0);
    m_displayArea = new QFrame(this);
    m_displayArea->setObjectName(QStringLiteral("displayArea"));
    m_grid = new QGridLayout(m_displayArea);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_mainGrid->addWidget(m_displayArea, 0, 0, 1, 1);
    // The statistics panel runs down the right-hand side, the gallery lies below the cells.
    m_statistics = new ObjectStatisticWidget(this);
    m_mainGrid->addWidget(m_statistics, 0, 1, 2, 1);
    m_gallery = new PhotoShowWidget(this);
    m_mainGrid->addWidget(m_gallery, 1, 0, 1, 1);
    m_mainGrid->setSpacing(0);
    m_mainGrid->setContentsMargins(0, 0, 0, 0);

    m_alarmColor = Qt::cyan;
    // The id is kept because timerEvent tells the blink from other timers by it.
    m_blinkTimer = startTimer(500, Qt::CoarseTimer);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(3, 3, 3, 3);
    // With no cells yet this gives 2 columns and no rows, or 2 rows of fillers when signed in to
    // the cloud.
    relayout();

    connect(mySignal, &MySignal::signalMaximizeDisplayContainer, this,
            &PreviewsWidget::slotMaximizeDisplayContainer);
    connect(mySignal, &MySignal::signalSaveImgTimer, this, &PreviewsWidget::slotSaveImgTimer);
    connect(mySignal, &MySignal::signalApplyAll, this, &PreviewsWidget::slotApplyAll);
    zidevu::logDebug("Preview window created");
}

PreviewsWidget::~PreviewsWidget()
{
    // Comes first: the tick calls this object directly from the saving thread, so that thread must
    // have ended before any member is torn down.
    stopSaveThread();
    m_cells.clear();
    m_fillers.clear();
    zidevu::logDebug("Preview window deleted.");
    m_saveImgTimer.reset();
}

// The returned pointer points into m_cells, so use it before cells are added or removed. After a
// rename only the new pair finds the cell, even though the stored pair still holds the old one.
PreviewsWidget::Cell* PreviewsWidget::findCell(const QString& group, const QString& name)
{
    // The shared record follows a rename; a cell whose device the registry did not know keeps the pair it
    // was added for.
    for (Cell& c : m_cells) {
        const CameraConfigPtr cfg = PreviewsCell::config(*c.view);
        const QString& g = cfg ? cfg->group : c.group;
        const QString& n = cfg ? cfg->name : c.name;
        if (g == group && n == name)
            return &c;
    }
    return nullptr;
}

const PreviewsWidget::Cell* PreviewsWidget::findCell(const QString& group, const QString& name) const
{
    return const_cast<PreviewsWidget*>(this)->findCell(group, name);
}

// For commands that expect the cell to exist; displayContainer() and hasContainer() make the same
// lookup without an error line.
DisplayContainer* PreviewsWidget::cellOrLog(const QString& group, const QString& name) const
{
    const Cell* c = findCell(group, name);
    if (!c) {
        logNoContainer(group, name);
        return nullptr;
    }
    return c->view.get();
}

bool PreviewsWidget::hasContainer(const QString& group, const QString& name) const
{
    return findCell(group, name) != nullptr;
}

DisplayContainer* PreviewsWidget::displayContainer(const QString& group, const QString& name) const
{
    const Cell* c = findCell(group, name);
    return c ? c->view.get() : nullptr;
}

QList<DisplayContainer*> PreviewsWidget::fillers() const
{
    QList<DisplayContainer*> out;
    for (const auto& f : m_fillers)
        out.append(f.get());
    return out;
}

// Columns for n positions: 5 gives 4, 17 gives 6, and above 100 it is the whole part of the root,
// so 121 gives 11. A single position gets one column when signed in to the cloud, where relayout()
// keeps at least two rows, so the cell has one filler below it.
int PreviewsWidget::columnsFor(int n, bool cloudSignedIn)
{
    if (n <= 4)
        return n == 1 && cloudSignedIn ? 1 : 2;
    if (n <= 16)
        return 4;
    if (n <= 36)
        return 6;
    if (n <= 64)
        return 8;
    if (n <= 100)
        return 10;
    return int(std::sqrt(double(n)));
}

void PreviewsWidget::relayout()
{
    // Deleting a layout item leaves its widget alive; the cells are still held by m_cells and are
    // added again below.
    while (QLayoutItem* item = m_grid->takeAt(0))
        delete item;
    // Destroys the old fillers, so pointers got from fillers() do not outlive a relayout.
    m_fillers.clear();

    const bool cloud = AppSettings::instance().isHttpSignedIn;
    int n = 0;
    // A cell without a configuration counts for nothing here, matching the loop below, which hides
    // it and gives it no position.
    for (const Cell& c : m_cells)
        if (const CameraConfigPtr cfg = PreviewsCell::config(*c.view))
            n += positionsOf(*cfg);
    const int columns = columnsFor(n, cloud);

    QSet<QPair<int, int>> used;
    int r = 0;
    int col = 0;
    for (const Cell& c : m_cells) {
        const CameraConfigPtr cfg = PreviewsCell::config(*c.view);
        if (!cfg) {
            c.view->hide();
            continue;
        }
        if (cfg->displayStyle == kSideBySide) {
            // A pair is never split over two rows: with 4 columns and col at 3, 3 + 2 exceeds 4,
            // so it starts the next row and the position left behind gets a filler.
            if (col + 2 > columns) {
                col = 0;
                ++r;
            }
            m_grid->addWidget(c.view.get(), r, col, 1, 2);
            used.insert({r, col});
            used.insert({r, col + 1});
            col += 2;
        } else {
            m_grid->addWidget(c.view.get(), r, col, 1, 1);
            used.insert({r, col});
            col += 1;
        }
        if (col >= columns) {
            col = 0;
            ++r;
        }
        // Also brings back cells that slotMaximizeDisplayContainer hid, which is why leaving the
        // maximized state needs only a relayout.
        c.view->show();
    }
    // A full last row has already moved r on, so only a partly filled one adds a row: three single
    // cells in 2 columns end at r = 1, col = 1, giving 2 rows.
    int rows = r + (col > 0 ? 1 : 0);
    if (cloud)
        rows = std::max(rows, 2);

    // Five single cells make 4 columns and 2 rows, so three fillers are created here.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            if (used.contains({row, column}))
                continue;
            std::shared_ptr<DisplayContainer> filler = PreviewsCell::create(this);
            m_grid->addWidget(filler.get(), row, column, 1, 1);
            filler->show();
            m_fillers.append(filler);
        }
    m_columns = columns;
    m_rows = rows;
}

void PreviewsWidget::rebuild(Cell& cell, const CameraConfigPtr& config)
{
    PreviewsCell::setConfig(*cell.view, config);
}

// Adding a device twice does nothing. One the registry does not know still gets a cell, found by
// the stored pair but hidden by relayout() until a reload finds its configuration.
void PreviewsWidget::addDisplayContainer(const QString& group, const QString& name)
{
    if (findCell(group, name))
        return;
    Cell cell;
    cell.view = PreviewsCell::create(this);
    cell.group = group;
    cell.name = name;
    rebuild(cell, DeviceRegistry::instance().find(group, name));
    m_cells.append(cell);
    relayout();
}

void PreviewsWidget::removeDisplayContainer(const QString& group, const QString& name)
{
    // Null for an unknown device, which matches no entry below, so nothing is removed or laid out.
    const Cell* cell = findCell(group, name);
    for (int i = 0; i < m_cells.size(); ++i) {
        if (&m_cells[i] == cell) {
            m_cells.removeAt(i); // the last reference: the cell and its channels end here
            relayout();
            return;
        }
    }
}

void PreviewsWidget::reloadDisplayContainer(const QString& group, const QString& name)
{
    Cell* cell = findCell(group, name);
    if (!cell)
        return;
    DisplayContainer& view = *cell->view;
    // A camera that could not be linked is tried again: the edit may have corrected its address or password.
    const bool wasPlaying = PreviewsCell::wantsPicture(view);
    // The cell object stays the same and only its windows and channels are replaced, so `view`
    // remains valid. wasPlaying had to be read before this, as the rebuild ends the old channels
    // and clears the failure.
    rebuild(*cell, DeviceRegistry::instance().find(group, name));
    if (wasPlaying) {
        WaitCursor wait;
        if (PreviewsCell::login(view))
            PreviewsCell::play(view);
    }
    // The edit may have changed the display style and with it the number of positions the cell
    // needs.
    relayout();
}

void PreviewsWidget::slotApplyAll(int displayType, int streamType)
{
    {
        WaitCursor wait;
        for (Cell& cell : m_cells) {
            const CameraConfigPtr cfg = PreviewsCell::config(*cell.view);
            // Cells that already have both settings are left alone, so their streams are not
            // interrupted.
            if (!cfg || (cfg->displayStyle == displayType && cfg->streamType == streamType))
                continue;
            DisplayContainer& view = *cell.view;
            const bool wasPlaying = PreviewsCell::wantsPicture(view);
            // Written into the shared record, so whoever else holds it sees the new style and
            // stream type too. The rebuild below reads them from there, so they must be set first.
            cfg->displayStyle = displayType;
            cfg->streamType = streamType;
            rebuild(cell, cfg);
            if (wasPlaying && PreviewsCell::login(view))
                PreviewsCell::play(view);
        }
    }
    // Once for all cells, after the last style is set, because the column count depends on the sum
    // of their positions.
    relayout();
}

void PreviewsWidget::slotMaximizeDisplayContainer(QString group, QString name, bool bMaximize)
{
    if (!bMaximize) {
        relayout();
        return;
    }
    for (const Cell& c : m_cells) {
        const CameraConfigPtr cfg = PreviewsCell::config(*c.view);
        if (cfg && cfg->group == group && cfg->name == name)
            continue;
        // Taking a widget out of the layout does not hide it, so both steps are needed to leave
        // the area to the cell that stays.
        m_grid->removeWidget(c.view.get());
        c.view->hide();
    }
    for (const auto& f : m_fillers) {
        m_grid->removeWidget(f.get());
        f->hide();
    }
}

void PreviewsWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blinkTimer) {
        QWidget::timerEvent(event);
        return;
    }
    // The colour starts as cyan, so the first tick sends red, the next cyan again; a full blink
    // takes two ticks, one second.
    m_alarmColor = m_alarmColor == QColor(Qt::cyan) ? QColor(Qt::red) : QColor(Qt::cyan);
    emit mySignal->signalUpdateAlarmColor(m_alarmColor);
}

void PreviewsWidget::slotSaveImgTimer(bool isOpen, int milliseconds)
{
    // Opening while a timer already runs therefore replaces it with one of the new interval.
    stopSaveThread();
    if (!isOpen)
        return;
    m_saveImgThread = std::make_shared<QThread>(this);
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    m_saveImgTimer = std::make_shared<QTimer>();
    m_saveImgTimer->setInterval(milliseconds);
    m_saveImgTimer->moveToThread(m_saveImgThread.get());
    // Direct: the tick is emitted on the saving thread, where the playing thermal channels take it.
    connect(m_saveImgTimer.get(), &QTimer::timeout, this, &PreviewsWidget::slotSaveImgTimeout,
            Qt::DirectConnection);
    // A timer can only be started from the thread it lives in, so the thread's own start signal
    // does it. The cast picks the start() without an argument from its overloads.
    connect(m_saveImgThread.get(), &QThread::started, m_saveImgTimer.get(),
            static_cast<void (QTimer::*)()>(&QTimer::start));
    // Emitted by the ending thread itself, so the timer is stopped where it lives, as Qt demands.
    connect(m_saveImgThread.get(), &QThread::finished, m_saveImgTimer.get(), &QTimer::stop);
    m_saveImgThread->start(QThread::InheritPriority);
}

// Runs on the saving thread, so it must not touch widgets or the cell lists.
void PreviewsWidget::slotSaveImgTimeout() { emit mySignal->signalTimeout(0); }

// Does nothing when no thread runs. The timer object stays until the next opening replaces it or
// the destructor drops it.
void PreviewsWidget::stopSaveThread()
{
    if (!m_saveImgThread)
        return;
    m_saveImgThread->quit();
    // Blocks the GUI thread until a tick under way is done; a tick that waited for the GUI thread
    // would hang here. Needed before the reset, because destroying a running QThread aborts the
    // program.
    m_saveImgThread->wait();
    m_saveImgThread.reset();
}

void PreviewsWidget::slotFullScreen(bool flag)
{
    if (flag) {
        // Full screen works only for a top-level window, so the widget leaves its parent's area
        // first. Changing the flags hides the widget, hence the show call in both branches.
        setWindowFlags(Qt::Window);
        showFullScreen();
    } else {
        setWindowFlags(Qt::SubWindow);
        showNormal();
    }
}

// As with the other commands below that return a result, false can mean an unknown device, which
// is logged, or the cell's own answer.
bool PreviewsWidget::snapshot(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::snapshot(*c);
}

// Asking about a device without a cell writes an error line; use hasContainer() first where that
// is an expected case.
bool PreviewsWidget::isIrPlaying(const QString& group, const QString& name) const
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::isIrPlaying(*c);
}

bool PreviewsWidget::isVisPlaying(const QString& group, const QString& name) const
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::isVisPlaying(*c);
}

bool PreviewsWidget::isIrRecording(const QString& group, const QString& name) const
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::isIrRecording(*c);
}

bool PreviewsWidget::isVisRecording(const QString& group, const QString& name) const
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::isVisRecording(*c);
}

bool PreviewsWidget::login(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::login(*c);
}

bool PreviewsWidget::loginIr(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::loginIr(*c);
}

// Also false for a device without a cell; `done` is then never run, so the caller has to deal with
// that outcome itself.
bool PreviewsWidget::beginLoginIr(const QString& group, const QString& name,
                                  std::function<void(bool linked, const QString& reason)> done)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::beginLoginIr(*c, std::move(done));
}

bool PreviewsWidget::play(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::play(*c);
}

bool PreviewsWidget::startRecord(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::startRecord(*c);
}

bool PreviewsWidget::stopRecord(const QString& group, const QString& name)
{
    DisplayContainer* c = cellOrLog(group, name);
    return c && PreviewsCell::stopRecord(*c);
}

// Nothing is returned here or in the two commands below, so for an unknown device the log line is
// the only sign.
void PreviewsWidget::logout(const QString& group, const QString& name)
{
    if (DisplayContainer* c = cellOrLog(group, name))
        PreviewsCell::logout(*c);
}

void PreviewsWidget::stop(const QString& group, const QString& name)
{
    if (DisplayContainer* c = cellOrLog(group, name))
        PreviewsCell::stop(*c);
}

void PreviewsWidget::refresh(const QString& group, const QString& name)
{
    if (DisplayContainer* c = cellOrLog(group, name))
        PreviewsCell::refresh(*c);
}
