#include "db_wait.h"

#include <QCoreApplication>
#include <QThread>

namespace DbWait {

bool interactive() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace DbWait
