// The RTSP client against gst-rtsp-server on 127.0.0.1 (the test server program, started and stopped by each
// test): start, credentials, silence and stream end with their reconnection, the stream description, and the
// decoded test pattern.
#include <gtest/gtest.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RtspTestServer.h"
#include "zidevu/RtspClient.h"
#include "zidevu/VideoDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Received {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Bytes> units;
    std::vector<int64_t> stamps;  // of the video units
    std::vector<int> codecs;      // of the video units
    std::vector<int> statuses;
    size_t videoUnits = 0;
    bool allStartCodes = true;

    template <typename F>
    bool waitFor(F done, int ms) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), done);
    }
};

zidevu::StreamCallback unitsInto(Received& r) {
    return [&r](int media, const zidevu::EncodedInfo& u, void*) {
        std::lock_guard<std::mutex> g(r.m);
        if (media == zidevu::MediaVideo) {
            ++r.videoUnits;
            r.allStartCodes = r.allStartCodes && u.size > 4 && u.data[0] == 0 && u.data[1] == 0 && u.data[2] == 0 &&
                              u.data[3] == 1 && u.codec == 0;
            if (r.units.size() < 400) {
                r.units.emplace_back(u.data, u.data + u.size);
                r.stamps.push_back(u.timestamp);
                r.codecs.push_back(u.codec);
            }
        }
        r.cv.notify_all();
    };
}
zidevu::StatusCallback statusesInto(Received& r) {
    return [&r](int status, void*) {
        std::lock_guard<std::mutex> g(r.m);
        r.statuses.push_back(status);
        r.cv.notify_all();
    };
}

zidevu::RtspConfig configFor(const std::string& url, int timeoutMs = 8000) {
    zidevu::RtspConfig c;
    EXPECT_TRUE(c.setUrl(url));
    c.timeoutMs = timeoutMs;  // generous: a loaded machine takes a while to set a session up
    c.useTcp = 1;
    return c;
}

// The first frame of GStreamer's own SMPTE pattern (a still picture), as I420.
Bytes smptePattern(int w, int h) {
    const std::string desc = "videotestsrc pattern=smpte num-buffers=1 ! video/x-raw,format=I420,width=" +
                             std::to_string(w) + ",height=" + std::to_string(h) + " ! appsink name=out sync=false";
    GstElement* p = gst_parse_launch(desc.c_str(), nullptr);
    Bytes pic;
    if (!p) return pic;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "out");
    gst_element_set_state(p, GST_STATE_PLAYING);
    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstMapInfo m;
        GstBuffer* b = gst_sample_get_buffer(s);
        if (gst_buffer_map(b, &m, GST_MAP_READ)) {
            pic.assign(m.data, m.data + m.size);
            gst_buffer_unmap(b, &m);
        }
        gst_sample_unref(s);
    }
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(p);
    return pic;
}

// A camera that answers PLAY but sends its first data later: relays one RTSP connection at a time to the test
// server and, once the server has answered PLAY, drops the interleaved data for `holdMs`.
class LateDataRelay {
public:
    LateDataRelay(const std::string& serverUrl, int holdMs) : holdMs_(holdMs) {
        const size_t colon = serverUrl.rfind(':');
        serverPort_ = uint16_t(std::atoi(serverUrl.c_str() + colon + 1));
        path_ = serverUrl.substr(serverUrl.find('/', colon));
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t n = sizeof a;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 2) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LateDataRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) close(listen_);
    }
    std::string url() const { return port_ ? "rtsp://127.0.0.1:" + std::to_string(port_) + path_ : std::string(); }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    void run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback(serverPort_);
            if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) relay(client, server);
            if (server >= 0) close(server);
            close(client);
        }
    }
    void relay(int client, int server) {
        std::string fromServer;
        bool playSent = false, playAnswered = false;
        Clock::time_point sendFrom{};
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            char buf[65536];
            if (p[0].revents) {
                const ssize_t n = recv(client, buf, sizeof buf, 0);
                if (n <= 0) return;
                playSent = playSent || std::string(buf, size_t(n)).find("PLAY rtsp://") != std::string::npos;
                if (send(server, buf, size_t(n), MSG_NOSIGNAL) != n) return;
            }
            if (p[1].revents) {
                const ssize_t n = recv(server, buf, sizeof buf, 0);
                if (n <= 0) return;
                fromServer.append(buf, size_t(n));
            }
            // Whole messages only: interleaved data ($, channel, 16-bit length) or an RTSP message.
            for (;;) {
                size_t size = 0;
                bool data = false;
                if (!fromServer.empty() && fromServer[0] == '$') {
                    if (fromServer.size() < 4) break;
                    size = 4 + (size_t(uint8_t(fromServer[2])) << 8 | uint8_t(fromServer[3]));
                    data = true;
                } else {
                    const size_t end = fromServer.find("\r\n\r\n");
                    if (end == std::string::npos) break;
                    size = end + 4;
                    const size_t length = fromServer.find("Content-Length:");
                    if (length != std::string::npos && length < end) size += size_t(std::atoi(fromServer.c_str() + length + 15));
                }
                if (fromServer.size() < size) break;
                const bool hold = data && (!playAnswered || Clock::now() < sendFrom);
                if (!data && playSent && !playAnswered && fromServer.compare(0, 12, "RTSP/1.0 200") == 0) {
                    playAnswered = true;
                    sendFrom = Clock::now() + std::chrono::milliseconds(holdMs_);
                }
                if (!hold && send(client, fromServer.data(), size, MSG_NOSIGNAL) != ssize_t(size)) return;
                fromServer.erase(0, size);
            }
        }
    }

    int holdMs_;
    uint16_t serverPort_ = 0, port_ = 0;
    std::string path_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Statuses with the time each came, from the client's own thread.
struct Timeline {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, Clock::time_point>> statuses;

    template <typename F>
    bool waitFor(F done, int ms) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), done);
    }
};
zidevu::StatusCallback statusesInto(Timeline& t) {
    return [&t](int status, void*) {
        std::lock_guard<std::mutex> g(t.m);
        t.statuses.emplace_back(status, Clock::now());
        t.cv.notify_all();
    };
}

} // namespace

// Outside the anonymous namespace: the tests derive from it.
class Rtsp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zidevu::initGStreamer(); }
};

TEST_F(Rtsp, StartsDeliversNalUnitsAndDescribesTheStream) {
    TestServer server({"--size", "320x240"});
    ASSERT_FALSE(server.url().empty());
    Received r;  // outlives the client, whose threads call into it
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, statusesInto(r), nullptr));
    EXPECT_TRUE(client.isStarted());
    // A second start keeps the first callbacks.
    Received other;
    EXPECT_TRUE(client.start(configFor(server.url()), unitsInto(other), nullptr, nullptr, nullptr));
    ASSERT_TRUE(r.waitFor([&] { return r.videoUnits >= 60; }, 15000));
    const zidevu::StreamInfo info = client.streamInfo();
    EXPECT_EQ(info.codec, 0);
    EXPECT_EQ(info.width, 320);  // no x-dimensions from this server: the size comes from the SPS
    EXPECT_EQ(info.height, 240);
    ASSERT_GT(info.spsLength, 0);
    EXPECT_EQ(info.sps[0] & 0x1F, 7);
    ASSERT_GT(info.ppsLength, 0);
    client.stop();
    EXPECT_FALSE(client.isStarted());
    EXPECT_EQ(client.streamInfo().spsLength, 0);
    client.stop();  // a stopped client: nothing happens

    std::lock_guard<std::mutex> g(r.m);
    EXPECT_TRUE(r.allStartCodes);
    EXPECT_EQ(other.videoUnits, 0u);
    EXPECT_TRUE(r.statuses.empty());  // the first session's events reach only start
    // One NAL unit per call: parameter sets, key and other slices each on their own.
    bool sps = false, pps = false, idr = false;
    for (const Bytes& u : r.units) {
        const unsigned type = u[4] & 0x1F;
        sps |= type == 7, pps |= type == 8, idr |= type == 5;
        for (size_t i = 4; i + 3 < u.size(); ++i)
            ASSERT_FALSE(u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1) << "two units in one call";
    }
    EXPECT_TRUE(sps && pps && idr);

    // The decoded pictures are the server's SMPTE pattern within the codec's error.
    zidevu::VideoDecoder decoder;
    Bytes last;
    int pictures = 0;
    ASSERT_TRUE(decoder.start(
        [&](int, const zidevu::DecodedInfo& d, void*) {
            ++pictures;
            last.clear();
            for (int p = 0; p < 3; ++p) {
                const int rows = p ? d.height / 2 : d.height, cols = p ? d.width / 2 : d.width;
                for (int y = 0; y < rows; ++y) last.insert(last.end(), d.data[p] + y * d.linesize[p], d.data[p] + y * d.linesize[p] + cols);
            }
        },
        nullptr));
    size_t first = 0;
    while (first < r.units.size() && (r.units[first][4] & 0x1F) != 7) ++first;
    for (size_t i = first; i < r.units.size(); ++i) decoder.decode(r.units[i].data(), int(r.units[i].size()), 0);
    ASSERT_GT(pictures, 10);
    const Bytes want = smptePattern(320, 240);
    ASSERT_EQ(want.size(), last.size());
    // The bars (the top three quarters); the bottom quarter of this pattern holds a patch of random noise.
    double squared = 0;
    size_t compared = 0;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? 160 : 320, h = p ? 120 : 240;
        const size_t base = p == 0 ? 0 : p == 1 ? 76800 : 76800 + 19200;
        for (int y = 0; y < h * 3 / 4; ++y)
            for (int x = 0; x < w; ++x, ++compared)
                squared += std::pow(double(want[base + size_t(y) * w + x]) - double(last[base + size_t(y) * w + x]), 2);
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / double(compared) + 1e-9));
    EXPECT_GT(psnr, 35.0);
}

TEST_F(Rtsp, DigestAndBasicCredentialsAndWrongOnes) {
    for (const char* method : {"digest", "basic"}) {
        SCOPED_TRACE(method);
        TestServer server({"--user", "viewer", "--password", "s3cret", "--auth", method});
        ASSERT_FALSE(server.url().empty());
        {
            Received r;
            zidevu::RtspClient client;
            // Written into the address, the credentials move into the client's properties.
            zidevu::RtspConfig c = configFor(server.urlWith("viewer", "s3cret"));
            EXPECT_EQ(std::string(c.url), server.url());
            EXPECT_EQ(std::string(c.user), "viewer");
            ASSERT_TRUE(client.start(c, unitsInto(r), nullptr, nullptr, nullptr));
            EXPECT_TRUE(r.waitFor([&] { return r.videoUnits > 5; }, 10000));
        }
        Received r;
        zidevu::RtspClient client;
        const auto t0 = Clock::now();
        EXPECT_FALSE(client.start(configFor(server.urlWith("viewer", "wrong"), 2000), unitsInto(r), nullptr, nullptr, nullptr));
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1900));
        EXPECT_FALSE(client.isStarted());
        EXPECT_EQ(r.videoUnits, 0u);
    }
}

TEST_F(Rtsp, NoServerFailsAfterTheTimeOutAndLongAddressesAreRefused) {
    zidevu::RtspClient client;
    const auto t0 = Clock::now();
    EXPECT_FALSE(client.start(configFor("rtsp://127.0.0.1:9/camera1", 2000), nullptr, nullptr, nullptr, nullptr));
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
    EXPECT_FALSE(client.isStarted());
    zidevu::RtspConfig c;
    EXPECT_FALSE(c.setUrl("rtsp://127.0.0.1/" + std::string(500, 'x')));
    EXPECT_EQ(c.url[0], '\0');
}

TEST_F(Rtsp, SilenceIsReportedAndReconnected) {
    TestServer server({"--silent-after", "1"});
    ASSERT_FALSE(server.url().empty());
    Received r;  // outlives the client, whose threads call into it
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, statusesInto(r), nullptr));
    const auto t0 = Clock::now();
    ASSERT_TRUE(r.waitFor([&] { return !r.statuses.empty(); }, 25000));
    EXPECT_GE(Clock::now() - t0, std::chrono::seconds(14));
    std::lock_guard<std::mutex> g(r.m);
    EXPECT_EQ(r.statuses.front(), 1);
    const size_t before = r.videoUnits;
    r.m.unlock();
    const bool replayed = r.waitFor([&] { return r.statuses.size() >= 2; }, 15000);
    r.m.lock();
    ASSERT_TRUE(replayed);
    EXPECT_EQ(r.statuses[1], 0);  // the new session plays
    // The status comes from the client's own thread, the units from the streaming thread: either may be first.
    r.m.unlock();
    EXPECT_TRUE(r.waitFor([&] { return r.videoUnits > before; }, 10000));
    r.m.lock();
}

// Each session of this server ends after one second of pictures: the next one is opened as soon as the end
// is reported, every time (a session that delivered leaves no back-off behind), so the picture goes on.
TEST_F(Rtsp, AnEndedSessionIsFollowedByTheNextAtOnce) {
    TestServer server({"--frames", "25"});
    ASSERT_FALSE(server.url().empty());
    Received r;
    Timeline t;  // both outlive the client, whose threads call into them
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, statusesInto(t), nullptr));
    const auto ended = [&] {
        return std::count_if(t.statuses.begin(), t.statuses.end(), [](const auto& s) { return s.first == -1; });
    };
    ASSERT_TRUE(t.waitFor([&] { return ended() >= 4 && t.statuses.back().first == 0; }, 40000))
        << t.statuses.size() << " statuses";
    client.stop();
    std::lock_guard<std::mutex> g(t.m);
    Clock::duration longest{};
    for (size_t i = 0; i + 1 < t.statuses.size(); ++i) {
        if (t.statuses[i].first != -1) continue;
        SCOPED_TRACE("end " + std::to_string(i));
        EXPECT_EQ(t.statuses[i + 1].first, 0);  // no silence to report: the next session simply plays
        longest = std::max(longest, t.statuses[i + 1].second - t.statuses[i].second);
    }
    EXPECT_LT(longest, std::chrono::seconds(3)) << "dark between sessions";
    std::cout << "[ figures  ] longest from a session's end to the next one playing: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";
    std::lock_guard<std::mutex> u(r.m);
    EXPECT_GE(r.videoUnits, 100u);  // four sessions of 25 pictures at least
}

// While the server is away every try fails at once: the tries come 1, 2, 4 ... seconds apart, and the server
// back on its port is played again at the next try.
TEST_F(Rtsp, FailingSessionsBackOffUntilTheServerIsBack) {
    auto server = std::make_unique<TestServer>(std::vector<std::string>{"--port", "0"});
    ASSERT_FALSE(server->url().empty());
    const std::string url = server->url();
    const std::string port = url.substr(url.rfind(':') + 1, url.find('/', url.rfind(':')) - url.rfind(':') - 1);
    Received r;
    Timeline t;
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(url), unitsInto(r), nullptr, statusesInto(t), nullptr));
    ASSERT_TRUE(r.waitFor([&] { return r.videoUnits >= 10; }, 15000));

    // In the server's place, a peer that takes every connection and closes it at once.
    server.reset();
    const int refuser = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(refuser, 0);
    const int yes = 1;
    setsockopt(refuser, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(std::atoi(port.c_str())));
    ASSERT_EQ(bind(refuser, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    ASSERT_EQ(listen(refuser, 8), 0);
    const auto gone = Clock::now();
    // One try may take more than one connection (GStreamer tries a closed one again at once).
    std::vector<Clock::time_point> tries;
    while (tries.size() < 4 && Clock::now() - gone < std::chrono::seconds(20)) {
        pollfd p{refuser, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int c = accept4(refuser, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        if (tries.empty() || Clock::now() - tries.back() > std::chrono::milliseconds(300)) tries.push_back(Clock::now());
        close(c);
    }
    close(refuser);
    ASSERT_EQ(tries.size(), 4u) << "the client did not try again";
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // The first try follows the end at once; should it come before this peer listened, the tries seen here
    // are the next ones, 2, 4 and 8 s apart.
    EXPECT_LT(ms(tries[0] - gone), 2500) << "the first try waited";
    const long long first = ms(tries[1] - tries[0]);
    EXPECT_TRUE(first >= 800 && first <= 2600) << first << " ms to the second try";
    for (size_t i = 2; i < tries.size(); ++i) {
        const double ratio = double(ms(tries[i] - tries[i - 1])) / double(ms(tries[i - 1] - tries[i - 2]));
        EXPECT_TRUE(ratio > 1.6 && ratio < 2.5) << "try " << i << ": the wait grew " << ratio << " times";
    }

    const size_t before = [&] { std::lock_guard<std::mutex> g(r.m); return r.videoUnits; }();
    TestServer back({"--port", port});
    ASSERT_EQ(back.url(), url);
    // The next try is due 8 s (15 s at most) after the last one.
    ASSERT_TRUE(r.waitFor([&] { return r.videoUnits > before + 10; }, 20000)) << "not played again";
    client.stop();
}

// A server that ends its stream or goes away is reported when it happens, long before the silence watchdog
// would notice.
TEST_F(Rtsp, TheEndOfASessionIsReportedAsItHappens) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool serverGoes;
    } cases[] = {
        {"end of stream", {"--frames", "40"}, false},
        {"server gone", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.args);
        ASSERT_FALSE(server.url().empty());
        Received r;
        zidevu::RtspClient client;
        ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, statusesInto(r), nullptr));
        ASSERT_TRUE(r.waitFor([&] { return r.videoUnits >= 10; }, 15000));
        if (c.serverGoes) server.stop();
        const auto t0 = Clock::now();
        // 40 pictures take 1.6 s; the watchdog would speak only after 15 s of silence.
        ASSERT_TRUE(r.waitFor([&] { return !r.statuses.empty(); }, 10000)) << "not reported";
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(8));
        std::lock_guard<std::mutex> g(r.m);
        EXPECT_EQ(r.statuses.front(), -1);
    }
}

// A camera that answers PLAY and sends its first unit after the time-out still starts: start waits for the
// session to play, not for data.
TEST_F(Rtsp, TheAnsweredPlayReleasesStartBeforeTheFirstUnit) {
    TestServer server({});
    ASSERT_FALSE(server.url().empty());
    LateDataRelay camera(server.url(), 5000);
    ASSERT_FALSE(camera.url().empty());
    Received r;
    zidevu::RtspClient client;
    const auto t0 = Clock::now();
    ASSERT_TRUE(client.start(configFor(camera.url(), 3000), unitsInto(r), nullptr, statusesInto(r), nullptr));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
    ASSERT_TRUE(r.waitFor([&] { return r.videoUnits >= 10; }, 15000));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(4000));  // the units came late indeed
    std::lock_guard<std::mutex> g(r.m);
    EXPECT_TRUE(r.statuses.empty());  // no reconnection
}

// Units carry the RTP presentation time: microseconds of the wall clock, spaced by the frame interval, never
// earlier than the unit before.
TEST_F(Rtsp, UnitsCarryTheirPresentationTime) {
    TestServer server({"--fps", "25"});
    ASSERT_FALSE(server.url().empty());
    Received r;
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, nullptr, nullptr));
    ASSERT_TRUE(r.waitFor([&] { return r.units.size() >= 150; }, 20000));
    const int64_t now = g_get_real_time();
    client.stop();
    std::lock_guard<std::mutex> g(r.m);
    std::vector<int64_t> frames;  // the distinct times, in order (the NAL units of one picture share one)
    for (size_t i = 0; i < r.stamps.size(); ++i) {
        const int64_t t = r.stamps[i];
        if (i > 0) {
            EXPECT_GE(t, r.stamps[i - 1]) << "unit " << i << " is earlier than the one before";
        }
        if (frames.empty() || t != frames.back()) frames.push_back(t);
    }
    // A key picture's parameter sets come with it: its units share one time.
    for (size_t i = 0; i + 2 < r.units.size(); ++i) {
        if ((r.units[i][4] & 0x1F) == 7 && (r.units[i + 1][4] & 0x1F) == 8 && (r.units[i + 2][4] & 0x1F) == 5) {
            EXPECT_EQ(r.stamps[i], r.stamps[i + 2]) << "units " << i << " to " << i + 2;
        }
    }
    ASSERT_GE(frames.size(), 30u);
    for (int64_t t : frames) {
        EXPECT_LT(std::llabs(now - t), 10000000) << "not a time of the wall clock: " << t;
    }
    // 25 pictures a second: the mean spacing is 40 ms (wide bounds: a loaded machine delivers in bursts).
    const double spacing = double(frames.back() - frames.front()) / double(frames.size() - 1);
    EXPECT_NEAR(spacing, 40000.0, 15000.0);
}

// Video that is neither H.264 nor H.265 comes through GStreamer's depayloader for its codec: JPEG pictures,
// not RTP packets.
TEST_F(Rtsp, OtherVideoComesAsItsCodecsFramesWithoutTheRtpHeader) {
    TestServer server({"--codec", "jpeg", "--size", "160x120"});
    ASSERT_FALSE(server.url().empty());
    Received r;
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, nullptr, nullptr));
    ASSERT_TRUE(r.waitFor([&] { return r.units.size() >= 5; }, 15000));
    client.stop();
    std::lock_guard<std::mutex> g(r.m);
    for (size_t i = 0; i < r.units.size(); ++i) {
        const Bytes& u = r.units[i];
        ASSERT_GT(u.size(), 8u);
        EXPECT_EQ(r.codecs[i], -1);
        EXPECT_TRUE(u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1) << "start code in front";
        EXPECT_TRUE(u[4] == 0xFF && u[5] == 0xD8) << "a JPEG picture begins the unit, got " << int(u[4]) << " "
                                                  << int(u[5]);
        EXPECT_TRUE(u[u.size() - 2] == 0xFF && u[u.size() - 1] == 0xD9) << "and ends it";
    }
}
