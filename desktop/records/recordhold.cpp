/*
 * Keeps at most one ended region per track name and counts detection results, not time, to decide
 * when it leaves. onResult stamps sightings and restarts or lowers each held track's countdown,
 * add files or merges ended regions, and take hands out those whose countdown has run out. m_seen
 * outlives the regions in m_held, so add can stamp a region that ended well after its track was
 * last in a result.
 */
#include "recordhold.h"

#include <algorithm>
#include <vector>

namespace {
// A track missing from this many results more than a hold lasts is forgotten (its region has long ended).
constexpr long long kForgetAfterResults = 200;
} // namespace

void RecordHold::onResult(const ObjectInfo& result, int64_t nowMs)
{
    ++m_results;
    for (const DetectedTarget& t : result.targets) {
        const std::string name = std::to_string(t.id);
        m_seen[name] = Sighting{nowMs, m_results};
        const auto held = m_held.find(name);
        if (held != m_held.end())
            held->second.lastSeenMs = nowMs;
    }
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        // With a hold of 25, a track last seen in result 100 is forgotten at result 326, the first
        // more than 225 later. Held tracks keep their sighting, which add may still need.
        if (m_results - it->second.result > m_holdResults + kForgetAfterResults && !m_held.count(it->first))
            it = m_seen.erase(it);
        else
            ++it;
    }
    // A track the tracker still follows can come back, whether the result passes it on or not.
    for (auto& entry : m_held) {
        const auto& name = entry.first;
        const bool seen = std::any_of(result.targets.begin(), result.targets.end(),
                                      [&](const DetectedTarget& t) { return std::to_string(t.id) == name; }) ||
                          std::any_of(result.followedIds.begin(), result.followedIds.end(),
                                      [&](int64_t id) { return std::to_string(id) == name; });
        // From 25, the 25th miss in a row gives 0 and makes the track due; one sighting before
        // that starts the count afresh.
        entry.second.resultsLeft = seen ? m_holdResults : entry.second.resultsLeft - 1;
    }
}

bool RecordHold::better(const Roi::Shape& a, const Roi::Shape& b)
{
    const Roi::Snapshot& x = a.snapshot;
    const Roi::Snapshot& y = b.snapshot;
    if (x.captureLevel != y.captureLevel)
        return x.captureLevel > y.captureLevel;
    // Strict, so on a full tie add keeps the region already held.
    return x.captureMax > y.captureMax;
}

int64_t RecordHold::lastSeen(const std::string& name, int64_t fallbackMs) const
{
    const auto it = m_seen.find(name);
    return it != m_seen.end() ? it->second.ms : fallbackMs;
}

void RecordHold::add(const RegionList& ended, int64_t nowMs)
{
    for (const Roi::ShapePtr& r : ended) {
        auto it = m_held.find(r->name());
        if (it == m_held.end()) {
            m_held[r->name()] = Held{r, m_holdResults, m_next++, lastSeen(r->name(), nowMs)};
            continue;
        }
        if (better(*r, *it->second.region))
            it->second.region = r;
        // The order number stays that of the track's first region, so a merge does not move it
        // back.
        it->second.resultsLeft = m_holdResults;
        it->second.lastSeenMs = std::max(it->second.lastSeenMs, lastSeen(r->name(), nowMs));
    }
}

RecordHold::DueList RecordHold::take(bool all)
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
    // The map walks names as text, "10" before "9", hence the sort.
    std::sort(due.begin(), due.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    DueList out;
    for (Held& h : due)
        out.push_back(Due{std::move(h.region), h.lastSeenMs});
    return out;
}

RecordHold::DueList RecordHold::takeDue()
{
    return take(false);
}

RecordHold::DueList RecordHold::takeAll()
{
    return take(true);
}
