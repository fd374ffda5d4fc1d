// A WAV file chosen as an alarm sound: what is accepted holds whole frames of a supported format, and a file
// built from it reads back the same.
#include "WavFile.h"

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    WavData wav;
    QString error;
    if (!WavFile::parse(bytes, wav, error)) {
        check(!error.isEmpty());
        return 0;
    }
    const PcmFormat& f = wav.format;
    check(f.sampleRate > 0 && f.channels > 0 && f.bytesPerFrame() > 0);
    check(wav.samples.size() % f.bytesPerFrame() == 0);
    WavData again;
    check(WavFile::parse(WavFile::build(f, wav.samples), again, error));
    check(again.format == f && again.samples == wav.samples);
    return 0;
}
