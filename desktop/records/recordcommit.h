#pragma once
// The commit road of the thermal channel's records. A record's picture files are on the disk (each written
// whole under a temporary name, flushed, renamed into place, their folder and those above it flushed) before the transaction
// that names them commits, and that commit is itself durable: after a power cut every committed record is
// there with whole files, and no record names a file that was never written.
#include "database_manager.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct PendingRecord {
    RecordRegion region;   // stored under the target region
    int alarmLevel = 0;
    // The files' names in the month folder. With namePrefix set, the commit names them namePrefix + a
    // number (two digits at least) + nameSuffix, then ".jpg" and "_vis.jpg": the lowest number whose two
    // names are both free there, so that no two records share a picture. Else thermalName and visibleName
    // as given. A name that is taken is never written over; a record names only the files written.
    QString namePrefix;
    QString nameSuffix;
    QString thermalName;
    QByteArray thermalBytes;
    QString visibleName;
    QByteArray visibleBytes;
};

struct RecordBatch {
    int deviceId = -1;
    int presetId = -1;
    // The camera's folder (absolute). When given, the commit makes the month folder in it (only once the
    // database can take the rows) and sets monthDir and dirName from it.
    QString deviceFolder;
    QString monthDir;      // absolute folder the files go to
    QString dirName;       // the record rows' folder name
    QString envs;          // fix parameters as compact JSON
    int64_t captureMs = -1;
    std::vector<PendingRecord> records;
};

namespace RecordCommit {

// Writes the files, flushes their folder and every folder above it up to the rows' folder root (monthDir
// with as many levels above as dirName has), then adds every record in one transaction under the manager's
// mutex. True when the transaction committed: each file is then reported through FileHelpers::reportWritten.
// False when nothing of the batch was stored (a folder that could not be flushed included): its files are
// removed again, so that none is left that no row names (one the disk does not let go is reported, to be
// counted and removed by the housekeeping in time). Either outcome is noted as the manager's storing state,
// but with `busy` given a database that was only busy (another program holds its write lock) sets it instead:
// the records wait, they are not lost, and the same batch may be committed again later.
// While the database cannot be had (closed, and not yet opened again) no file is written at all. `names`,
// when given, gets each record's file names as its row holds them (thermal, visible; empty: not written, or
// not stored).
bool commit(DatabaseManager& db, RecordBatch& batch, std::vector<QStringList>* names = nullptr, bool* busy = nullptr);

// Runs `addRows` (database operations with takeLock false) in one transaction under the manager's mutex and
// notes the outcome as the manager's storing state, as commit does, `busy` included. With `ready` false
// nothing is tried and it is noted as a failure. True when the transaction committed.
bool storeRows(DatabaseManager& db, bool ready, const std::function<bool()>& addRows, bool* busy = nullptr);

// Whether the database can take records now (opening it again when that is due); when not, that is noted as
// the manager's storing state. Pictures of rows that cannot be stored would only be left behind, and where the
// data disk went away, on the disk below its mount point: neither their folders nor their files are made then.
bool databaseReachable(DatabaseManager& db);

// Whether another program holds the database's write lock now (its write transaction refused within the
// calling thread's busy time; nothing is written): a batch refused for it is not written again meanwhile.
bool writeLockHeldElsewhere(DatabaseManager& db);

} // namespace RecordCommit
