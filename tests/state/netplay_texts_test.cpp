// Netplay's pure functions: the BIOS settlement and its refusal text, BIOS tokens and CRC texts, the start-failure
// sentence and bind error kinds, the match-end sentences, the boot-mismatch rule, the transport table and the ICE
// hub's seat mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/netplay_texts.h"

namespace {

// Two images that the known-image table can name. The texts below show them as SCPH-1001 and
// SCPH-5500.
constexpr uint32_t kScph1001 = 0x37157331u, kScph5500 = 0xFF3EEB8Cu;

// Builds an offer that is present (first field) and has a dump (third field). By default the
// player has no OpenBIOS and no preference, so a case spells out only what differs.
NetplayBiosOffer dump(uint32_t crc, int openbios_ok = 0, int openbios_pref = 0, int dump_pref = 0) {
    return NetplayBiosOffer{1, openbios_ok, 1, openbios_pref, crc, dump_pref};
}
// A present offer without a dump: the CRC is 0 and neither preference is set, leaving OpenBIOS as
// the only possible way to play.
NetplayBiosOffer no_dump(int openbios_ok) { return NetplayBiosOffer{1, openbios_ok, 0, 0, 0, 0}; }

// Settles each list of offers into a verdict: 0 runs OpenBIOS, 1 runs the shared dump, 2 refuses.
// The CRC is filled only for verdict 1. The indexes name the offers behind a refusal and are
// otherwise -1.
TEST(NetplayBios, Settlement) {
    struct Case {
        const char* name;
        std::vector<NetplayBiosOffer> offers;
        NetplayBiosSettlement want;
    };
    // For equal dumps, OpenBIOS wins only if a player prefers it, everyone can run it and nobody
    // insists on the dump; failing one of these, the dump is used. When a dump is missing,
    // OpenBIOS is the fallback if all have it. Otherwise the refusal points at the player without
    // a dump, index 1 in the fourth row, with no second index.
    const Case cases[] = {
        {"three equal dumps without OpenBIOS preference agree on the dump",
         {dump(kScph1001), dump(kScph1001), dump(kScph1001)}, {1, kScph1001, -1, -1}},
        {"different dumps, one player lacking OpenBIOS: refused with both offers", {dump(kScph1001, 1), dump(kScph5500)},
         {2, 0, 0, 1}},
        {"a missing dump while everyone has OpenBIOS: everyone runs OpenBIOS", {dump(kScph1001, 1), no_dump(1)},
         {0, 0, -1, -1}},
        {"a missing dump and a player without OpenBIOS: refused, first index the missing one",
         {dump(kScph1001, 0), no_dump(1)}, {2, 0, 1, -1}},
        {"a first offer absent breaks at index 0", {NetplayBiosOffer{0, 0, 0, 0, 0, 0}, dump(kScph1001)}, {2, 0, 0, -1}},
        {"equal dumps, OpenBIOS preferred and possible for all: OpenBIOS",
         {dump(kScph1001, 1, 1), dump(kScph1001, 1)}, {0, 0, -1, -1}},
        {"equal dumps, OpenBIOS preferred but one insists on the dump: the dump",
         {dump(kScph1001, 1, 1), dump(kScph1001, 1, 0, 1)}, {1, kScph1001, -1, -1}},
        {"equal dumps, OpenBIOS preferred but not everyone can: the dump",
         {dump(kScph1001, 1, 1), dump(kScph1001, 0)}, {1, kScph1001, -1, -1}},
        {"an empty list", {}, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        // Seeded with 9, which no case expects, so a field the function leaves unwritten fails.
        NetplayBiosSettlement got{9, 9, 9, 9};
        netplay_bios_settle(&got, c.offers.data(), int(c.offers.size()));
        // int64_t holds both the unsigned 32-bit CRC and the index -1 without changing either, so
        // one vector comparison covers the four fields.
        EXPECT_EQ((std::vector<int64_t>{got.verdict, got.crc, got.first_index, got.second_index}),
                  (std::vector<int64_t>{c.want.verdict, c.want.crc, c.want.first_index, c.want.second_index}))
            << c.name;
    }
    NetplayBiosSettlement got{9, 9, 9, 9};
    // A count of 3 with no array must not be followed into memory. The index changing from 9 to -1
    // shows that the result was still written.
    netplay_bios_settle(&got, nullptr, 3);
    EXPECT_EQ(got.first_index, -1);
    netplay_bios_settle(nullptr, nullptr, 0);
}

TEST(NetplayBios, RefusalText) {
    // The settlement carries only indexes, so the description needs the same offers again to find
    // the two CRCs and their names. Here the indexes are 0 and 1.
    const NetplayBiosOffer offers[] = {dump(kScph1001, 1), dump(kScph5500)};
    NetplayBiosSettlement s;
    netplay_bios_settle(&s, offers, 2);
    char text[256];
    netplay_bios_describe_refusal(&s, offers, 2, text, sizeof text);
    EXPECT_STREQ(text,
                 "Players use different BIOS images (SCPH-1001 and SCPH-5500), and not everyone has OpenBIOS. Use the "
                 "same BIOS dump.");
    const NetplayBiosOffer missing[] = {dump(kScph1001), no_dump(1)};
    // This settles to first index 1 and second index -1. With only one offer at fault there are no
    // two images to name, so the other sentence is used.
    netplay_bios_settle(&s, missing, 2);
    netplay_bios_describe_refusal(&s, missing, 2, text, sizeof text);
    EXPECT_STREQ(text,
                 "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
    const NetplayBiosOffer same[] = {dump(kScph1001), dump(kScph1001)};
    // Equal dumps give verdict 1. The buffer still holds the previous sentence, so the empty text
    // shows that it was cleared.
    netplay_bios_settle(&s, same, 2);
    netplay_bios_describe_refusal(&s, same, 2, text, sizeof text);
    EXPECT_STREQ(text, "") << "only a refusal has a text";
    netplay_bios_describe_refusal(&s, same, 2, nullptr, 0);
}

TEST(NetplayBios, TokensAndCrcTexts) {
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    // Numbers other than 0 and 1 give an empty text, not null.
    EXPECT_STREQ(netplay_bios_token(2), "");
    EXPECT_STREQ(netplay_bios_token(-1), "");

    struct Parse {
        const char* text;
        uint32_t want;
    };
    // White space is dropped at both ends only, and exactly eight hex digits must remain. Seven or
    // nine digits, an inner space or a trailing letter give 0. "0xabcd12" has eight characters,
    // but x is not a hex digit, so a 0x prefix is refused too.
    const Parse parses[] = {
        {" aBcD1234 ", 0xABCD1234u}, {"\t00000001\r\n", 1u}, {"abcd123", 0}, {"abcd12345", 0},
        {"abcd1234x", 0},            {"abcd 1234", 0},       {"", 0},        {"0xabcd12", 0},
    };
    for (const Parse& p : parses) EXPECT_EQ(netplay_bios_parse_crc(p.text), p.want) << "\"" << p.text << "\"";
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);

    char text[64];
    netplay_bios_format_crc(0xABCDEF01u, text, sizeof text);
    EXPECT_STREQ(text, "abcdef01");
    // Formatting 0 gives the empty text and parsing an empty text gives 0, so an unknown CRC
    // survives the round trip.
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "") << "0 is unknown";
    // An image missing from the table is shown as "BIOS" and its CRC.
    netplay_bios_describe_crc(0xABCDEF01u, text, sizeof text);
    EXPECT_STREQ(text, "BIOS abcdef01");
    netplay_bios_describe_crc(kScph5500, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5500") << "the known-image table names it";
    netplay_bios_describe_crc(0xD786F0B9u, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5552");
}

TEST(NetplayTexts, ExitReasons) {
    const char* const keys[][2] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    for (const auto& k : keys) EXPECT_STREQ(netplay_exit_reason_text(k[0]), k[1]) << k[0];
    // A key outside the table gives null, so a caller has to check before using the text. Start
    // failures are worded by netplay_start_failure_text instead.
    EXPECT_EQ(netplay_exit_reason_text("netplay_start_failed"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

// For result -3 the stage picks the sentence: 1 the port, 2 the listen address, 3 the socket, 4
// the peer, and 9 a general one. At stage 1 the system error code refines it further.
TEST(NetplayTexts, StartFailure) {
    struct Case {
        int result, library;
        const char *bind, *peer;
        int stage, code;
        const char* system;
        const char* want;
    };
    const Case cases[] = {
        {-1, 0, "0.0.0.0:7777", "", 1, 98, nullptr,
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 98, nullptr,
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {-3, 1, "192.168.1.5:7000", "", 1, 13, nullptr,
         "Netplay could not open UDP port 7000 on 192.168.1.5 (system error 13). The operating system does not allow "
         "this port. Choose another port and start again."},
        {-3, 1, "10.1.1.1:7000", "", 1, 99, nullptr,
         "Netplay could not listen on 10.1.1.1 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, ":7777", "", 1, 5, "Input/output error",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5: Input/output error)."},
        {-3, 1, ":7777", "", 1, 5, "bad\x01text", "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5)."},
        {-3, 1, "nocolon", "", 1, 5, "", "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, "junk", "", 2, 0, nullptr,
         "Netplay could not start: \"junk\" is not an address and a port to listen on."},
        {-3, 1, ":1", "", 3, 24, "Too many open files",
         "Netplay could not open a network socket (system error 24: Too many open files)."},
        {-3, 1, ":1", "bad peer", 4, 0, nullptr,
         "Netplay could not start: the other player's address \"bad peer\" could not be used."},
        {-3, 1, ":1", "", 9, 0, nullptr, "Netplay could not start its connection on :1."},
        {-4, 1, ":1", "", 0, 0, nullptr, "Netplay could not start the online connection."},
        {-7, 1, nullptr, nullptr, 0, 0, nullptr, "Netplay could not start (code -7)."},
    };
    for (const Case& c : cases) {
        char text[512] = "x";
        netplay_start_failure_text(c.result, c.library, c.bind, c.peer, c.stage, c.code, c.system, text, sizeof text);
        EXPECT_STREQ(text, c.want) << "result " << c.result << " stage " << c.stage << " code " << c.code;
    }
    netplay_start_failure_text(-3, 1, ":1", "", 1, 98, nullptr, nullptr, 0);

    // Each kind gathers the codes that different systems use for one failure: 1 the port is held,
    // 2 it is not allowed, 3 the address is not this computer's. They are written as numbers so
    // the answer is the same on every platform. An unlisted code such as 5 gives 0.
    const int kinds[][2] = {{98, 1}, {48, 1}, {10048, 1}, {13, 2}, {10013, 2}, {99, 3}, {49, 3}, {10049, 3}, {5, 0}};
    for (const auto& k : kinds) EXPECT_EQ(bind_error_kind(k[0]), k[1]) << k[0];
}

TEST(NetplayTexts, BootMismatchFinal) {
    EXPECT_EQ(netplay_boot_mismatch_final(0, 100000, 3000), 0) << "first seen at 0 ms: never final";
    // 3999 - 1000 is 2999 ms, one short of the limit; the next line reaches it exactly, and that
    // already counts.
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 3999, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1) << "3000 ms old";
    // The clock has wrapped: 0x400 - 0xFFFFF000 is 0x1400 in 32 bits, or 5120 ms, which is over
    // 3000. A signed or widened subtraction would give a negative age.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFF000u, 0x00000400u, 3000), 1) << "unsigned across the wrap";
}

TEST(NetplayTransport, DecisionTable) {
    struct Row {
        int t, a, b, c, d, e, f, want;
    };
    // The first three rows change only the first column: 0 and 1 give 2, while 2 gives -1. The
    // fourth repeats the first with the last input off, and 2 turns into -1. An edit to the rule
    // should keep such single-input differences covered.
    const Row rows[] = {
        {0, 1, 0, 0, 0, 0, 1, 2},  {1, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1},
        {2, 0, 0, 0, 0, 0, 1, 0},  {0, 0, 1, 0, 0, 0, 1, 0},  {1, 0, 0, 1, 0, 0, 1, -1}, {1, 0, 0, 0, 1, 0, 1, -1},
        {1, 0, 0, 1, 0, 1, 1, 0},  {1, 0, 0, 0, 0, 0, 1, 1},  {1, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(psx_transport_decide(r.t, r.a, r.b, r.c, r.d, r.e, r.f), r.want)
            << "t" << r.t << " a" << r.a << " b" << r.b << " c" << r.c << " d" << r.d << " e" << r.e << " f" << r.f;
}

TEST(NetplayTransport, HubSeatMapping) {
    // Slot 0 of the connections is the hub, with id -1. With use_ids set, a seat is looked up
    // among the connection ids; otherwise seat plus offset is the slot itself. The map gives the
    // connection slot for each seat, in seat order.
    struct Case {
        const char* name;
        std::vector<int32_t> connections;
        int use_ids, offset;
        std::vector<int32_t> seats;
        int want_rc, want_error;
        std::vector<int32_t> want_map;
    };
    // In the first row seat 5 is found in slot 2 and seat 9 in slot 1, giving {2, 1}. Without ids,
    // seats 1 and 0 plus offset 1 reach the same slots. Seat 2 plus offset 1 is slot 3, past the
    // three connections, hence error 2. With two slots of id 9 the seat takes the first, and the
    // slot left over is error 4.
    const Case cases[] = {
        {"seats 5 and 9 on (hub, 9, 5) by id", {-1, 9, 5}, 1, 0, {5, 9}, 0, 0, {2, 1}},
        {"by seat id with the offset", {-1, 0, 0}, 0, 1, {1, 0}, 0, 0, {2, 1}},
        {"by seat id without the offset", {-1, 0, 0}, 0, 0, {2, 1}, 0, 0, {2, 1}},
        {"one connection only", {-1}, 1, 0, {5}, -1, 1, {}},
        {"nine seats", {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, -1, 1, {}},
        {"a negative seat id", {-1, 9, 5}, 1, 0, {-5, 9}, -1, 2, {}},
        {"an id no connection has", {-1, 9, 5}, 1, 0, {5, 7}, -1, 2, {}},
        {"the same seat id twice", {-1, 9, 5}, 1, 0, {5, 5}, -1, 3, {}},
        {"two connections with one id: the second slot stays without a seat", {-1, 9, 9}, 1, 0, {9}, -1, 4, {}},
        {"a seat past the connections", {-1, 0, 0}, 0, 1, {2}, -1, 2, {}},
        {"a slot without a seat", {-1, 9, 5}, 1, 0, {5}, -1, 4, {}},
    };
    for (const Case& c : cases) {
        // Seeded with -7, which is neither a slot nor an error code, so entries that were not
        // written stand out. The map needs one entry per seat.
        std::vector<int32_t> map(c.seats.size(), -7);
        int error = -7;
        const int rc = psx_ice_hub_map_seats(c.connections.data(), c.use_ids, int(c.connections.size()), c.offset,
                                             c.seats.data(), int(c.seats.size()), map.data(), &error);
        EXPECT_EQ(rc, c.want_rc) << c.name;
        EXPECT_EQ(error, c.want_error) << c.name;
        // The map is compared only on success; after a failure its contents are not part of what
        // is tested.
        if (c.want_rc == 0) {
            EXPECT_EQ(map, c.want_map) << c.name;
        }
    }
    int32_t seat = 1, map = 0;
    int error = 0;
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, &seat, 1, &map, &error), -1) << "ids to use but none given";
    EXPECT_EQ(error, 1);
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 1, &seat, 1, nullptr, &error), -1) << "no map";

    const char* const texts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                                 "two connections for one seat", "a session slot has no connection"};
    // The texts stand in the order of the error codes, so the code is the index. Codes on either
    // side of the range give "unknown" and never null.
    for (int code = 0; code <= 4; ++code) EXPECT_STREQ(psx_ice_hub_map_error_text(code), texts[code]);
    EXPECT_STREQ(psx_ice_hub_map_error_text(5), "unknown");
    EXPECT_STREQ(psx_ice_hub_map_error_text(-1), "unknown");
}

}  // namespace
