#pragma once
// One station per Storage/ folder, and one writer of the records whatever Storage/ leads to them. A start holds
// the Storage/ folder of its working folder (made when missing) before it writes anything there; once its
// folders are made, it holds the records' folder Storage/Data the same way (wherever it leads: a link, a bind
// mount, a shared network folder), and the folder the database's name leads to where that is another one.
// Each folder is held with flock(2) on the folder itself and on the file pyrosight.lock in it, until the process
// ends. The kernel lets go of both when their holder ends in any way, so a station that was killed never holds
// them, whatever its process id or PID namespace. A hold is on the folder's inode: it meets every other path
// that leads there (a bind mount, a link, another station's Storage/Data).
// - Stations on one host: the folder's hold guards, and holding it needs no free space on the disk.
// - Stations on other hosts sharing the folder over NFS or CIFS: only the file's hold guards, since those pass
//   flock on a file to the server and keep it on a folder to the host. The server keeps the hold of a host that
//   went down until it lets go of that host's locks. Nothing guards against them when the file cannot be made
//   (a fresh folder on a full disk: the folder's hold alone is taken until the file can be made) or when the
//   mount keeps locks to the host (NFS mounted with nolock, or local_lock=flock or all).
// The file also names the holder (process id and host) to a second start: the name is written as soon as the
// disk lets it be (tried again every second while it does not), and the file is removed, while still held, when
// the holder ends normally. The file is opened without following links; a link in its place, a file of several
// names or anything else that is not a small plain file is not written to, truncated or removed.
#include <QString>

namespace StationLock {

enum class Result {
    Taken,        // held from now until the process ends
    Held,         // another running station holds it
    Unavailable,  // the folder cannot be made or held, or the file's hold was refused other than by a holder (a
                  // server without locks): no station may run on it, since a second one could too
    Foreign,      // the lock file's name is a link or a file that is not a station's lock: left as it is
};

struct Holder {
    qint64 pid = 0;  // 0 when the holder's name could not be read (it could not write it, or not yet)
    QString host;
    QString folder;  // the folder held (absolute), and for Foreign the lock file's path
};

// Takes Storage/ for this process. `holder` tells who holds it when the result is Held, `error` why it cannot
// be held when Unavailable (the system's error text).
Result take(Holder* holder = nullptr, QString* error = nullptr);
// Takes the records' folders for this process, after take: Storage/Data (nothing when it does not exist) and
// the folder of the file that Storage/Data/data.db leads to. The same results; `holder->folder` says which.
Result takeRecords(Holder* holder = nullptr, QString* error = nullptr);

// Whether a lock file of a folder taken was there already: the station that held it last did not end normally
// (a power cut, a kill, a crash), and may have left a batch of records half stored.
bool leftByAnAbruptEnd();

// The folder held, and the file naming its holder (both absolute).
QString folder();
QString path();
// The records' folder (absolute, as named from the working folder).
QString recordsFolder();

} // namespace StationLock
