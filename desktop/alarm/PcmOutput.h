#pragma once
// Where the alarm sound's samples go: an interleaved PCM playback device. The ALSA device is the
// program's; tests inject their own outputs.
#include "WavFile.h"

#include <QString>

#include <functional>
#include <memory>

class PcmOutput {
public:
    virtual ~PcmOutput() = default;
    // False with a reason when the device cannot play this format.
    virtual bool open(const PcmFormat& format, QString& error) = 0;
    // Whole frames; may wait until the device has room (about one period). False when the device failed
    // or took nothing for a second.
    virtual bool write(const char* data, int frames) = 0;
    // Drops what is still queued.
    virtual void close() = 0;
};

using PcmOutputFactory = std::function<std::unique_ptr<PcmOutput>()>;

class AlsaPcmOutput : public PcmOutput {
public:
    // The ALSA device named by PYROSIGHT_ALSA_PCM, else "default" (tests use "null").
    static QString deviceName();
    static PcmOutputFactory factory();

    explicit AlsaPcmOutput(const QString& device);
    ~AlsaPcmOutput() override;
    bool open(const PcmFormat& format, QString& error) override;
    bool write(const char* data, int frames) override;
    void close() override;

private:
    QString m_device;
    void* m_pcm = nullptr; // snd_pcm_t
    int m_frameBytes = 0;
};
