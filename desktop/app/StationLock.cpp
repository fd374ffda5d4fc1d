#include "StationLock.h"

#include "zidevu/Logger.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace StationLock {
namespace {

int g_folder = -1;  // the held folder; closing it lets go of the hold
int g_file = -1;    // the held file naming the holder, -1 when it could not be made

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Registered when the folder is taken, so it runs after the destructors of every service started later in
// main (the database, the storage housekeeping, the alarm outputs): what they log is written out, then the
// folder is free. The file goes while it is still held: a start that opened it meanwhile finds it gone once
// it has it (sameFile), and holds a new one that every other start sees.
void release()
{
    if (appLogger)
        appLogger->flush();
    if (g_file >= 0) {
        ::unlink(QFile::encodeName(path()).constData());
        ::close(g_file);
    }
    ::close(g_folder);
}

// The name is only ever written by the holder; one that could not be written whole is not left to name
// another station. The file itself stays, since it is held.
void writeName(int fd)
{
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size())
        return;
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);  // a part that stayed names nobody (readName)
}

// Whether the open file `fd` is still the one named `name`.
bool sameFile(int fd, const char* name)
{
    struct stat opened{}, named{};
    return ::fstat(fd, &opened) == 0 && ::stat(name, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

Holder readName()
{
    Holder holder;
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return holder;
    const QList<QByteArray> lines = f.read(4096).split('\n');
    bool number = false;
    const qint64 pid = lines.value(0).toLongLong(&number);
    if (number && pid > 0 && lines.size() >= 3) {
        holder.pid = pid;
        holder.host = QString::fromUtf8(lines[1]);
    }
    return holder;
}

} // namespace

QString folder()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage"));
}

QString path()
{
    return QDir::current().absoluteFilePath(QStringLiteral("Storage/pyrosight.lock"));
}

Result take(Holder* holder, QString* error)
{
    if (g_folder >= 0)
        return Result::Taken;
    const QByteArray name = QFile::encodeName(folder());
    const QByteArray file = QFile::encodeName(path());
    // Close-on-exec: a program the station starts must not keep its folder held after the station is gone.
    int fd = -1;
    if (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST)
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The folder's hold stays on its host on a network file system; a file's is passed to the server (NFS
    // keeps it as a byte range lock, which wants the file open for writing). A file that cannot be made (a
    // full disk) leaves the folder's hold alone. One that a holder ending meanwhile removed is made anew.
    int named = -1;
    for (int tries = 0; held && named < 0 && tries < 10; ++tries) {
        const int f = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (f < 0)
            break;
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int refused = errno;
            ::close(f);
            errno = refused;
            held = false;
        } else if (sameFile(f, file.constData())) {
            named = f;
        } else {
            ::close(f);
        }
    }
    if (!held) {
        const bool taken = fd >= 0 && errno == EWOULDBLOCK;
        if (error)
            *error = lastError();
        if (fd >= 0)
            ::close(fd);
        if (taken && holder)
            *holder = readName();
        return taken ? Result::Held : Result::Unavailable;
    }
    g_folder = fd;
    g_file = named;
    if (named >= 0)
        writeName(named);
    std::atexit(release);
    return Result::Taken;
}

} // namespace StationLock
