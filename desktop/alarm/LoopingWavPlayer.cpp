#include "LoopingWavPlayer.h"

#include <chrono>

namespace {
// Samples handed to the device at a time; a stop is seen between two of them.
constexpr int kChunkMs = 40;
// Devices that take samples faster than they play them (the null device) are held to real time,
// this far ahead at most.
constexpr int kMaxAheadMs = 250;
} // namespace

LoopingWavPlayer::LoopingWavPlayer(PcmOutputFactory factory)
    : m_factory(factory ? std::move(factory) : AlsaPcmOutput::factory())
{
}

LoopingWavPlayer::~LoopingWavPlayer()
{
    stop();
}

bool LoopingWavPlayer::isPlaying() const
{
    return m_thread.joinable() && m_running.load();
}

bool LoopingWavPlayer::play(const QString& path)
{
    if (isPlaying()) {
        m_error = QStringLiteral("another sound is playing");
        return false;
    }
    stop(); // a loop that ended by itself is joined
    WavData wav;
    if (!WavFile::load(path, wav, m_error))
        return false;
    std::unique_ptr<PcmOutput> out = m_factory();
    if (!out || !out->open(wav.format, m_error))
        return false;
    m_wav = std::move(wav);
    m_out = std::move(out);
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void LoopingWavPlayer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_out) {
        m_out->close();
        m_out.reset();
    }
    m_running = false;
}

void LoopingWavPlayer::loop()
{
    using Clock = std::chrono::steady_clock;
    const int frameBytes = m_wav.format.bytesPerFrame();
    const int totalFrames = m_wav.samples.size() / frameBytes;
    const int chunk = std::max(1, m_wav.format.sampleRate * kChunkMs / 1000);
    const auto started = Clock::now();
    long long written = 0;
    int pos = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto playedUntil = started + std::chrono::milliseconds(written * 1000 / m_wav.format.sampleRate);
            const auto limit = playedUntil - std::chrono::milliseconds(kMaxAheadMs);
            m_wake.wait_until(lock, limit, [this] { return m_stop; });
            if (m_stop)
                break;
        }
        const int n = std::min(chunk, totalFrames - pos);
        if (!m_out->write(m_wav.samples.constData() + qsizetype(pos) * frameBytes, n))
            break;
        written += n;
        pos += n;
        if (pos == totalFrames)
            pos = 0;
    }
    m_running = false;
}
