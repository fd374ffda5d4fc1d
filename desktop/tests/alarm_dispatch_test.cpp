// The alarm dispatcher over a real light on a pseudo-terminal and recording sound and SMS outputs:
// what each key list switches, that posters are never held by a stuck line, and how fast a post
// reaches the line.
#include "AlarmOutEventLoop.h"
#include "Eelight.h"
#include "PtyPair.h"
#include "SerialBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The two frames are nine bytes long and differ in the seventh byte, 01 or 00, and in the two
// check bytes after it. That length is why the reads in these tests ask for 9.
const QByteArray kOn = QByteArray::fromHex("0110001A000101CE18");
const QByteArray kOff = QByteArray::fromHex("0110001A0001000FD8");
// An upper bound for reads and idle waits, not a delay: a passing run goes on as soon as the bytes
// or the idle state are there.
constexpr int kIdleMs = 5000;

// Writes each call down as text, such as "play 2" or "stop". The list and the mutex belong to the
// fixture and have to outlive this object.
class RecordingSound : public AlarmSoundOutput {
public:
    explicit RecordingSound(QStringList* calls, std::mutex* m) : m_calls(calls), m_m(m) {}
    void play(int level) override { add(QStringLiteral("play %1").arg(level)); }
    void stop() override { add(QStringLiteral("stop")); }

private:
    void add(const QString& s)
    {
        std::lock_guard<std::mutex> lock(*m_m);
        m_calls->append(s);
    }
    QStringList* m_calls;
    std::mutex* m_m;
};

// Keeps each send() call as its own batch, so a test can see the texts however they were grouped.
class RecordingSms : public AlarmSmsOutput {
public:
    explicit RecordingSms(std::vector<QStringList>* batches, std::mutex* m) : m_batches(batches), m_m(m) {}
    void send(const QStringList& texts) override
    {
        std::lock_guard<std::mutex> lock(*m_m);
        m_batches->push_back(texts);
    }

private:
    std::vector<QStringList>* m_batches;
    std::mutex* m_m;
};

// The loop is declared last and so destroyed first, while the light, the mutex and the lists its
// outputs point to still exist.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        SerialSettings s;
        s.portName = pty.path;
        light = std::make_shared<Eelight>();
        ASSERT_TRUE(light->open(s));
        // Opening the light writes an off frame. It is taken off the line here, so the first frame
        // a test reads is one it caused itself.
        ASSERT_EQ(pty.read(9, kIdleMs), kOff);  // dark from the start
        loop = std::make_unique<AlarmOutEventLoop>(light, std::make_unique<RecordingSound>(&soundCalls, &m),
                                                   std::make_unique<RecordingSms>(&smsBatches, &m));
    }
    // Waits for the dispatcher before taking the mutex. Waiting with the mutex held would block a
    // recorder that is just adding its call. The copy can be compared without the lock.
    QStringList sound()
    {
        EXPECT_TRUE(loop->waitIdle(kIdleMs));
        std::lock_guard<std::mutex> lock(m);
        return soundCalls;
    }
    // Gives a null string when nothing was recorded, so a comparison fails instead of last() being
    // called on an empty list.
    QString lastSound()
    {
        const QStringList calls = sound();
        return calls.isEmpty() ? QString() : calls.last();
    }

    PtyPair pty;
    std::shared_ptr<Eelight> light;
    std::mutex m;
    QStringList soundCalls;
    std::vector<QStringList> smsBatches;
    std::unique_ptr<AlarmOutEventLoop> loop;
};
} // namespace

// A channel judges a frame's alarm with the mute count it read before; a mute clicked before its key comes has
// silenced that alarm, and the key must not light anything after the click.
TEST_F(DispatchTest, AKeyJudgedBeforeAMuteIsNotAddedAfterIt)
{
    // Taken before the mute, this count is out of date afterwards: the post carrying it returns
    // false and stores no key, while the same key with the current count is accepted.
    const int seen = loop->mutes();
    loop->mute();
    EXPECT_FALSE(loop->post(AlarmOutputLight, QStringLiteral("1"), seen));
    EXPECT_TRUE(loop->keys(AlarmOutputLight).isEmpty());
    EXPECT_TRUE(loop->post(AlarmOutputLight, QStringLiteral("1"), loop->mutes()));
    EXPECT_EQ(loop->keys(AlarmOutputLight), QStringList({"1"}));
}

TEST_F(DispatchTest, LightIsOnWhileItsListHoldsAKey)
{
    loop->post(AlarmOutputLight, QStringLiteral("1"));
    EXPECT_EQ(pty.read(9, kIdleMs), kOn);
    // Posting a key already listed does not add it twice, so a single remove of "1" is enough to
    // leave only "2".
    loop->post(AlarmOutputLight, QStringLiteral("1"));
    loop->post(AlarmOutputLight, QStringLiteral("2"));
    EXPECT_EQ(loop->keys(AlarmOutputLight), QStringList({"1", "2"}));
    loop->remove(AlarmOutputLight, QStringLiteral("1"));
    // Without this wait the silence checked next could merely mean that the remove had not been
    // handled yet.
    ASSERT_TRUE(loop->waitIdle(kIdleMs));
    EXPECT_TRUE(pty.readFor(100).isEmpty());
    loop->remove(AlarmOutputLight, QStringLiteral("2"));
    EXPECT_EQ(pty.read(9, kIdleMs), kOff);
    ASSERT_TRUE(loop->waitIdle(kIdleMs)); // the bytes arrive before the write returns
    EXPECT_FALSE(light->isLit());
}

TEST_F(DispatchTest, TheHighestSoundLevelPlaysAndAnEmptyListStopsIt)
{
    // The level is the part after the underscore: "1_2" asks for 2 and "2_1" for 1, so 2 wins.
    // Only the last call is compared, so handling both posts in one pass or in two gives the same
    // result.
    loop->post(AlarmOutputSound, QStringLiteral("1_2"));
    loop->post(AlarmOutputSound, QStringLiteral("2_1"));
    EXPECT_EQ(lastSound(), QStringLiteral("play 2"));
    loop->remove(AlarmOutputSound, QStringLiteral("1_2"));
    EXPECT_EQ(lastSound(), QStringLiteral("play 1"));
    loop->clear(AlarmOutputSound);
    EXPECT_EQ(lastSound(), QStringLiteral("stop"));
    loop->post(AlarmOutputSound, QStringLiteral("7_1"));
    EXPECT_EQ(lastSound(), QStringLiteral("play 1"));
}

TEST(AlarmSoundLevel, SecondPartOfEachKeyAtLeastOne)
{
    // Missing, empty, non-numeric and zero second parts all count as 1, and further parts are
    // ignored: "1_3_9" gives 3. The empty list also gives 1, although the dispatcher stops the
    // sound for it rather than playing.
    const struct { QStringList keys; int level; } rows[] = {
        {{"3_1", "5_2"}, 2}, {{"4"}, 1}, {{"1_abc"}, 1}, {{"1__3"}, 1}, {{"1_3_9"}, 3}, {{"1_0"}, 1}, {{}, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(AlarmOutEventLoop::soundLevel(r.keys), r.level) << r.keys.join(QLatin1Char(',')).toStdString();
}

TEST_F(DispatchTest, RemovingOrClearingWhatIsNotThereWakesNobody)
{
    loop->post(AlarmOutputSound, QStringLiteral("1_1"));
    const QStringList before = sound();
    ASSERT_EQ(before, QStringList({"play 1"}));
    loop->remove(AlarmOutputSound, QStringLiteral("9_9"));
    loop->remove(5, QStringLiteral("x"));
    loop->clear(7);
    // A recomputation would have asked the sound output again.
    EXPECT_EQ(sound(), before);
    EXPECT_TRUE(loop->keys(7).isEmpty());
}

TEST_F(DispatchTest, SmsTextsAreHandedOverOnceAndOtherTypesDriveNothing)
{
    loop->post(AlarmOutputSms, QStringLiteral("first"));
    loop->post(AlarmOutputSms, QStringLiteral("second"));
    loop->post(9, QStringLiteral("kept"));
    ASSERT_TRUE(loop->waitIdle(kIdleMs));
    QStringList sent;
    {
        // The lock ends with this block because sound() below takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(m);
        for (const QStringList& b : smsBatches)
            sent += b;
    }
    EXPECT_EQ(sent, QStringList({"first", "second"}));
    EXPECT_TRUE(loop->keys(AlarmOutputSms).isEmpty());
    EXPECT_EQ(loop->keys(9), QStringList({"kept"}));
    EXPECT_TRUE(sound().isEmpty());
    EXPECT_TRUE(pty.readFor(50).isEmpty());
}

TEST_F(DispatchTest, AnOrderlyEndSwitchesLightAndSoundOff)
{
    loop->post(AlarmOutputLight, QStringLiteral("3"));
    loop->post(AlarmOutputSound, QStringLiteral("3_2"));
    // Seeing the on frame first proves the light was lit, so the off frame after the reset comes
    // from the loop's end.
    ASSERT_EQ(pty.read(9, kIdleMs), kOn);
    loop.reset();
    EXPECT_EQ(pty.read(9, kIdleMs), kOff);
    EXPECT_FALSE(light->isLit());
    // Locks directly instead of calling sound(), which would use the loop that was just destroyed.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(soundCalls.isEmpty());
    EXPECT_EQ(soundCalls.last(), QStringLiteral("stop"));
}

// A camera frame thread posts while the light's line is stuck: each post must return at once.
TEST_F(DispatchTest, PostersAreNeverHeldWhileASerialWriteHangs)
{
    pty.jam();
    QElapsedTimer sinceFirstPost;
    sinceFirstPost.start();
    loop->post(AlarmOutputLight, QStringLiteral("1"));

    std::vector<double> holdUs;
    std::thread poster([&] {
        QElapsedTimer t;
        t.start();
        int i = 0;
        // The poster stops at 60 percent of the write time-out, so all its posts fall within the
        // time the first write is stuck.
        while (t.elapsed() < SerialBase::kWriteTimeoutMs * 6 / 10) {
            // Runs through ten keys, "0_1", "1_2", "2_1" and so on, so the sound level wanted
            // alternates between 1 and 2.
            const QString key = QStringLiteral("%1_%2").arg(i % 5).arg(1 + i % 2);
            const auto a = std::chrono::steady_clock::now();
            loop->post(AlarmOutputSound, key);
            const auto b = std::chrono::steady_clock::now();
            loop->remove(AlarmOutputSound, key);
            // Only the post is measured; the second time stamp is taken before the remove.
            holdUs.push_back(std::chrono::duration<double, std::micro>(b - a).count());
            ++i;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The samples are filled by the poster thread without a lock, so they may be read only after
    // this join.
    poster.join();
    const qint64 postingDoneMs = sinceFirstPost.elapsed();
    ASSERT_TRUE(loop->waitIdle(10000));
    const qint64 idleMs = sinceFirstPost.elapsed();

    ASSERT_FALSE(holdUs.empty());
    std::sort(holdUs.begin(), holdUs.end());
    const double median = holdUs[holdUs.size() / 2];
    const double p99 = holdUs[holdUs.size() * 99 / 100];
    const double worst = holdUs.back();
    std::printf("poster hold while the line hangs: %zu posts, median %.1f us, p99 %.1f us, max %.1f us "
                "(write gave up after %lld ms)\n",
                holdUs.size(), median, p99, worst, static_cast<long long>(idleMs));
    RecordProperty("hold_median_us", int(median));
    RecordProperty("hold_max_us", int(worst));
    // The write really was stuck the whole time the poster ran.
    EXPECT_LT(postingDoneMs, idleMs);
    EXPECT_GE(idleMs, SerialBase::kWriteTimeoutMs - 50);
    // A held poster would have waited for the write (hundreds of ms).
    EXPECT_LT(worst, 100000.0);
    EXPECT_FALSE(light->isLit());

    // Once the line moves again the next change lights it.
    pty.unjam();
    // Key "1" is still listed, so the list does not go from empty to filled here. The light is lit
    // because the failed write left it counted dark.
    loop->post(AlarmOutputLight, QStringLiteral("2"));
    EXPECT_EQ(pty.read(9, kIdleMs), kOn);
}

TEST_F(DispatchTest, PostToBytesOnTheLineLatency)
{
    std::vector<double> us;
    for (int i = 0; i < 40; ++i) {
        const bool on = i % 2 == 0;
        const auto a = std::chrono::steady_clock::now();
        if (on)
            loop->post(AlarmOutputLight, QStringLiteral("5"));
        else
            loop->remove(AlarmOutputLight, QStringLiteral("5"));
        // Reading the frame before the next change keeps one change under way at a time; a post
        // and its remove handled together might leave nothing to write.
        const QByteArray got = pty.read(9, kIdleMs);
        const auto b = std::chrono::steady_clock::now();
        ASSERT_EQ(got, on ? kOn : kOff) << i;
        us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("post to bytes on the line: median %.0f us, p90 %.0f us, max %.0f us (%zu frames)\n",
                us[us.size() / 2], us[us.size() * 9 / 10], us.back(), us.size());
    RecordProperty("post_to_bytes_median_us", int(us[us.size() / 2]));
    // With 40 samples this is the sorted entry 20. The limit of one second applies to the median,
    // so a single slow round does not fail the test.
    EXPECT_LT(us[us.size() / 2], 1e6);
}
