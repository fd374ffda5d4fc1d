/*
 * Reads and writes RIFF WAVE files held in memory. load() limits the file size and passes the
 * bytes to parse(), which walks the chunks, takes the format from "fmt " and returns at the first
 * "data" chunk with samples; build() makes the matching 44-byte header plus samples. All numbers
 * are little-endian whatever the host's byte order.
 */
#include "WavFile.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace {
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// The uint8_t casts stop a signed char from spreading its sign bit: the bytes 44 AC give 0xAC44,
// which is 44100.
uint16_t le16(const char* p)
{
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

uint32_t le32(const char* p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
} // namespace

namespace WavFile {
bool parse(const QByteArray& bytes, WavData& out, QString& error)
{
    const char* d = bytes.constData();
    const qint64 size = bytes.size();
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) {
        error = QStringLiteral("not a RIFF WAVE file");
        return false;
    }
    bool haveFormat = false;
    PcmFormat fmt;
    qint64 pos = 12;
    while (pos + 8 <= size) {
        const uint32_t len = le32(d + pos + 4);
        const qint64 body = pos + 8;
        // Compared with the bytes left, in 64 bits, so a huge length cannot wrap round and pass.
        if (qint64(len) > size - body) {
            error = QStringLiteral("chunk runs past the end of the file");
            return false;
        }
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            if (len < 16) {
                error = QStringLiteral("format chunk too short");
                return false;
            }
            uint16_t tag = le16(d + body);
            // The extensible format keeps its real tag in a sub-format field at offset 24, present
            // only when the chunk has 40 bytes.
            if (tag == kFormatExtensible && len >= 40)
                tag = le16(d + body + 24); // the sub-format's first two bytes
            fmt.channels = le16(d + body + 2);
            // A rate above the int range turns negative here and is refused by the lower limit
            // below.
            fmt.sampleRate = int(le32(d + body + 4));
            fmt.bitsPerSample = le16(d + body + 14);
            if (tag != kFormatPcm || fmt.channels < 1 || fmt.channels > 8 || fmt.sampleRate < 1000 ||
                fmt.sampleRate > 384000 ||
                (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16 && fmt.bitsPerSample != 24 &&
                 fmt.bitsPerSample != 32)) {
                error = QStringLiteral("unsupported sample format");
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            if (!haveFormat) {
                error = QStringLiteral("data before the format chunk");
                return false;
            }
            const int frame = fmt.bytesPerFrame();
            // Cuts an incomplete last frame: with 4-byte frames, 1003 bytes become 1000.
            const qint64 whole = qint64(len) / frame * frame;
            if (whole == 0) {
                error = QStringLiteral("no samples");
                return false;
            }
            // `out` is written only on success; after an error it keeps its former content.
            out.format = fmt;
            out.samples = bytes.mid(int(body), int(whole));
            return true;
        }
        // Chunks start at even offsets: a 5-byte body at 20 is followed by one pad byte, so the
        // next header is at 26.
        pos = body + len + (len & 1);
    }
    error = QStringLiteral("no sample data");
    return false;
}

bool load(const QString& path, WavData& out, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    // Checked before readAll(), so an oversized file is never loaded.
    if (f.size() > kMaxFileBytes) {
        error = QStringLiteral("file too large");
        return false;
    }
    return parse(f.readAll(), out, error);
}

QByteArray build(const PcmFormat& format, const QByteArray& samples)
{
    QByteArray b("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36. 1000 sample bytes give 1036.
    put32(b, uint32_t(36 + samples.size()));
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, kFormatPcm);
    put16(b, uint16_t(format.channels));
    put32(b, uint32_t(format.sampleRate));
    // Bytes per second: 44100 frames of 4 bytes give 176400.
    put32(b, uint32_t(format.sampleRate * format.bytesPerFrame()));
    put16(b, uint16_t(format.bytesPerFrame()));
    put16(b, uint16_t(format.bitsPerSample));
    b.append("data");
    put32(b, uint32_t(samples.size()));
    b.append(samples);
    return b;
}
} // namespace WavFile
