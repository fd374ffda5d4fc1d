/*
 * Runs the shared serial light object against a pseudo-terminal, reading on the master side the
 * bytes it sends through the slave.
 */
#include "Eelight.h"
#include "QtTestEnv.h"

#include <QElapsedTimer>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <poll.h>

namespace {
QByteArray readFor(int fd, int ms)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads for the whole time instead of stopping at the first bytes, so surplus frames show up
    // too.
    while (t.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
        }
    }
    return out;
}
} // namespace

TEST(EelightTest, OpensPortAndSendsStopFrameOnOpenAndClose)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Raw mode keeps the terminal layer from altering or echoing the binary frame.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    SerialSettings s;
    s.portName = QString::fromLatin1(name);
    auto light = Eelight::instance();
    EXPECT_EQ(light, Eelight::instance());
    ASSERT_TRUE(light->open(s));
    EXPECT_TRUE(light->open(s)); // same settings: kept as it is
    light->close();
    EXPECT_FALSE(light->isOpen());
    // One nine-byte frame from open and one from close make 18 bytes; another from the repeated
    // open would fail here.
    EXPECT_EQ(readFor(master, 300), QByteArray::fromHex("0110001A0001000FD8").repeated(2));

    SerialSettings missing;
    missing.portName = QStringLiteral("/nonexistent/tty");
    EXPECT_FALSE(light->open(missing));
    EXPECT_FALSE(light->isOpen());
    ::close(slave);
    ::close(master);
}
