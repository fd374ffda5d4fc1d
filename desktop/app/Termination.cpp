#include "Termination.h"

#include "MainWindow.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Termination {
namespace {
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_requested = 0;

void onSignal(int)
{
    g_requested = 1;
    const char c = 1;
    if (g_pipe[1] >= 0)
        (void)!::write(g_pipe[1], &c, 1);
}
} // namespace

void install()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1; // the flag alone still ends the start-up cleanly
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A closed terminal or a logout: the user is gone, so end as after a stop.
    sigaction(SIGHUP, &sa, nullptr);
}

bool requested()
{
    return g_requested != 0;
}

void closeOnRequest(MainWindow& window)
{
    onRequest(window, [&window] { window.closeWithoutAsking(); });
}

void onRequest(QObject& owner, std::function<void()> act)
{
    if (g_pipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [act = std::move(act)] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        act();
    });
}

} // namespace Termination
