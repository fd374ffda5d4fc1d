// A whole reply as a server on loopback sends it, then the connection's end, through libcurl and the exchange's
// glue around the header and coding readers: interim responses, chunked bodies with trailer lines, bodies that
// run to the close, codings cut or stacked, a body kept or dropped under a small cap. Whatever came, the exchange
// ends once and within its total time, a success only with a final 2xx status, a kept body within its cap and a dropped one empty, and
// every byte it held goes back to the budget once its reader has returned.
//
// Byte 0: bit 0 keeps the body, bit 1 makes the cap 1 KiB (else 64 KiB). The rest is what the server sends.
#include "HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The loopback server of every input: one connection per input, the request read, the reply written, closed.
struct Server {
    int fd = -1;
    uint16_t port = 0;
    Server()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        check(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0);
        port = ntohs(a.sin_port);
    }
    // Serves one connection (bounded in time: a client that never comes is waited for 5 s).
    void serveOne(const uint8_t* bytes, size_t size)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return;
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        char request[4096];
        size_t got = 0;
        while (got < sizeof request) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 2000) != 1)
                break;
            const ssize_t n = recv(c, request + got, sizeof request - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
            if (memmem(request, got, "\r\n\r\n", 4))
                break;
        }
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = send(c, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        shutdown(c, SHUT_RDWR);
        close(c);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "http_exchange_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static HttpClient* client = new HttpClient;
    static Server server;
    (void)app;
    if (size < 1)
        return 0;
    std::atomic<qint64> budget{1 << 20}, held{0};
    HttpRequest r;
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port));
    r.keepBody = data[0] & 1;
    r.bodyLimit = data[0] & 2 ? 1024 : 64 * 1024;
    r.transferMs = 2000;
    r.totalMs = 4000;
    r.budget = &budget;
    r.budgetHeld = &held;
    const bool kept = r.keepBody;
    const qint64 cap = r.bodyLimit;
    std::thread serving([&] { server.serveOne(data + 1, size - 1); });
    int ended = 0;
    QEventLoop loop;
    const quint64 id = client->start(std::move(r), [&](HttpReply& reply) {
        ++ended;
        if (reply.error == 0)
            check(reply.status >= 200 && reply.status < 300);
        check(reply.body.size() <= cap);
        if (!kept)
            check(reply.body.isEmpty());
        check(held.load() >= 0 && held.load() <= budget.load());
        loop.quit();
    });
    check(id != 0);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // far past every bound of the exchange
    QElapsedTimer took;
    took.start();
    loop.exec();
    serving.join();
    check(ended == 1);
    // Within the exchange's total time, with room for a loaded machine: decoding is bounded too.
    check(took.elapsed() < 4000 + 3000);
    check(held.load() == 0);
    check(client->running() == 0);
    return 0;
}
