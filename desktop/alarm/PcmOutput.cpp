/*
 * Plays interleaved PCM through an ALSA device opened in non-blocking mode. write() works only
 * after open() has succeeded, and loops until all frames are taken or the device fails; close()
 * may be called repeatedly.
 */
#include "PcmOutput.h"

#include <alsa/asoundlib.h>

#include <chrono>

namespace {
constexpr unsigned kLatencyUs = 200000;
// A device that takes nothing for this long counts as failed, so a stop never waits on it for ever.
constexpr int kStallMs = 1000;

snd_pcm_t* pcm(void* p)
{
    return static_cast<snd_pcm_t*>(p);
}
} // namespace

QString AlsaPcmOutput::deviceName()
{
    const QByteArray env = qgetenv("PYROSIGHT_ALSA_PCM");
    return env.isEmpty() ? QStringLiteral("default") : QString::fromLocal8Bit(env);
}

PcmOutputFactory AlsaPcmOutput::factory()
{
    return [] { return std::unique_ptr<PcmOutput>(new AlsaPcmOutput(deviceName())); };
}

AlsaPcmOutput::AlsaPcmOutput(const QString& device) : m_device(device) {}

AlsaPcmOutput::~AlsaPcmOutput()
{
    close();
}

bool AlsaPcmOutput::open(const PcmFormat& format, QString& error)
{
    close();
    snd_pcm_format_t f;
    switch (format.bitsPerSample) {
    case 8: f = SND_PCM_FORMAT_U8; break;
    case 16: f = SND_PCM_FORMAT_S16_LE; break;
    case 24: f = SND_PCM_FORMAT_S24_3LE; break;
    case 32: f = SND_PCM_FORMAT_S32_LE; break;
    default: error = QStringLiteral("unsupported sample size"); return false;
    }
    snd_pcm_t* h = nullptr;
    // Non-blocking mode makes a full device answer -EAGAIN instead of holding the thread, which
    // the deadline in write() depends on.
    int rc = snd_pcm_open(&h, m_device.toLocal8Bit().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        // Named, so that a missing device is not taken for a missing sound file.
        error = QStringLiteral("sound device \"%1\": %2").arg(m_device, QString::fromLocal8Bit(snd_strerror(rc)));
        return false;
    }
    // The 1 lets ALSA resample, so a rate the hardware lacks can still play.
    rc = snd_pcm_set_params(h, f, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                            unsigned(format.sampleRate), 1, kLatencyUs);
    if (rc < 0) {
        error = QString::fromLocal8Bit(snd_strerror(rc));
        snd_pcm_close(h);
        return false;
    }
    // Stored only once the format is accepted; after a failure m_pcm stays null and write()
    // refuses.
    m_pcm = h;
    m_frameBytes = format.bytesPerFrame();
    return true;
}

bool AlsaPcmOutput::write(const char* data, int frames)
{
    if (!m_pcm)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStallMs);
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm(m_pcm), data, snd_pcm_uframes_t(frames));
        if (n == -EAGAIN) {
            if (Clock::now() >= deadline)
                return false;
            snd_pcm_wait(pcm(m_pcm), 50);
            continue;
        }
        // An underrun or a suspend is repaired here. Success returns 0, so nothing advances below
        // and the same samples are written again.
        if (n < 0)
            n = snd_pcm_recover(pcm(m_pcm), int(n), 1);
        if (n < 0)
            return false;
        // ALSA may take only part: with 4-byte frames, 1000 of 1764 taken moves data by 4000 bytes
        // and leaves 764 frames.
        data += n * m_frameBytes;
        frames -= int(n);
    }
    return true;
}

void AlsaPcmOutput::close()
{
    if (!m_pcm)
        return;
    // Drop discards the queued samples; draining would play them out first.
    snd_pcm_drop(pcm(m_pcm));
    snd_pcm_close(pcm(m_pcm));
    m_pcm = nullptr;
}
