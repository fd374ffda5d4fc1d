// The alarm sound at process exit. The program's dispatcher, and with it the sound controller, is
// destroyed after the Qt application has gone, when no event loop delivers anything any more: the
// sound must still end there and the player must go with its output. No application of its own in
// this binary, so the test decides when one exists.
#include "PcmOutput.h"
#include "SoundPlayer.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {
struct OutputState {
    std::mutex m;
    std::condition_variable changed;
    int writes = 0;
    bool closed = false;
    bool destroyed = false;

    void update(const std::function<void()>& change)
    {
        std::lock_guard<std::mutex> lock(m);
        change();
        changed.notify_all();
    }
    bool waitWrites(int n)
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return writes >= n; });
    }
};

class WatchedOutput : public PcmOutput {
public:
    explicit WatchedOutput(std::shared_ptr<OutputState> state) : m_state(std::move(state)) {}
    ~WatchedOutput() override
    {
        m_state->update([this] { m_state->destroyed = true; });
    }
    bool open(const PcmFormat&, QString&) override { return true; }
    bool write(const char*, int) override
    {
        m_state->update([this] { ++m_state->writes; });
        return true;
    }
    void close() override
    {
        m_state->update([this] { m_state->closed = true; });
    }

private:
    std::shared_ptr<OutputState> m_state;
};
} // namespace

TEST(SoundAtExit, ControllerDestroyedAfterTheApplicationEndsTheSound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("alarm.WAV"));
    {
        const PcmFormat f{8000, 1, 16};
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(WavFile::build(f, QByteArray(f.sampleRate / 10 * f.bytesPerFrame(), '\0'))), 0);
    }
    auto state = std::make_shared<OutputState>();
    std::unique_ptr<SoundPlayerController> sound;
    {
        int argc = 1;
        char name[] = "desktop_alarm_exit_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        sound = std::make_unique<SoundPlayerController>(
            path, path, nullptr, [state] { return std::unique_ptr<PcmOutput>(new WatchedOutput(state)); });
        sound->play(1);
        ASSERT_TRUE(state->waitWrites(3)); // it loops
    }
    sound.reset();
    std::lock_guard<std::mutex> lock(state->m);
    EXPECT_TRUE(state->closed);
    EXPECT_TRUE(state->destroyed);
}
