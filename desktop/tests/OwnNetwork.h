#pragma once
// A network namespace of the test program's own, with only its loopback, up: a test that plays cameras on fixed
// loopback addresses, or needs an address where no camera answers, is then independent of whatever else runs on
// the loopback it was started on (other tests beside it, a camsim, another run of the suite). The program's main
// thread enters it before the first test, and every thread and program that thread starts later shares it (a
// thread started before, such as the logger's flusher, stays outside; it makes no connections). Making it takes
// the right to administer the system (root, as the suite runs under `unshare -n`); without it the tests run on
// the loopback they were given, as before, and the program says so.
//
//   OWN_NETWORK_FOR_THIS_PROGRAM();  // once, at namespace scope of one of the program's test sources
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace ownnet {

inline bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = short(r.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    ::close(fd);
    return ok;
}

// Empty once entered; else why not.
inline std::string enter()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace: ") + std::strerror(errno);
    if (!loopbackUp())
        return std::string("the namespace's loopback stays down: ") + std::strerror(errno);
    return {};
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string why = enter();
        if (!why.empty())
            std::fprintf(stderr, "[ network  ] the tests share the loopback they were started on: %s\n", why.c_str());
    }
};

} // namespace ownnet

#define OWN_NETWORK_FOR_THIS_PROGRAM()                                                                   \
    [[maybe_unused]] ::testing::Environment* const kOwnNetworkForThisProgram =                          \
        ::testing::AddGlobalTestEnvironment(new ::ownnet::Environment)
