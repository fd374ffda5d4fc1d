// The IP configuration tool and the DHCP server, each against a camsim peer in a network namespace of its own
// that the test makes (two namespaces over a veth pair); never on the machine's own interfaces.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "PyrosightSDK.h"
#include "lan_peers.h"
#include "net_test_support.h"
#include "netns_support.h"
#include "tools/ip_cfg.h"
#include "tools/dhcp_server.h"

namespace {

// Checks the tool that finds and readdresses cameras, and the DHCP server. The table test hands
// made-up answers straight to a CIpCfg and needs no peer. The other tests start a netns::Pair,
// where this process works on the va end and the lambda given to the start macro is the peer on
// vb. Peer checks end in a return code, while the server's notices gather in g_notices and are
// compared as one sequence after the server has stopped.
uint32_t ip(const char* dotted) { return inet_addr(dotted); }

std::vector<IpCfgTerminal> listOf(brx::CIpCfg& tool) {
  // Room for 256 records is given in bytes. terminalList returns the number of terminals it knows,
  // not the number copied, so the resize is right only while that number is at most 256.
  std::vector<IpCfgTerminal> out(256);
  const int32_t n = tool.terminalList(out.data(), int32_t(out.size() * sizeof(IpCfgTerminal)));
  out.resize(size_t(n));
  return out;
}

// The mutex guards the values between the server's notices and the test body. Only the lease test
// passes a window, so the values are its alone.
struct Notices {
  std::mutex m;
  std::vector<uint32_t> values;
};
Notices g_notices;
void onNotice(void*, uint32_t value, int32_t notice) {
  EXPECT_EQ(notice, BRX_NOTICE_DHCP);
  std::lock_guard<std::mutex> g(g_notices.m);
  g_notices.values.push_back(value);
}

// Returns from the enclosing function, so it fits only inside a peer lambda that returns int.
// Giving each check its own code lets the peer's result name the step that failed.
#define PEER_CHECK(cond, code)                                     \
  do {                                                             \
    if (!(cond)) {                                                 \
      std::fprintf(stderr, "peer check failed: %s\n", #cond);      \
      return code;                                                 \
    }                                                              \
  } while (0)

}  // namespace

TEST(IpCfgTable, KeepsOneEntryPerCameraAndCopiesWhatFits) {
  brx::CIpCfg tool(ip("127.0.0.1"));
  // Builds a 128-byte answer: the word at 0, the MAC at 4, the address at 52 and the up time at
  // 124. Past the 4-byte word, the remaining 124 bytes match the size of one listed record.
  auto answer = [](uint8_t last, uint32_t address, int32_t up) {
    std::vector<uint8_t> d(128, 0);
    const uint32_t w = 0x5BB5B5C1;
    std::memcpy(d.data(), &w, 4);
    const uint8_t mac[6] = {0xE0, 0xAA, 0, 0, 0, last};
    std::memcpy(d.data() + 4, mac, 6);
    std::memcpy(d.data() + 52, &address, 4);
    std::memcpy(d.data() + 124, &up, 4);
    return d;
  };
  for (uint8_t k = 1; k <= 3; ++k) {
    const auto d = answer(k, ip("10.0.0.1") + (uint32_t(k) << 24), 100);
    tool.takeAnswer(d.data(), d.size());
  }
  // Only 128-byte answers with the word count.
  auto shortOne = answer(9, 0, 0);
  tool.takeAnswer(shortOne.data(), 127);
  // The vector already holds 128 bytes, so one more makes 129: lengths just below and just above
  // the accepted one are both tried.
  shortOne.push_back(0);
  tool.takeAnswer(shortOne.data(), 129);
  EXPECT_EQ(listOf(tool).size(), 3u);
  // A new start time alone keeps the entry and its place; a new address rewrites it in place.
  const auto later = answer(2, ip("10.0.0.1") + (2u << 24), 160);
  tool.takeAnswer(later.data(), later.size());
  const auto moved = answer(1, ip("10.0.0.99"), 100);
  tool.takeAnswer(moved.data(), moved.size());
  const auto list = listOf(tool);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mac[5], 1);
  // Compared as raw bytes because the address contains zeros, which would end a string comparison;
  // 0x63 is the 99 of 10.0.0.99.
  EXPECT_EQ(std::memcmp(list[0].ip, "\x0a\x00\x00\x63", 4), 0);
  EXPECT_EQ(list[1].mac[5], 2);
  EXPECT_EQ(list[1].upTimeSeconds, 160);
  uint8_t buf[200];
  std::memset(buf, 0xCC, sizeof buf);
  // 200 bytes hold one 124-byte record and the first 76 bytes of the next, yet the result is still
  // 3. A caller can therefore ask for the count with no buffer at all.
  EXPECT_EQ(tool.terminalList(buf, 200), 3);
  EXPECT_EQ(buf[124 + 5], 2);  // the second record, cut at 200 bytes
  EXPECT_EQ(tool.terminalList(nullptr, 0), 3);
  EXPECT_EQ(BRX_IpCfg_SetIp(nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST(IpCfgNetns, FindsAndReaddressesACamera) {
  netns::Pair pair;
  camsim::IpCfgResponder::Record rec;
  rec.ip = ip("10.77.0.200");
  rec.mask = ip("255.255.255.0");
  // The vectors and the lambda stand in parentheses because the preprocessor would otherwise split
  // them at the commas inside their braces.
  NETNS_START_OR_SKIP(pair,
                      (std::vector<std::string>{"ip addr add 10.77.0.1/24 dev va", "ip link set va up",
                                                "ip route add default dev va"}),
                      (std::vector<std::string>{"ip addr add 10.77.0.200/24 dev vb", "ip link set vb up"}),
                      ([rec] {
                        camsim::IpCfgResponder responder(rec);
                        std::string error;
                        // The comma operator prints the error and then yields 10, the peer's
                        // return code for a failed start.
                        if (!responder.serve(20, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 10;
                        return 0;
                      }));
  pair.go();
  // Made only after the start macro, since a socket stays in the network namespace in which it was
  // created.
  brx::CIpCfg tool(0);
  ASSERT_TRUE(tool.hasSocket());
  // Each round asks again and then polls the list for 300 ms, so a question sent before the
  // responder is ready costs one round and not the test.
  ASSERT_TRUE(nettest::eventually([&] {
    tool.enumerate();
    return nettest::eventually([&] { return !listOf(tool).empty(); }, 300);
  }, 10000));
  auto list = listOf(tool);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::memcmp(list[0].mac, rec.mac, 6), 0);
  EXPECT_STREQ(list[0].name, "camsim");
  EXPECT_EQ(list[0].serialNumber, 4711);
  EXPECT_EQ(std::memcmp(list[0].ip, &rec.ip, 4), 0);
  EXPECT_EQ(list[0].firmware1, 0x00030001u);

  // Starts from the record just found, so the MAC stays the same and only the address and the name
  // change.
  IpCfgTerminal changed = list[0];
  const uint32_t next = ip("10.77.0.201");
  std::memcpy(changed.ip, &next, 4);
  std::strcpy(changed.name, "renamed");
  ASSERT_TRUE(tool.setIp(changed));
  ASSERT_TRUE(nettest::eventually([&] {
    tool.enumerate();
    return nettest::eventually([&] {
      const auto l = listOf(tool);
      // Demanding exactly one entry also shows that the readdressed camera replaced its old entry
      // and was not listed a second time.
      return l.size() == 1 && std::memcmp(l[0].ip, &next, 4) == 0;
    }, 300);
  }, 10000));
  list = listOf(tool);
  EXPECT_STREQ(list[0].name, "renamed");
}

TEST(DhcpNetns, RefusesWithoutAStaticEthernetAdapter) {
  netns::Pair pair;
  NETNS_START_OR_SKIP(pair, (std::vector<std::string>{}), (std::vector<std::string>{}), ([] { return 0; }));
  // Only loopback here: no adapter to serve.
  EXPECT_EQ(BRX_StartDHCPServer(nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_HOST_NAME);
  EXPECT_EQ(BRX_IsDHCPServerRunning(), 0);
  // A leased (not static) address: refused.
  ASSERT_TRUE(netns::sh("ip addr add 10.77.0.10/24 dev va valid_lft 600 preferred_lft 600"));
  ASSERT_TRUE(netns::sh("ip link set va up"));
  EXPECT_EQ(BRX_IsUsingStaticIp(), 0);
  EXPECT_EQ(BRX_StartDHCPServer(nullptr), 0);
  // The error tells the two refusals apart: BRX_ERR_HOST_NAME when there is no adapter,
  // BRX_ERR_SOCKET when there is one but its address is leased.
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  // Only the lifetimes change; address and interface stay as they were, so the lifetime alone
  // turns the answer from 0 to 1.
  ASSERT_TRUE(netns::sh("ip addr change 10.77.0.10/24 dev va valid_lft forever preferred_lft forever"));
  EXPECT_EQ(BRX_IsUsingStaticIp(), 1);
  pair.go();
}

TEST(DhcpNetns, OffersAcknowledgesAndReleasesAsTheFlowGives) {
  netns::Pair pair;
  NETNS_START_OR_SKIP(
      pair,
      (std::vector<std::string>{"ip addr add 10.77.0.10/24 dev va", "ip link set va up",
                                "ip route add default via 10.77.0.1 dev va"}),
      (std::vector<std::string>{"ip link set vb up"}), ([] {
        const uint32_t server = inet_addr("10.77.0.10");
        // The four clients that get served share the first two bytes E0 AA; the foreign MAC
        // differs there and must be ignored.
        const uint8_t mac1[6] = {0xE0, 0xAA, 0, 0, 0, 1}, mac2[6] = {0xE0, 0xAA, 0, 0, 0, 2},
                      mac3[6] = {0xE0, 0xAA, 0, 0, 0, 3}, mac4[6] = {0xE0, 0xAA, 0, 0, 0, 4},
                      foreign[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        camsim::DhcpClient c1("vb", mac1), c2("vb", mac2), c3("vb", mac3), c4("vb", mac4), other("vb", foreign);
        std::string error;
        if (!c1.open(&error)) return std::fprintf(stderr, "%s\n", error.c_str()), 10;
        auto offer = c1.discover(0, 3000);
        PEER_CHECK(offer.type == 2 && offer.yiaddr == inet_addr("10.77.0.2"), 11);
        PEER_CHECK(offer.size == 300 && offer.server == server && offer.router == inet_addr("10.77.0.1"), 12);
        PEER_CHECK(offer.mask == inet_addr("255.255.255.0"), 13);
        // The lease is two days in seconds; renewal falls at half of it (86400) and rebinding at
        // seven eighths (172800 * 7 / 8 = 151200).
        PEER_CHECK(offer.lease == 172800 && offer.renewal == 86400 && offer.rebinding == 151200, 14);
        PEER_CHECK((offer.optionOrder == std::vector<int>{53, 1, 3, 51, 54, 58, 59}), 15);
        auto ack = c1.request(offer.yiaddr, server, 3000);
        PEER_CHECK(ack.type == 5 && ack.yiaddr == offer.yiaddr, 16);
        // The server's own address is refused.
        auto nak = c1.request(server, server, 3000);
        PEER_CHECK(nak.type == 6, 17);
        // A bound client that discovers again is offered its address; the next new client the next one.
        auto again = c1.discover(0, 3000);
        PEER_CHECK(again.type == 2 && again.yiaddr == inet_addr("10.77.0.2"), 18);
        PEER_CHECK(c2.open(&error), 19);
        auto second = c2.discover(0, 3000);
        PEER_CHECK(second.type == 2 && second.yiaddr == inet_addr("10.77.0.3"), 20);
        // Other hardware gets no answer at all.
        PEER_CHECK(other.open(&error), 21);
        PEER_CHECK(other.discover(0, 1000).type == 0, 22);
        // A release frees the address for the next new client.
        PEER_CHECK(c1.release(inet_addr("10.77.0.2"), server), 23);
        PEER_CHECK(c3.open(&error), 24);
        auto third = c3.discover(0, 3000);
        PEER_CHECK(third.type == 2 && third.yiaddr == inet_addr("10.77.0.2"), 25);
        // An offer that no request follows lapses after 10 s and goes to others.
        std::this_thread::sleep_for(std::chrono::milliseconds(10500));
        PEER_CHECK(c4.open(&error), 26);
        auto fourth = c4.discover(0, 3000);
        PEER_CHECK(fourth.type == 2 && fourth.yiaddr == inet_addr("10.77.0.2"), 27);
        return 0;
      }));
  BRX_Window window{[](void* user, uint32_t value, int32_t notice) { onNotice(user, value, notice); }, nullptr};
  ASSERT_EQ(BRX_StartDHCPServer(&window), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_IsDHCPServerRunning(), 1);
  EXPECT_EQ(brx::processDhcp().adapter().name, "va");
  // Comes after the server has started, so that the first discover finds it listening.
  pair.go();
  // The limit must cover the peer's deliberate waits, 10.5 s for the lapse and 1 s for the
  // unanswered client, besides its exchanges.
  EXPECT_EQ(pair.wait(60000), 0);
  BRX_StopDHCPServer();
  EXPECT_EQ(BRX_IsDHCPServerRunning(), 0);
  // Taken only after the stop: onNotice needs the same mutex, so holding it earlier would block a
  // notice still being delivered.
  std::lock_guard<std::mutex> g(g_notices.m);
  // The low byte is the last octet of the client's address and the top byte the DHCP message
  // received: 1 discover, 3 request, 7 release. Thus 2 + (3u << 24) is the request for 10.77.0.2.
  // The refused request and the foreign client leave no notice, which makes seven values.
  const std::vector<uint32_t> expected = {2 + (1u << 24), 2 + (3u << 24), 2 + (1u << 24), 3 + (1u << 24),
                                          2 + (7u << 24), 2 + (1u << 24), 2 + (1u << 24)};
  EXPECT_EQ(g_notices.values, expected);
  // Three last octets must stay out of the pool: 10 is the server itself, 1 the gateway and 255
  // the broadcast address of the /24 network.
  EXPECT_EQ(brx::processDhcp().lease(10).inPool, 0);
  EXPECT_EQ(brx::processDhcp().lease(1).inPool, 0);
  EXPECT_EQ(brx::processDhcp().lease(255).inPool, 0);
}
