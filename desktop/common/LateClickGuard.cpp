/*
 * Drops clicks and a few keys that reach the windows under a box within a short time after arm()
 * is given that box. arm() records the box's frame, the visible top-level windows it overlaps and
 * the starting time. The filter, installed on the whole application by instance() on first use,
 * tests events against that record. Arming again replaces the record and restarts the time.
 */
#include "LateClickGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

LateClickGuard* LateClickGuard::instance()
{
    static LateClickGuard* guard = [] {
        auto* g = new LateClickGuard(qApp);
        qApp->installEventFilter(g);
        return g;
    }();
    return guard;
}

void LateClickGuard::arm(const QWidget* box)
{
    if (!qApp || !box)
        return;
    LateClickGuard* g = instance();
    g->m_area = box->frameGeometry();
    g->m_covered.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != box && w->isVisible() && w->windowHandle() && w->frameGeometry().intersects(g->m_area))
            g->m_covered << QPointer<QWindow>(w->windowHandle());
    g->m_since.start();
}

bool LateClickGuard::armed()
{
    if (!qApp)
        return false;
    const QElapsedTimer& since = instance()->m_since;
    // Until the first arm() the timer is invalid, and elapsed() would have no meaning.
    return since.isValid() && since.elapsed() < kWindowMs;
}

// `watched` must be a window or a widget: the casts rely on the type check at the top of
// eventFilter().
bool LateClickGuard::covers(QObject* watched) const
{
    const QWindow* window = nullptr;
    if (watched->isWindowType())
        window = static_cast<QWindow*>(watched);
    else if (const QWidget* top = static_cast<QWidget*>(watched)->window())
        window = top->windowHandle();
    if (!window)
        return false;
    // A window destroyed since arm() has turned null here and matches nothing, as `window` is not
    // null.
    for (const QPointer<QWindow>& w : m_covered)
        if (w == window)
            return true;
    return false;
}

bool LateClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Taken at the window, before it gives the focus to the widget under the pointer (a display cell selects
    // its camera so); events sent to a widget itself are taken there.
    if (!watched->isWindowType() && !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only the release of the press last dropped is dropped with it.
        m_pressDropped = armed() && covers(watched) &&
                         m_area.contains(static_cast<QMouseEvent*>(event)->globalPos());
        return m_pressDropped;
    case QEvent::MouseButtonRelease:
        // Neither time nor place is tested again, so a release arriving after kWindowMs still goes
        // the way of its press.
        if (!m_pressDropped)
            return false;
        m_pressDropped = false;
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Keys carry no position, so the window alone decides, not m_area.
        if (!armed() || !covers(watched))
            return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Escape: return true;
        default: return false;
        }
    default: return false;
    }
}
