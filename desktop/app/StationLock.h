#pragma once
// One station per Storage/ folder. A start holds the Storage/ folder of its working folder (made when missing)
// before it writes anything there, with flock(2) on the folder itself, until the process ends. The kernel lets
// go of it when its holder ends in any way, so a station that was killed never holds it, whatever its process
// id, PID namespace or host; and holding it needs no free space on the disk. The file Storage/pyrosight.lock
// only names the holder (process id and host) to a second start: it is written where the disk lets it be, and
// removed, while the folder is still held, when the holder ends normally.
#include <QString>

namespace StationLock {

enum class Result {
    Taken,        // held from now until the process ends
    Held,         // another running station holds it
    Unavailable,  // the folder cannot be made or held: no station may run on it, since a second one could too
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
