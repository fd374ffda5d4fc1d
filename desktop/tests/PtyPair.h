#pragma once
// A pseudo-terminal pair standing in for the alarm light's serial line: the program opens the slave
// by its path, the test reads (or stops reading) the master.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct PtyPair {
    int master = -1;
    int slave = -1;
    QString path;

    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = QString::fromLatin1(name);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return master >= 0 && slave >= 0; }

    // Reads until `count` bytes arrived or the time is up.
    QByteArray read(int count, int timeoutMs) const
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.size() < count && t.elapsed() < timeoutMs) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, int(n));
            }
        }
        return out;
    }
    // Whatever arrives within the time (to show that nothing was written).
    QByteArray readFor(int ms) const { return read(1 << 20, ms); }

    // Fills the line's buffer so that the next write blocks: the reader has stopped reading. The
    // system moves written bytes on to the reader's side a little later, so fill until even a write
    // after a pause is refused.
    void jam() const
    {
        const int flags = ::fcntl(slave, F_GETFL);
        ::fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        char junk[4096] = {};
        for (int refusedAfterPause = 0; refusedAfterPause < 3;) {
            bool wrote = false;
            for (;;) {
                const ssize_t n = ::write(slave, junk, sizeof junk);
                if (n > 0) {
                    wrote = true;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            while (::write(slave, junk, 1) == 1)
                wrote = true;
            refusedAfterPause = wrote ? 0 : refusedAfterPause + 1;
            ::usleep(20000);
        }
        ::fcntl(slave, F_SETFL, flags);
    }
    // The reader reads again: everything queued is thrown away.
    void unjam() const { readFor(50); }
};
