#pragma once
// One station per Storage/ folder. A start takes the lock file Storage/pyrosight.lock of its working folder
// before it writes anything there and holds it until the process ends, through the services that close after
// main has returned; a second start on the same folder finds it held and leaves the folder alone. A lock left
// by a station that was killed (its process gone, or the machine restarted since) is taken over.
#include <QString>

namespace StationLock {

enum class Result {
    Taken,        // held from now until the process ends
    Held,         // another running station holds it
    Unavailable,  // no lock can be made here (a folder that cannot be written): the program runs without one
};

struct Holder {
    qint64 pid = 0;
    QString host;
};

// Makes Storage/ when it is missing and takes its lock; `holder` tells who holds it when the result is Held.
Result take(Holder* holder = nullptr);

// The lock file of the working folder's Storage/ (absolute).
QString path();

} // namespace StationLock
