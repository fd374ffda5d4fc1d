/*
 * Derives from the executable's own location whether the program is installed, and so where its
 * files are found. The check is made in sharedFolder(); installed() and dataOrShared() build on
 * its answer. dataFolder() looks at the environment alone, so it gives a path either way.
 */
#include "Installation.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace Installation {
namespace {

// The executable's folder, known before the Qt application exists (start-up asks before it does).
QString programFolder()
{
    // Empty when the link cannot be resolved; the empty folder then fails the suffix test in
    // sharedFolder().
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).path();
}

} // namespace

QString sharedFolder()
{
    // Worked out once per process: a share folder created after the first call goes unnoticed.
    static const QString folder = [] {
        const QString program = programFolder();
        const QString own = QStringLiteral("/" PYRO_STATION_PROGRAM_DIR);
        if (!program.endsWith(own))
            return QString();
        const QString shared = program.left(program.size() - own.size()) + QStringLiteral("/" PYRO_STATION_SHARE_DIR);
        return QFileInfo(shared).isDir() ? shared : QString();
    }();
    return folder;
}

bool installed()
{
    return !sharedFolder().isEmpty();
}

QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/pyrosight"));
}

QString dataOrShared(const QString& relative)
{
    const QString own = FileHelpers::absolutePath(relative);
    if (!installed() || QFileInfo::exists(own))
        return own;
    // Subfolders are dropped: "Storage/Local/alarm.WAV" is looked up as "alarm.WAV" directly in
    // the share folder.
    const QString shared = sharedFolder() + QLatin1Char('/') + QFileInfo(relative).fileName();
    return QFileInfo::exists(shared) ? shared : own;
}

} // namespace Installation
