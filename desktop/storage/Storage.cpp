/*
 * Counts the files two folder levels below a root and removes the oldest when their total exceeds
 * the configured limit. The constructor scans the tree once; afterwards a reported file is
 * checked, counted anew and followed by a clean-up. m_files orders the entries by age and m_byPath
 * finds an entry's key from its path, so both have to change together. m_total is the sum of the
 * sizes in m_files and m_leftovers, and whatever leaves either map must be subtracted. Nothing
 * here locks, so scan, reports and sweeps must not overlap.
 */
#include "Storage.h"

#include "AppSettings.h"
#include "FileHelpers.h"
#include "zidevu/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One statx per entry, without following links: its kind, size and age (creation time where the file
// system keeps one, else the modification time).
struct Entry {
    bool isDir = false, isFile = false;
    int64_t size = 0, ms = 0;
    // Kept apart from ms: a creation time does not move while a writer keeps writing, so
    // abandonment is judged by the last write.
    int64_t modifiedMs = 0;
    uint64_t inode = 0;
};

bool statEntry(int dirFd, const char* name, Entry& e)
{
    struct statx st {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO, &st) != 0)
        return false;
    e.inode = st.stx_ino;
    e.isDir = S_ISDIR(st.stx_mode);
    e.isFile = S_ISREG(st.stx_mode);
    e.size = int64_t(st.stx_size);
    // The kernel sets STATX_BTIME in the returned mask only if it could supply a creation time.
    // Seconds and nanoseconds become milliseconds: 1700000000 s and 250000000 ns give
    // 1700000000250.
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    e.ms = int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    e.modifiedMs = int64_t(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
    return true;
}

// Monotonic, so setting the system clock neither hastens nor delays the next sweep attempt.
int64_t steadyMs()
{
    return int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A temporary file nobody writes any more.
bool abandoned(int64_t pid, const Entry& e)
{
    return FileHelpers::isAbandoned(pid, e.modifiedMs);
}

// Names in a folder (no "." and ".."); `fd` is the folder opened for the statx calls, or -1.
std::vector<std::string> listFolder(const std::string& path, int& fd)
{
    std::vector<std::string> names;
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return names;
    // closedir closes the descriptor its stream was made from; the duplicate is spent on that, and
    // fd stays open for the caller, who must close it.
    DIR* d = ::fdopendir(::dup(fd));
    if (!d)
        return names;
    while (const dirent* de = ::readdir(d)) {
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

std::vector<std::string> subfolders(const std::string& path)
{
    int fd = -1;
    std::vector<std::string> out;
    for (std::string& n : listFolder(path, fd)) {
        Entry e;
        if (statEntry(fd, n.c_str(), e) && e.isDir)
            out.push_back(std::move(n));
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

} // namespace

int64_t Storage::limitFor(int capacityMiB)
{
    // Widened before multiplying, since 2048 MiB already exceeds an int. Capacity 10 gives
    // 10485760 - 5000000 = 5485760, which is used; capacity 9 gives 4437184, below 5000000, so 10
    // GiB applies.
    const int64_t limit = int64_t(capacityMiB) * 1048576 - 5000000;
    return limit < 5000000 ? int64_t(10737418240) : limit;
}

Storage::Storage(const QString& root, FileTime fileTime) : m_fileTime(std::move(fileTime))
{
    // Resolved once, so that a report through a linked folder cannot reach outside it.
    QString r = QFileInfo(root).canonicalFilePath();
    if (r.isEmpty())
        r = QDir::cleanPath(root);
    // The closing slash makes the prefix test in relativeOf stop at a folder boundary: "/data/"
    // does not match "/database/x".
    m_root = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    // Direct, so the slot runs in the emitting thread and has finished when the emit returns.
    connect(this, &Storage::signalStorageChanged, this, &Storage::slotStorageChanged, Qt::DirectConnection);
    scan();
}

void Storage::scan()
{
    const std::string root = QFile::encodeName(m_root).toStdString();
    for (const std::string& device : subfolders(root)) {
        for (const std::string& month : subfolders(root + device)) {
            const std::string folder = root + device + '/' + month;
            int fd = -1;
            for (const std::string& name : listFolder(folder, fd)) {
                Entry e;
                if (!statEntry(fd, name.c_str(), e) || !e.isFile)
                    continue;
                const QString relative = QFile::decodeName((device + '/' + month + '/' + name).c_str());
                qint64 pid = 0;
                if (name[0] == '.') {
                    if (FileHelpers::isTemporaryName(QFile::decodeName(name.c_str()), &pid)) {
                        // The size is stored with the entry because a file that has grown since
                        // must later be subtracted with the figure added here.
                        m_leftovers[relative] = {pid, e.size};
                        m_total += e.size;
                    }
                    continue;
                }
                add(relative, e.size, m_fileTime ? m_fileTime(m_root + relative, e.ms) : e.ms);
                if (isRecordPicture(QFile::decodeName(name.c_str())))
                    m_scannedPictures[relative] = e.inode;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    sweepLeftovers();
}

void Storage::sweepLeftovers()
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        const QByteArray path = QFile::encodeName(m_root + it->first);
        Entry e;
        const bool there = statEntry(AT_FDCWD, path.constData(), e) && e.isFile;
        // A file that is abandoned but cannot be unlinked stays listed and counted, and is tried
        // again at the next report.
        if (!there || (abandoned(it->second.first, e) && ::unlink(path.constData()) == 0)) {
            m_total -= it->second.second;
            it = m_leftovers.erase(it);
        } else {
            ++it;
        }
    }
}

QString Storage::relativeOf(const QString& pathName) const
{
    const QFileInfo info(pathName);
    if (!info.isFile() || info.isSymLink() || info.fileName().startsWith(QLatin1Char('.')))
        return QString();
    // Compared in canonical form, as the root is kept: a data folder that is a link to another disk gets
    // reports through the link, and a linked folder inside the root cannot lead outside it.
    const QString path = info.canonicalFilePath();
    if (path.isEmpty() || !path.startsWith(m_root))
        return QString();
    const QString relative = path.mid(m_root.size());
    // Exactly two slashes means device folder, month folder and file: "cam1/202405/a.jpg" passes,
    // "cam1/a.jpg" does not.
    return relative.count(QLatin1Char('/')) == 2 ? relative : QString();
}

void Storage::add(const QString& relative, int64_t size, int64_t ms)
{
    const auto known = m_byPath.find(relative);
    if (known != m_byPath.end()) {
        // Written again: its old entry goes, so it counts once with its new size and age.
        const auto old = m_files.find(known->second);
        if (old != m_files.end()) {
            m_total -= old->second;
            m_files.erase(old);
        }
        m_byPath.erase(known);
    }
    const auto key = std::make_pair(ms, relative);
    m_files[key] = size;
    m_byPath[relative] = key;
    m_total += size;
}

void Storage::slotStorageChanged(QString pathName)
{
    const QString relative = relativeOf(pathName);
    if (relative.isEmpty())
        return;
    Entry e;
    if (!statEntry(AT_FDCWD, QFile::encodeName(m_root + relative).constData(), e) || !e.isFile)
        return;
    // Done before the new file is added and room is made: a temporary file the scan found and its
    // writer has since renamed would otherwise count twice and could push out an old file.
    sweepLeftovers();
    if (m_sweep && steadyMs() - m_sweepTriedMs >= kSweepRetryMs)
        sweepUnnamedWhenReadable(std::move(m_sweep));
    add(relative, e.size, m_fileTime ? m_fileTime(m_root + relative, e.ms) : e.ms);
    cleanUp(limitFor(AppSettings::instance().storageCapacity));
}

namespace {
const QRegularExpression& recordPictureName()
{
    // Group 1 is fixed at 15 digits, so comparing it as text compares times:
    // "01-24031514253012307-01.jpg" yields "240315142530123", and the remaining "07" is the
    // record's number.
    static const QRegularExpression name(QStringLiteral("^01-([0-9]{15})[0-9]{2,}-[0-9]{2,}(_vis)?\\.jpg$"));
    return name;
}

// The capture time in a record picture's name, as text that sorts in time order (empty for other names).
QString captureTimeOf(const QString& name)
{
    const QRegularExpressionMatch m = recordPictureName().match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

bool Storage::isRecordPicture(const QString& name)
{
    return recordPictureName().match(name).hasMatch();
}

// cleanPath folds doubled slashes, so the text can equal the relative path the scan stored.
void Storage::RecordNames::add(const QString& dirName, const QString& name)
{
    if (name.isEmpty())
        return;
    if (dirName.isEmpty())
        m_bare.insert(name);
    else
        m_paths.insert(QDir::cleanPath(dirName + QLatin1Char('/') + name));
}

bool Storage::sweepUnnamed(const RecordNamesSource& source)
{
    if (m_scannedPictures.empty())
        return true;
    RecordNames names;
    if (!source || !source(names))
        return false;
    // Per camera folder, the capture time of its newest named picture.
    std::map<QString, QString> newest;
    for (const QString& path : names.m_paths) {
        const QStringList parts = path.split(QLatin1Char('/'));
        const QString time = parts.size() == 3 ? captureTimeOf(parts[2]) : QString();
        // operator[] leaves an empty entry for a camera whose rows name no record picture; the
        // loop below treats that like no entry.
        QString& top = newest[parts[0]];
        if (time > top)
            top = time;
    }
    for (const auto& picture : m_scannedPictures) {
        const QString& relative = picture.first;
        const QStringList parts = relative.split(QLatin1Char('/'));
        if (names.m_paths.count(relative) || names.m_bare.count(parts[2]))
            continue;
        // With a newest named time of 240315142530123, an unnamed picture ending in 122 stays,
        // while one ending in 123 or later goes on to the checks below.
        const auto top = newest.find(parts[0]);
        if (top == newest.end() || top->second.isEmpty() || captureTimeOf(parts[2]) < top->second)
            continue;
        // Still the very file the scan found: a name freed since may belong to a new record.
        const QByteArray path = QFile::encodeName(m_root + relative);
        Entry e;
        if (!statEntry(AT_FDCWD, path.constData(), e) || !e.isFile || e.inode != picture.second)
            continue;
        if (::unlink(path.constData()) != 0)
            continue;
        forget(relative);
        zidevu::logInfo("Removed %s: no record names it (left by a station that ended while storing it).",
                        path.constData());
    }
    m_scannedPictures.clear();
    return true;
}

void Storage::sweepUnnamedWhenReadable(RecordNamesSource names)
{
    if (!names) {
        m_scannedPictures.clear();  // nothing to look for: the list need not stay in memory
        return;
    }
    // Stored before the attempt and dropped after success: slotStorageChanged hands m_sweep in by
    // move, so a failed attempt must leave it here again for the next retry.
    m_sweep = std::move(names);
    m_sweepTriedMs = steadyMs();
    if (sweepUnnamed(m_sweep))
        m_sweep = nullptr;
}

// m_scannedPictures is not touched, because sweepUnnamed is iterating over it when it calls this.
void Storage::forget(const QString& relative)
{
    const auto known = m_byPath.find(relative);
    if (known == m_byPath.end())
        return;
    const auto entry = m_files.find(known->second);
    if (entry != m_files.end()) {
        m_total -= entry->second;
        m_files.erase(entry);
    }
    m_byPath.erase(known);
}

void Storage::cleanUp(int64_t limit)
{
    if (m_total <= limit)
        return;
    int64_t excess = m_total - limit;
    // Map order is oldest first, ties by path. With total 120, limit 100 and sizes 15, 15 and 90,
    // the first two go and the total becomes 90.
    for (auto it = m_files.begin(); it != m_files.end() && excess > 0;) {
        const int64_t size = it->second;
        excess -= size;
        // A file that cannot be removed stays counted and is tried first next time.
        if (QFile::remove(m_root + it->first.second)) {
            m_total -= size;
            // m_byPath goes first, as its key is read from the m_files entry that the next line
            // erases.
            m_byPath.erase(it->first.second);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList Storage::listed() const
{
    QStringList out;
    for (const auto& f : m_files)
        out << f.first.second;
    return out;
}
