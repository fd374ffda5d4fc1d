#pragma once
// Bookkeeping of the snapshot and radiometric files under the data folder, and their removal, oldest
// first, once their total passes the configured capacity.
//
// Only files at <root>/<device folder>/<month folder>/<file> count; files beside or below those levels and
// any path outside the root are neither counted nor removed. A file's age is its creation time, or its
// modification time where the file system keeps no creation time. Entries are keyed by (time, relative
// path), so files of the same millisecond are each counted once and removed once.
//
// Hidden temporary files that a writer killed while writing leaves in a month folder (see
// FileHelpers::isTemporaryName) are found by the scan: one whose writer is gone or that has not been
// written to for kLeftoverMs is removed; one still being written counts in the total (it is never one of
// the files removed for room) until it is gone or abandoned, which every report checks.
//
// The station's own record pictures the scan finds are looked at once more when the records can be read
// (sweepUnnamed): a station that ended abruptly (a power cut, a kill) leaves the pictures of the batch it was
// storing with no row naming them, and they would count against the capacity until they are the oldest.
//
// Built on the thread that asks for the manager (which scans), then used by the worker thread only.
#include "FileHelpers.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

class Storage : public QObject {
    Q_OBJECT
public:
    // The age of a file in milliseconds since 1970, given its absolute path and the age the file system
    // reports (tests inject their own; the default keeps the reported one).
    using FileTime = std::function<int64_t(const QString& path, int64_t reportedMs)>;

    // Byte limit for a capacity in MiB: capacity x 1048576 - 5000000, or 10 GiB when that is below 5000000.
    static int64_t limitFor(int capacityMiB);
    // A temporary file untouched this long is left over whoever wrote it.
    static constexpr int64_t kLeftoverMs = FileHelpers::kLeftoverMs;

    // `root` is an absolute folder; it is scanned at once. The scan removes only abandoned temporary files
    // (see above); counted files are removed for room only once a report finds the total above the limit.
    explicit Storage(const QString& root, FileTime fileTime = FileTime());

    QString root() const { return m_root; }  // ends in "/"
    int64_t total() const { return m_total; }
    size_t fileCount() const { return m_files.size(); }
    // Relative paths, oldest first (tests).
    QStringList listed() const;

    // Whether `name` is one of the station's own record pictures: "01-", the local capture time to the
    // millisecond (15 digits), the record's number (two digits at least), "-", the channel, then ".jpg" or
    // "_vis.jpg".
    static bool isRecordPicture(const QString& name);

    // The files the record rows name, as the sweep is told them.
    class RecordNames {
    public:
        // A row's file `name` in its folder `dirName` (relative to the root; empty in rows of the earliest
        // schema, which name no folder: a picture of that name is then taken as named wherever it is).
        void add(const QString& dirName, const QString& name);

    private:
        friend class Storage;
        std::set<QString> m_paths;  // relative to the root
        std::set<QString> m_bare;   // file names of rows without a folder
    };
    // Fills the names; false when the rows cannot all be read.
    using RecordNamesSource = std::function<bool(RecordNames&)>;
    // Among the record pictures the scan found (so none is of a batch stored since), removes those that no row
    // names and whose capture time is not before that of the newest named picture of their camera folder: the
    // pictures of a batch in flight when a station ended, which come after every record of that camera stored
    // before them. A folder without a named picture is left alone (a new database names nothing). False,
    // removing nothing, when the rows cannot be read; the scan's pictures are then kept for a later call.
    bool sweepUnnamed(const RecordNamesSource& names);
    // sweepUnnamed now and, while the rows cannot be read, again at later reports, at most once a minute.
    // Without `names` the scan's pictures are forgotten and never looked at.
    void sweepUnnamedWhenReadable(RecordNamesSource names);
    static constexpr int64_t kSweepRetryMs = 60000;

signals:
    void signalStorageChanged(QString pathName);

public slots:
    // A saver wrote `pathName` (absolute): count it, then remove the oldest files while above the limit.
    void slotStorageChanged(QString pathName);

private:
    void scan();
    // The path relative to the root of a plain file at the month level, else empty.
    QString relativeOf(const QString& pathName) const;
    void add(const QString& relative, int64_t size, int64_t ms);
    void cleanUp(int64_t limit);
    // Takes a removed file off the list and the total.
    void forget(const QString& relative);
    // Forgets the temporary files that are gone (renamed by their writer) and removes the abandoned ones.
    void sweepLeftovers();

    QString m_root;
    FileTime m_fileTime;
    // Key: (milliseconds since 1970, relative path); value: size in bytes.
    std::map<std::pair<int64_t, QString>, int64_t> m_files;
    // Relative path to its key, so a file reported again replaces its entry instead of counting twice.
    std::map<QString, std::pair<int64_t, QString>> m_byPath;
    int64_t m_total = 0;
    // Temporary files counted in the total: relative path to (writer's process id, size).
    std::map<QString, std::pair<int64_t, int64_t>> m_leftovers;
    // Record pictures found by the scan, not yet looked at by sweepUnnamed: relative path to inode number.
    std::map<QString, uint64_t> m_scannedPictures;
    RecordNamesSource m_sweep;      // until a sweep ran
    int64_t m_sweepTriedMs = 0;     // steady clock
};
