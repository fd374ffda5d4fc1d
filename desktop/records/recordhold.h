#pragma once
// Ended face regions wait here before they are recorded, until their track can no longer come back.
//
// A face region ends when its track has been missing from half a second of detection results, but the face
// tracker keeps a lost track's id for longer (its drop length, and the detector wrapper asks for the stable
// frame count again when it forgot the track). A face that was missed for a while and found again keeps
// its id and gets a new region, which ends later in its turn: recorded at once, one person crossing the
// picture would give two records, and the first one could hold the dim reading of a face entering at the
// edge while the alarm came from the second. Held, the regions of one track id become one record: the one
// with the higher alarm level, then the higher temperature. A held track waits as long as the tracker
// follows it (the result's followed ids), also while the wrapper does not pass it on: a face the detector
// misses for a second or two as it walks past another person is found again by its track here and then,
// and its region comes back only after the stable-frame count of those sightings.
//
// A record is stamped with the time its face was last seen, not with the time it leaves the hold: a camera
// that drops out while faces are on screen sends no results until it is back, maybe many seconds later.
//
// Threads: every call runs under the camera SDK's frame lock of the channel (or after its processing
// stopped); the hold takes no lock of its own.
#include "ObjectInfo.h"
#include "RoiShape.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class RecordHold {
public:
    using RegionList = std::list<Roi::ShapePtr>;
    // A region leaving the hold, with the time its track was last in a result (ms since 1970).
    struct Due {
        Roi::ShapePtr region;
        int64_t lastSeenMs = 0;
    };
    using DueList = std::vector<Due>;

    // The face tracker's drop length on this road: a track missing from this many frames is gone for good.
    static constexpr int kTrackerDropLength = 25;

    // `holdResults`: detection results a track id must be missing from before its region is recorded.
    explicit RecordHold(int holdResults = kTrackerDropLength) : m_holdResults(holdResults) {}
    void setHoldResults(int results) { m_holdResults = results; }

    // A detection result that arrived at `nowMs`: the held tracks it holds or follows wait on, the others
    // count down; every track it holds was seen then.
    void onResult(const ObjectInfo& result, int64_t nowMs);
    // Ended face regions (at `nowMs`, the time a track never seen in a result is stamped with); a track
    // already held keeps the better of its regions.
    void add(const RegionList& ended, int64_t nowMs);
    // The regions whose tracks are gone for good, in the order they ended; they leave the hold.
    DueList takeDue();
    // Everything held (the channel stops).
    DueList takeAll();
    bool empty() const { return m_held.empty(); }
    size_t size() const { return m_held.size(); }

private:
    struct Held {
        Roi::ShapePtr region;
        int resultsLeft = 0;
        long long order = 0;
        int64_t lastSeenMs = 0;
    };
    struct Sighting {
        int64_t ms = 0;
        long long result = 0;  // index of the result
    };
    static bool better(const Roi::Shape& a, const Roi::Shape& b);
    DueList take(bool all);
    int64_t lastSeen(const std::string& name, int64_t fallbackMs) const;

    int m_holdResults;
    long long m_next = 0;
    long long m_results = 0;
    std::map<std::string, Held> m_held;      // by region name (the track id in decimal)
    std::map<std::string, Sighting> m_seen;  // tracks of recent results, by the same name
};
