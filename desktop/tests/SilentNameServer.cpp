#include "SilentNameServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string& reason()
{
    static std::string r = "not entered";
    return r;
}

std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The hosts line must send names to DNS, and to nothing that answers beside it; `answers` is a source that
// must not come before DNS either.
std::string namesGoToDns(const char* answers = "resolve")
{
    std::ifstream in("/etc/nsswitch.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key != "hosts:")
            continue;
        for (std::string w; words >> w;) {
            if (w == "dns")
                return std::string();
            if (w == "resolve" || w == answers)
                return "the hosts line of /etc/nsswitch.conf asks " + w + " before DNS";
        }
        return "the hosts line of /etc/nsswitch.conf does not ask DNS";
    }
    return std::string(); // without the file, glibc asks DNS
}

std::string enter()
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return failed("unshare");
    // Nothing mounted here may reach the namespace the program came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private");
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return failed("socket");
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up =
        ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 && ((lo.ifr_flags |= IFF_UP), ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    ::close(s);
    if (!up)
        return failed("bringing the loopback interface up");

    char path[] = "/tmp/silent-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return failed("mkstemp");
    const char conf[] = "nameserver 127.0.0.53\n";
    const bool written = ::write(fd, conf, sizeof conf - 1) == ssize_t(sizeof conf - 1);
    ::close(fd);
    const bool mounted = written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    const std::string why = mounted ? std::string() : failed("mounting over /etc/resolv.conf");
    // The mount keeps the file; its name is not needed.
    ::unlink(path);
    if (!why.empty())
        return why;

    // Bound and never read: questions queue, then drop, and no "port unreachable" tells the resolver to stop.
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = inet_addr("127.0.0.53");
    if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return failed("binding 127.0.0.53:53");
    return namesGoToDns();
}

// Before main, and before the constructors that might start a thread.
__attribute__((constructor(101))) void enterAtLoad()
{
    reason() = enter();
}

} // namespace

namespace SilentNameServer {

const std::string& unavailable()
{
    return reason();
}

UnlistedHostName::UnlistedHostName()
{
    if (!reason().empty()) {
        m_why = reason();
        return;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        m_why = failed("gethostname");
        return;
    }
    if (std::strcmp(host, "localhost") == 0) {
        m_why = "the host is called localhost";
        return;
    }
    // nss-myhostname answers the host's own name from the kernel, whatever the files say.
    m_why = namesGoToDns("myhostname");
    if (!m_why.empty())
        return;
    char path[] = "/tmp/unlisted-hosts-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        m_why = failed("mkstemp");
        return;
    }
    const char hosts[] = "127.0.0.1 localhost\n::1 localhost\n";
    const bool written = ::write(fd, hosts, sizeof hosts - 1) == ssize_t(sizeof hosts - 1);
    ::close(fd);
    m_mounted = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    if (!m_mounted)
        m_why = failed("mounting over /etc/hosts");
    ::unlink(path);
}

UnlistedHostName::~UnlistedHostName()
{
    if (m_mounted)
        ::umount2("/etc/hosts", MNT_DETACH);
}

} // namespace SilentNameServer
