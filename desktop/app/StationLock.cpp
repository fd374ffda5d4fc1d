#include "StationLock.h"

#include "zidevu/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace StationLock {
namespace {

// A name is a process id and a host name: far below this. A bigger file is not a lock any station wrote.
constexpr off_t kMaxLockBytes = 4096;

struct Place {
    QByteArray file;    // the lock file naming the holder
    int folder = -1;    // the held folder; closing it lets go of the hold
    int named = -1;     // the held lock file, -1 while it could not be made
    bool written = false;  // the name is in it
    bool givenUp = false;  // the file cannot be ours (held elsewhere, a link): not tried again
};

std::mutex g_mutex;
std::vector<Place> g_places;  // under g_mutex
std::condition_variable g_wake;
bool g_stopping = false;      // under g_mutex
std::thread g_namer;          // writes the names the disk refused at the start
bool g_releasing = false;     // release is registered to run at exit
bool g_leftOver = false;      // under g_mutex: a lock file was there before it was taken

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether the open file `fd` is still the one named `name` (the name itself, not where a link leads).
bool sameFile(int fd, const char* name)
{
    struct stat opened{}, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(name, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A file a station could have made as its lock: plain, of this one name, small.
bool lockLike(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink <= 1 && st.st_size <= kMaxLockBytes;
}

enum class Opened { Yes, No, Foreign };

// Opens (or makes) the lock file without following a link and without blocking on a special file; a name that
// leads elsewhere or to anything but a lock-like file is left as it is.
Opened openLock(const char* name, int flags, int& fd)
{
    fd = -1;
    struct stat st{};
    if (::lstat(name, &st) == 0 && !lockLike(st))
        return Opened::Foreign;
    fd = ::open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == ELOOP ? Opened::Foreign : Opened::No;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !lockLike(st)) {
        const int why = errno;
        ::close(fd);
        fd = -1;
        errno = why;
        return looked ? Opened::Foreign : Opened::No;
    }
    return Opened::Yes;
}

// The name is only ever written by the holder; one that could not be written whole is not left to name
// another station. The file itself stays, since it is held.
bool writeName(int fd)
{
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size())
        return true;
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);  // a part that stayed names nobody (readName)
    return false;
}

Holder readName(const QByteArray& file)
{
    Holder holder;
    int fd = -1;
    if (openLock(file.constData(), O_RDONLY, fd) != Opened::Yes)
        return holder;
    char bytes[kMaxLockBytes];
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (n <= 0)
        return holder;
    const QList<QByteArray> lines = QByteArray(bytes, int(n)).split('\n');
    bool number = false;
    const qint64 pid = lines.value(0).toLongLong(&number);
    if (number && pid > 0 && lines.size() >= 3) {
        holder.pid = pid;
        holder.host = QString::fromUtf8(lines[1]);
    }
    return holder;
}

// Holds the lock file of a held folder, made anew when a holder ending meanwhile removed it. No when it cannot
// be made (a full disk), Foreign for a link or a file that is not a lock; `refused` when another holds it.
Opened holdFile(const QByteArray& file, int& named, bool& refused)
{
    refused = false;
    for (int tries = 0; tries < 10; ++tries) {
        int f = -1;
        // The hold on NFS is a byte range lock, which wants the file open for writing.
        const Opened opened = openLock(file.constData(), O_RDWR | O_CREAT, f);
        if (opened != Opened::Yes)
            return opened;
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(f);
            errno = why;
            refused = true;
            return Opened::No;
        }
        if (sameFile(f, file.constData())) {
            named = f;
            return Opened::Yes;
        }
        ::close(f);
    }
    return Opened::No;
}

// Under g_mutex: makes the place's file and writes its name where the disk lets it; whether nothing is left.
bool complete(Place& p)
{
    if (p.named < 0 && !p.givenUp) {
        bool refused = false;
        // Planted since, or held from another host: left as it is (the folder's hold stays).
        p.givenUp = holdFile(p.file, p.named, refused) == Opened::Foreign || refused;
    }
    if (p.named >= 0 && !p.written)
        p.written = writeName(p.named);
    return p.givenUp || (p.named >= 0 && p.written);
}

void startNamer()
{
    if (g_namer.joinable())
        return;
    g_namer = std::thread([] {
        std::unique_lock<std::mutex> lock(g_mutex);
        while (!g_stopping) {
            bool done = true;
            for (Place& p : g_places)
                done = complete(p) && done;
            if (done)
                return;
            g_wake.wait_for(lock, std::chrono::seconds(1));
        }
    });
}

// Registered when Storage/ is taken, so it runs after the destructors of every service started later in
// main (the database, the storage housekeeping, the alarm outputs): what they log is written out, then the
// folders are free. A file goes while it is still held: a start that opened it meanwhile finds it gone once
// it has it (sameFile), and holds a new one that every other start sees.
void release()
{
    if (appLogger)
        appLogger->flush();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping = true;
    }
    g_wake.notify_all();
    if (g_namer.joinable())
        g_namer.join();
    for (auto p = g_places.rbegin(); p != g_places.rend(); ++p) {
        if (p->named >= 0) {
            if (sameFile(p->named, p->file.constData()))
                ::unlink(p->file.constData());
            ::close(p->named);
        }
        ::close(p->folder);
    }
    g_places.clear();
}

// Whether a folder this process holds is the folder open as `fd` (a second hold of it would meet the first).
bool heldAlready(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return false;
    for (const Place& p : g_places) {
        struct stat held{};
        if (::fstat(p.folder, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// Holds `folder` (made first when `make`; one that does not exist is nothing to hold when not) and its lock
// file. Under g_mutex.
Result takeFolder(const QString& folder, bool make, Holder* holder, QString* error)
{
    const QByteArray name = QFile::encodeName(folder);
    const QByteArray file = QFile::encodeName(QDir(folder).absoluteFilePath(QStringLiteral("pyrosight.lock")));
    if (!make && !QFileInfo(folder).isDir())
        return Result::Taken;
    // Close-on-exec: a program the station starts must not keep its folders held after the station is gone.
    int fd = -1;
    if (!make || ::mkdir(name.constData(), 0777) == 0 || errno == EEXIST)
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && heldAlready(fd)) {
        ::close(fd);
        return Result::Taken;
    }
    bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The folder's hold stays on its host on a network file system; a file's is passed to the server. A file
    // that cannot be made (a full disk) leaves the folder's hold alone until it can.
    int named = -1;
    Opened opened = Opened::No;
    bool refused = false;
    if (held) {
        struct stat st{};
        const bool there = ::lstat(file.constData(), &st) == 0;
        opened = holdFile(file, named, refused);
        g_leftOver = g_leftOver || (there && opened == Opened::Yes);
        held = !refused && opened != Opened::Foreign;
    }
    if (!held) {
        const int why = errno;
        if (holder)
            holder->folder = opened == Opened::Foreign ? QFile::decodeName(file) : folder;
        if (fd >= 0)
            ::close(fd);
        if (opened == Opened::Foreign)
            return Result::Foreign;
        const bool taken = fd >= 0 && why == EWOULDBLOCK;
        errno = why;
        if (error)
            *error = lastError();
        if (taken && holder) {
            const Holder name = readName(file);
            holder->pid = name.pid;
            holder->host = name.host;
        }
        return taken ? Result::Held : Result::Unavailable;
    }
    Place place;
    place.file = file;
    place.folder = fd;
    place.named = named;
    place.written = named >= 0 && writeName(named);
    g_places.push_back(place);
    if (!place.written)
        startNamer();
    return Result::Taken;
}

} // namespace

bool leftByAnAbruptEnd()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_leftOver;
}

QString folder()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage"));
}

QString path()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage/pyrosight.lock"));
}

QString recordsFolder()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage/Data"));
}

namespace {
// Under g_mutex, once a folder is held.
void releaseAtExit()
{
    if (g_releasing || g_places.empty())
        return;
    g_releasing = true;
    std::atexit(release);
}
} // namespace

Result take(Holder* holder, QString* error)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_places.empty())
        return Result::Taken;
    const Result result = takeFolder(folder(), true, holder, error);
    releaseAtExit();
    return result;
}

Result takeRecords(Holder* holder, QString* error)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    Result result = takeFolder(recordsFolder(), false, holder, error);
    // A database file that is a link to another folder: that folder is held too.
    const QString database = QFileInfo(QDir(recordsFolder()).absoluteFilePath(QStringLiteral("data.db"))).canonicalFilePath();
    if (result == Result::Taken && !database.isEmpty())
        result = takeFolder(QFileInfo(database).absolutePath(), false, holder, error);
    releaseAtExit();
    return result;
}

} // namespace StationLock
