#include "AlarmSounds.h"

#include "FileHelpers.h"
#include "WavFile.h"

#include <QDir>

#include <cmath>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// Appends `ms` of a tone whose frequency glides from f0 to f1 Hz, faded in and out over 10 ms so that the
// loop's seams do not click; amplitude is a fraction of full scale.
void tone(QByteArray& out, double f0, double f1, int ms, double amplitude, double& phase)
{
    const int n = kRate * ms / 1000;
    const int fade = kRate / 100;
    for (int i = 0; i < n; ++i) {
        const double f = f0 + (f1 - f0) * i / n;
        phase += 2 * kPi * f / kRate;
        double gain = amplitude;
        if (i < fade)
            gain *= double(i) / fade;
        else if (n - i < fade)
            gain *= double(n - i) / fade;
        const auto v = qint16(std::lround(32767.0 * gain * std::sin(phase)));
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    }
}

void silence(QByteArray& out, int ms)
{
    out.append(QByteArray(kRate * ms / 1000 * 2, '\0'));
}

} // namespace

namespace AlarmSounds {

QString fileName(int level)
{
    return level == 1 ? QStringLiteral("alarm.WAV") : QStringLiteral("alarm2.WAV");
}

QByteArray wave(int level)
{
    QByteArray samples;
    double phase = 0;
    if (level == 1) {
        // A chime: high then low, a pause; about 1.2 s per loop.
        tone(samples, 880, 880, 350, 0.5, phase);
        tone(samples, 660, 660, 350, 0.5, phase);
        silence(samples, 500);
    } else {
        // A siren: four quick rising sweeps; about 1 s per loop.
        for (int i = 0; i < 4; ++i)
            tone(samples, 700, 1500, 250, 0.6, phase);
    }
    return WavFile::build(PcmFormat{kRate, 1, 16}, samples);
}

bool writeTo(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    for (int level : {1, 2}) {
        const QString path = QDir(folder).filePath(fileName(level));
        QString why;
        if (!FileHelpers::writeWhole(path, wave(level), &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, why);
            return false;
        }
    }
    return true;
}

} // namespace AlarmSounds
