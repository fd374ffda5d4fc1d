#include "SerialBase.h"

#include "zidevu/Logger.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Port names longer than this are refused (the system's own limit for a device name).
constexpr int kMaxPortNameLength = 254;

bool speedOf(int baud, speed_t& out)
{
    static const struct { int baud; speed_t speed; } table[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& e : table)
        if (e.baud == baud) {
            out = e.speed;
            return true;
        }
    return false;
}

bool sizeOf(int dataBits, tcflag_t& out)
{
    switch (dataBits) {
    case 5: out = CS5; return true;
    case 6: out = CS6; return true;
    case 7: out = CS7; return true;
    case 8: out = CS8; return true;
    default: return false;
    }
}

bool parityOf(int parity, tcflag_t& out)
{
    switch (parity) {
    case 0: out = 0; return true;
    case 1: out = PARENB | PARODD; return true;
    case 2: out = PARENB; return true;
    case 3: out = PARENB | CMSPAR | PARODD; return true;
    case 4: out = PARENB | CMSPAR; return true;
    default: return false;
    }
}

// One and a half stop bits exist only with five data bits, two only with six to eight; the UART
// sends one and a half when two are asked for with five data bits.
bool stopBitsOf(int stopBits, int dataBits, tcflag_t& out)
{
    switch (stopBits) {
    case 0: out = 0; return true;
    case 1: out = CSTOPB; return dataBits == 5;
    case 2: out = CSTOPB; return dataBits != 5;
    default: return false;
    }
}

using Clock = std::chrono::steady_clock;

std::mutex& faultMutex()
{
    static std::mutex m;
    return m;
}

SerialBase::OpenFault& openFault()
{
    static SerialBase::OpenFault fault;
    return fault;
}

int injectedError(const QString& path)
{
    std::lock_guard<std::mutex> lock(faultMutex());
    return openFault() ? openFault()(path) : 0;
}

QString userName()
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(::geteuid());
}

// The group that may read and write the device (on Debian "dialout" for serial ports), when one may.
QString deviceGroup(const QString& path)
{
    struct stat st{};
    if (::stat(path.toUtf8().constData(), &st) != 0 || st.st_gid == 0 ||
        (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return QString();
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString();
}

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}
} // namespace

SerialBase::SerialBase(const SerialSettings& s, QObject* parent)
    : QObject(parent), m_settings(s)
{
    m_open = open();
}

SerialBase::~SerialBase()
{
    close();
}

QString SerialBase::devicePath(const QString& portName)
{
    if (portName.isEmpty() || portName.size() > kMaxPortNameLength || portName.contains(QChar(0)))
        return QString();
    if (!portName.contains(QLatin1Char('/')))
        return QStringLiteral("/dev/") + portName;
    const QString clean = QDir::cleanPath(portName);
    if (clean != portName || !clean.startsWith(QLatin1String("/dev/")))
        return QString();
    return clean;
}

bool SerialBase::sameSettings(const SerialSettings& s) const
{
    return s == m_settings;
}

bool SerialBase::applyLineSettings(const SerialSettings& s, termios& tio)
{
    speed_t speed;
    tcflag_t size, parity, stop;
    if (!speedOf(s.baudRate, speed) || !sizeOf(s.dataBits, size) || !parityOf(s.parity, parity) ||
        !stopBitsOf(s.stopBits, s.dataBits, stop))
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0;
}

void SerialBase::setOpenFault(OpenFault fault)
{
    std::lock_guard<std::mutex> lock(faultMutex());
    openFault() = std::move(fault);
}

void SerialBase::fail(Failure::Kind kind, int error, const QString& path)
{
    m_failure = Failure{kind, error, path, QString(), QString()};
    if (kind == Failure::Permission) {
        m_failure.group = deviceGroup(path);
        m_failure.user = userName();
    }
}

bool SerialBase::mayComeBack(const Failure& f)
{
    return f.kind != Failure::None && f.kind != Failure::NoName && f.kind != Failure::NotADevice &&
           f.kind != Failure::Settings;
}

QString SerialBase::describe(const QString& portName, const Failure& f, bool translated)
{
    auto text = [translated](const char* source) { return translated ? tr(source) : QString::fromUtf8(source); };
    const QString system = qt_error_string(f.error);
    QString why;
    switch (f.kind) {
    case Failure::None: return QString();
    case Failure::NoName: why = text(QT_TR_NOOP("no port is chosen")); break;
    case Failure::NotADevice: why = text(QT_TR_NOOP("it is not a device under /dev")); break;
    case Failure::Missing: why = text(QT_TR_NOOP("it is not there (unplugged, or known by another name)")); break;
    case Failure::Permission:
        why = f.group.isEmpty()
            ? text(QT_TR_NOOP("the user %1 may not open it")).arg(f.user)
            : text(QT_TR_NOOP("the user %1 may not open it; add %1 to the group %2 (sudo usermod -aG %2 %1) and "
                              "log in again")).arg(f.user, f.group);
        break;
    case Failure::Busy: why = text(QT_TR_NOOP("another program is using it")); break;
    case Failure::Settings: why = text(QT_TR_NOOP("it refuses the line settings (%1)")).arg(system); break;
    case Failure::Broken: why = text(QT_TR_NOOP("it stopped taking frames (%1)")).arg(system); break;
    case Failure::Other: why = system; break;
    }
    return text(QT_TR_NOOP("The alarm light on %1 cannot be used: %2.")).arg(portName, why);
}

bool SerialBase::open()
{
    termios check{};
    const QString path = devicePath(m_settings.portName);
    if (path.isEmpty()) {
        fail(m_settings.portName.isEmpty() ? Failure::NoName : Failure::NotADevice, 0, QString());
        return false;
    }
    if (!applyLineSettings(m_settings, check)) {
        fail(Failure::Settings, EINVAL, path);
        return false;
    }

    // Non-blocking so that every write can be bounded in time; never the controlling terminal.
    const int injected = injectedError(path);
    m_fd = injected ? -1 : ::open(path.toUtf8().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int e = injected ? injected : errno;
        fail(e == EACCES || e == EPERM                 ? Failure::Permission
             : e == ENOENT || e == ENODEV || e == ENXIO ? Failure::Missing
             : e == EBUSY                               ? Failure::Busy
                                                        : Failure::Other,
             e, path);
        return false;
    }
    // No sharing: the terminal's exclusive mode keeps other openers out, the lock also those that
    // exclusive mode lets through (privileged ones, and a second port object of this process).
    termios tio{};
    if (::ioctl(m_fd, TIOCEXCL) != 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(m_fd, &tio) != 0) {
        const int e = errno;
        fail(e == EWOULDBLOCK || e == EBUSY ? Failure::Busy : Failure::Other, e, path);
        close();
        return false;
    }
    if (!applyLineSettings(m_settings, tio) || ::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        fail(Failure::Settings, errno, path);
        close();
        return false;
    }
    // Lines without modem signals (pseudo terminals, some adapters) refuse this; that is no fault.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(m_fd, TIOCMBIC, &lines);
    // Stale input goes; output still on its way (an off frame before a reopen) stays.
    ::tcflush(m_fd, TCIFLUSH);
    return true;
}

bool SerialBase::write(const char* bytes, int n)
{
    if (m_fd < 0 || n < 0 || (n > 0 && !bytes))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    int done = 0;
    while (done < n) {
        const ssize_t w = ::write(m_fd, bytes + done, size_t(n - done));
        if (w > 0) {
            done += int(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The device went away (unplugged adapter) or its line broke: it will not take a frame again.
            fail(Failure::Broken, errno, devicePath(m_settings.portName));
            break;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int left = msLeft(deadline);
        if (left == 0)
            break;
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            fail(Failure::Broken, EIO, devicePath(m_settings.portName));
            break;
        }
        if (r <= 0)
            break;
    }
    if (done < n && done > 0) {
        // Half a frame must not reach the light in front of the next one.
        ::tcflush(m_fd, TCOFLUSH);
    }
    return done == n;
}

bool SerialBase::drain()
{
    // tcdrain has no time-out; the output queue is watched instead.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (msLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SerialBase::flush()
{
    if (m_fd >= 0)
        (void)drain();
}

void SerialBase::close()
{
    if (m_fd >= 0) {
        // Output the line cannot send must not hold the close (the system waits for it otherwise).
        if (!drain())
            ::tcflush(m_fd, TCOFLUSH);
        ::close(m_fd);
        m_fd = -1;
    }
    m_open = false;
}
