#pragma once
// A RIFF WAVE file of integer PCM samples read into memory. Every chunk length is checked against the
// bytes really present; anything else (compressed or float formats, odd sizes) is refused.
#include <QByteArray>
#include <QString>

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // 8 (unsigned), 16, 24 or 32 (signed, little-endian)

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    bool operator==(const PcmFormat& o) const
    {
        return sampleRate == o.sampleRate && channels == o.channels && bitsPerSample == o.bitsPerSample;
    }
};

struct WavData {
    PcmFormat format;
    QByteArray samples; // whole frames only
};

namespace WavFile {
// False with a reason for a missing, unreadable or unsupported file.
bool parse(const QByteArray& bytes, WavData& out, QString& error);
bool load(const QString& path, WavData& out, QString& error);
// A file of the given samples (tests and tools).
QByteArray build(const PcmFormat& format, const QByteArray& samples);
} // namespace WavFile
