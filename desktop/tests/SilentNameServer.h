#pragma once
// A test program linked with SilentNameServer.cpp enters network and mount namespaces of its own as it is
// loaded, before any thread starts (so every thread it makes is in them): the loopback interface is up, and
// /etc/resolv.conf is replaced there by one that names 127.0.0.53, where a UDP socket takes every question and
// answers none - a name server behind a firewall that drops. A name that no file answers is then asked for
// until the resolver gives up (5 s, twice, by default). The rest of the machine sees none of it.
//
// It needs the rights to make namespaces (root, as CI runs); where it cannot have them, or the system asks
// something other than DNS for names, unavailable() says why and the tests that need it skip.
#include <string>

namespace SilentNameServer {

// Empty when the namespaces are in place, else why not.
const std::string& unavailable();

// A name only the silent server is asked for.
constexpr const char* kName = "cloud.station.example";

// For its life, /etc/hosts names localhost alone, so that the host's own name - which the camera SDK looks up
// as each of its channels starts - is asked of the silent server too. Only inside the namespaces above.
class UnlistedHostName {
public:
    UnlistedHostName();
    ~UnlistedHostName();
    UnlistedHostName(const UnlistedHostName&) = delete;
    UnlistedHostName& operator=(const UnlistedHostName&) = delete;

    // Empty when in place, else why not.
    const std::string& unavailable() const { return m_why; }

private:
    std::string m_why;
    bool m_mounted = false;
};

} // namespace SilentNameServer

// In a test that needs it: skips with the reason where it cannot be had.
#define REQUIRE_SILENT_NAME_SERVER()                                                                                  \
    do {                                                                                                              \
        if (!SilentNameServer::unavailable().empty())                                                                 \
            GTEST_SKIP() << "no silent name server: " << SilentNameServer::unavailable();                             \
    } while (false)
