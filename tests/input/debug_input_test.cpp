// Debug host input and the mod readers: the edge-preserving digital reader (taps, re-priming, the conditions that
// hand the pad to another path), raw sticks, pushed SDL events and the toggle text.
#include <functional>

#include "gamepad_fixture.h"
#include "input/debug_input.h"

// The debug server's port-0 override word (-1 for none), as its commands set it.
extern int32_t s_input_override;

namespace {

using namespace padtest;

// Set in the mask a reader returns, but cleared in the pad state word, where 0 means pressed.
constexpr uint32_t kCross = 1u << 14;

// The next read of a reader at frame `frame`: "mask" in hex, or "-" when the read gave false.
std::string read_at(PSXModDigitalPadReader& r, uint64_t frame) {
  // The reader judges by this counter whether it is read again in the same frame, one frame on or
  // later.
  s_frame_count = frame;
  // A read that returns true without writing the mask shows up as "dead".
  uint32_t mask = 0xDEAD;
  if (!psx_mod_read_digital_pad(0, &r, 0, &mask)) return "-";
  char b[16];
  std::snprintf(b, sizeof b, "%x", mask);
  return b;
}

// Press and release with no read in between: the final state is released, so only the recorded
// presses can tell a reader about the tap.
void tap_cross() {
  sio_set_pad_state_slot(0, 0xFFFF & ~kCross);
  sio_set_pad_state_slot(0, 0xFFFF);
}

// A reset clears everything but the size. The size is spelled out here while SetUp uses sizeof, so
// a changed layout fails the comparison.
bool reader_is_reset(const PSXModDigitalPadReader& r) {
  PSXModDigitalPadReader zero{};
  zero.struct_size = 152;
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

// Minimal callbacks for installing a controller source and a mouse policy; the tests need them
// only to be present.
int source_cb(PSXModControllerState*) { return 0; }
bool can_capture(uint32_t) { return true; }
void on_event(const PSXModMouseEvent*) {}
void sample(uint64_t, PSXModMouseSample*) {}

// Sets up the state in which the reader is served: one offline pad, connected and digital on port
// 0. Tests then break one condition at a time.
class Readers : public Gamepads {
 public:
  void SetUp() override {
    // The base comes first, so that the settings below have the last word.
    Gamepads::SetUp();
    g_offline_pad_count = 1;
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, SIO_PAD_DIGITAL, 128, 128, 128, 128);
    reader = PSXModDigitalPadReader{};
    // The size must be filled in before the first read, as a reader with another size is refused.
    reader.struct_size = sizeof reader;
  }
  PSXModDigitalPadReader reader;
};

TEST_F(Readers, TwoTapsBetweenReadsOneFrameApartReadPressedReleasedPressed) {
  EXPECT_EQ(read_at(reader, 10), "-") << "the first read primes";
  tap_cross();
  tap_cross();
  // Each new frame hands out one edge: the two taps take frames 11 to 14 as pressed, released,
  // pressed, released, although the pad was already released before frame 11.
  EXPECT_EQ(read_at(reader, 11), "4000");
  EXPECT_EQ(read_at(reader, 11), "4000") << "the same frame reads the same";
  EXPECT_EQ(read_at(reader, 12), "0");
  EXPECT_EQ(read_at(reader, 13), "4000");
  EXPECT_EQ(read_at(reader, 14), "0");
  sio_set_pad_state_slot(0, 0xFFFF & ~kCross);
  EXPECT_EQ(read_at(reader, 15), "4000") << "a held button reads pressed";
  EXPECT_EQ(read_at(reader, 16), "4000");
}

TEST_F(Readers, AReadTwoFramesOnOrAReplugRePrimes) {
  read_at(reader, 10);
  tap_cross();
  // Edges can only be replayed to a reader that comes back on the next frame; after a gap it
  // starts afresh and returns nothing.
  EXPECT_EQ(read_at(reader, 12), "-") << "two frames on";
  // The tap before the gap is gone rather than delivered late.
  EXPECT_EQ(read_at(reader, 13), "0");
  // The frame is only one on here, so it is the replug that makes the reader prime again.
  sio_set_pad_connected(0, 0);
  sio_set_pad_connected(0, 1);
  tap_cross();
  EXPECT_EQ(read_at(reader, 14), "-") << "a new press history";
  // Priming leaves the reader valid, unlike a blocking condition, which clears it.
  EXPECT_EQ(reader.valid, 1u);
  for (int i = 0; i < 5; ++i) tap_cross();
  EXPECT_EQ(read_at(reader, 15), "-") << "five presses between reads: lost track";
}

TEST_F(Readers, EachBlockingConditionResetsTheReader) {
  // Each unblock has to restore the served state completely, or the next row fails at its priming
  // check.
  struct Row {
    const char* name;
    std::function<void()> block, unblock;
  };
  const PSXModMousePolicy policy = {32, 0, can_capture, on_event, sample};
  const Row rows[] = {
      {"two offline pads", [] { g_offline_pad_count = 2; }, [] { g_offline_pad_count = 1; }},
      {"a mouse policy", [&] { psx_mod_set_local_mouse_policy(&policy); }, [] { psx_local_mouse_clear(); }},
      {"a mod source on player 0", [] { psx_mod_set_controller_source(0, source_cb); },
       [] { mod_pad_fixture_reset(); }},
      {"a mode override on player 0", [] { psx_mod_set_controller_mode_override(0, 2); },
       [] { g_mod_controller_mode_override[0] = -1; }},
      {"an analog pad", [] { sio_set_pad_type(0, SIO_PAD_ANALOG, 128, 128, 128, 128); },
       [] { sio_set_pad_type(0, SIO_PAD_DIGITAL, 128, 128, 128, 128); }},
      {"a debug override", [] { s_input_override = 0xFFFF; }, [] { s_input_override = -1; }},
      {"this frame's override word", [] { sample_pad_into_sio(0xFFFF); },
       [] {
         // Taking the override word away does not bring the pad type back, hence the second call.
         sample_pad_into_sio(-1);
         sio_set_pad_type(0, SIO_PAD_DIGITAL, 128, 128, 128, 128);  // the override asked for analog
       }},
      {"headless", [] { g_headless = true; }, [] { g_headless = false; }},
      {"netplay", [] { g_fakes.netplay_active = 1; }, [] { g_fakes.netplay_active = 0; }},
      {"the savestate guard", [] { fake_input_guard(true); }, [] { fake_input_guard(false); }},
  };
  // Keeps rising across the rows, three frames each: the first row primes at 100, reads at 101 and
  // is blocked at 102.
  uint64_t frame = 100;
  for (const Row& r : rows) {
    read_at(reader, frame++);
    // Proves that the reader works just before the block, so the refusal that follows is due to
    // this row's condition, and that the row before was undone.
    ASSERT_EQ(read_at(reader, frame++), "0") << r.name << ": primed";
    r.block();
    EXPECT_EQ(read_at(reader, frame++), "-") << r.name;
    // Clearing makes the reader prime again after the block, so no press from before it can
    // surface.
    EXPECT_TRUE(reader_is_reset(reader)) << r.name;
    r.unblock();
  }
  // A marker that both refused calls below must leave untouched.
  uint32_t mask = 7;
  EXPECT_FALSE(psx_mod_read_digital_pad(1, &reader, 0, &mask)) << "port 1";
  reader.struct_size = 100;
  EXPECT_FALSE(psx_mod_read_digital_pad(0, &reader, 0, &mask));
  EXPECT_EQ(reader.struct_size, 100u) << "a reader of the wrong size is left alone";
  EXPECT_EQ(mask, 7u);
}

TEST_F(Gamepads, LocalStickReaderGivesADigitalPlayersRawSticks) {
  VirtualPad& pad = add("Test Pad");
  gamepad_player(0, 2);
  axis(pad, kLeftX, 32767);
  uint8_t s[4];
  ASSERT_TRUE(psx_mod_read_local_pad_sticks(0, s));
  // Full right deflection, 32767, maps to 255; an axis at rest reads 128.
  EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3]}), (std::vector<int>{255, 128, 128, 128}));
  EXPECT_FALSE(psx_mod_read_local_pad_sticks(1, s)) << "player 2 has no source";
  EXPECT_FALSE(psx_mod_read_local_pad_sticks(2, s));
  g_fakes.netplay_active = 1;
  EXPECT_FALSE(psx_mod_read_local_pad_sticks(0, s));
  // The 255 of the first read is gone: a refused read still writes the sticks, unlike the digital
  // reader with its mask.
  EXPECT_EQ(s[0], 128) << "the bytes are centred first";
  EXPECT_FALSE(psx_mod_read_local_pad_sticks(0, nullptr));
}

// The queued events as text, taken off the queue.
std::string queued() {
  std::string s;
  SDL_Event e;
  // Takes one event at a time without pumping, so only what is already queued is seen.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    char b[96];
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        std::snprintf(b, sizeof b, "key%s %s mod%x", e.type == SDL_KEYDOWN ? "down" : "up",
                      SDL_GetScancodeName(e.key.keysym.scancode), e.key.keysym.mod);
        break;
      case SDL_MOUSEMOTION: std::snprintf(b, sizeof b, "motion %d,%d", e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        std::snprintf(b, sizeof b, "button%s %d", e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", e.button.button);
        break;
      case SDL_MOUSEWHEEL: std::snprintf(b, sizeof b, "wheel %g", e.wheel.preciseY); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        std::snprintf(b, sizeof b, "pad%s %d@%d", e.type == SDL_CONTROLLERBUTTONDOWN ? "down" : "up",
                      e.cbutton.button, e.cbutton.which);
        break;
      // This continues the while loop, so the unfilled buffer is not appended.
      default: continue;  // device arrivals and the like
    }
    s += (s.empty() ? "" : "; ") + std::string(b);
  }
  return s;
}

TEST_F(Gamepads, DebugInjectionQueuesEvents) {
  VirtualPad& pad = add("Test Pad");
  gamepad_player(0);
  // Adding the pad may have queued events of its own; the comparisons below need an empty queue.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_TRUE(psx_debug_push_host_key("F1", 1, 0));
  EXPECT_EQ(queued(), "keydown F1 mod0");
  EXPECT_TRUE(psx_debug_push_host_key("Left Shift", 0, 0x40));
  EXPECT_EQ(queued(), "keyup Left Shift mod40");
  EXPECT_FALSE(psx_debug_push_host_key("NoSuchKey", 1, 0));
  EXPECT_FALSE(psx_debug_push_host_key(nullptr, 1, 0));
  // Refused names, unknown or null, must not leave a half-made event behind.
  EXPECT_EQ(queued(), "");
  // The last argument picks the action: 0 clicks the left button at the position, another value
  // turns the wheel by that amount.
  EXPECT_TRUE(psx_debug_push_host_mouse(100, 50, 0));
  EXPECT_EQ(queued(), "motion 100,50; buttondown 1; buttonup 1");
  EXPECT_TRUE(psx_debug_push_host_mouse(100, 50, -2));
  EXPECT_EQ(queued(), "motion 100,50; wheel -2");
  EXPECT_TRUE(psx_debug_push_host_button("a", 1));
  // The event carries the pad's instance id, which SDL keeps apart from its device index.
  EXPECT_EQ(queued(), "paddown 0@" + std::to_string(pad.instance));
  EXPECT_FALSE(psx_debug_push_host_button("nosuchbutton", 1));
  EXPECT_EQ(queued(), "");
}

TEST(DebugInput, ToggleKeyIsUnavailableAndCutsItsText) {
  char small[8];
  // Filled without a terminator, so the string check passes only if the call writes one: seven
  // characters and the zero fill all eight bytes.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(psx_debug_toggle_key(3, small, sizeof small), 0);
  EXPECT_STREQ(small, "unavail");
  char big[64];
  EXPECT_EQ(psx_debug_toggle_key(3, big, sizeof big), 0);
  EXPECT_STREQ(big, "unavailable (debug tools not built)");
  char one[1] = {'x'};
  // Room for one byte leaves an empty string.
  psx_debug_toggle_key(3, one, 1);
  EXPECT_EQ(one[0], '\0');
  // A null buffer or a size of 0 gets the same answer as the other calls.
  EXPECT_EQ(psx_debug_toggle_key(3, nullptr, 8), 0);
  EXPECT_EQ(psx_debug_toggle_key(3, one, 0), 0);
}

}  // namespace
