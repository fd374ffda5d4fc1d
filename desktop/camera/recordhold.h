#pragma once
// Ended face regions wait here before they are recorded, until their track can no longer come back.
//
// A face region ends when its track has been missing from half a second of detection results, but the face
// tracker keeps a lost track's id for longer (its drop length, and the detector wrapper asks for the stable
// frame count again when it forgot the track). A face that was missed for a while and found again keeps
// its id and gets a new region, which ends later in its turn: recorded at once, one person crossing the
// picture would give two records, and the first one could hold the dim reading of a face entering at the
// edge while the alarm came from the second. Held, the regions of one track id become one record: the one
// with the higher alarm level, then the higher temperature.
//
// Threads: every call runs under the camera SDK's frame lock of the channel (or after its processing
// stopped); the hold takes no lock of its own.
#include "ObjectInfo.h"
#include "RoiShape.h"

#include <list>
#include <map>
#include <string>

class RecordHold {
public:
    using RegionList = std::list<Roi::ShapePtr>;

    // The face tracker's drop length on this road: a track missing from this many frames is gone for good.
    static constexpr int kTrackerDropLength = 25;

    // `holdResults`: detection results a track id must be missing from before its region is recorded.
    explicit RecordHold(int holdResults = kTrackerDropLength) : m_holdResults(holdResults) {}
    void setHoldResults(int results) { m_holdResults = results; }

    // A detection result: the held tracks it holds wait on, the others count down.
    void onResult(const ObjectInfo& result);
    // Ended face regions; a track already held keeps the better of its regions.
    void add(const RegionList& ended);
    // The regions whose tracks are gone for good, in the order they ended; they leave the hold.
    RegionList takeDue();
    // Everything held (the channel stops).
    RegionList takeAll();
    bool empty() const { return m_held.empty(); }

private:
    struct Held {
        Roi::ShapePtr region;
        int resultsLeft = 0;
        long long order = 0;
    };
    static bool better(const Roi::Shape& a, const Roi::Shape& b);
    RegionList take(bool all);

    int m_holdResults;
    long long m_next = 0;
    std::map<std::string, Held> m_held;  // by region name (the track id in decimal)
};
