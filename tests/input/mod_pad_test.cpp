// Mod pad extensions: controller sources and pad transforms (validation, the once-per-frame sample, release frames,
// refused records), presentation policies, forced modes, direct shortcuts, host rumble under netplay and the
// player's JogCon force-feedback switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_values.h"
#include "input/input_config.h"
#include "input/mod_pad.h"
#include "mod_pad_fixture.h"

namespace {

// ---- Plugin callbacks whose answers a case chooses ------------------------------------------------------------

PSXModControllerState s_answer;
// Returned by source_cb; 0 makes the sampler deliver neutral whatever state was written. One case
// leaves it at 0, so the loop in SourcesAndTransforms puts it back to 1 before each case.
int s_source_return = 1;
int s_source_calls = 0;
int source_cb(PSXModControllerState* s) {
  // Counts across cases and is not part of the per-case reset, so a case that checks it has to
  // zero it first.
  ++s_source_calls;
  *s = s_answer;
  return s_source_return;
}

PSXModPadOutput s_xf_answer;
int s_xf_return = 1;
int transform_cb(const PSXModPadFrame*, PSXModPadOutput* out) {
  // With a return of 0 the output stays untouched, so whatever run0 then prints comes from the
  // starting output and not from this callback.
  if (s_xf_return) *out = s_xf_answer;
  return s_xf_return;
}

// The policy test only checks that this address was stored; the return value plays no part there.
int policy_cb(const PSXModControllerPolicyQuery*) { return 1; }

std::string state_text(const PSXModControllerState& s) {
  // Seven 32-bit fields of at most ten digits plus six spaces and the terminator come to 77 bytes,
  // so 96 holds any state.
  char b[96];
  std::snprintf(b, sizeof b, "%u %04X %u %u %u %u %u", s.struct_size, s.buttons, s.lx, s.ly, s.rx, s.ry, s.analog);
  return b;
}

std::string output_text(const PSXModPadOutput& o) {
  // Ten 32-bit fields at their largest would not fit, and snprintf then cuts the text short; such
  // a text still differs from the short ones the cases expect.
  char b[96];
  std::snprintf(b, sizeof b, "%u %04X t%u %u %u %u %u n%u %u %u", o.struct_size, o.buttons, o.type, o.axis[0],
                o.axis[1], o.axis[2], o.axis[3], o.negcon_i, o.negcon_ii, o.negcon_l);
  return b;
}

// One frame's sample of player 0: "state r<released>", or "none".
std::string sample0() {
  // Each call is a frame of its own. Without this the sampler would hand back the state already
  // taken for the current frame instead of asking the source again.
  mod_controller_source_begin_frame();
  PSXModControllerState s;
  // Starts at a value the cases never expect, so a sampler that leaves it unwritten shows up as
  // "r-1".
  int released = -1;
  if (!mod_controller_source_sample(0, &s, &released)) return "none";
  return state_text(s) + " r" + std::to_string(released);
}

// The four axes are distinct and off centre, so the result shows whether they were passed through
// in order or replaced by the neutral 128.
PSXModPadFrame frame_of(uint32_t buttons, uint32_t type) {
  return {sizeof(PSXModPadFrame), 0, buttons, {10, 20, 30, 40}, type, 0, 0, 0};
}

std::string run0(const PSXModPadFrame& f, const PSXModPadOutput* initial = nullptr) {
  PSXModPadOutput out;
  // A field that the run leaves unwritten prints as 4008636142 (0xEEEEEEEE) rather than as a
  // believable 0.
  std::memset(&out, 0xEE, sizeof out);
  if (!mod_pad_transform_run(0, &f, initial, &out)) return "none";
  return output_text(out);
}

// `allowed` is a mask in which bit n permits type n: 0x3 permits types 0 and 1. The initial type
// needs its own bit set, or the transform is refused.
PSXModPadTransform transform(uint32_t allowed, uint32_t initial) {
  return {sizeof(PSXModPadTransform), allowed, initial, 0, transform_cb};
}

// Button bits are active low, so FFFF is nothing pressed; the sticks are centred at 128 and the
// state counts as analog.
const char* kNeutralState = "28 FFFF 128 128 128 128 1";

// Each case body is a function of its own, so a failing ASSERT leaves only that body and the loop
// goes on with the next case.
struct Case {
  const char* name;
  std::function<void()> run;
};

// ---- Sources and transforms -----------------------------------------------------------------------------------

const Case kSourceCases[] = {
    {"an analog value of 2 is neutral, reported on the 1st and the 601st bad state",
     [] {
       // Only the last field is out of range. The others are acceptable and not neutral, so a
       // neutral result proves that the whole state was dropped, not just the bad field.
       s_answer = {28, 0x1234, 1, 2, 3, 4, 2};
       ASSERT_EQ(psx_mod_set_controller_source(0, source_cb), 1);
       testing::internal::CaptureStderr();
       // "r0" because the source is still installed: neutral in place of a bad state is not a
       // release frame.
       EXPECT_EQ(sample0(), std::string(kNeutralState) + " r0");
       std::string err = testing::internal::GetCapturedStderr();
       EXPECT_EQ(err,
                 "tovrik: mod controller source (player 0) returned an invalid state (struct_size 28, expected 28; "
                 "buttons 0x1234 lx 1 ly 2 rx 3 ry 4 analog 2); delivering neutral (1 so far)\n");
       testing::internal::CaptureStderr();
       // The first bad state was the sample above, so these 599 frames bring the count to 600 and
       // the next sample is number 601.
       for (int i = 2; i <= 600; ++i) sample0();
       EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "bad states 2 to 600 are silent";
       testing::internal::CaptureStderr();
       sample0();
       err = testing::internal::GetCapturedStderr();
       EXPECT_NE(err.find("delivering neutral (601 so far)"), std::string::npos) << err;
     }},
    {"a valid digital state has its sticks centred; three samples in a frame call the source once",
     [] {
       // Bit 14 is clear, a pressed button that must survive, while the sticks hold values that a
       // digital state may not pass on.
       s_answer = {28, 0xBFFF, 0, 255, 10, 20, 0};
       psx_mod_set_controller_source(0, source_cb);
       s_source_calls = 0;
       // The frame is opened once by hand here; sample0 would open a new one on every call and the
       // source would rightly be asked three times.
       mod_controller_source_begin_frame();
       PSXModControllerState s;
       int released = -1;
       for (int i = 0; i < 3; ++i) {
         ASSERT_TRUE(mod_controller_source_sample(0, &s, &released));
         EXPECT_EQ(state_text(s), "28 BFFF 128 128 128 128 0");
         EXPECT_EQ(released, 0);
       }
       EXPECT_EQ(s_source_calls, 1);
       EXPECT_EQ(sample0(), "28 BFFF 128 128 128 128 0 r0");
       EXPECT_EQ(s_source_calls, 2) << "a new frame samples again";
     }},
    {"a valid analog state passes as given; a zero return is neutral",
     [] {
       s_answer = {28, 0xFFFE, 0, 255, 10, 20, 1};
       psx_mod_set_controller_source(0, source_cb);
       EXPECT_EQ(sample0(), "28 FFFE 0 255 10 20 1 r0");
       // s_answer still holds the valid state with a button pressed, so neutral here shows that a
       // zero return discards what the callback wrote.
       s_source_return = 0;
       EXPECT_EQ(sample0(), std::string(kNeutralState) + " r0");
     }},
    {"after removal one neutral frame with released 1, then no source",
     [] {
       // 0xBFFF holds a button down. Without the neutral frame after removal, the game would not
       // be given its release.
       s_answer = {28, 0xBFFF, 1, 2, 3, 4, 1};
       psx_mod_set_controller_source(0, source_cb);
       sample0();
       ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
       // Presence ends at once, although a release frame is still owed; the two are tracked apart.
       EXPECT_FALSE(mod_controller_source_present(0));
       EXPECT_EQ(sample0(), std::string(kNeutralState) + " r1");
       EXPECT_EQ(sample0(), "none");
     }},
    {"the source reset owes the release frame too; a player above 1 and a null state are refused",
     [] {
       psx_mod_set_controller_source(1, source_cb);
       // No sample was taken since the source was set, so the release frame is owed for having had
       // a source, not for having delivered a state.
       mod_controller_source_reset();
       mod_controller_source_begin_frame();
       PSXModControllerState s;
       int released = 0;
       EXPECT_TRUE(mod_controller_source_sample(1, &s, &released));
       EXPECT_EQ(released, 1);
       EXPECT_EQ(psx_mod_set_controller_source(2, source_cb), 0);
       EXPECT_FALSE(mod_controller_source_sample(2, &s, &released));
       EXPECT_FALSE(mod_controller_source_sample(0, nullptr, &released));
     }},
    {"connecting needs a source and a value of 0 or 1",
     [] {
       EXPECT_EQ(psx_mod_set_controller_source_connected(0, 1), 0);
       psx_mod_set_controller_source(0, source_cb);
       // A newly set source starts out connected, without a separate call.
       EXPECT_TRUE(mod_controller_source_connected(0));
       EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
       // Disconnecting keeps the source installed: present stays true while connected turns false.
       EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
       EXPECT_TRUE(mod_controller_source_present(0));
       EXPECT_FALSE(mod_controller_source_connected(0));
       EXPECT_EQ(psx_mod_set_controller_source_connected(2, 1), 0);
     }},
    {"a transform allowing 0x2 with initial type 0 is refused, the line showing both",
     [] {
       // 0x2 has only bit 1 set, so type 1 is the only type permitted and an initial type of 0
       // contradicts the mask.
       const PSXModPadTransform t = transform(0x2, 0);
       testing::internal::CaptureStderr();
       EXPECT_EQ(psx_mod_set_pad_transform(0, &t), 0);
       EXPECT_EQ(testing::internal::GetCapturedStderr(),
                 "tovrik: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
                 "allowed_types 0x2, initial_type 0\n");
       // -1 stands for no transform; the refusal has left nothing behind for run0 to call.
       EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
       EXPECT_EQ(run0(frame_of(0xFFFF, 1)), "none");
     }},
    {"refused transforms: no callback, no types, types above 15, initial type 4; player 2 silently",
     [] {
       struct Bad {
         PSXModPadTransform t;
         const char* tail;
       };
       // The last two rows separate two rules. Mask 16 with initial type 4 agrees with itself, yet
       // bit 4 is outside the known types; mask 15 is acceptable, but has no bit for type 4.
       const Bad bad[] = {
           {{24, 1, 0, 0, nullptr}, "callback NULL, allowed_types 0x1, initial_type 0"},
           {{24, 0, 0, 0, transform_cb}, "callback set, allowed_types 0x0, initial_type 0"},
           {{24, 16, 4, 0, transform_cb}, "callback set, allowed_types 0x10, initial_type 4"},
           {{24, 15, 4, 0, transform_cb}, "callback set, allowed_types 0xf, initial_type 4"},
       };
       for (const Bad& b : bad) {
         testing::internal::CaptureStderr();
         EXPECT_EQ(psx_mod_set_pad_transform(1, &b.t), 0);
         const std::string err = testing::internal::GetCapturedStderr();
         EXPECT_NE(err.find(b.tail), std::string::npos) << err;
       }
       // The record itself is acceptable, so the refusal comes from the player number alone, and
       // that one prints no line.
       const PSXModPadTransform ok = transform(0x3, 1);
       testing::internal::CaptureStderr();
       EXPECT_EQ(psx_mod_set_pad_transform(2, &ok), 0);
       EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
     }},
    {"a 20-byte record in an allocation of exactly 20 bytes is refused without reading past it",
     [] {
       // The full record is 24 bytes, with the callback in its last 8, so this one ends halfway
       // through the pointer. A heap checker would report any read of the whole field.
       void* p = std::malloc(20);
       // Every field but the size is made nonzero. The expected line still shows NULL and zeros,
       // so the contents of a record of the wrong size are not reported.
       std::memset(p, 0xFF, 20);
       const uint32_t size = 20;
       std::memcpy(p, &size, sizeof size);
       testing::internal::CaptureStderr();
       EXPECT_EQ(psx_mod_set_pad_transform(0, static_cast<const PSXModPadTransform*>(p)), 0);
       EXPECT_EQ(testing::internal::GetCapturedStderr(),
                 "tovrik: mod pad transform (player 0) rejected: struct_size 20 (expected 24), callback NULL, "
                 "allowed_types 0x0, initial_type 0\n");
       std::free(p);
     }},
    {"a callback returning 0 passes the starting output through",
     [] {
       const PSXModPadTransform t = transform(0x3, 1);
       ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
       EXPECT_EQ(mod_pad_transform_initial_type(0), 1);
       s_xf_return = 0;
       // Buttons, axes and NeGcon values all differ from the frame's, so the text tells which of
       // the two was passed through.
       const PSXModPadOutput start = {40, 0xFFF0, 1, {1, 2, 3, 4}, 5, 6, 7};
       EXPECT_EQ(run0(frame_of(0xBFFF, 1), &start), "40 FFF0 t1 1 2 3 4 n5 6 7");
       EXPECT_EQ(run0(frame_of(0xBFFF, 1)), "40 BFFF t1 10 20 30 40 n0 0 0") << "built from the frame";
     }},
    {"a valid answer is taken; a type-3 answer when only 0 and 1 are allowed is neutral with the frame's type",
     [] {
       const PSXModPadTransform t = transform(0x3, 0);
       psx_mod_set_pad_transform(0, &t);
       // Unlike a controller source's digital state, a transform's type 0 answer keeps its axes as
       // given.
       s_xf_answer = {40, 0x7FFF, 0, {0, 255, 9, 8}, 0, 0, 0};
       EXPECT_EQ(run0(frame_of(0xFFFF, 1)), "40 7FFF t0 0 255 9 8 n0 0 0");
       // Type 3 needs bit 3, which 0x3 lacks. The neutral result takes type 1 from the frame, not
       // the transform's initial type 0.
       s_xf_answer = {40, 0x7FFF, 3, {0, 255, 9, 8}, 1, 2, 3};
       testing::internal::CaptureStderr();
       EXPECT_EQ(run0(frame_of(0xFFFF, 1)), "40 FFFF t1 128 128 128 128 n0 0 0");
       EXPECT_EQ(testing::internal::GetCapturedStderr(),
                 "tovrik: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 3, buttons "
                 "0x7fff); delivering neutral (1 so far)\n");
     }},
    {"answers out of range are neutral: a wrong size, buttons, an axis, a NeGcon value",
     [] {
       // All four types are allowed, so no row below can fail for its type. Each row breaks one
       // rule: size 36, buttons above 0xFFFF, an axis of 256, a NeGcon value of 300.
       const PSXModPadTransform t = transform(0xF, 3);
       psx_mod_set_pad_transform(0, &t);
       const PSXModPadOutput bad[] = {
           {36, 0xFFFF, 1, {128, 128, 128, 128}, 0, 0, 0},
           {40, 0x10000, 1, {128, 128, 128, 128}, 0, 0, 0},
           {40, 0xFFFF, 1, {128, 256, 128, 128}, 0, 0, 0},
           {40, 0xFFFF, 3, {128, 128, 128, 128}, 0, 0, 300},
       };
       // Captured only to keep the reports out of the test output; their text is checked in the
       // case before.
       testing::internal::CaptureStderr();
       for (const PSXModPadOutput& o : bad) {
         s_xf_answer = o;
         EXPECT_EQ(run0(frame_of(0, 2)), "40 FFFF t2 128 128 128 128 n0 0 0");
       }
       testing::internal::GetCapturedStderr();
     }},
    {"removing a transform owes one neutral frame, then none",
     [] {
       const PSXModPadTransform t = transform(0x3, 1);
       psx_mod_set_pad_transform(0, &t);
       ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
       EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
       // Buttons 0x0000 is everything held, so FFFF shows that the owed frame releases all of it;
       // the type still follows the frame, here 0 and further down 1.
       EXPECT_EQ(run0(frame_of(0x0000, 0)), "40 FFFF t0 128 128 128 128 n0 0 0");
       EXPECT_EQ(run0(frame_of(0x0000, 0)), "none");
       psx_mod_set_pad_transform(0, &t);
       mod_pad_transform_reset();
       EXPECT_EQ(run0(frame_of(0x0000, 1)), "40 FFFF t1 128 128 128 128 n0 0 0") << "reset owes it too";
       EXPECT_EQ(run0(frame_of(0x0000, 1)), "none");
     }},
};

class ModPad : public ::testing::Test {
 protected:
  // The extension settings are globals shared with other tests, so they are reset on both sides of
  // each test.
  void SetUp() override { mod_pad_fixture_reset(); }
  void TearDown() override { mod_pad_fixture_reset(); }
};

TEST_F(ModPad, SourcesAndTransforms) {
  for (const Case& c : kSourceCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case needs its own reset, or a source,
    // transform or owed frame would reach the next one.
    mod_pad_fixture_reset();
    // The fixture does not know this file's callback answers. s_xf_answer is left alone because
    // the cases whose callback hands it out set it themselves.
    s_answer = {28, 0xFFFF, 128, 128, 128, 128, 1};
    s_source_return = 1;
    s_xf_return = 1;
    c.run();
  }
}

// ---- Policy, mode override, shortcuts ---------------------------------------------------------------------------

TEST_F(ModPad, PolicyModeAndShortcutsRefuseBadValuesWithTheirLines) {
  struct Row {
    const char* name;
    // Held as a function so that the call happens after the capture has started; a result computed
    // while building the table would print too early.
    std::function<int()> call;
    int result;
    const char* err;
  };
  // The rows run in order with no reset between them, and the checks after the loop read the state
  // they add up to. An empty line means silence, which holds for the refused shortcut 4 as well.
  const Row rows[] = {
      {"null policy", [] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0); }, 0,
       "tovrik: mod rejected controller-presentation policy (player 0, initial mode 1)\n"},
      {"initial mode 3", [] { return psx_mod_set_controller_presentation_policy(1, policy_cb, 3, 0); }, 0,
       "tovrik: mod rejected controller-presentation policy (player 1, initial mode 3)\n"},
      {"player 2", [] { return psx_mod_set_controller_presentation_policy(2, policy_cb, 1, 0); }, 0,
       "tovrik: mod rejected controller-presentation policy (player 2, initial mode 1)\n"},
      {"good policy", [] { return psx_mod_set_controller_presentation_policy(1, policy_cb, 2, 7); }, 1, ""},
      {"override mode 3", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0,
       "tovrik: mod rejected controller-mode override (player 0, mode 3)\n"},
      {"override player 2", [] { return psx_mod_set_controller_mode_override(2, 1); }, 0,
       "tovrik: mod rejected controller-mode override (player 2, mode 1)\n"},
      {"good override", [] { return psx_mod_set_controller_mode_override(0, 2); }, 1, ""},
      {"shortcut 4", [] { return psx_mod_allow_direct_shortcut(4); }, 0, ""},
      {"shortcut 3", [] { return psx_mod_allow_direct_shortcut(3); }, 1, ""},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.call(), r.result) << r.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err) << r.name;
  }
  EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr) << "refusals leave the old state";
  EXPECT_EQ(g_mod_controller_policy[1].callback, &policy_cb);
  EXPECT_EQ(g_mod_controller_policy[1].initial_mode, 2);
  // The call passed 7: any nonzero value is stored as 1.
  EXPECT_EQ(g_mod_controller_policy[1].config_capable, 1);
  EXPECT_EQ(g_mod_controller_mode_override[0], 2);
  EXPECT_EQ(g_mod_controller_mode_override[1], -1);
  // Shortcut n is kept as bit n, so 3 gives 0x8 and the refused 4 adds nothing.
  EXPECT_EQ(g_direct_shortcut_allowed, 0x8u);
}

// ---- Rumble -------------------------------------------------------------------------------------------------------

TEST_F(ModPad, HostRumbleCapsStrengthAndKeepsToTheLocalPortUnderNetplay) {
  // An arbitrary count that the request has to carry as its time stamp.
  g_rumble_vblank = 77;
  EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 300), 1);
  EXPECT_EQ(g_mod_rumble[1].on, 1);
  EXPECT_EQ(g_mod_rumble[1].strength, 255);
  EXPECT_EQ(g_mod_rumble[1].pending, 1);
  EXPECT_EQ(g_mod_rumble[1].vblank, 77);
  EXPECT_EQ(psx_mod_set_host_rumble(2, 1, 1), 0);

  // The request made above is still pending and would spoil the sums below, which must be 0.
  g_mod_rumble[0] = g_mod_rumble[1] = {};
  g_fakes.netplay_active = 1;
  // The local port and the local input player differ on purpose, so that the slot a request lands
  // in tells which of the two was used.
  g_fakes.local_port = 0;
  g_fakes.input_player = 1;
  EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 100), 1) << "another peer's port is accepted";
  EXPECT_EQ(g_mod_rumble[0].pending + g_mod_rumble[1].pending, 0) << "and changes nothing";
  // Port 0 is the local one and would be accepted, so only the resimulation can hold this request
  // back.
  g_fakes.resimulating = 1;
  EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 100), 1);
  EXPECT_EQ(g_mod_rumble[0].pending + g_mod_rumble[1].pending, 0) << "a resimulated frame changes nothing";
  g_fakes.resimulating = 0;
  // Turning the motor off is a request like any other: it becomes pending and keeps its strength.
  EXPECT_EQ(psx_mod_set_host_rumble(0, 0, 40), 1);
  EXPECT_EQ(g_mod_rumble[0].pending, 0);
  EXPECT_EQ(g_mod_rumble[1].pending, 1) << "the local port's request goes to the local input player";
  EXPECT_EQ(g_mod_rumble[1].on, 0);
  EXPECT_EQ(g_mod_rumble[1].strength, 40);
  g_fakes.input_player = 5;
  EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 9), 1);
  EXPECT_EQ(g_mod_rumble[0].pending, 1) << "an input player outside 0..1 means player 0";
  EXPECT_EQ(g_mod_rumble[0].strength, 9);
}

// ---- JogCon force feedback ---------------------------------------------------------------------------------------

std::vector<std::string> s_haptic_calls;
// A made-up address. The recording callbacks ignore the pointer, so it must only be used while
// their table is installed.
SDL_Haptic* const kWheel = reinterpret_cast<SDL_Haptic*>(0x4321);
// Filled by position, so the entries have to follow the member order of InputSdlHaptics. Only the
// two stops and the close are recorded; an empty list says nothing about the other calls.
const InputSdlHaptics kRecordingHaptics = {
    [] { return true; },
    [] { return true; },
    [](SDL_Joystick*) -> SDL_Haptic* { return nullptr; },
    [](SDL_Haptic*) -> uint32_t { return 0; },
    [](SDL_Haptic*, const InputHapticEffect*) { return -1; },
    [](SDL_Haptic*, int, const InputHapticEffect*) { return true; },
    [](SDL_Haptic*, int, uint32_t) { return true; },
    [](SDL_Haptic*, int id) {
      s_haptic_calls.push_back("stop " + std::to_string(id));
      return true;
    },
    [](SDL_Haptic*) {
      s_haptic_calls.push_back("stop all");
      return true;
    },
    [](SDL_Haptic*) { s_haptic_calls.push_back("close"); },
};

TEST_F(ModPad, JogconSwitchPrintsOnChangeAndStopsRunningEffectsWhenTurnedOff) {
  input_sdl_set_haptics(&kRecordingHaptics);
  s_haptic_calls.clear();
  // Set directly rather than through the setter, so the test starts from off without a printed
  // line.
  g_jogcon_ffb = 0;
  g_players[0].jogcon_ffb.haptic = {kWheel, 0, 1};
  g_players[0].jogcon_ffb.effect_running = 1;
  // Player 1 has no wheel and nothing running, so a single stop is expected when the switch goes
  // off.
  g_players[1].jogcon_ffb.haptic = {nullptr, -1, -1};
  g_players[1].jogcon_ffb.effect_running = 0;

  testing::internal::CaptureStdout();
  psx_jogcon_ffb_set_player_enabled(1);
  // 7 counts as on. The switch is on already, so this call prints nothing and the output holds one
  // line.
  psx_jogcon_ffb_set_player_enabled(7);
  EXPECT_TRUE(psx_jogcon_ffb_player_enabled());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tovrik: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n");
  EXPECT_TRUE(s_haptic_calls.empty()) << "turning it on touches no wheel";

  testing::internal::CaptureStdout();
  psx_jogcon_ffb_set_player_enabled(0);
  psx_jogcon_ffb_set_player_enabled(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tovrik: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
  EXPECT_FALSE(psx_jogcon_ffb_player_enabled());
  // One stop for the whole device, with no stop by effect number and no close: the wheel stays
  // open for the switch to be turned on again.
  EXPECT_EQ(s_haptic_calls, std::vector<std::string>{"stop all"});
  EXPECT_EQ(g_players[0].jogcon_ffb.effect_running, 0);

  // The made-up wheel goes before the recording table does, so no later call can hand its address
  // to another set of haptic functions.
  g_players[0].jogcon_ffb.haptic = {nullptr, -1, -1};
  input_sdl_set_haptics(nullptr);
}

}  // namespace
