// The netplay session layer: every fixed answer walked from the same tables that define it, the answers with
// values of their own, the start configuration with its environment overrides, the canonical pad and its way into
// the real SIO0, and the program linked without a netplay stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine_hooks.h"
#include "input/sio_fixture.h"
#include "platform/plat_process.h"
#include "state/netplay.h"

// The mod runtime's rollback support, as the test chooses it (no unless a case says yes), in the machine's mod table
// before main: this program has no mod runtime.
static int s_rollback_supported = 0;
// The comma expression stores the hook and then yields true, so this constant exists only to run
// the assignment while the program's static objects are set up. The lambda captures nothing, which
// lets it become a plain function pointer. It reads s_rollback_supported at each call, so a test
// can change the answer later without touching the table.
static const bool s_rollback_double =
    (g_psx_mod_hooks.psx_mod_netplay_rollback_supported = [] { return s_rollback_supported; }, true);

namespace {

// ---- Answers ------------------------------------------------------------------------------------------------------
TEST(NetplayAnswers, EveryTableAnswersAsListed) {
    // Counts the table entries that were really called. Tables that expanded to nothing would
    // otherwise leave a test that passes without checking anything.
    int walked = 0;
// Yields a lambda that takes the answer and the function's name. The generic parameter accepts
// whatever type the function returns, and both sides are widened to int64_t so that one comparison
// serves them all. An unsigned 32-bit 0xFFFFFFFF becomes 4294967295 there and does not pass for
// -1.
#define EXPECT_ANSWER(answer)                                                      \
    [&](auto got, const char* name) {                                              \
        ++walked;                                                                  \
        EXPECT_EQ(int64_t(got), int64_t(answer)) << name;                          \
    }
// The tables hand over four columns, and only the name and the arguments are used here. The args
// column brings its own parentheses, so "name args" is already a complete call, and #name gives
// the failure message its function name.
#define CHECK_ZERO(ret, name, params, args) EXPECT_ANSWER(0)(name args, #name);
#define CHECK_MINUS_ONE(ret, name, params, args) EXPECT_ANSWER(-1)(name args, #name);
#define CHECK_ONE(ret, name, params, args) EXPECT_ANSWER(1)(name args, #name);
// These tables have no return column, since there is no value to compare. The check is that the
// call comes back at all.
#define CHECK_NOTHING(name, params, args) \
    name args;                            \
    ++walked;
// Compares the characters, not the pointers. A null answer fails too, because EXPECT_STREQ tells
// null apart from an empty string.
#define CHECK_EMPTY_TEXT(name, params, args) \
    EXPECT_STREQ(name args, "") << #name;    \
    ++walked;
    // Each table macro applies the checker it is given to its entries, so a function added to a
    // table is tested here without a new line. The checker must match the table's columns: four
    // with a return type, three for the NOTHING and EMPTY_TEXT tables.
    PSX_NETPLAY_ACTIVE_ZERO(CHECK_ZERO)
    PSX_NETPLAY_PLAYER_ZERO(CHECK_ZERO)
    PSX_NETPLAY_PLAYER_MINUS_ONE(CHECK_MINUS_ONE)
    PSX_NETPLAY_SESSION_ZERO(CHECK_ZERO)
    PSX_NETPLAY_SESSION_MINUS_ONE(CHECK_MINUS_ONE)
    PSX_NETPLAY_SESSION_ONE(CHECK_ONE)
    PSX_NETPLAY_SESSION_NOTHING(CHECK_NOTHING)
    PSX_NETPLAY_RB_ZERO(CHECK_ZERO)
    PSX_NETPLAY_RB_NOTHING(CHECK_NOTHING)
    PSX_NETPLAY_SCHED_ZERO(CHECK_ZERO)
    PSX_NETPLAY_SCHED_ONE(CHECK_ONE)
    PSX_NETPLAY_SCHED_EMPTY_TEXT(CHECK_EMPTY_TEXT)
    PSX_NETPLAY_SCHED_NOTHING(CHECK_NOTHING)
    EXPECT_GT(walked, 100) << "the tables were walked";
    EXPECT_EQ(psx_netplay_poll_admit(), 1) << "every frame may run";
    EXPECT_EQ(psx_netplay_local_port(), -1);
}

// Start is tried with a default configuration, a filled one and null, and the answer is -1 each
// time. Outputs are seeded with values the calls must replace, so a function that wrote nothing
// would be noticed.
TEST(NetplayAnswers, AnswersWithValuesOfTheirOwn) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(psx_netplay_start(&c), -1);
    c.enabled = 1;
    // Mode 1 is what "rb" and "rollback" select in the environment cases below, so the second
    // attempt asks for a rollback session with a peer.
    c.mode = 1;
    std::strcpy(c.peer, "10.0.0.2:7777");
    EXPECT_EQ(psx_netplay_start(&c), -1) << "no configuration starts a session";
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_STREQ(g_np_diag_arch, "off");

    // Starts at 0, which would read as every button held, because a pressed button is a 0 bit. The
    // 0xFFFF below can therefore only come from the call.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF) << "nothing pressed";
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);

    // Diagnostic texts: "off", cut to the buffer; the counters and values zeroed.
    char text[8];
    // Seeded with 7 so that the zeros expected later prove a write.
    uint32_t sent = 7, received = 7, stall = 7;
    int32_t lead = 7;
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &sent, &received), 0);
    EXPECT_STREQ(text, "off");
    EXPECT_EQ(sent + received, 0u);
    // Three bytes hold "of" and the terminating null. The two null counters must be skipped, not
    // written through.
    EXPECT_EQ(psx_netplay_diag_snapshot(text, 3, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "of") << "cut to size - 1";
    // Seven characters and the null fill the whole buffer, so the "off" that follows cannot be
    // left over from an earlier call.
    std::strcpy(text, "xxxxxxx");
    psx_netplay_link_diag(text, sizeof text);
    EXPECT_STREQ(text, "off");
    // A size of 2 leaves room for one character, hence "o", while lead and stall are still zeroed
    // in full.
    psx_netplay_admit_wait_info(text, 2, &lead, &stall);
    EXPECT_STREQ(text, "o");
    EXPECT_EQ(lead, 0);
    EXPECT_EQ(stall, 0u);
    // A call without any output must simply return; there is nothing to compare afterwards.
    psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr);

    // Null beforehand, so the text checked below shows that the call set the pointer.
    const char* tag = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(5, 1, 2, 3, 4, &tag), 1);
    EXPECT_STREQ(tag, "stub");
    // The mapping is the identity over the whole 32-bit range. The top value would expose any
    // added offset, since it would wrap to a small number.
    for (uint32_t tick : {0u, 1u, 12345u, 0xFFFFFFFFu}) EXPECT_EQ(np_sched_wire_for_sim(tick), tick);
}

TEST(NetplayAnswers, PresentDigestCopyHasNoResumePc) {
    CPUState ctx;
    // Clears the padding along with the fields, because the structures are compared byte by byte
    // further down.
    std::memset(&ctx, 0, sizeof ctx);
    // Gives each register its own value, from 0x1000 to 0x101F, so a skipped or swapped register
    // changes the comparison.
    for (int i = 0; i < 32; ++i) ctx.gpr[i] = 0x1000u + uint32_t(i);
    ctx.pc = 0x80012340;
    ctx.cop0[12] = 0x401;
    CPUState out;
    // Fills the target with a pattern the source does not have, so bytes the copy missed stay
    // visible.
    std::memset(&out, 0xAA, sizeof out);
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&out, &ctx), 1);
    EXPECT_EQ(out.pc, 0u);
    // The expected result is built from the source itself, with the one permitted difference
    // applied. A field added to CPUState later is then covered without changing this test.
    CPUState want = ctx;
    want.pc = 0;
    EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0) << "everything but the resume PC is copied";
    EXPECT_EQ(ctx.pc, 0x80012340u) << "the source is left alone";
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(nullptr, &ctx), 1) << "a null out answers 1 without copying";
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&out, nullptr), 0) << "a null source answers 0";
}

// ---- Configuration --------------------------------------------------------------------------------------------------
const char* const kNetVariables[] = {"PSX_NETPLAY",        "PSX_NET_SLOT",       "PSX_NET_SLOTS",
                                     "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",      "PSX_NET_PREDICTION",
                                     "PSX_NET_SESSION_ID", "PSX_NET_BIND",       "PSX_NET_PEER",
                                     "PSX_NET_TRANSPORT",  "PSX_NET_FORCE_TURN", "PSX_NET_MODE",
                                     "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};

// Sets the given variables for as long as the object lives. Clearing first keeps values from the
// shell that started the tests out of a case, and clearing at the end keeps one case out of the
// next. Earlier values are not put back. A variable used in a case must also be listed in
// kNetVariables, or it stays set afterwards.
struct EnvScope {
    explicit EnvScope(const std::vector<std::pair<const char*, std::string>>& vars) {
        clear();
        for (const auto& [k, v] : vars) setenv(k, v.c_str(), 1);
    }
    ~EnvScope() { clear(); }
    static void clear() {
        for (const char* v : kNetVariables) unsetenv(v);
    }
};

TEST(NetplayConfig, Defaults) {
    PsxNetplayConfig c;
    // A non-zero fill makes a field that the defaults leave unset fail its check instead of
    // passing by chance.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.host_spectates, 0);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_EQ(c.transport + c.mode + c.force_turn + c.guest_memcard, 0);
    // Both functions must accept null and return without writing.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, EnvironmentOverrides) {
    // One row: the variables to set, the mod runtime's answer, and a check run on the resulting
    // configuration. The check is a std::function because the address case captures long_bind,
    // which a plain function pointer could not do.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        int rollback_supported;
        std::function<void(const PsxNetplayConfig&)> check;
    };
    // Declared before the table because a row copies it and that row's check refers to it by
    // reference.
    const std::string long_bind(70, 'b');
    const Case cases[] = {
        {"nothing set leaves the defaults", {}, 0,
         [](const PsxNetplayConfig& c) {
             PsxNetplayConfig d;
             psx_netplay_config_defaults(&d);
             // Compares whole structures, including padding and the unused tails of the text
             // fields. Neither structure is initialised beforehand, so this relies on the defaults
             // filling every byte.
             EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
         }},
        {"an empty value is not set", {{"PSX_NET_DELAY", ""}, {"PSX_NET_BIND", ""}}, 0,
         [](const PsxNetplayConfig& c) {
             // An empty text parsed as a number would give 0; the 2 shows that the variable was
             // ignored.
             EXPECT_EQ(c.delay, 2);
             EXPECT_STREQ(c.bind, "0.0.0.0:7777");
         }},
        {"PSX_NETPLAY 1 enables, 0 stays off", {{"PSX_NETPLAY", "1"}}, 0,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 1); }},
        {"PSX_NETPLAY 0 stays off", {{"PSX_NETPLAY", "0"}}, 0,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 0); }},
        {"numbers: signed decimal, session id unsigned",
         {{"PSX_NET_SLOT", "1"}, {"PSX_NET_SLOTS", "4"}, {"PSX_NET_INPUT_PLAYER", "-1"}, {"PSX_NET_DELAY", "-3"},
          {"PSX_NET_PREDICTION", "8"}, {"PSX_NET_SESSION_ID", "4000000000"}},
         0,
         [](const PsxNetplayConfig& c) {
             EXPECT_EQ(c.slot, 1);
             EXPECT_EQ(c.slots, 4);
             EXPECT_EQ(c.input_player, -1);
             // Negative values pass through as given; reading the environment does not limit the
             // range.
             EXPECT_EQ(c.delay, -3);
             EXPECT_EQ(c.prediction, 8);
             // 4000000000 is above the signed 32-bit maximum of 2147483647, so the session id
             // needs an unsigned parse.
             EXPECT_EQ(c.session_id, 4000000000u);
         }},
        {"addresses; a 70-character bind is cut to 63", {{"PSX_NET_BIND", long_bind}, {"PSX_NET_PEER", "1.2.3.4:9"}}, 0,
         [&](const PsxNetplayConfig& c) {
             // 63 characters and the terminating null make 64 bytes. The remaining 7 characters
             // are dropped without an error.
             EXPECT_EQ(std::string(c.bind), long_bind.substr(0, 63));
             EXPECT_STREQ(c.peer, "1.2.3.4:9");
         }},
        {"transport ice", {{"PSX_NET_TRANSPORT", "ice"}}, 0, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, 1); }},
        {"transport ICE", {{"PSX_NET_TRANSPORT", "ICE"}}, 0, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, 1); }},
        {"transport lan", {{"PSX_NET_TRANSPORT", "lan"}}, 0, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, 2); }},
        {"transport LAN", {{"PSX_NET_TRANSPORT", "LAN"}}, 0, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, 2); }},
        {"transport Ice (mixed case) leaves 0", {{"PSX_NET_TRANSPORT", "Ice"}}, 0,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, 0); }},
        {"flags: on unless starting with 0",
         {{"PSX_NET_FORCE_TURN", "yes"}, {"PSX_NET_GUEST_MEMCARD", "1"}, {"PSX_NET_HOST_SPECTATES", "01"}}, 0,
         [](const PsxNetplayConfig& c) {
             EXPECT_EQ(c.force_turn, 1);
             EXPECT_EQ(c.guest_memcard, 1);
             // The text "01" would be 1 as a number, but only its first character counts, so the
             // flag is off. "yes" is on by the same rule.
             EXPECT_EQ(c.host_spectates, 0);
         }},
        {"mode rb with rollback supported gives 1", {{"PSX_NET_MODE", "rb"}}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.mode, 1); }},
        {"mode rollback with rollback supported gives 1", {{"PSX_NET_MODE", "rollback"}}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.mode, 1); }},
        {"mode rb without rollback support is forced to 0", {{"PSX_NET_MODE", "rb"}}, 0,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.mode, 0); }},
        {"mode delay-sync gives 0", {{"PSX_NET_MODE", "delay-sync"}}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.mode, 0); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Lives until the end of the loop body, so the variables are in place when
        // psx_netplay_apply_env reads them and gone before the next case sets its own.
        EnvScope env(k.env);
        // Must be set before the environment is applied, since the rollback modes depend on it.
        // The delay-sync row sets it to 1, which shows that its mode 0 comes from the name and not
        // from missing support.
        s_rollback_supported = k.rollback_supported;
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        k.check(c);
    }
    // The flag is shared by the whole program, so it returns to its initial value for the tests
    // that follow.
    s_rollback_supported = 0;
}

// ---- Pads -------------------------------------------------------------------------------------------------------------
std::string pad_text(const PsxNetPad& p) {
    char b[40];
    // Puts all fields into one line, so a failed row shows the whole pad at once. The first row's
    // result, "FFFF 100,128,128,200 t1 p1", takes 26 characters, and snprintf would cut a longer
    // text instead of overrunning the buffer.
    std::snprintf(b, sizeof b, "%04X %u,%u,%u,%u t%u p%u", p.buttons, p.axis[0], p.axis[1], p.axis[2], p.axis[3],
                  p.type, p.present);
    return b;
}

TEST(NetplayPad, NormaliseTable) {
    // The pad's values stand in the order buttons, axes, type, present. Every input has present 0
    // while every expected text ends in p1, so normalising must also mark the pad as present.
    struct Row {
        const char* name;
        PsxNetPad in;
        const char* out;
    };
    // The snapping range is 128 plus or minus 23, both ends included. In the first row 100 is 28
    // away and stays, 110 is 18 away and 150 is 22 away, so both become 128, and 200 stays.
    const Row rows[] = {
        {"analog: axes within 105..151 snap to 128", {0xFFFF, {100, 110, 150, 200}, 1, 0}, "FFFF 100,128,128,200 t1 p1"},
        {"analog edges: 105 and 151 snap, 104 and 152 stay", {0xFFFF, {105, 151, 104, 152}, 1, 0}, "FFFF 128,128,104,152 t1 p1"},
        {"JogCon snaps like analog", {0xFFFF, {105, 151, 104, 152}, 2, 0}, "FFFF 128,128,104,152 t2 p1"},
        {"NeGcon snaps only axis 0", {0xFFFE, {120, 120, 120, 120}, 3, 0}, "FFFE 128,120,120,120 t3 p1"},
        {"digital: all axes 0x80", {0xFFFF, {0, 255, 1, 2}, 0, 0}, "FFFF 128,128,128,128 t0 p1"},
        {"type 7 becomes digital", {0x1234, {0, 130, 1, 2}, 7, 0}, "1234 128,128,128,128 t0 p1"},
    };
    for (const Row& r : rows) {
        // Works on a copy, because normalising changes the pad in place and the table is constant.
        PsxNetPad p = r.in;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(pad_text(p), r.out) << r.name;
    }
    psx_netplay_normalize_pad(nullptr);
}

// Adds nothing to the SIO fixture; it only groups these tests under a netplay name.
class NetplayPadSio : public siotest::SioTest {};

// Nine bytes: the pad address 01, the poll command 42 and zeros to clock out the rest. That covers
// the id, 5A, two button bytes and four stick bytes. A digital pad is done after the fifth byte,
// and the remaining ones read FF.
const std::vector<uint8_t> kPoll8 = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST_F(NetplayPadSio, AppliedPadsAnswerTheGuestsPoll) {
    struct Case {
        const char* name;
        PsxNetPad pad;
        const char* reply;  // the reply to an 8-byte poll of port 0
    };
    // In the replies the mark after a byte changes from + to . at the pad's last byte. Buttons go
    // out low byte first: 0xBFFE is sent as FE, BF. The analog pad sends axes 2 and 3 before 0 and
    // 1, so {10, 20, 30, 40} arrives as 30 40 10 20.
    const Case cases[] = {
        {"digital: id 41 and the buttons", {0xBFFE, {1, 2, 3, 4}, 0, 1}, "FF+ 41+ 5A+ FE+ BF. FF. FF. FF. FF."},
        {"analog: id 73, buttons, then right X, right Y, left X, left Y", {0xFFF7, {0x10, 0x20, 0x30, 0x40}, 1, 1},
         "FF+ 73+ 5A+ F7+ FF+ 30+ 40+ 10+ 20."},
        {"NeGcon: twist from axis 0, then I, II, L from axes 2, 3, 1", {0xFFFF, {0x11, 0x44, 0x22, 0x33}, 3, 1},
         "FF+ 23+ 5A+ FF+ FF+ 11+ 22+ 33+ 44."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Initialises and connects the port again for each case before applying the pad, so that a
        // reply depends on that case's pad alone.
        sio_init();
        sio_set_pad_connected(0, 1);
        psx_pad_apply_to_sio(0, &c.pad);
        EXPECT_EQ(siotest::talk(0, kPoll8), c.reply);
    }
    // The NeGcon's sticks as the SIO keeps them: the twist and three neutral bytes.
    const PsxNetPad negcon = {0xFFFF, {0x11, 0x44, 0x22, 0x33}, 3, 1};
    psx_pad_apply_to_sio(0, &negcon);
    uint8_t sticks[4], neg[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, neg);
    EXPECT_EQ(std::vector<int>(sticks, sticks + 4), (std::vector<int>{0x11, 128, 128, 128}));
    // The three values are I, II and L, taken from axes 2, 3 and 1: 0x22, 0x33, 0x44.
    EXPECT_EQ(std::vector<int>(neg, neg + 3), (std::vector<int>{0x22, 0x33, 0x44}));
    // A non-NeGcon clears the NeGcon inputs.
    const PsxNetPad analog = {0xFFFF, {1, 2, 3, 4}, 1, 1};
    psx_pad_apply_to_sio(0, &analog);
    sio_get_pad_negcon(0, neg);
    // The bytes are added as int, so the sum cannot wrap and is 0 only if all three are 0.
    EXPECT_EQ(neg[0] + neg[1] + neg[2], 0);
}

TEST_F(NetplayPadSio, OtherPortsAndNullDoNothingAndReleaseIsCanonical) {
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    // A distinctive value on port 1, so that a call for port 2 or -1 that landed there by mistake
    // would be seen.
    sio_set_pad_state_slot(1, 0x1234);
    // All buttons held, the opposite of the idle 0xFFFF, so any write to port 0 would show in the
    // check below.
    const PsxNetPad pad = {0x0000, {1, 2, 3, 4}, 1, 1};
    psx_pad_apply_to_sio(2, &pad);
    psx_pad_apply_to_sio(-1, &pad);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), int16_t(0xFFFF)) << "port 2, -1 and a null pad change nothing";
    EXPECT_EQ(uint16_t(sio_get_pad_buttons_slot(1)), 0x1234);

    // Port 1 takes a pad; release puts both ports in the canonical netplay state.
    psx_pad_apply_to_sio(1, &pad);
    EXPECT_EQ(siotest::talk(1, kPoll8), "FF+ 73+ 5A+ 00+ 00+ 03+ 04+ 01+ 02.");
    psx_netplay_release_pads();
    // Port 0 never took a pad in this test and port 1 holds an analog one, yet both must end up
    // connected, digital, centred and without rumble.
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        uint8_t sticks[4];
        sio_get_pad_sticks(port, sticks);
        EXPECT_EQ(sio_get_pad_connected(port), 1);
        EXPECT_EQ(sio_get_pad_analog(port), SIO_PAD_DIGITAL);
        EXPECT_EQ(std::vector<int>(sticks, sticks + 4), (std::vector<int>{128, 128, 128, 128}));
        EXPECT_EQ(sio_get_pad_rumble(port, nullptr, nullptr), 0);
    }
}

// ---- The program --------------------------------------------------------------------------------------------------------
TEST(NetplayLink, ProgramHasNoWeakNetplaySymbol) {
    // The names this layer owns; anything weak among them would be a stand-in left behind.
    const char* const prefixes[] = {"psx_netplay_", "psx_lobby_", "np_sched_", "psx_start_bisect", "psx_start_consumer",
                                    "netplay_bios_", "netplay_exit_reason", "netplay_start_failure",
                                    "netplay_boot_mismatch", "psx_transport_decide", "psx_ice_hub_", "bind_error_kind",
                                    "g_np_", "psx_pad_apply_to_sio"};
    std::vector<std::string> weak;
    // Counts the symbols that match a prefix. An empty weak list proves nothing if nm printed no
    // names at all, so the count is checked as well.
    size_t ours = 0;
    // Runs nm on the game program and receives its output one line at a time, collecting results
    // in the two variables above.
    const PlatRunResult r = plat_run({"nm", TOVRIK_GAME}, PlatSpawnOptions{},
                                     [&](std::string_view line) {
                                         std::istringstream in{std::string(line)};
                                         std::vector<std::string> t;
                                         for (std::string w; in >> w;) t.push_back(w);
                                         // Blank lines and others with fewer than two words carry
                                         // no symbol, and the indexing below needs at least two.
                                         if (t.size() < 2) return;
                                         const std::string& name = t.back();
                                         // Fields are read from the end because nm leaves out the
                                         // address for undefined symbols: "address type name" and
                                         // "type name" then work alike.
                                         const char type = t[t.size() - 2][0];
                                         bool mine = false;
                                         // Searching backwards from position 0 can match only at
                                         // the very start, so this is a prefix test.
                                         for (const char* p : prefixes) mine = mine || name.rfind(p, 0) == 0;
                                         if (!mine) return;
                                         ++ours;
                                         // nm marks weak symbols with w or W and weak objects with
                                         // v or V; the lower-case letters are those without a
                                         // definition.
                                         if (type == 'w' || type == 'W' || type == 'v' || type == 'V')
                                             weak.push_back(name);
                                     },
                                     nullptr, 60000);
    // Stops the test here if nm failed, because the counts below would describe incomplete output.
    ASSERT_EQ(r.exit_code, 0u) << r.error;
    EXPECT_GT(ours, 100u) << "the program carries the netplay layer";
    EXPECT_TRUE(weak.empty()) << weak.size() << " weak, the first " << (weak.empty() ? "" : weak.front());
}

}  // namespace
