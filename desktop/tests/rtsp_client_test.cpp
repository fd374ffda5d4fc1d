// The RTSP client against gst-rtsp-server on 127.0.0.1 (the test server program, started and stopped by each
// test): start, credentials, silence and stream end with their reconnection, the stream description, and the
// decoded test pattern.
#include <gtest/gtest.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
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
            if (r.units.size() < 400) r.units.emplace_back(u.data, u.data + u.size);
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

class Rtsp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zidevu::initGStreamer(); }
};

} // namespace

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

TEST_F(Rtsp, StreamEndIsFollowedByAReconnection) {
    TestServer server({"--frames", "25"});
    ASSERT_FALSE(server.url().empty());
    Received r;  // outlives the client, whose threads call into it
    zidevu::RtspClient client;
    ASSERT_TRUE(client.start(configFor(server.url()), unitsInto(r), nullptr, statusesInto(r), nullptr));
    // The first session ends (not reported), the watchdog reconnects, the new one plays and ends again.
    ASSERT_TRUE(r.waitFor([&] { return r.statuses.size() >= 3; }, 40000));
    std::lock_guard<std::mutex> g(r.m);
    EXPECT_EQ(r.statuses[0], 1);
    EXPECT_EQ(r.statuses[1], 0);
    EXPECT_EQ(r.statuses[2], -1);
}
