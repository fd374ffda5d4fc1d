/*
 * Picks the busy time by calling thread, shortened by a thread-local limit that nested BusyLimit
 * objects restore in turn.
 */
#include "db_wait.h"

#include <QCoreApplication>
#include <QThread>

namespace DbWait {

namespace {
thread_local int t_limitMs = 0;
}  // namespace

bool interactive() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int busyMs() {
    const int normal = interactive() ? kInteractiveBusyMs : kBusyMs;
    // A limit only shortens: 100 on the GUI thread still gives 50.
    return t_limitMs > 0 && t_limitMs < normal ? t_limitMs : normal;
}

BusyLimit::BusyLimit(int ms) : m_previous(t_limitMs) { t_limitMs = ms; }

BusyLimit::~BusyLimit() { t_limitMs = m_previous; }

}  // namespace DbWait
