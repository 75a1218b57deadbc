// Pads behind SIO0: the byte scripts of every pad kind and mode (guest byte -> reply), the host-side pad state
// (kind requests against the guest's lock, NeGcon crossings, press history, netplay start) and bad ports.
#include <functional>

#include "sio_fixture.h"

using namespace siotest;

namespace {

// The address, the poll command and three more bytes: just enough for a digital reply, which is
// FF, the id, 5A and two button bytes.
const std::vector<uint8_t> kPoll = {0x01, 0x42, 0x00, 0x00, 0x00};
// Four bytes longer than kPoll, to fetch the stick bytes of the analog kinds. It is nine bytes in
// all, eight after the address.
const std::vector<uint8_t> kPoll8 = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The fourth byte decides: 01 enters configuration mode and 00 leaves it. The entering
// conversation is still answered with the pad's normal id; F3 appears from the next one on.
const std::vector<uint8_t> kEnterConfig = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kLeaveConfig = {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Plugs a pad into port 0 once the base class has reset the port. With no further setup it is a
// digital pad, which answers with id 41.
class SioPad : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
    }
};

// One table row: setup runs on a freshly reset port with pad 0 already plugged in, so it can
// change the kind or unplug the pad again. In the replies a '.' marks a byte without acknowledge,
// after which the device is silent and further bytes read FF.
struct Script {
    const char* name;
    std::function<void()> setup;
    std::vector<std::vector<uint8_t>> conversations;  // on port 0
    const char* replies;                               // of every conversation, joined by " | "
};

TEST_F(SioPad, ByteScripts) {
    // The setters take the left stick before the right, while the pad sends the right one first.
    // In the analog row 10 20 30 40 therefore comes back as 30 40 10 20.
    const Script scripts[] = {
        {"digital poll: id, 5A, buttons low then high; no acknowledge after the last byte",
         [] { sio_set_pad_state_slot(0, 0xBFFE); }, {kPoll}, "FF+ 41+ 5A+ FE+ BF."},
        {"analog poll: right X, right Y, left X, left Y",
         [] { sio_set_pad_type(0, 1, 0x10, 0x20, 0x30, 0x40); }, {kPoll8}, "FF+ 73+ 5A+ FF+ FF+ 30+ 40+ 10+ 20."},
        {"01 43 00 01 enters configuration mode: a digital pad's poll then answers F3 with the sticks",
         [] { sio_set_pad_sticks(0, 1, 2, 3, 4); }, {{0x01, 0x43, 0x00, 0x01}, kPoll8},
         "FF+ 41+ 5A+ FF+ | FF+ F3+ 5A+ FF+ FF+ 03+ 04+ 01+ 02."},
        {"configuration mode answers 0x45 with the analog flag", [] { sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80); },
         {kEnterConfig, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}},
         "FF+ 73+ 5A+ FF+ FF+ 80+ 80+ 80+ 80. | FF+ F3+ 5A+ 03+ 01+ 01+ 02+ 01+ 00."},
        {"configuration mode answers 0x4D with the rumble map, which the guest's bytes replace", [] {},
         {kEnterConfig, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x4D, 0, 9, 9, 9, 9, 9, 9}},
         "FF+ 41+ 5A+ FF+ FF. FF. FF. FF. FF. | FF+ F3+ 5A+ FF+ FF+ FF+ FF+ FF+ FF. | FF+ F3+ 5A+ 00+ 01+ FF+ FF+ FF+ FF."},
        {"legacy replies: 01 43 00 01 does not enter configuration mode, 01 45 answers the fixed status",
         [] { sio_set_legacy_cfg(1); }, {kEnterConfig, kPoll, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}},
         "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00. | FF+ 41+ 5A+ FF+ FF. | FF+ F3+ 5A+ 03+ 00+ 01+ 02+ 01+ 00."},
        {"legacy replies: commands outside the tables end the conversation", [] { sio_set_legacy_cfg(1); },
         {{0x01, 0x44, 0x00}, {0x01, 0x4F, 0x00}}, "FF+ FF. FF. | FF+ FF. FF."},
        {"configuration capability off: digital ends 0x43 with its id", [] { sio_set_pad_config_capable(0, 0); },
         {{0x01, 0x43, 0x00}}, "FF+ 41. FF."},
        {"configuration capability off: analog ends 0x43 with 0xFF",
         [] {
             sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
             sio_set_pad_config_capable(0, 0);
         },
         {{0x01, 0x43, 0x00}}, "FF+ FF. FF."},
        {"outside configuration mode only 0x42 and 0x43 are answered", [] {}, {{0x01, 0x45, 0x00}}, "FF+ FF. FF."},
        {"NeGcon polls with its own layout",
         [] {
             // The steering byte of a NeGcon comes from the first stick value (11); the other
             // three come from the separate call (22 33 44). The remaining stick values do not
             // appear in the reply.
             sio_set_pad_type(0, 3, 0x11, 0x80, 0x80, 0x80);
             sio_set_pad_negcon(0, 0x22, 0x33, 0x44);
         },
         {kPoll8}, "FF+ 23+ 5A+ FF+ FF+ 11+ 22+ 33+ 44."},
        {"NeGcon answers nothing but 0x42, ending with 0x23", [] { sio_set_pad_type(0, 3, 0x80, 0x80, 0x80, 0x80); },
         {{0x01, 0x43, 0x00}, {0x01, 0x45, 0x00}}, "FF+ 23. FF. | FF+ 23. FF."},
        {"JogCon in configuration mode: 0x46, 0x4C and 0x47 by their parameter",
         [] { sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80); },
         {kEnterConfig, {0x01, 0x46, 0x00, 0x01, 0, 0, 0, 0, 0}, {0x01, 0x4C, 0x00, 0x01, 0, 0, 0, 0, 0},
          {0x01, 0x47, 0x00, 0x01, 0, 0, 0, 0, 0}, {0x01, 0x46, 0x00, 0x00, 0, 0, 0, 0, 0}},
         "FF+ E3+ 5A+ FF+ FF+ 00+ 00+ 00+ 00. | FF+ F3+ 5A+ 00+ 00+ 01+ 01+ 01+ 14. | "
         "FF+ F3+ 5A+ 00+ 00+ 03+ 00+ 00+ 00. | FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00. | "
         "FF+ F3+ 5A+ 00+ 00+ 01+ 02+ 00+ 0A."},
        {"a byte after the last reply byte ends with 0xFF", [] {}, {{0x01, 0x42, 0x00, 0x00, 0x00, 0x00}},
         "FF+ 41+ 5A+ FF+ FF. FF."},
        {"an unplugged pad does not answer its address", [] { sio_set_pad_connected(0, 0); }, {kPoll},
         "FF. FF. FF. FF. FF."},
    };
    for (const Script& s : scripts) {
        // Legacy replies, a removed capability and configuration mode all outlast a conversation,
        // so every script starts from a reset port. The pad is plugged after the reset and before
        // the script's own setup.
        sio_init();
        sio_set_pad_connected(0, 1);
        s.setup();
        std::string got;
        // talk() deselects the pad after each conversation but resets nothing, so a mode entered
        // by one is still on in the next. The multi-part scripts depend on this.
        for (const auto& c : s.conversations) got += (got.empty() ? "" : " | ") + talk(0, c);
        EXPECT_EQ(got, s.replies) << s.name;
    }
}

TEST_F(SioPad, JogconSteeringBytesFollowTheStick) {
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    talk(0, kPoll8);
    // The position is the distance from the centre 80 as a signed 16-bit number, low byte first:
    // 90 - 80 = 10 gives "10 00", and the 01 after it is the direction. It is not the change since
    // the last poll: the next step goes from 90 to 70 and reads -16 (F0 FF), not -32.
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
    EXPECT_EQ(talk(0, kPoll8), "FF+ E3+ 5A+ FF+ FF+ 10+ 00+ 01+ 00.");
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
    EXPECT_EQ(talk(0, kPoll8), "FF+ E3+ 5A+ FF+ FF+ F0+ FF+ 02+ 00.") << "-16, counter-clockwise";
}

TEST_F(SioPad, RumbleMapRoutesPollBytesToTheMotors) {
    talk(0, kEnterConfig);
    // The six bytes after the first three assign the poll's data bytes to motors: 00 is the small
    // motor, 01 the large one and FF none. Here the first data byte drives the small motor and the
    // second the large one.
    talk(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // Only five bytes of a longer reply are exchanged, so even the last one is acknowledged. The
    // motor values must be in place without the rest of the poll: 40 for the small motor and 80
    // for the large.
    EXPECT_EQ(talk(0, {0x01, 0x42, 0x00, 0x40, 0x80}), "FF+ F3+ 5A+ FF+ FF+");
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40u);
    EXPECT_EQ(small, 0x40u);
    EXPECT_EQ(large, 0x80u);
    // A JogCon's small-motor byte is its force-feedback command and strength.
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    // The byte 35 splits into its upper four bits, command 3, and its lower four, strength 5.
    talk(0, {0x01, 0x42, 0x00, 0x35, 0x00});
    uint8_t cmd = 0, strength = 0;
    EXPECT_EQ(sio_get_pad_jogcon_motor(0, &cmd, &strength), 3u);
    EXPECT_EQ(strength, 5u);
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_jogcon_motor(0, &cmd, &strength), 0u) << "unplugging stops the motors";
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
}

TEST_F(SioPad, ConfigurationModeAnswersItsCommandsOnly) {
    for (int cmd = 0x40; cmd <= 0x50; ++cmd) {
        // Some of these commands change the pad's state, 43 with the mode itself, so each one is
        // tried on a freshly reset pad.
        sio_init();
        sio_set_pad_connected(0, 1);
        talk(0, kEnterConfig);
        const bool answered = cmd == 0x42 || cmd == 0x43 || cmd == 0x44 || cmd == 0x45 || cmd == 0x46 ||
                              cmd == 0x47 || cmd == 0x4C || cmd == 0x4D || cmd == 0x4F;
        // Two bytes are enough to tell: an accepted command is answered with F3 and an
        // acknowledge, a refused one with FF and none.
        EXPECT_EQ(talk(0, {0x01, uint8_t(cmd)}), answered ? "FF+ F3+" : "FF+ FF.") << std::hex << cmd;
    }
}

TEST_F(SioPad, KindRequestsWaitForTheGuestsLockAndConfigurationMode) {
    // sio_set_pad_type changes the kind at once and ignores any waiting, which makes it fit for
    // setup. sio_request_pad_type, used below, only leaves a wish that a later conversation may
    // apply.
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    talk(0, kEnterConfig);
    // The fourth byte selects analog (01) and the fifth sets the lock: 03 locks, and 02 further
    // down unlocks.
    talk(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});  // analog, locked
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    sio_request_pad_type(0, 0);
    talk(0, kPoll8);
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "no request applies in configuration mode";
    talk(0, kLeaveConfig);
    for (int frame = 0; frame < 3; ++frame) {
        sio_request_pad_type(0, 0);  // the host asks every frame
        EXPECT_EQ(talk(0, kPoll8).substr(0, 7), "FF+ 73+") << "the lock holds the request back, frame " << frame;
    }
    // The guest unlocks; the host's next request applies at the next conversation.
    talk(0, kEnterConfig);
    // The guest unlocks but selects analog again, so the later change to digital can only come
    // from the host's request.
    talk(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00});
    talk(0, kLeaveConfig);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    sio_request_pad_type(0, 0);
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "a request waits for the next conversation";
    // The request is applied as the conversation starts, so this very poll already carries the
    // digital id 41 instead of 73.
    EXPECT_EQ(talk(0, kPoll), "FF+ 41+ 5A+ FF+ FF.");

    // Locked again: a NeGcon request crosses the lock, and crossing NeGcon clears it with the rumble state.
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    talk(0, kEnterConfig);
    talk(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    talk(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // Sets the motors to 40 and 80 through the map just written. Without running motors and a
    // changed map, the checks after the crossing would have nothing to see cleared.
    talk(0, {0x01, 0x42, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00});
    // Configuration mode has to be left first, because it holds back requests of any kind and the
    // crossing would not happen at the next poll.
    talk(0, kLeaveConfig);
    sio_request_pad_type(0, 3);
    EXPECT_EQ(talk(0, kPoll8).substr(0, 7), "FF+ 23+");
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    // Starting from 1 shows that the getter really writes zeros and does not leave the variables
    // alone.
    uint8_t small = 1, large = 1;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small | large, 0) << "motors off";
    EXPECT_EQ(g_pad.in_config[0], 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_pad.rumble_map[0][i], 0xFFu) << "map byte " << i;
    // Back from NeGcon to analog: configuration mode is gone too, so 0x45 is refused.
    sio_request_pad_type(0, 1);
    // The FF shows that the pad is analog by now, since a NeGcon would refuse with 23. Even a
    // conversation that ends in a refusal applies the waiting request.
    EXPECT_EQ(talk(0, {0x01, 0x45, 0x00}), "FF+ FF. FF.");
    EXPECT_EQ(sio_get_pad_analog(0), 1);
}

TEST_F(SioPad, PressHistoryCountsEdgesAndMovesItsGenerationOnResets) {
    PSXResolvedDigitalPad h;
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    const uint32_t g0 = h.generation;
    EXPECT_NE(g0, 0u);
    // A clear bit means pressed, and only a change from released to pressed counts. BFFF presses
    // button 14, its repeat adds nothing, FFFF releases it, and BFFE presses 14 again together
    // with 0. That makes two presses of 14 and one of 0, with nothing held after the last FFFF.
    for (uint16_t b : {0xFFFFu, 0xBFFFu, 0xBFFFu, 0xFFFFu, 0xBFFEu, 0xFFFFu}) sio_set_pad_state_slot(0, b);
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    EXPECT_EQ(h.press_counts[14], 2u) << "Cross pressed twice";
    EXPECT_EQ(h.press_counts[0], 1u);
    EXPECT_EQ(h.held, 0u);
    EXPECT_EQ(h.generation, g0) << "presses do not reset the record";

    // The steps build on each other, so their order matters: each starts from the state the one
    // before it left. "moves" says whether the generation differs from its value after the
    // previous step, not from the start.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool moves;
    } steps[] = {{"sio_connect_pad on a plugged port", [] { sio_connect_pad(0); }, false},
                 {"unplug", [] { sio_set_pad_connected(0, 0); }, true},
                 {"sio_connect_pad plugs without a reset", [] { sio_connect_pad(0); }, false},
                 {"plug while plugged", [] { sio_set_pad_connected(0, 1); }, false},
                 {"kind change", [] { sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80); }, true},
                 {"same kind", [] { sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80); }, false},
                 {"back to digital", [] { sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80); }, true}};
    uint32_t gen = g0;
    for (const Step& s : steps) {
        s.act();
        // Read from g_pad directly, because the public getter returns 0 while the pad is unplugged
        // or not digital, as it is after several of the steps.
        const uint32_t now = g_pad.history[0].generation;
        EXPECT_EQ(now != gen, s.moves) << s.name;
        gen = now;
    }
    sio_set_pad_state_slot(0, 0x7FFF);
    // Puts the counter at its highest value, so the reset caused by unplugging wraps it round to
    // 0, which must be passed over.
    g_pad.history[0].generation = 0xFFFFFFFFu;
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(g_pad.history[0].generation, 1u) << "the generation skips 0";
    EXPECT_EQ(g_pad.history[0].held, 0x8000u) << "held = the live buttons inverted";
    // The reset clears the press counts but takes over the button that is down: 7FFF inverted is
    // 8000, so button 15 counts as held and not as a new press.
    EXPECT_EQ(g_pad.history[0].press_counts[15], 0u);
    EXPECT_EQ(sio_get_resolved_digital_pad(0, &h), 0) << "unplugged";
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_resolved_digital_pad(0, &h), 0) << "not digital";
    EXPECT_EQ(sio_get_resolved_digital_pad(0, nullptr), 0);
}

TEST_F(SioPad, NetplayStartPutsBothPortsIntoOneFixedState) {
    sio_set_pad_type(0, 2, 0x10, 0x20, 0x30, 0x40);
    // All sixteen buttons are down, since a clear bit means pressed. Together with the odd kinds,
    // sticks, map and waiting request, this gives the call something to undo on both ports.
    sio_set_pad_state_slot(0, 0x0000);
    sio_set_pad_type(1, 1, 0x10, 0x20, 0x30, 0x40);
    talk(0, kEnterConfig);
    talk(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05});
    sio_request_pad_type(1, 3);
    EXPECT_EQ(sio_netplay_canonicalize_session_pads(), 3u);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(sio_get_pad_analog(p), 0) << p;
        EXPECT_EQ(sio_get_pad_connected(p), 1) << p;
        // The getter's result is wider than 16 bits so that it can return -1 for a bad port, hence
        // the cast before comparing.
        EXPECT_EQ(uint16_t(sio_get_pad_buttons_slot(p)), 0xFFFFu) << p;
        uint8_t st[4];
        sio_get_pad_sticks(p, st);
        // ANDing keeps the bits that all four bytes share and ORing the bits found in at least
        // one. Both can equal 80 only if every stick byte is 80, the centre.
        EXPECT_EQ(st[0] & st[1] & st[2] & st[3], 0x80) << p;
        EXPECT_EQ(st[0] | st[1] | st[2] | st[3], 0x80) << p;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(g_pad.rumble_map[p][i], 0xFFu) << p << " map " << i;
        EXPECT_EQ(g_pad.type_req[p], 0xFFu) << p;
        EXPECT_EQ(g_pad.in_config[p], 0) << p;
        EXPECT_EQ(g_pad.history[p].held, 0u) << p;
    }
    // This also shows that the NeGcon request left waiting on port 1 is gone: had it survived,
    // this conversation would have answered with 23.
    EXPECT_EQ(talk(1, kPoll), "FF+ 41+ 5A+ FF+ FF.") << "the second port now answers as a digital pad";
}

TEST_F(SioPad, PortsAboveOneAreIgnoredAndAnswerNeutralValues) {
    sio_set_pad_connected(2, 1);
    sio_set_pad_state_slot(2, 0);
    sio_set_pad_type(5, 1, 0, 0, 0, 0);
    sio_request_pad_type(-1, 1);
    // One bit per port: only bit 0 from the fixture is set, so the call for port 2 has not spilled
    // into the mask.
    EXPECT_EQ(g_pad.connected, 1u);
    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
    EXPECT_EQ(sio_get_pad_connected(2), 0);
    EXPECT_EQ(sio_get_pad_analog(2), 0);
    // Filled with values that are not neutral, so the checks fail if a getter returns early on a
    // bad port without writing its output.
    uint8_t st[4] = {1, 2, 3, 4}, ng[3] = {1, 2, 3};
    sio_get_pad_sticks(2, st);
    EXPECT_EQ(st[0] & st[1] & st[2] & st[3], 0x80);
    EXPECT_EQ(st[0] | st[1] | st[2] | st[3], 0x80);
    sio_get_pad_negcon(2, ng);
    EXPECT_EQ(ng[0] | ng[1] | ng[2], 0);
    uint8_t s = 9, l = 9;
    EXPECT_EQ(sio_get_pad_rumble(7, &s, &l), 0u);
    EXPECT_EQ(s | l, 0);
    PSXResolvedDigitalPad h;
    EXPECT_EQ(sio_get_resolved_digital_pad(2, &h), 0);
    EXPECT_EQ(sio_get_multitap(), 0);
    EXPECT_EQ(sio_pad_on_multitap(0), 0);
    // The analog setting is stored and read back even though no multitap is reported just above.
    EXPECT_EQ(sio_set_multitap_analog(1), 1);
    EXPECT_EQ(sio_get_multitap_analog(), 1);
}

}  // namespace
