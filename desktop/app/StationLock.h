#pragma once
// One station per Storage/ folder. A start holds the Storage/ folder of its working folder (made when missing)
// before it writes anything there, with flock(2) on the folder itself and on the file Storage/pyrosight.lock,
// until the process ends. The kernel lets go of both when their holder ends in any way, so a station that was
// killed never holds them, whatever its process id or PID namespace.
// - Stations on one host: the folder's hold guards, and holding it needs no free space on the disk.
// - Stations on other hosts sharing the folder over NFS or CIFS: only the file's hold guards, since those pass
//   flock on a file to the server and keep it on a folder to the host. The server keeps the hold of a host that
//   went down until it lets go of that host's locks. Nothing guards against them when the file cannot be made
//   (a fresh folder on a full disk: the folder's hold alone is taken) or when the mount keeps locks to the host
//   (NFS mounted with nolock, or local_lock=flock or all).
// The file also names the holder (process id and host) to a second start: the name is written where the disk
// lets it be, and the file is removed, while still held, when the holder ends normally.
#include <QString>

namespace StationLock {

enum class Result {
    Taken,        // held from now until the process ends
    Held,         // another running station holds it
    Unavailable,  // the folder cannot be made or held, or the file's hold was refused other than by a holder (a
                  // server without locks): no station may run on it, since a second one could too
};

struct Holder {
    qint64 pid = 0;  // 0 when the holder's name could not be read (it could not write it, or not yet)
    QString host;
};

// Takes Storage/ for this process. `holder` tells who holds it when the result is Held, `error` why it cannot
// be held when Unavailable (the system's error text).
Result take(Holder* holder = nullptr, QString* error = nullptr);

// The folder held, and the file naming its holder (both absolute).
QString folder();
QString path();

} // namespace StationLock
