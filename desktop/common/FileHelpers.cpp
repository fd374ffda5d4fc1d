#include "FileHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileHelpers {

bool loadJsonFile(const QString& path, QJsonDocument& doc, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Fail to load config file.");
        return false;
    }
    const QByteArray data = f.readAll();
    f.close();
    QJsonParseError pe;
    doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("Fail to parse config file (%1).").arg(int(pe.error));
        return false;
    }
    return true;
}

QString joinPath(const QStringList& parts)
{
    return parts.join(QLatin1Char('/'));
}

QString absolutePath(const QString& path)
{
    QDir dir(path);
    if (dir.makeAbsolute())
        return dir.path();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
}

QString keepDamaged(const QString& path, Keep keep)
{
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = base;
    for (int n = 2; QFile::exists(kept) && n < 100; ++n)
        kept = base + QStringLiteral("-%1").arg(n);
    if (QFile::exists(kept))
        return QString();
    const QString folder = QFileInfo(path).absolutePath();
    // A moved name is on the disk once its folder is (the next file written there flushes it too).
    auto moved = [&] {
        if (!QDir().rename(path, kept))
            return QString();
        syncFolder(folder);
        return kept;
    };
    if (keep == Keep::Move)
        return moved();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return moved();
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return moved();
    in.close();
    // The copy is written whole and flushed, under the original's permissions; the next save flushes the
    // new file over the original, and the kept bytes must not be the ones a power cut loses.
    struct stat st {};
    const int mode = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : 0600;
    return writeNew(kept, bytes, mode) ? kept : moved();
}

namespace {

QString reason(const char* step, int err)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(err)));
}

bool fail(QString* error, const char* step, int err)
{
    if (error)
        *error = reason(step, err);
    return false;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

const char kTemporaryMark[] = ".tmp-";

// A name no other writer of this process or another one picks, hidden so that folder scans pass it by.
QByteArray temporaryName(const QByteArray& target)
{
    static std::atomic<unsigned> serial{0};
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    QByteArray name = slash >= 0 ? target.mid(slash + 1) : target;
    const QByteArray mark = kTemporaryMark + QByteArray::number(qint64(::getpid())) + '-' +
        QByteArray::number(serial.fetch_add(1));
    // A name near the file system's 255-byte limit still leaves room for the mark (cut on a character).
    int keep = 255 - 1 - mark.size();
    if (name.size() > keep) {
        while (keep > 0 && (uchar(name[keep]) & 0xc0) == 0x80)
            --keep;
        name.truncate(keep);
    }
    return folder + '.' + name + mark;
}

QString folderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

int systemLink(const char* from, const char* to)
{
    return ::link(from, to);
}

int systemRenameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<int (*)(const char*, const char*)> linkCall{systemLink};
std::atomic<int (*)(const char*, const char*)> renameNoReplaceCall{systemRenameNoReplace};

// The call itself is missing on this file system (as opposed to refusing this particular name).
bool unsupported(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

// Writes the bytes straight under a name that must not exist yet; nothing stays under it on failure.
bool createExclusive(const QByteArray& target, const QByteArray& bytes, int mode, const char*& step, int& err)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode < 0 ? 0666 : mode);
    if (fd < 0) {
        step = "create";
        err = errno;
        return false;
    }
    if (mode >= 0)
        (void)::fchmod(fd, mode_t(mode));
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        step = "write";
    else if (::fsync(fd) != 0)
        step = "fsync";
    if (step)
        err = errno;
    if (::close(fd) != 0 && !step) {
        step = "close";
        err = errno;
    }
    if (step)
        ::unlink(target.constData());
    return !step;
}

// Gives the finished temporary file a name that must not exist yet: a hard link, else a rename that
// refuses to replace, else an exclusive create of a second copy. `moved` tells that the temporary name is
// gone.
bool publishNew(const QByteArray& tmp, const QByteArray& target, const QByteArray& bytes, int mode, bool& moved,
                const char*& step, int& err)
{
    moved = false;
    if (linkCall.load()(tmp.constData(), target.constData()) == 0)
        return true;
    if (!unsupported(errno)) {
        step = "link";
        err = errno;
        return false;
    }
    if (renameNoReplaceCall.load()(tmp.constData(), target.constData()) == 0) {
        moved = true;
        return true;
    }
    if (!unsupported(errno)) {
        step = "rename";
        err = errno;
        return false;
    }
    return createExclusive(target, bytes, mode, step, err);
}

// Writes and flushes the temporary file, then puts it in place: renamed over the target, or given a
// target name that must not exist yet.
bool writeThrough(const QString& path, const QByteArray& bytes, int mode, bool replace, QString* error,
                  FolderSync folderSync)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = temporaryName(target);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode < 0 ? 0666 : mode);
    if (fd < 0)
        return fail(error, "create", errno);
    struct stat old {};
    if (replace && ::stat(target.constData(), &old) == 0)
        (void)::fchmod(fd, old.st_mode & 07777);
    else if (mode >= 0)
        (void)::fchmod(fd, mode_t(mode));
    const char* step = nullptr;
    int err = 0;
    auto failed = [&step, &err](const char* what) {
        step = what;
        err = errno;
    };
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        failed("write");
    else if (::fsync(fd) != 0)
        failed("fsync");
    if (::close(fd) != 0 && !step)
        failed("close");
    if (!step && replace && ::rename(tmp.constData(), target.constData()) != 0)
        failed("rename");
    bool moved = replace && !step;
    if (!step && !replace)
        publishNew(tmp, target, bytes, mode, moved, step, err);
    if (!moved)
        ::unlink(tmp.constData());
    if (step)
        return fail(error, step, err);
    return folderSync == FolderSync::Later || syncFolder(folderOf(path), error);
}

} // namespace

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error, FolderSync folderSync)
{
    return writeThrough(path, bytes, -1, true, error, folderSync);
}

bool writeNew(const QString& path, const QByteArray& bytes, int mode, QString* error, FolderSync folderSync)
{
    return writeThrough(path, bytes, mode < 0 ? -1 : (mode & 07777), false, error, folderSync);
}

bool isTemporaryName(const QString& fileName, qint64* pid)
{
    const int mark = fileName.lastIndexOf(QLatin1String(kTemporaryMark));
    if (!fileName.startsWith(QLatin1Char('.')) || mark < 2)
        return false;
    const QStringList numbers = fileName.mid(mark + int(sizeof kTemporaryMark) - 1).split(QLatin1Char('-'));
    auto digits = [](const QString& t) {
        return !t.isEmpty() && t.size() <= 18 &&
            std::all_of(t.begin(), t.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    if (numbers.size() != 2 || !digits(numbers[0]) || !digits(numbers[1]))
        return false;
    if (pid)
        *pid = numbers[0].toLongLong();
    return true;
}

bool isAbandoned(qint64 pid, qint64 modifiedMs)
{
    const bool writerGone = pid > 0 && pid <= INT32_MAX && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    return writerGone || QDateTime::currentMSecsSinceEpoch() - modifiedMs > kLeftoverMs;
}

int removeAbandonedTemporaries(const QString& folder)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        qint64 pid = 0;
        if (isTemporaryName(f.fileName(), &pid) && isAbandoned(pid, f.lastModified().toMSecsSinceEpoch()) &&
            QFile::remove(f.filePath()))
            ++removed;
    }
    return removed;
}

void setNewNameCalls(const NewNameCalls& calls)
{
    linkCall = calls.link ? calls.link : systemLink;
    renameNoReplaceCall = calls.renameNoReplace ? calls.renameNoReplace : systemRenameNoReplace;
}

namespace {
// A function installed once (by the program or a test) and called from any thread: kept under its lock,
// called on a copy so that the call itself holds no lock.
template <typename Function>
class HookSlot {
public:
    void set(Function f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_function = std::move(f);
    }
    Function get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_function;
    }

private:
    std::mutex m_mutex;
    Function m_function;
};

HookSlot<FolderSyncCall>& folderSyncSlot()
{
    static HookSlot<FolderSyncCall> slot;
    return slot;
}
HookSlot<WrittenHook>& writtenSlot()
{
    static HookSlot<WrittenHook> slot;
    return slot;
}
} // namespace

void setFolderSyncCall(FolderSyncCall call)
{
    folderSyncSlot().set(std::move(call));
}

bool syncFolder(const QString& folder, QString* error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, "open folder", errno);
    const FolderSyncCall call = folderSyncSlot().get();
    const bool ok = (call ? call(folder, fd) : ::fsync(fd)) == 0;
    const int err = errno;
    ::close(fd);
    return ok || fail(error, "fsync folder", err);
}

void setWrittenHook(WrittenHook hook)
{
    writtenSlot().set(std::move(hook));
}

void reportWritten(const QString& path)
{
    if (const WrittenHook hook = writtenSlot().get())
        hook(absolutePath(path));
}

} // namespace FileHelpers

int SystemLocale::language()
{
    return QLocale::system().language() == QLocale::Chinese ? 0 : 1;
}

namespace JsonValue {
int toInt(const QJsonValue& v, int def)
{
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < -2147483648.0 || d > 2147483647.0)
        return def;
    return int(d);
}

bool toBool(const QJsonValue& v, bool def)
{
    return v.isBool() ? v.toBool() : def;
}

QString toText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}
} // namespace JsonValue
