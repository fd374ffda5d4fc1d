/*
 * Keeps a bounded table of the devices that answered, one row per key. Each reply refreshes its
 * row or adds one, and in a full table a new key must first win a row through rowToTake. Each tick
 * starts a new cycle and drops rows that have gone unanswered too long. m_vouchedRows counts the
 * vouched rows of each sender and must change together with m_rows.
 */
#include "LanRows.h"

#include <tuple>

size_t LanRows::KeyHash::operator()(const Key& k) const
{
    uint64_t h = uint32_t(k.serial);
    h = h * 0x9E3779B97F4A7C15ull ^ k.ip;
    h = h * 0x9E3779B97F4A7C15ull ^ k.sender;
    // Folds the high bits into the low ones, so that they count too where only the low bits choose
    // a bucket.
    return size_t(h ^ (h >> 29));
}

LanRows::LanRows(Configured configured) : m_configured(std::move(configured)) {}

LanRows::Outcome LanRows::reply(const Key& key)
{
    const uint32_t index = m_index++;
    const bool configured = key.vouched() && m_configured && m_configured(key.serial, key.ip);
    Outcome out;
    const auto it = m_rows.find(key);
    if (it != m_rows.end()) {
        Row& r = it->second;
        // Only the first answer in a cycle sets the index; repeats renew the row's life but not
        // its rank.
        if (r.lastCycle != m_cycle) {
            r.lastCycle = m_cycle;
            r.lastIndex = index; // how promptly it answered this cycle's query
        }
        r.life = kRowLife;
        r.configured = configured;
        out.kind = Outcome::kRefreshed;
        return out;
    }
    if (m_rows.size() >= size_t(kMaxRows)) {
        // When no row may be taken the new key is left out and the table stays as it was.
        if (!rowToTake(key, configured, &out.gaveWay))
            return out;
        removeRow(out.gaveWay);
        out.tookRow = true;
    }
    Row r;
    r.lastCycle = m_cycle;
    r.lastIndex = index;
    r.configured = configured;
    m_rows.emplace(key, r);
    if (key.vouched())
        ++m_vouchedRows[key.sender];
    out.kind = Outcome::kAdded;
    return out;
}

bool LanRows::rowToTake(const Key& key, bool configured, Key* taken) const
{
    auto rowsOf = [this](uint32_t sender) {
        const auto it = m_vouchedRows.find(sender);
        return it == m_vouchedRows.end() ? 0 : it->second;
    };
    const int ownRows = rowsOf(key.sender);
    // (tier, more rows of its address first, stalest first, latest answer first): the least is taken.
    using Rank = std::tuple<int, int, uint64_t, int64_t>;
    bool found = false;
    Rank best{};
    for (const auto& [k, r] : m_rows) {
        // A configured row is never given up, not even to another configured device.
        if (r.configured)
            continue;
        const bool stale = r.lastCycle + 1 < m_cycle; // nothing in this cycle or the one before
        int tier = -1;
        // An unvouched key can displace only a stale row; a vouched one takes unvouched rows
        // first.
        if (!key.vouched())
            tier = stale ? 1 : -1;
        else if (!k.vouched())
            tier = 0;
        else if (stale)
            tier = 1;
        else if (k.sender != key.sender && rowsOf(k.sender) > ownRows + 1)
            tier = 2;
        else if (configured)
            tier = r.lastCycle == m_cycle ? 4 : 3; // not refreshed in this cycle yet, before refreshed
        if (tier < 0)
            continue;
        // The least rank wins, so the row count and the index are negated to put the largest
        // first.
        const Rank rank{tier, tier == 2 ? -rowsOf(k.sender) : 0, r.lastCycle, -int64_t(r.lastIndex)};
        if (!found || rank < best) {
            found = true;
            best = rank;
            *taken = k;
        }
    }
    return found;
}

void LanRows::removeRow(const Key& key)
{
    if (m_rows.erase(key) == 0 || !key.vouched())
        return;
    const auto it = m_vouchedRows.find(key.sender);
    if (it != m_vouchedRows.end() && --it->second <= 0)
        m_vouchedRows.erase(it);
}

std::vector<LanRows::Key> LanRows::tick()
{
    ++m_cycle;
    m_index = 0;
    std::vector<Key> gone;
    // Keys are collected first, because erasing inside this loop would invalidate its iterator. A
    // row goes at the kRowLife-th tick after its last answer.
    for (auto& [k, r] : m_rows)
        if (--r.life < 1)
            gone.push_back(k);
    for (const Key& k : gone)
        removeRow(k);
    return gone;
}

void LanRows::clearRows()
{
    m_rows.clear();
    m_vouchedRows.clear();
}
