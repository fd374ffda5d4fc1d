#include "LateClickGuard.h"

#include <QApplication>
#include <QKeyEvent>

LateClickGuard* LateClickGuard::instance()
{
    static LateClickGuard* guard = [] {
        auto* g = new LateClickGuard(qApp);
        qApp->installEventFilter(g);
        return g;
    }();
    return guard;
}

void LateClickGuard::arm()
{
    if (!qApp)
        return;
    instance()->m_since.start();
}

bool LateClickGuard::armed()
{
    if (!qApp)
        return false;
    const QElapsedTimer& since = instance()->m_since;
    return since.isValid() && since.elapsed() < kWindowMs;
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
        m_pressDropped = armed();
        return m_pressDropped;
    case QEvent::MouseButtonRelease:
        if (!m_pressDropped)
            return false;
        m_pressDropped = false;
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!armed())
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
