// Child process of the power-cut test: commits records with their picture files through the thermal
// channel's commit road into <folder>/data.db until it is killed, printing "committed <file> <file>" for
// each record whose transaction returned. Ends by itself after 60 s or when its parent dies.
#include "db_settings.h"
#include "dbimpl.h"
#include "records/recordcommit.h"

#include <QDateTime>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>

namespace {
// A file's bytes tell its own name and length, so that a torn or swapped file shows.
QByteArray fileBytes(const QString& name, int length)
{
    QByteArray b = name.toUtf8() + '\n';
    while (b.size() < length)
        b += char('a' + b.size() % 26);
    return b.left(length);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    DbSettings s;
    s.passwordIterations = 1000;
    DbSettings::set(s);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString month = folder + QStringLiteral("/cam(1)/2026.12");
    QDir().mkpath(month);

    DatabaseManager db(std::make_shared<DBImpl>(folder + QStringLiteral("/data.db")));
    int device = -1, preset = -1;
    if (!db.registerDevice("SN-CUT", "cut", device, preset))
        return 3;
    DbRoi target;
    target.name = "T";
    target.shape = 1;
    if (!db.saveRois(device, preset, {target}))
        return 4;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const qint64 run = QDateTime::currentMSecsSinceEpoch();
    for (int loop = 0; std::chrono::steady_clock::now() < end; ++loop) {
        RecordBatch batch;
        batch.deviceId = device;
        batch.presetId = preset;
        batch.monthDir = month;
        batch.dirName = QStringLiteral("cam(1)/2026.12");
        for (int k = 0; k < 2; ++k) {
            PendingRecord r;
            r.region.name = QStringLiteral("T");
            r.region.temperature = 36500;
            const QString stem = QStringLiteral("01-%1-%2-%3").arg(run).arg(loop).arg(k);
            r.thermalName = stem + QStringLiteral(".jpg");
            r.thermalBytes = fileBytes(r.thermalName, 30000 + 977 * k);
            r.visibleName = stem + QStringLiteral("_vis.jpg");
            r.visibleBytes = fileBytes(r.visibleName, 12000 + 311 * k);
            batch.records.push_back(r);
        }
        if (!RecordCommit::commit(db, batch))
            return 5;
        for (const PendingRecord& r : batch.records)
            std::printf("committed %s %s\n", r.thermalName.toUtf8().constData(), r.visibleName.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
