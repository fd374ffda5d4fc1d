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

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Registered when the folder is taken, so it runs after the destructors of every service started later in
// main (the database, the storage housekeeping, the alarm outputs): what they log is written out, then the
// folder is free.
void release()
{
    if (appLogger)
        appLogger->flush();
    ::unlink(QFile::encodeName(path()).constData());
    ::close(g_folder);
}

// The name is only ever written by the holder; one that could not be written whole is not left to name
// another station.
void writeName()
{
    const QByteArray file = QFile::encodeName(path());
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool whole = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        whole = ::close(fd) == 0 && whole;
    if (!whole)
        ::unlink(file.constData());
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
    // Close-on-exec: a program the station starts must not keep its folder held after the station is gone.
    int fd = -1;
    if (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST)
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = fd >= 0 && errno == EWOULDBLOCK;
        if (error)
            *error = lastError();
        if (fd >= 0)
            ::close(fd);
        if (held && holder)
            *holder = readName();
        return held ? Result::Held : Result::Unavailable;
    }
    g_folder = fd;
    writeName();
    std::atexit(release);
    return Result::Taken;
}

} // namespace StationLock
