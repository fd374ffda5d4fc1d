// The program's own alarm sounds: two distinct, loopable waves the alarm sound can play, and the build's
// copies beside the programs are the generator's.
#include "AlarmSounds.h"
#include "WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Joins each little-endian byte pair into a signed 16-bit sample and returns the largest
// magnitude. Widening to int before abs matters for the lowest sample: bytes 00 80 are -32768 and
// give 32768. An odd last byte is left out, and empty input gives 0.
int peak(const QByteArray& samples)
{
    int p = 0;
    for (int i = 0; i + 1 < samples.size(); i += 2)
        p = std::max(p, std::abs(int(qint16(quint8(samples[i]) | (quint8(samples[i + 1]) << 8)))));
    return p;
}

} // namespace

TEST(AlarmSounds, TwoDistinctAudibleWavesThatLoopCleanly)
{
    ASSERT_EQ(AlarmSounds::fileName(1), QStringLiteral("alarm.WAV"));
    ASSERT_EQ(AlarmSounds::fileName(2), QStringLiteral("alarm2.WAV"));
    ASSERT_EQ(AlarmSounds::fileName(3), QStringLiteral("alarm2.WAV"));
    QByteArray seen[2];
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        WavData wav;
        QString error;
        ASSERT_TRUE(WavFile::parse(AlarmSounds::wave(level), wav, error)) << error.toStdString();
        EXPECT_EQ(wav.format, (PcmFormat{16000, 1, 16}));
        // At 16000 Hz, mono, 16 bits, one second is 32000 bytes, so the bounds below accept 16000
        // to 64000 bytes.
        const double seconds = double(wav.samples.size()) / wav.format.bytesPerFrame() / wav.format.sampleRate;
        EXPECT_GE(seconds, 0.5);
        EXPECT_LE(seconds, 2.0);
        EXPECT_GT(peak(wav.samples), 10000) << "audible";
        EXPECT_LT(peak(wav.samples), 32767) << "not clipped";
        // The loop's seam: both ends faded to near silence.
        EXPECT_LT(peak(wav.samples.left(20)), 1000);
        // Twenty bytes are ten samples, about 0.6 ms of sound.
        EXPECT_LT(peak(wav.samples.right(20)), 1000);
        seen[level - 1] = wav.samples;
    }
    EXPECT_NE(seen[0], seen[1]);
}

TEST(AlarmSounds, WrittenWhereTheProgramLooksAndBesideTheBuiltPrograms)
{
    QTemporaryDir tmp;
    // Neither Storage nor Local exists in the fresh temporary folder, so writeTo has to make both
    // levels.
    const QString folder = QDir(tmp.path()).filePath(QStringLiteral("Storage/Local"));
    ASSERT_TRUE(AlarmSounds::writeTo(folder));
    for (const QString& dir : {folder, QStringLiteral(PYRO_SOUND_DIR)})
        for (int level : {1, 2}) {
            QFile f(QDir(dir).filePath(AlarmSounds::fileName(level)));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            EXPECT_EQ(f.readAll(), AlarmSounds::wave(level)) << f.fileName().toStdString();
        }
    // A folder that cannot be made is told, not ignored.
    QFile blocker(QDir(tmp.path()).filePath(QStringLiteral("file")));
    // A plain file now stands where the path below needs a folder, so file/Storage cannot be
    // created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(AlarmSounds::writeTo(QDir(tmp.path()).filePath(QStringLiteral("file/Storage")), &error));
    EXPECT_FALSE(error.isEmpty());
}
