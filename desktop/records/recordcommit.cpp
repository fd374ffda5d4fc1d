#include "recordcommit.h"

#include "DeviceRegistry.h"
#include "FileHelpers.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RecordCommit {
namespace {

constexpr int kNameNumbers = 10000;  // far more records than one camera makes in one millisecond

// Puts the bytes on the disk under `name` in the folder, never over a file there. `taken`: it failed since
// the name belongs to another file (not logged: the caller takes another name).
bool writeFile(const char* failure, const QString& folder, const QString& name, const QByteArray& bytes,
               bool& taken)
{
    const QString path = Util::joinPath({folder, name});
    QString error;
    if (FileHelpers::writeNew(path, bytes, -1, &error, FileHelpers::FolderSync::Later))
        return true;
    taken = QFileInfo::exists(path);
    if (!taken)
        zidevu::logError("%s %s: %s", failure, path.toUtf8().constData(), error.toUtf8().constData());
    return false;
}

// Writes a record's two files under the two names; the names of those written (thermal, visible). When a
// name belongs to another file (`taken`), nothing of the pair stays.
QStringList writePair(const QString& folder, const PendingRecord& r, const QString& thermal, const QString& visible,
                      bool& taken)
{
    taken = false;
    QStringList wrote{QString(), QString()};
    if (!r.thermalBytes.isEmpty() && !thermal.isEmpty()) {
        if (writeFile("Fail to save mdt.", folder, thermal, r.thermalBytes, taken))
            wrote[0] = thermal;
        else if (taken)
            return {QString(), QString()};
    }
    if (!r.visibleBytes.isEmpty() && !visible.isEmpty()) {
        if (writeFile("Fail to save visible image.", folder, visible, r.visibleBytes, taken)) {
            wrote[1] = visible;
        } else if (taken) {
            if (!wrote[0].isEmpty())
                QFile::remove(Util::joinPath({folder, thermal}));
            return {QString(), QString()};
        }
    }
    return wrote;
}

// The names a record's row holds (thermal, visible): those of the files that are on the disk.
QStringList writeRecordFiles(const QString& folder, const PendingRecord& r, bool& any)
{
    QStringList names{QString(), QString()};
    bool taken = false;
    if (r.namePrefix.isEmpty()) {
        names = writePair(folder, r, r.thermalName, r.visibleName, taken);
        if (taken)
            zidevu::logError("Fail to save record files %s: the name is taken.",
                             Util::joinPath({folder, r.thermalName}).toUtf8().constData());
    } else if (!r.thermalBytes.isEmpty() || !r.visibleBytes.isEmpty()) {
        for (int n = 0; n < kNameNumbers; ++n) {
            const QString stem = r.namePrefix + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + r.nameSuffix;
            const QString thermal = stem + QStringLiteral(".jpg");
            const QString visible = stem + QStringLiteral("_vis.jpg");
            if (QFileInfo::exists(Util::joinPath({folder, thermal})) ||
                QFileInfo::exists(Util::joinPath({folder, visible})))
                continue;
            // Another writer may take a name between the look and the write: then the next number.
            names = writePair(folder, r, thermal, visible, taken);
            if (!taken)
                break;
        }
    }
    for (const QString& name : names)
        any = any || !name.isEmpty();
    return names;
}

// The files of a batch once its transaction has ended: told to the housekeeping when their rows are stored,
// else removed, since no row names them (one that cannot be removed is told, so that it is counted).
void settleFiles(const QString& folder, const std::vector<QStringList>& names, bool stored)
{
    for (const QStringList& pair : names)
        for (const QString& name : pair) {
            if (name.isEmpty())
                continue;
            const QString path = Util::joinPath({folder, name});
            if (stored || !QFile::remove(path))
                FileHelpers::reportWritten(path);
        }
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

bool databaseReachable(DatabaseManager& db)
{
    std::lock_guard<std::mutex> lock(db.mutex);
    if (db.readyForRecords())
        return true;
    db.noteStoring(false);
    return false;
}

bool writeLockHeldElsewhere(DatabaseManager& db)
{
    std::lock_guard<std::mutex> lock(db.mutex);
    if (!db.readyForRecords())
        return false;
    if (db.beginTransaction()) {
        db.rollback();
        return false;
    }
    return db.lastFaultBusy();
}

bool storeRows(DatabaseManager& db, bool ready, const std::function<bool()>& addRows, bool* busy)
{
    if (busy)
        *busy = false;
    std::lock_guard<std::mutex> lock(db.mutex);
    bool ok = ready && db.readyForRecords();
    bool refusedBusy = false;
    if (ok) {
        ok = db.beginTransaction();
        // Refused the write lock: another program holds it (inside it nothing waits for one).
        refusedBusy = !ok && db.lastFaultBusy();
    }
    if (ok) {
        ok = addRows();
        if (ok)
            ok = db.commit();
        else
            db.rollback();
    }
    if (busy && refusedBusy)
        *busy = true;
    else
        db.noteStoring(ok);
    return ok;
}

bool commit(DatabaseManager& db, RecordBatch& batch, std::vector<QStringList>* stored, bool* busy)
{
    if (busy)
        *busy = false;
    if (batch.records.empty())
        return true;
    if (!databaseReachable(db))
        return false;
    if (!batch.deviceFolder.isEmpty()) {
        batch.monthDir =
            QDir::cleanPath(QDir(deviceMonthDir(batch.captureMs, batch.deviceFolder, true)).absolutePath());
        batch.dirName = monthDirNameIn(batch.captureMs, batch.deviceFolder);
    }
    std::vector<QStringList> names;
    names.reserve(batch.records.size());
    bool any = false;
    for (const PendingRecord& r : batch.records)
        names.push_back(writeRecordFiles(batch.monthDir, r, any));
    // One flush per folder puts every new name on the disk before the rows that point at them; rows whose
    // files might vanish in a power cut are not stored at all.
    const bool durable = !any || foldersDurable(batch);

    const bool ok = storeRows(
        db, durable,
        [&] {
            bool added = true;
            for (size_t i = 0; i < batch.records.size() && added; ++i) {
                const PendingRecord& r = batch.records[i];
                added = db.addRecord(batch.deviceId, batch.presetId, {r.region}, batch.envs, r.alarmLevel,
                                     batch.dirName, names[i], batch.captureMs, false, false);
            }
            return added;
        },
        busy);
    settleFiles(batch.monthDir, names, ok);
    if (stored)
        *stored = ok ? names : std::vector<QStringList>(names.size(), QStringList{QString(), QString()});
    return ok;
}

} // namespace RecordCommit
