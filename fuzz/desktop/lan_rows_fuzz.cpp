// A stream of discovery replies and cycles into the devices page's rows, as a LAN of cameras and forgers would
// send them: the rows never pass their bound, each outcome agrees with the rows, and the standing rules hold (a
// configured camera's row never goes and its reply is never turned away while another row may go; a camera's own
// row goes for anyone else only when it was not refreshed for a whole cycle or its address holds more rows than
// the newcomer's; a reply from another host takes only such a silent row; a camera's own reply is never turned
// away while a reply from another host holds a row; rows age out five cycles after their last reply).
#include "../fuzz_reader.h"
#include "LanRows.h"

#include <cstdlib>
#include <unordered_map>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Few serials and addresses, so that replies meet the same rows again; every sixteenth camera is configured.
bool configured(int32_t serial, uint32_t ip) { return serial % 16 == 0 && (ip >> 24) % 16 == 0; }
} // namespace

// The listed rows as the checks see them, with the counts the rules weigh kept up to date row by row (a count
// made afresh at every reply would cost the fuzzer far more than the rows do).
struct Listed {
    std::unordered_map<LanRows::Key, uint64_t, LanRows::KeyHash> lastCycle; // of every listed row
    int fromOtherHosts = 0;                      // rows no camera vouched for
    int otherThanConfigured = 0;                 // rows that are not a configured camera's own
    std::unordered_map<uint32_t, int> vouchedRows; // by sender

    void count(const LanRows::Key& k, int by)
    {
        fromOtherHosts += k.vouched() ? 0 : by;
        otherThanConfigured += k.vouched() && configured(k.serial, k.ip) ? 0 : by;
        if (k.vouched())
            vouchedRows[k.sender] += by;
    }
    void note(const LanRows::Key& k, uint64_t cycle)
    {
        const auto [it, added] = lastCycle.emplace(k, cycle);
        if (added)
            count(k, 1);
        else
            it->second = cycle;
    }
    void erase(std::unordered_map<LanRows::Key, uint64_t, LanRows::KeyHash>::iterator it)
    {
        count(it->first, -1);
        lastCycle.erase(it);
    }
    int vouchedBy(uint32_t sender) const
    {
        const auto it = vouchedRows.find(sender);
        return it == vouchedRows.end() ? 0 : it->second;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    LanRows rows(&configured);
    Listed listed;
    auto& lastCycle = listed.lastCycle;
    uint64_t cycle = 0;
    while (!in.done()) {
        const uint8_t op = in.byte();
        if (op % 8 == 0) {
            ++cycle;
            for (const LanRows::Key& k : rows.tick()) {
                const auto it = lastCycle.find(k);
                check(it != lastCycle.end() && it->second + LanRows::kRowLife == cycle);
                listed.erase(it);
            }
            for (const auto& [k, c] : lastCycle)
                check(c + LanRows::kRowLife > cycle && rows.contains(k));
            continue;
        }
        // A burst of replies from consecutive hosts (a flood in one op), or one reply.
        const int burst = op & 0x80 ? 1 + in.byte() : 1;
        const int32_t serial = int32_t(in.byte() | in.byte() << 8);
        const uint8_t host = in.byte();
        const uint8_t senderCode = in.byte();
        for (int b = 0; b < burst; ++b) {
            LanRows::Key key;
            key.serial = serial + b;
            key.ip = 10u | uint32_t(uint8_t(host + b)) << 24; // 10.0.0.host in wire form
            key.sender = senderCode & 1 ? key.ip : 10u | uint32_t(senderCode) << 24;
            const bool wasListed = rows.contains(key);
            const bool mine = key.vouched() && configured(key.serial, key.ip);
            const bool otherHostListed = listed.fromOtherHosts > 0;
            const bool otherThanConfigured = listed.otherThanConfigured > 0;
            const int keysVouched = listed.vouchedBy(key.sender);
            const LanRows::Outcome o = rows.reply(key);
            check(rows.size() <= size_t(LanRows::kMaxRows));
            switch (o.kind) {
            case LanRows::Outcome::kRefreshed:
                check(wasListed && !o.tookRow);
                break;
            case LanRows::Outcome::kAdded:
                check(!wasListed && rows.contains(key));
                break;
            case LanRows::Outcome::kDropped:
                check(!wasListed && !rows.contains(key) && !o.tookRow);
                check(lastCycle.size() == size_t(LanRows::kMaxRows));
                check(!(mine && otherThanConfigured));
                check(!(key.vouched() && otherHostListed));
                break;
            }
            if (o.tookRow) {
                const auto gone = lastCycle.find(o.gaveWay);
                check(gone != lastCycle.end() && !rows.contains(o.gaveWay) && !(o.gaveWay == key));
                check(!(o.gaveWay.vouched() && configured(o.gaveWay.serial, o.gaveWay.ip)));
                const bool stale = gone->second + 1 < cycle;
                if (o.gaveWay.vouched() && !mine)
                    check(stale || listed.vouchedBy(o.gaveWay.sender) > keysVouched + 1);
                if (!key.vouched())
                    check(stale);
                listed.erase(gone);
            }
            if (o.kind != LanRows::Outcome::kDropped)
                listed.note(key, cycle);
            check(lastCycle.size() == rows.size());
        }
    }
    return 0;
}
