#include "recordfiles.h"

#include "MySignal.h"

#include <mutex>

namespace RecordFiles {
namespace {
std::mutex g_mutex;
bool g_writing = true;  // under g_mutex
} // namespace

void note(bool written, const QString& folder)
{
    // Posted under the lock, so the notices arrive in the order the changes were made.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (written == g_writing)
        return;
    g_writing = written;
    QMetaObject::invokeMethod(
        mySignal, [=] { emit mySignal->signalRecordFilesChanged(written, folder); }, Qt::QueuedConnection);
}

bool writing()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_writing;
}

} // namespace RecordFiles
