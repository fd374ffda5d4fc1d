// The camera SDK channel wrapper against the real SDK (channel numbers, a link to camsim, the estimation mode)
// and against faked SDK calls where a fault or a state must be forced.
#include "camsim_fixture.h"
#include "channel/thermal/cbrxdevice.h"
#include "fake_sdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <vector>

namespace {

// The fakes capture nothing, so what they record lives at namespace scope, and a test clears it
// before counting.
int g_linkCalls = 0;
// The (type, flag) arguments of the faked card calls, in call order.
std::vector<std::pair<int, int>> g_cardCalls;

} // namespace

TEST(CBrxDevice, TakesTheFirstFreeChannelNumberAndGivesItBack)
{
    auto first = std::make_unique<CBrxDevice>();
    auto second = std::make_unique<CBrxDevice>();
    // Exact numbers hold only while no other device in the process has a channel.
    EXPECT_EQ(first->channel(), 1);
    EXPECT_EQ(second->channel(), 2);
    EXPECT_EQ(first->initialized(), 1);
    {
        CBrxDevice third;
        EXPECT_EQ(third.channel(), 3);
    }
    first.reset();
    // The SDK answers nonzero for a channel in use, so 0 means that 1 is free. Channel 2 is still
    // held, and the next device fills the gap at 1 instead of taking 3.
    EXPECT_EQ(BRX_IsChannelAvailable(1), 0);
    CBrxDevice next;
    EXPECT_EQ(next.channel(), 1);
    EXPECT_EQ(next.open(), 1);  // already running: nothing changes
    EXPECT_EQ(next.channel(), 1);
}

TEST(CBrxDevice, LinksCamsimAndKeepsItsRecords)
{
    camtest::SimCamera sim;
    // No frame stream is started: the link alone must bring the camera's records. The thermal and
    // visible sizes differ, so a mix-up between them would show.
    ASSERT_TRUE(sim.start("127.0.0.187", 160, 120, false, 640, 480));
    CBrxDevice dev;
    ASSERT_EQ(dev.link("127.0.0.187", 33596, 33597, "", "", 0, "", "", 1000), 1) << std::hex << BRX_GetLastError();
    EXPECT_EQ(dev.ip(), inet_addr("127.0.0.187"));
    EXPECT_EQ(dev.isLinked(), 1);
    EXPECT_EQ(dev.camInfo().fpaWidth, 160u);
    EXPECT_EQ(dev.camInfo().videoHeight, 120u);
    EXPECT_EQ(dev.regContent().cameraNumber, 4242u);
    const CamInfoEx* ex = dev.getCamInfoEx();
    EXPECT_EQ(ex->info.fpaWidth, 160u);
    EXPECT_EQ(ex->visibleWidth, 640u);
    EXPECT_EQ(ex->visibleHeight, 480u);
    dev.unlink();
    EXPECT_EQ(dev.ip(), 0u);
    EXPECT_EQ(dev.isLinked(), 0);
}

TEST(CBrxDevice, AFailedLinkLeavesTheDeviceUnlinked)
{
    CBrxDevice dev;
    // Nothing serves at this address in the test, so the link has to fail.
    EXPECT_EQ(dev.link("127.0.0.188", 33596, 33597, "", "", 0, "", "", 300), 0);
    EXPECT_EQ(dev.ip(), 0u);
    EXPECT_EQ(dev.isLinked(), 0);
    EXPECT_EQ(dev.camInfo().fpaWidth, 0u);
}

TEST(CBrxDevice, AnAddressTextThatIsNoAddressLinksNothing)
{
    ScopedBrxApi api;
    g_linkCalls = 0;
    api->LinkCameraEx = [](uint32_t, uint32_t, uint16_t, uint16_t, const char*, const char*, int32_t,
                           const char*, const char*, uint32_t) -> BRX_BOOL {
        ++g_linkCalls;
        return 0;
    };
    CBrxDevice dev;
    // Empty, a word, five parts, and a part above 255.
    for (const char* bad : {"", "camera", "1.2.3.4.5", "300.1.1.1"})
        EXPECT_EQ(dev.link(bad, 33596, 33597, "", "", 0, "", "", 100), 0) << bad;
    EXPECT_EQ(dev.link(nullptr, 33596, 33597, "", "", 0, "", "", 100), 0);
    // Still zero: the texts were refused before the SDK was asked. The well-formed address below
    // reaches the fake once, which proves that the fake is in place.
    EXPECT_EQ(g_linkCalls, 0);
    EXPECT_EQ(dev.link("127.0.0.189", 33596, 33597, "", "", 0, "", "", 100), 0);
    EXPECT_EQ(g_linkCalls, 1);
}

TEST(CBrxDevice, WithoutAFreeChannelNothingOpensAndNothingLinks)
{
    ScopedBrxApi api;
    // Nonzero means taken, so the search finds no channel. The fake must be set before the device
    // is made, since the constructor already takes a channel.
    api->IsChannelAvailable = [](uint32_t) -> BRX_BOOL { return 1; };
    CBrxDevice dev;
    EXPECT_EQ(dev.channel(), -1);
    EXPECT_EQ(dev.initialized(), 0);
    EXPECT_EQ(dev.link("127.0.0.194", 33596, 33597, "", "", 0, "", "", 100), 0);
}

TEST(CBrxDevice, ASuccessfulResetStopsCardRecordingsAndReleasesTheChannel)
{
    ScopedBrxApi api;
    g_cardCalls.clear();
    api->SDCardStorage = [](uint32_t, int32_t type, int32_t flag) -> BRX_BOOL {
        g_cardCalls.emplace_back(type, flag);
        return 1;
    };
    api->ResetCamera = [](uint32_t channel) -> BRX_BOOL {
        BRX_DelChannel(channel);  // as the SDK does after sending the reset word
        return 1;
    };
    CBrxDevice dev;
    ASSERT_GE(dev.channel(), 1);
    // Sets both flags as if recordings were running, so that the reset has something to stop.
    dev.sdAviRecording = dev.sdBxsRecording = 1;
    EXPECT_EQ(dev.reset(), 1);
    // Comparing the whole list checks the order too: type 6 before type 5, both with flag 0.
    EXPECT_EQ(g_cardCalls, (std::vector<std::pair<int, int>>{{6, 0}, {5, 0}}));
    EXPECT_EQ(dev.sdAviRecording + dev.sdBxsRecording, 0);
    EXPECT_EQ(dev.channel(), -1);
    EXPECT_EQ(dev.initialized(), 0);
    // The device object survives its reset: open() takes a channel again, and the lowest free one
    // is 1.
    EXPECT_EQ(dev.open(), 1);
    EXPECT_EQ(dev.channel(), 1);

    // A refused reset must leave the channel with the device.
    api->ResetCamera = [](uint32_t) -> BRX_BOOL { return 0; };
    EXPECT_EQ(dev.reset(), 0);
    EXPECT_EQ(dev.channel(), 1);
}

TEST(CBrxDevice, TheReferenceValueComesFromTheChannelOnEveryRefresh)
{
    ScopedBrxApi api;
    api->EstimateUnderArmTempFromForeheadRect = [](uint32_t channel, int32_t, int32_t mode, int32_t lo,
                                                   int32_t hi) -> int32_t {
        EXPECT_EQ(uint32_t(mode), BRX_UNDERARM_FOREHEAD_MODE);
        // The reference's address arrives as two signed 32-bit halves. Each goes through uint32_t
        // first: a low half with its top bit set would otherwise widen to a negative number and
        // overwrite the high half with ones.
        auto* ref = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(lo)) | uintptr_t(uint64_t(uint32_t(hi)) << 32));
        // Channel -1 only reads the reference, which is why the free function at the end gets back
        // the 27000 it passed in.
        if (channel != uint32_t(-1))
            *ref = 31000 + int32_t(channel);
        return *ref;
    };
    CBrxDevice dev;
    // The value before any refresh; on channel 1 the refresh then makes it 31001.
    EXPECT_EQ(dev.referenceValue(), 25000);
    dev.refreshReference();
    EXPECT_EQ(dev.referenceValue(), 31000 + dev.channel());
    EXPECT_EQ(dev.estimateUnderArmTemp(36000), 31000 + dev.channel());  // read back through the pointer
    EXPECT_EQ(estimateUnderArmTemp(27000, 36000), 27000);
}

TEST(CBrxDevice, ForeheadForUnderArmInvertsTheEstimateWithinTenAndClamps)
{
    CBrxDevice dev;
    // The SDK's own estimate: increasing in the forehead temperature.
    for (int32_t forehead : {33000, 35500, 36800}) {
        const int32_t t = dev.estimateUnderArmTemp(forehead);
        const int32_t back = dev.foreheadForUnderArmTemp(t);
        // Estimates are compared, not foreheads: a forehead off by 10 shifts the estimate by 10
        // times its slope, and 40 leaves room for a slope of up to 4.
        EXPECT_LE(std::abs(dev.estimateUnderArmTemp(back) - t), 40) << forehead;
    }

    // Replaced only now, so that the loop above ran on the SDK's own estimate.
    ScopedBrxApi api;
    api->EstimateUnderArmTempFromForeheadRect = [](uint32_t, int32_t f, int32_t, int32_t, int32_t) -> int32_t {
        return f + 1000;
    };
    // With estimate = forehead + 1000 the answers can be worked out: 37000 needs 36000. 90000
    // would need 89000 and stops at the upper end, 50000; 1000 would need 0 and stops at the lower
    // end, 20000, where the estimate is already 21000.
    EXPECT_NEAR(dev.foreheadForUnderArmTemp(37000), 36000, 10);
    EXPECT_NEAR(dev.foreheadForUnderArmTemp(90000), 50000, 10);  // never reached
    EXPECT_NEAR(dev.foreheadForUnderArmTemp(1000), 20000, 10);   // every estimate above it
}
