// JogCon force feedback: opening by the wheel's features, playing commands, stopping and closing, through a
// recording haptic table; and through real SDL2 on a virtual wheel, which has no haptic device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "input/input_haptics.h"

namespace {

// A wheel that records every haptic call as text.
struct FakeWheel {
  bool init_ok = true;
  bool was_init = false;
  bool has_device = true;
  // Both effect kinds are offered by default; a test narrows the mask before opening to see which
  // effects get created.
  uint32_t features = kInputHapticConstant | kInputHapticSpring;
  // Ids are handed out from 0 in creation order, so an id shows which effect was created first.
  int next_effect = 0;
  std::vector<std::string> calls;
};
// The table below holds plain function pointers, whose lambdas cannot capture, so they reach the
// current test's wheel through this pointer. It must be set before any table entry runs.
FakeWheel* s_wheel = nullptr;
// An opaque token that is passed around and compared but not dereferenced here, so any non-null
// address will do.
SDL_Haptic* const kDevice = reinterpret_cast<SDL_Haptic*>(0x1234);

// Puts the fields that matter for each effect type into one line, so a test can compare whole call
// lists. Anything that is not constant is described as a spring.
std::string describe(const InputHapticEffect* e) {
  if (e->type == kInputHapticConstant)
    return "constant dir=" + std::to_string(e->direction[0]) + "," + std::to_string(e->direction[1]) + "," +
           std::to_string(e->direction[2]) + " len=" + std::to_string(e->length_ms) +
           " level=" + std::to_string(e->level);
  return "spring len=" + std::to_string(e->length_ms) + " sat=" + std::to_string(e->right_sat) + "/" +
         std::to_string(e->left_sat) + " coeff=" + std::to_string(e->right_coeff) + "/" +
         std::to_string(e->left_coeff);
}

// The entries are positional and must keep the member order of InputSdlHaptics. The state query,
// device open and feature query leave no record; the other entries append to calls in the order
// they are made.
const InputSdlHaptics kFakeHaptics = {
    [] { return s_wheel->was_init; },
    [] {
      s_wheel->calls.push_back("init");
      // Assigns and returns in one step: a successful init also makes the first entry answer true
      // from then on.
      return s_wheel->was_init = s_wheel->init_ok;
    },
    [](SDL_Joystick*) { return s_wheel->has_device ? kDevice : nullptr; },
    [](SDL_Haptic*) { return s_wheel->features; },
    [](SDL_Haptic*, const InputHapticEffect* e) {
      s_wheel->calls.push_back("new " + describe(e));
      return s_wheel->next_effect++;
    },
    [](SDL_Haptic*, int id, const InputHapticEffect* e) {
      s_wheel->calls.push_back("update " + std::to_string(id) + " " + describe(e));
      return true;
    },
    [](SDL_Haptic*, int id, uint32_t it) {
      s_wheel->calls.push_back("run " + std::to_string(id) + " x" + std::to_string(it));
      return true;
    },
    [](SDL_Haptic*, int id) {
      s_wheel->calls.push_back("stop " + std::to_string(id));
      return true;
    },
    [](SDL_Haptic*) {
      s_wheel->calls.push_back("stop all");
      return true;
    },
    [](SDL_Haptic*) { s_wheel->calls.push_back("close"); },
};

class JogconFfb : public ::testing::Test {
 protected:
  void SetUp() override {
    s_wheel = &wheel;
    input_sdl_set_haptics(&kFakeHaptics);
  }
  void TearDown() override {
    // The fake table is taken out before s_wheel is cleared, because its entries dereference that
    // pointer. JogconFfbSdl also needs the fakes gone to reach SDL itself.
    input_sdl_set_haptics(nullptr);
    s_wheel = nullptr;
  }
  FakeWheel wheel;
  SDL_Joystick* const joystick = reinterpret_cast<SDL_Joystick*>(0x99);
};

using Calls = std::vector<std::string>;

// The constant effect is created first and gets id 0, the spring gets id 1. Both start at zero
// strength, so opening the wheel exerts no force.
TEST_F(JogconFfb, OpensTheEffectsTheWheelSupports) {
  JogconHaptic rec{};
  ASSERT_TRUE(psx_jogcon_haptic_open(&rec, joystick));
  EXPECT_EQ(rec.haptic, kDevice);
  EXPECT_EQ(rec.constant_effect, 0);
  EXPECT_EQ(rec.spring_effect, 1);
  EXPECT_EQ(wheel.calls, (Calls{"init", "new constant dir=1,0,0 len=120 level=0",
                                "new spring len=120 sat=65535/65535 coeff=0/0"}));
}

TEST_F(JogconFfb, SpringOnlyWheelPlaysOnlyTheSpring) {
  // With the constant bit missing, the spring is the first effect created and takes id 0, while
  // the constant id stays at -1.
  wheel.features = kInputHapticSpring;
  wheel.was_init = true;
  JogconHaptic rec{};
  ASSERT_TRUE(psx_jogcon_haptic_open(&rec, joystick));
  EXPECT_EQ(rec.constant_effect, -1);
  EXPECT_EQ(rec.spring_effect, 0);
  wheel.calls.clear();
  PsxJogconFfbBackend backend;
  ASSERT_EQ(psx_jogcon_haptic_backend(&backend, &rec), &backend);
  ASSERT_EQ(backend.user, &rec);
  // The first value is the constant level and the second the spring coefficient. The -9000 has no
  // effect to carry it, so it leaves no trace in the calls; 1200 goes to both sides of the spring.
  const PsxJogconFfb cmd = {-9000, 1200};
  backend.play(backend.user, &cmd, 120);
  EXPECT_EQ(wheel.calls, (Calls{"update 0 spring len=120 sat=65535/65535 coeff=1200/1200", "run 0 x1"}));
}

TEST_F(JogconFfb, PlayRunsNonZeroEffectsAndStopsZeroOnes) {
  JogconHaptic rec{};
  ASSERT_TRUE(psx_jogcon_haptic_open(&rec, joystick));
  wheel.calls.clear();
  // The sign of the push travels in the level while the direction stays 1,0,0. The zero spring is
  // still updated, then stopped instead of run.
  const PsxJogconFfb push = {-20000, 0};
  ffb_play(&rec, &push, 80);
  EXPECT_EQ(wheel.calls, (Calls{"update 0 constant dir=1,0,0 len=80 level=-20000", "run 0 x1",
                                "update 1 spring len=80 sat=65535/65535 coeff=0/0", "stop 1"}));
  wheel.calls.clear();
  const PsxJogconFfb idle = {0, 0};
  ffb_play(&rec, &idle, 120);
  EXPECT_EQ(wheel.calls, (Calls{"update 0 constant dir=1,0,0 len=120 level=0", "stop 0",
                                "update 1 spring len=120 sat=65535/65535 coeff=0/0", "stop 1"}));
  wheel.calls.clear();
  ffb_stop(&rec);
  EXPECT_EQ(wheel.calls, (Calls{"stop all"}));
  wheel.calls.clear();
  // Closing stops all effects before the device is closed, then sets the record to null and -1, so
  // a later play or stop finds nothing to act on.
  psx_jogcon_haptic_close(&rec);
  EXPECT_EQ(wheel.calls, (Calls{"stop all", "close"}));
  EXPECT_EQ(rec.haptic, nullptr);
  EXPECT_EQ(rec.constant_effect, -1);
  EXPECT_EQ(rec.spring_effect, -1);
}

TEST_F(JogconFfb, ClosedOrMissingRecordsDoNothing) {
  // The leftover ids 3 and 4 check that the null device decides: no call may go out for them, and
  // closing still resets them to -1.
  JogconHaptic rec = {nullptr, 3, 4};
  const PsxJogconFfb cmd = {100, 100};
  ffb_play(&rec, &cmd, 120);
  ffb_play(nullptr, &cmd, 120);
  ffb_stop(&rec);
  ffb_stop(nullptr);
  psx_jogcon_haptic_close(nullptr);
  psx_jogcon_haptic_close(&rec);
  EXPECT_TRUE(wheel.calls.empty());
  EXPECT_EQ(rec.constant_effect, -1);
  JogconHaptic open{};
  ASSERT_TRUE(psx_jogcon_haptic_open(&open, joystick));
  wheel.calls.clear();
  ffb_play(&open, nullptr, 120);
  EXPECT_TRUE(wheel.calls.empty()) << "a null command plays nothing";
}

TEST_F(JogconFfb, OpenFailuresLeaveTheRecordClosed) {
  struct Case {
    const char* what;
    bool init_ok, has_device;
    uint32_t features;
    bool null_joystick;
    Calls calls;
  };
  // The expected calls show how far each open gets. A null joystick is refused before init, and a
  // device without a usable effect has already been opened, so it must be closed again.
  const Case cases[] = {
      {"no joystick", true, true, kInputHapticConstant, true, {}},
      {"haptic subsystem fails", false, true, kInputHapticConstant, false, {"init"}},
      {"no haptic device", true, false, kInputHapticConstant, false, {"init"}},
      {"no usable effect", true, true, 0, false, {"init", "close"}},
  };
  for (const Case& c : cases) {
    // Assigning into the member keeps its address, so s_wheel stays valid while the calls and ids
    // start afresh.
    wheel = FakeWheel{};
    wheel.init_ok = c.init_ok;
    wheel.has_device = c.has_device;
    wheel.features = c.features;
    // Starts from a record that looks open, so the checks prove that a failed open overwrites all
    // three fields.
    JogconHaptic rec = {kDevice, 5, 6};
    EXPECT_FALSE(psx_jogcon_haptic_open(&rec, c.null_joystick ? nullptr : joystick)) << c.what;
    EXPECT_EQ(rec.haptic, nullptr) << c.what;
    EXPECT_EQ(rec.constant_effect, -1) << c.what;
    EXPECT_EQ(rec.spring_effect, -1) << c.what;
    EXPECT_EQ(wheel.calls, c.calls) << c.what;
  }
  EXPECT_FALSE(psx_jogcon_haptic_open(nullptr, joystick));
}

TEST(JogconFfbSdl, VirtualWheelHasNoHapticDevice) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  // A virtual wheel with 2 axes, 4 buttons and no hats. The return value is a device index, used
  // for opening and again for detaching.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr) << SDL_GetError();
  // The ids start at 7 so that the -1 checks cannot pass on values left from before the call.
  JogconHaptic rec = {nullptr, 7, 7};
  EXPECT_FALSE(psx_jogcon_haptic_open(&rec, joy));
  EXPECT_EQ(rec.haptic, nullptr);
  EXPECT_EQ(rec.constant_effect, -1);
  EXPECT_EQ(rec.spring_effect, -1);
  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

}  // namespace
