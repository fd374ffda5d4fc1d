// The alarm sound: which file loops for which request, on an injected output and on ALSA's null
// device, and the WAV reader's refusals.
#include "LoopingWavPlayer.h"
#include "MySignal.h"
#include "PcmOutput.h"
#include "SoundPlayer.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// The level-1 file plays at 8 kHz, the other at 16 kHz, so an opened device tells which one plays.
constexpr int kLevel1Rate = 8000;
constexpr int kOtherRate = 16000;

QByteArray tone(const PcmFormat& f, int ms)
{
    QByteArray s(f.sampleRate * ms / 1000 * f.bytesPerFrame(), '\0');
    for (int i = 0; i < s.size(); i += 2)
        s[i + 1] = char((i / 2) % 40 < 20 ? 0x20 : 0xE0);
    return s;
}

bool writeWav(const QString& path, int rate)
{
    const PcmFormat f{rate, 1, 16};
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(WavFile::build(f, tone(f, 100))) > 0;
}

// What the outputs saw: "open <rate>" and "close", in order, and how many writes reached them.
struct OutputLog {
    std::mutex m;
    std::condition_variable changed;
    QStringList events;
    int writes = 0;

    void add(const QString& e)
    {
        std::lock_guard<std::mutex> lock(m);
        events.append(e);
        changed.notify_all();
    }
    // Waits until the events are exactly `want` (or the time is up) and returns them.
    QStringList waitFor(const QStringList& want, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return events == want; });
        return events;
    }
    bool waitWrites(int n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return writes >= n; });
    }
};

// Logs around an inner output (ALSA's null device) or stands alone (the injected backend).
class LoggingOutput : public PcmOutput {
public:
    LoggingOutput(OutputLog* log, std::unique_ptr<PcmOutput> inner) : m_log(log), m_inner(std::move(inner)) {}
    bool open(const PcmFormat& f, QString& error) override
    {
        if (m_inner && !m_inner->open(f, error))
            return false;
        m_log->add(QStringLiteral("open %1").arg(f.sampleRate));
        return true;
    }
    bool write(const char* data, int frames) override
    {
        if (m_inner && !m_inner->write(data, frames))
            return false;
        std::lock_guard<std::mutex> lock(m_log->m);
        ++m_log->writes;
        m_log->changed.notify_all();
        return true;
    }
    void close() override
    {
        if (m_inner)
            m_inner->close();
        m_log->add(QStringLiteral("close"));
    }

private:
    OutputLog* m_log;
    std::unique_ptr<PcmOutput> m_inner;
};

struct Backend {
    const char* name;
    bool alsaNull;
};

PcmOutputFactory factoryFor(const Backend& b, OutputLog* log)
{
    return [b, log] {
        std::unique_ptr<PcmOutput> inner;
        if (b.alsaNull)
            inner = std::make_unique<AlsaPcmOutput>(QStringLiteral("null"));
        return std::unique_ptr<PcmOutput>(new LoggingOutput(log, std::move(inner)));
    };
}

class SoundTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        level1 = dir.filePath(QStringLiteral("alarm.WAV"));
        other = dir.filePath(QStringLiteral("alarm2.WAV"));
        ASSERT_TRUE(writeWav(level1, kLevel1Rate));
        ASSERT_TRUE(writeWav(other, kOtherRate));
    }
    QTemporaryDir dir;
    QString level1, other;
    OutputLog log;
};
} // namespace

TEST_P(SoundTest, ControllerPlaysEachLevelOnceAndChangesLevelThroughAStop)
{
    SoundPlayerController sound(level1, other, nullptr, factoryFor(GetParam(), &log));
    QSignalSpy plays(sound.player(), &SoundPlayer::signalPlay);
    QSignalSpy stops(sound.player(), &SoundPlayer::signalStop);

    sound.stop(); // idle: nothing to stop
    EXPECT_EQ(stops.count(), 0);

    sound.play(1);
    sound.play(1);
    EXPECT_EQ(plays.count(), 1);
    EXPECT_EQ(log.waitFor({"open 8000"}), QStringList({"open 8000"}));
    EXPECT_TRUE(log.waitWrites(3)); // it really loops

    sound.play(2);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(plays.count(), 2);
    EXPECT_EQ(plays.at(1).at(0).toInt(), 2);
    const QStringList two = {"open 8000", "close", "open 16000"};
    EXPECT_EQ(log.waitFor(two), two);

    sound.play(3); // every level but 1 plays the second file
    const QStringList three = two + QStringList({"close", "open 16000"});
    EXPECT_EQ(log.waitFor(three), three);

    sound.stop();
    sound.stop();
    EXPECT_EQ(stops.count(), 3);
    const QStringList stopped = three + QStringList({"close"});
    EXPECT_EQ(log.waitFor(stopped), stopped);
}

TEST_P(SoundTest, AMissingFileStaysSilentUntilAnotherLevelIsAsked)
{
    ASSERT_TRUE(QFile::remove(level1));
    SoundPlayerController sound(level1, other, nullptr, factoryFor(GetParam(), &log));
    QSignalSpy plays(sound.player(), &SoundPlayer::signalPlay);
    sound.play(1);
    sound.play(1);
    EXPECT_EQ(plays.count(), 1);
    sound.play(2);
    EXPECT_EQ(log.waitFor({"open 16000"}), QStringList({"open 16000"}));
}

// The user is told of a file that cannot play once, however often the alarm asks for it.
TEST_P(SoundTest, AMissingFileIsToldOnce)
{
    ASSERT_TRUE(QFile::remove(level1));
    QSignalSpy told(mySignal, &MySignal::signalAlarmSoundFailed);
    SoundPlayerController sound(level1, other, nullptr, factoryFor(GetParam(), &log));
    for (int i = 0; i < 3; ++i) {
        sound.play(1);
        sound.stop();
    }
    sound.play(2);
    EXPECT_EQ(log.waitFor({"open 16000"}), QStringList({"open 16000"}));
    QCoreApplication::processEvents();
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), level1);
    EXPECT_FALSE(told.at(0).at(1).toString().isEmpty()) << "with its reason";
}

INSTANTIATE_TEST_SUITE_P(Backends, SoundTest,
                         ::testing::Values(Backend{"injected", false}, Backend{"alsa_null", true}),
                         [](const testing::TestParamInfo<Backend>& i) { return std::string(i.param.name); });

// The program's own path: no factory, the device from the environment (the test runs with "null").
TEST(LoopingWavPlayer, PlaysOnTheConfiguredAlsaDeviceAndRefusesASecondSound)
{
    ASSERT_EQ(AlsaPcmOutput::deviceName(), QStringLiteral("null"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeWav(path, 22050));
    LoopingWavPlayer player;
    ASSERT_TRUE(player.play(path)) << player.lastError().toStdString();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.play(path));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.play(path));

    LoopingWavPlayer missing;
    EXPECT_FALSE(missing.play(dir.filePath(QStringLiteral("none.wav"))));
    EXPECT_FALSE(missing.isPlaying());
    LoopingWavPlayer badDevice([] { return std::unique_ptr<PcmOutput>(new AlsaPcmOutput("pyrosight_no_such_pcm")); });
    EXPECT_FALSE(badDevice.play(path));
    // The reason names the device, so that it is not read as a missing sound file.
    EXPECT_TRUE(badDevice.lastError().startsWith("sound device \"pyrosight_no_such_pcm\": "))
        << badDevice.lastError().toStdString();
}

TEST(WavFile, RefusesWhatItCannotPlay)
{
    const PcmFormat f{8000, 2, 16};
    const QByteArray good = WavFile::build(f, QByteArray(400, '\1'));
    WavData wav;
    QString error;
    ASSERT_TRUE(WavFile::parse(good, wav, error));
    EXPECT_EQ(wav.format, f);
    EXPECT_EQ(wav.samples.size(), 400);

    QByteArray floatFormat = good;
    floatFormat[20] = 3; // IEEE float
    QByteArray eightChannelsPlus = good;
    eightChannelsPlus[22] = 9;
    QByteArray longData = good;
    longData[40] = char(0xF0); // data length beyond the file
    QByteArray partialFrame = WavFile::build(f, QByteArray(3, '\1'));
    const struct { const char* name; QByteArray bytes; } rows[] = {
        {"empty", QByteArray()},
        {"not riff", QByteArray("RIFX").append(good.mid(4))},
        {"truncated header", good.left(30)},
        {"float samples", floatFormat},
        {"too many channels", eightChannelsPlus},
        {"data past the end", longData},
        {"less than one frame", partialFrame},
    };
    for (const auto& r : rows) {
        WavData out;
        EXPECT_FALSE(WavFile::parse(r.bytes, out, error)) << r.name;
    }
}
