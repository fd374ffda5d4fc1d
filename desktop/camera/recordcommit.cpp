#include "recordcommit.h"

#include "FileHelpers.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QDir>

namespace RecordCommit {
namespace {

// The name of the file when it is on disk, else empty.
QString written(const char* failure, const QString& folder, const QString& name, const QByteArray& bytes, bool& any)
{
    if (name.isEmpty() || bytes.isEmpty())
        return QString();
    const QString path = Util::joinPath({folder, name});
    QString error;
    if (!FileHelpers::writeWhole(path, bytes, &error, FileHelpers::FolderSync::Later)) {
        zidevu::logError("%s %s: %s", failure, path.toUtf8().constData(), error.toUtf8().constData());
        return QString();
    }
    any = true;
    FileHelpers::reportWritten(path);
    return name;
}

// Flushes the folder the files are in and every folder above it up to the one the rows' folder name is
// relative to: each holds the name of the next, so a record never outlives a folder that leads to its files.
bool foldersDurable(const RecordBatch& batch)
{
    const int above = batch.dirName.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    QDir folder(batch.monthDir);
    for (int level = 0; level <= above; ++level) {
        QString error;
        if (!FileHelpers::syncFolder(folder.absolutePath(), &error)) {
            zidevu::logError("Fail to flush record folder %s (%s).", folder.absolutePath().toUtf8().constData(),
                             error.toUtf8().constData());
            return false;
        }
        if (!folder.cdUp())
            break;
    }
    return true;
}

} // namespace

bool commit(DatabaseManager& db, const RecordBatch& batch)
{
    if (batch.records.empty())
        return true;
    std::vector<QStringList> names;
    names.reserve(batch.records.size());
    bool any = false;
    for (const PendingRecord& r : batch.records)
        names.push_back({written("Fail to save mdt.", batch.monthDir, r.thermalName, r.thermalBytes, any),
                         written("Fail to save visible image.", batch.monthDir, r.visibleName, r.visibleBytes, any)});
    // One flush per folder puts every new name on the disk before the rows that point at them; rows whose
    // files might vanish in a power cut are not stored at all.
    const bool durable = !any || foldersDurable(batch);

    std::lock_guard<std::mutex> lock(db.mutex);
    bool ok = durable && db.readyForRecords() && db.beginTransaction();
    if (ok) {
        for (size_t i = 0; i < batch.records.size() && ok; ++i) {
            const PendingRecord& r = batch.records[i];
            ok = db.addRecord(batch.deviceId, batch.presetId, {r.region}, batch.envs, r.alarmLevel, batch.dirName,
                              names[i], batch.captureMs, false, false);
        }
        if (ok)
            ok = db.commit();
        else
            db.rollback();
    }
    db.noteStoring(ok);
    return ok;
}

} // namespace RecordCommit
