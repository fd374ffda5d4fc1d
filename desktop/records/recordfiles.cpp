#include "recordfiles.h"

#include "MySignal.h"

#include <QDir>

#include <mutex>
#include <set>

namespace RecordFiles {
namespace {
std::mutex g_mutex;
std::set<QString> g_failing;  // camera folders whose pictures are not written, under g_mutex
} // namespace

void note(const QString& cameraFolder, bool written, const QString& folder)
{
    const QString camera = QDir::cleanPath(QDir(cameraFolder).absolutePath());
    // Posted under the lock, so the notices arrive in the order the changes were made.
    std::lock_guard<std::mutex> lock(g_mutex);
    const bool wasWriting = g_failing.count(camera) == 0;
    if (written == wasWriting)
        return;
    if (written)
        g_failing.erase(camera);
    else
        g_failing.insert(camera);
    QMetaObject::invokeMethod(
        mySignal, [=] { emit mySignal->signalRecordFilesChanged(written, folder); }, Qt::QueuedConnection);
}

bool writing(const QString& cameraFolder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failing.count(QDir::cleanPath(QDir(cameraFolder).absolutePath())) == 0;
}

} // namespace RecordFiles
