// The lobby interface without a lobby client: every inert operation walked from the tables that define it, and the
// few real behaviours (endpoint setting, seats, spectator base, game version, session BIOS, error texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "state/lobby.h"

namespace {

TEST(Lobby, EveryInertOperationAnswersAsListed) {
    int walked = 0;
// Expands to a lambda that is called on the spot with the operation's result and its name, so a
// failure names the table entry.
#define CHECK_VALUE(answer)                                  \
    [&](int got, const char* name) {                         \
        ++walked;                                            \
        EXPECT_EQ(got, answer) << name;                      \
    }
// The tables hand over args as a parenthesised list, so "name args" becomes a complete call. The
// return type and the parameter list go unused here.
#define CHECK_MINUS_ONE(ret, name, params, args) CHECK_VALUE(-1)(name args, #name);
#define CHECK_ZERO(ret, name, params, args) CHECK_VALUE(0)(name args, #name);
#define CHECK_TEXT(name, params, args) \
    EXPECT_STREQ(name args, "") << #name; \
    ++walked;
// Compares the whole record bytewise with a zeroed one, then asks again and expects the same
// address. The null test is an ASSERT because memcmp reads through the pointer.
#define CHECK_RECORD(type, name)                                           \
    {                                                                      \
        const type* r = name();                                            \
        ASSERT_NE(r, nullptr) << #name;                                    \
        static const type zero = {};                                       \
        EXPECT_EQ(std::memcmp(r, &zero, sizeof zero), 0) << #name;         \
        EXPECT_EQ(name(), r) << #name " answers one static record";       \
        ++walked;                                                          \
    }
// These return nothing to compare; the test is that the call comes back.
#define CHECK_NOTHING(name, params, args) \
    name args;                            \
    ++walked;
    PSX_LOBBY_MINUS_ONE(CHECK_MINUS_ONE)
    PSX_LOBBY_ZERO(CHECK_ZERO)
    PSX_LOBBY_EMPTY_TEXT(CHECK_TEXT)
    PSX_LOBBY_RECORD(CHECK_RECORD)
    PSX_LOBBY_NOTHING(CHECK_NOTHING)
    EXPECT_GT(walked, 100) << "the tables were walked";
    EXPECT_EQ(psx_lobby_match_caps()->valid, 0) << "no agreed offer, so every reader takes its no-offer branch";
    EXPECT_EQ(psx_lobby_join_info()->valid, 0);
    EXPECT_EQ(psx_lobby_set_ready(nullptr), -1);
}

TEST(Lobby, EndpointSetting) {
    unsetenv("PSX_NET_LOBBY_URL");
    // The variable is unset first so that this is the built-in text, and it is kept as a string
    // for the comparison with a later answer. The prefix test leaves the port open.
    const std::string builtin = psx_lobby_default_url();
    EXPECT_EQ(builtin.rfind("ws://127.0.0.1:", 0), 0u) << builtin << ": ours, on the loopback interface";
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_EQ(psx_lobby_default_url(), builtin) << "an empty setting gives the built-in endpoint";
    setenv("PSX_NET_LOBBY_URL", "wss://lobby.example/ws", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "wss://lobby.example/ws");
    unsetenv("PSX_NET_LOBBY_URL");
}

TEST(Lobby, SeatsSpectatorsAndVersion) {
    // Seats run from 0 to 7. The spectator base, 64, lies outside that range, so a spectator slot
    // cannot pass as a seat.
    const int seats[][2] = {{0, 1}, {7, 1}, {3, 1}, {8, 0}, {-1, 0}, {64, 0}};
    for (const auto& s : seats) EXPECT_EQ(psx_lobby_seat_valid(s[0]), s[1]) << "seat " << s[0];
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.0");
}

TEST(Lobby, SessionBiosAndTexts) {
    char token[16], text[64];
    uint32_t crc = 7;
    std::strcpy(token, "xxxxxxx");
    // "openbios" is 8 characters and needs a ninth byte for its terminator: 8 is refused and 9 is
    // enough.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, text, sizeof text), -1) << "8 bytes cannot hold it";
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16, &crc, text, sizeof text), -1);
    // Stale text and the 7 in crc show that success overwrites both outputs. The last call in this
    // group shows that they are optional.
    std::strcpy(text, "stale");
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, text, sizeof text), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, nullptr, nullptr, 0), 0);

    EXPECT_EQ(psx_lobby_replay_room("room", text, sizeof text, 0), -1);
    EXPECT_STREQ(text, "this build has no lobby client");
    std::strcpy(text, "stale");
    EXPECT_EQ(psx_lobby_ingest_record("{}", text, sizeof text, 0), -1);
    EXPECT_STREQ(text, "this build has no lobby client");
    // Five bytes hold four characters and the terminator.
    EXPECT_EQ(psx_lobby_ingest_record("{}", text, 5, 0), -1);
    EXPECT_STREQ(text, "this") << "cut to the buffer";
    // The key is present in the JSON, yet the answer is 0 with empty text: nothing is looked up
    // here.
    EXPECT_EQ(psx_lobby_json_str("{\"a\":\"b\"}", "a", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "stale");
    EXPECT_EQ(psx_lobby_mod_xfer_failed(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(psx_lobby_mod_xfer_failed(nullptr, 0), 0);
}

}  // namespace
