#pragma once
// Which discovery replies the devices page lists: at most kMaxRows cameras, each row living kRowLife cycles
// after its last reply. Pure logic over a stream of replies and cycles; the page applies what it decides.
//
// Anyone on the LAN can send replies, from any address (a raw socket forges the sender too), so the rows are a
// bounded room that replies compete for. When it is full, a reply takes the row of another only by standing:
// - a configured camera's own reply (its serial and address, from its address) takes any row but another
//   configured camera's (one refreshed in this cycle last), and its row is never taken;
// - a camera's own reply (from the address it names) takes the row of a reply from another host, of a camera
//   not refreshed for a whole cycle, or of an address that holds more rows than its own address would then;
// - a reply from another host takes only the row of a camera not refreshed for a whole cycle.
// So a camera that answers every query keeps its row against any number of addresses but configured cameras,
// and a row that an address stops refreshing gives way to a camera's repeated replies. Among the rows a reply
// may take, the one of the lowest standing goes: from another host, then the stalest, then the latest to have
// answered its cycle's query.
//
// What no rule can tell apart: an address that answers every query, naming itself, is as much a camera as a
// camera is. Hosts that do so from every row's worth of addresses before a camera that is not configured
// answers first keep it off the list until one of them falls silent.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class LanRows {
public:
    static constexpr int kMaxRows = 256;
    static constexpr int kRowLife = 5;

    struct Key {
        int32_t serial = 0;
        uint32_t ip = 0;     // the address the reply names
        uint32_t sender = 0; // the address it came from
        bool operator==(const Key& o) const { return serial == o.serial && ip == o.ip && sender == o.sender; }
        bool vouched() const { return ip == sender; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    // Whether the camera with this serial number at this address is one of the station's devices.
    using Configured = std::function<bool(int32_t serial, uint32_t ip)>;

    explicit LanRows(Configured configured = {});

    struct Outcome {
        enum Kind { kRefreshed, kAdded, kDropped } kind = kDropped;
        bool tookRow = false; // a row gave way to it: `gaveWay`
        Key gaveWay;
    };
    // One reply of the current cycle.
    Outcome reply(const Key& key);
    // A new cycle (the page sends its query): every row's life goes down by one; the rows whose life ran out
    // are returned, and go.
    std::vector<Key> tick();
    // Every row goes (the page was shown anew).
    void clearRows();

    bool contains(const Key& key) const { return m_rows.count(key) != 0; }
    size_t size() const { return m_rows.size(); }

private:
    struct Row {
        int life = kRowLife;
        uint64_t lastCycle = 0;  // the cycle of its last reply
        uint32_t lastIndex = 0;  // the place of its first reply in that cycle, counted from the query
        bool configured = false;
    };
    // The row that a reply for `key` takes by the rules above; false when none may give way.
    bool rowToTake(const Key& key, bool configured, Key* taken) const;
    void removeRow(const Key& key);

    Configured m_configured;
    std::unordered_map<Key, Row, KeyHash> m_rows;
    std::unordered_map<uint32_t, int> m_vouchedRows; // by sender
    uint64_t m_cycle = 0;
    uint32_t m_index = 0; // replies so far in this cycle
};
