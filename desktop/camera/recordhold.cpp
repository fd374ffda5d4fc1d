/*
 * Merges the ended regions of one track and releases them once the track has been missing long
 * enough. add() files regions by name, onResult() runs the countdown, and take() hands out what is
 * due.
 */
#include "recordhold.h"

#include <algorithm>
#include <vector>

void RecordHold::onResult(const ObjectInfo& result)
{
    for (auto& entry : m_held) {
        const auto& name = entry.first;
        // Region names are track ids in decimal, so id 7 matches "7". With a hold of 25, one
        // sighting after 24 misses restarts the count at 25.
        const bool seen = std::any_of(result.targets.begin(), result.targets.end(),
                                      [&](const DetectedTarget& t) { return std::to_string(t.id) == name; });
        entry.second.resultsLeft = seen ? m_holdResults : entry.second.resultsLeft - 1;
    }
}

bool RecordHold::better(const Roi::Shape& a, const Roi::Shape& b)
{
    const Roi::Snapshot& x = a.snapshot;
    const Roi::Snapshot& y = b.snapshot;
    if (x.captureLevel != y.captureLevel)
        return x.captureLevel > y.captureLevel;
    // Equal readings return false, so the region already held stays.
    return x.captureMax > y.captureMax;
}

void RecordHold::add(const RegionList& ended)
{
    for (const Roi::ShapePtr& r : ended) {
        auto it = m_held.find(r->name());
        if (it == m_held.end()) {
            m_held[r->name()] = Held{r, m_holdResults, m_next++};
            continue;
        }
        if (better(*r, *it->second.region))
            it->second.region = r;
        // The countdown restarts but order does not, so a merged track keeps its first place.
        it->second.resultsLeft = m_holdResults;
    }
}

RecordHold::RegionList RecordHold::take(bool all)
{
    std::vector<Held> due;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (all || it->second.resultsLeft <= 0) {
            due.push_back(it->second);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    // The map is sorted by text, with "10" before "9"; this restores the order of arrival.
    std::sort(due.begin(), due.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    RegionList out;
    for (Held& h : due)
        out.push_back(std::move(h.region));
    return out;
}

RecordHold::RegionList RecordHold::takeDue()
{
    return take(false);
}

RecordHold::RegionList RecordHold::takeAll()
{
    return take(true);
}
