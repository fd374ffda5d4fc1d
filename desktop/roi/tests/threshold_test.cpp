// The automatic alarm threshold on a fake clock.
#include "AutoThreshold.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FakeClock {
    int64_t now = 10'000'000;
    CAutoThreshold::Clock fn()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(AutoThreshold, ConstructorClampsCapacityAndWindow)
{
    FakeClock clock;
    EXPECT_EQ(CAutoThreshold(5, 0, 36500, clock.fn()).capacity(), 20);
    EXPECT_EQ(CAutoThreshold(500, 0, 36500, clock.fn()).capacity(), 100);
    EXPECT_EQ(CAutoThreshold(50, 0, 36500, clock.fn()).capacity(), 50);
    // A window below 1800 s is raised: a sample 1799 s old still counts.
    CAutoThreshold t(20, 60, 12345, clock.fn());
    for (int i = 0; i < 19; ++i) t.update(36000);
    clock.now += 1799 * 1000;
    EXPECT_NE(t.update(36000), 12345);
}

TEST(AutoThreshold, NineteenUpdatesKeepTheInitialValueAndTheTwentiethComputes)
{
    FakeClock clock;
    CAutoThreshold t(20, 18000, 99999, clock.fn());
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(t.update(36600), 99999);
        clock.now += 10;
    }
    EXPECT_EQ(t.update(36600), 37600);
}

TEST(AutoThreshold, TrimmedMeanAndTheThresholdRule)
{
    // Mean to threshold, in milli-degrees: the rule's own examples.
    struct Case { int mean, threshold; } cases[] = {
        {36600, 37600}, {36000, 37000}, {33000, 35000}, {24000, 30000}, {37500, 38000}, {35999, 36999},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        CAutoThreshold t(20, 18000, 0, clock.fn());
        int r = 0;
        for (int i = 0; i < 20; ++i) r = t.update(c.mean);
        EXPECT_EQ(r, c.threshold) << c.mean;
    }
}

TEST(AutoThreshold, OneFifthIsCutFromEachEnd)
{
    // n samples: k = n / 5 outliers each side are dropped, so extremes that many deep do not move the mean.
    for (int n : {20, 24, 25}) {
        const int k = n / 5;
        FakeClock clock;
        CAutoThreshold t(100, 18000, 0, clock.fn());
        std::vector<int> values;
        for (int i = 0; i < k; ++i) values.push_back(10000);
        for (int i = 0; i < k; ++i) values.push_back(90000);
        while (static_cast<int>(values.size()) < n) values.push_back(36600);
        int r = 0;
        for (int v : values) r = t.update(v);
        EXPECT_EQ(r, 37600) << n;
        // One more extreme than the trim reaches does move it.
        FakeClock clock2;
        CAutoThreshold u(100, 18000, 0, clock2.fn());
        values.back() = 90000;
        for (int v : values) r = u.update(v);
        EXPECT_GT(r, 37600) << n;
    }
}

TEST(AutoThreshold, OldSamplesLeaveWhereverTheyAre)
{
    FakeClock clock;
    CAutoThreshold t(100, 1800, 0, clock.fn());
    // Capacity grows to 100 first (more than 100 samples in one minute), then the window is exercised.
    for (int i = 0; i < 120; ++i) t.update(36000);
    clock.now += 60000;
    t.update(36000);  // closes the interval
    ASSERT_EQ(t.capacity(), 100);
    // 99 samples at 36000 now, plus one of 30000 a little later: the cool ones are younger.
    clock.now += 1000;
    for (int i = 0; i < 21; ++i) t.update(30000);
    // Past the window of the old ones only: they drop though they are not all at the front.
    clock.now += 1800 * 1000 - 500;
    const int r = t.update(30000);
    EXPECT_EQ(r, 30000 + 1000 + (36000 - 30000) / 3);
}

TEST(AutoThreshold, CapacityFollowsTheRatePerMinute)
{
    FakeClock clock;
    CAutoThreshold fast(20, 18000, 0, clock.fn());
    for (int i = 0; i < 150; ++i) {
        fast.update(36000);
        clock.now += 100;  // 600 a minute
    }
    clock.now += 60000;
    fast.update(36000);
    EXPECT_EQ(fast.capacity(), 100);

    FakeClock slow;
    CAutoThreshold t(50, 18000, 0, slow.fn());
    for (int i = 0; i < 10; ++i) {
        t.update(36000);
        slow.now += 5000;
    }
    slow.now += 60000;
    t.update(36000);
    EXPECT_EQ(t.capacity(), 20);
}

TEST(AutoThreshold, ThresholdStaysWithinBoundsOnceComputed)
{
    FakeClock clock;
    CAutoThreshold t(20, 18000, 50000, clock.fn());
    for (int i = 0; i < 19; ++i) EXPECT_EQ(t.update(i % 2 ? 90000 : -20000), 50000);
    for (int i = 0; i < 200; ++i) {
        const int r = t.update((i * 7919) % 60000 - 10000);
        ASSERT_GE(r, 30000);
        ASSERT_LE(r, 38000);
        clock.now += 37;
    }
}
