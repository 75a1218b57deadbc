// The per-frame pad pipeline on SDL2 virtual game controllers and the real SIO0 pad state: which ports are
// sampled, mod sources merged with the host pad and their release frame, the savestate guard, transforms (NeGcon,
// the frame's triggers and host view), the debug overrides and the self-check word.
#include <functional>

#include "gamepad_fixture.h"

namespace {

using namespace padtest;

// The kind SIO will present: a pending request, else the current kind.
int kind(int port) { return g_pad.type_req[port] != 0xFF ? g_pad.type_req[port] : g_pad.analog[port]; }

// Shows the port as SIO holds it: button word, four stick bytes, and the kind after "k", counting
// a type request that is still pending.
std::string sio_pad(int port) {
  char b[64];
  std::snprintf(b, sizeof b, "%04X %02X%02X%02X%02X k%d", g_pad.buttons[port], g_pad.stick[port][0],
                g_pad.stick[port][1], g_pad.stick[port][2], g_pad.stick[port][3], kind(port));
  return b;
}

// One host frame as the host front end runs it.
void frame(int override = -1) {
  // Pumping comes first so that the virtual buttons and axes a case has set are in SDL's state
  // when the port is sampled.
  pump();
  mod_controller_source_begin_frame();
  sample_pad_into_sio(override);
}

// Circle held (bit 13 clear) and four different stick values, so a swapped axis would show; 10,
// 20, 30, 40 print as 0A141E28.
PSXModControllerState s_source = {28, 0xDFFF, 10, 20, 30, 40, 1};
int source_cb(PSXModControllerState* s) {
  *s = s_source;
  return 1;
}

PSXModPadOutput s_out;
// The last frame given to the transform, copied so that cases can read it after the pipeline has
// returned.
PSXModPadFrame s_frame;
int transform_cb(const PSXModPadFrame* f, PSXModPadOutput* o) {
  s_frame = *f;
  *o = s_out;
  return 1;
}

// A table over the real capture and transform that records what it does with the local mouse.
struct Recorder {
  int guard = 0;
  int resets = 0, folds = 0;
};
// The table holds a raw pointer to the recorder, which must outlive it. The lambdas capture
// nothing, since they have to convert to plain function pointers, and find the recorder through
// the user argument.
PadExtOps recording_ops(Recorder* r) {
  PadExtOps ops{};
  ops.user = r;
  ops.guard_active = [](void* u) { return static_cast<Recorder*>(u)->guard; };
  ops.capture_local = [](void*, int port, PsxNetPad* out, int neutral) {
    return (int)capture_pad_slot_view(port, out, neutral != 0, false);
  };
  ops.mouse_reset = [](void* u) { ++static_cast<Recorder*>(u)->resets; };
  ops.mouse_fold = [](void* u, int, int, uint16_t, uint8_t*, uint8_t*) { ++static_cast<Recorder*>(u)->folds; };
  ops.pad_transform = [](void*, int port, const PSXModPadFrame* f, const PSXModPadOutput* i, PSXModPadOutput* o) {
    return (int)mod_pad_transform_run((unsigned)port, f, i, o);
  };
  return ops;
}

void install_transform(uint32_t allowed, uint32_t initial) {
  // The allowed mask has one bit per pad type: 0x3 permits types 0 and 1, 0x9 permits 0 and 3. The
  // initial value is a type, not a mask.
  const PSXModPadTransform t = {24, allowed, initial, 0, transform_cb};
  ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
}

struct Case {
  const char* name;
  std::function<void(Gamepads&, VirtualPad&, VirtualPad&)> run;
};

const Case kCases[] = {
    {"fewer than 2 offline pads sample port 0 only",
     [](Gamepads& f, VirtualPad& a, VirtualPad& b) {
       f.gamepad_player(0);
       f.gamepad_player(1);
       button(a, kA, true);
       button(b, kA, true);
       g_offline_pad_count = 1;
       // A marker word that a sampled pad would overwrite. It survives the first frame and becomes
       // BFFF once two pads are configured.
       sio_set_pad_state_slot(1, 0x1234);
       frame();
       EXPECT_EQ(sio_pad(0).substr(0, 4), "BFFF");
       EXPECT_EQ(g_pad.buttons[1], 0x1234) << "port 1 keeps what it had";
       g_offline_pad_count = 2;
       frame();
       EXPECT_EQ(g_pad.buttons[1], 0xBFFF);
     }},
    {"a mod source and the host pad AND their buttons; the sticks are the source's",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0);
       button(a, kA, true);
       axis(a, kLeftX, 32767);
       ASSERT_EQ(psx_mod_set_controller_source(0, source_cb), 1);
       frame();
       // The host's BFFF and the source's DFFF give 9FFF. The host's left X of FF does not appear,
       // because all four axes are the source's.
       EXPECT_EQ(sio_pad(0), "9FFF 0A141E28 k1");
       EXPECT_EQ(sio_get_pad_connected(0), 1);
     }},
    {"removing the source gives one neutral frame in the configured mode, then the host pad",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0, 2);
       button(a, kA, true);
       psx_mod_set_controller_source(0, source_cb);
       frame();
       EXPECT_EQ(sio_pad(0), "9FFF 80808080 k0") << "mode 2: a digital source pad";
       psx_mod_set_controller_source(0, nullptr);
       frame();
       // The host button is still down, yet this frame shows nothing held, so the guest sees a
       // release between the source's input and the pad's own. The next frame brings BFFF back.
       EXPECT_EQ(sio_pad(0), "FFFF 80808080 k0");
       EXPECT_EQ(g_pad.supports_config[0], 0) << "mode 2 answers no configuration commands";
       frame();
       EXPECT_EQ(sio_pad(0), "BFFF 80808080 k0");
     }},
    {"a source that is not connected unplugs the port",
     [](Gamepads& f, VirtualPad&, VirtualPad&) {
       f.gamepad_player(0);
       psx_mod_set_controller_source(0, source_cb);
       psx_mod_set_controller_source_connected(0, 0);
       frame();
       EXPECT_EQ(sio_get_pad_connected(0), 0);
     }},
    {"the savestate guard: a present idle port 0, a neutral transform output and a reset mouse",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0);
       button(a, kA, true);
       axis(a, kLeftX, 32767);
       install_transform(0x3, 1);
       // All buttons pressed and the sticks off centre, so anything leaking past the guard would
       // be plain in the result.
       s_out = {40, 0x0000, 1, {1, 2, 3, 4}, 0, 0, 0};
       fake_input_guard(true);
       frame();
       EXPECT_EQ(sio_pad(0), "FFFF 80808080 k1");
       // Resolves the port again through the recorder, whose own guard flag must be set too, to
       // see that the mouse is reset and not folded.
       Recorder r;
       r.guard = 1;
       const PadExtOps ops = recording_ops(&r);
       PsxNetPad out;
       ASSERT_TRUE(pad_ext_resolve(&ops, 0, &out));
       EXPECT_EQ(pad_text(out), "FFFF 80808080 t1 p1");
       EXPECT_EQ(s_frame.left_trigger + s_frame.right_trigger, 0u);
       EXPECT_EQ(r.resets, 1);
       EXPECT_EQ(r.folds, 0);
     }},
    {"a type-3 transform gives twist, L, I, II and no mouse fold",
     [](Gamepads& f, VirtualPad&, VirtualPad&) {
       f.gamepad_player(0);
       install_transform(0x9, 3);
       // Twist is 200 (C8). The three 7s must not reach the guest, and 11, 22 and 33 are I, II and
       // L.
       s_out = {40, 0xFFFE, 3, {200, 7, 7, 7}, 11, 22, 33};
       frame();
       EXPECT_EQ(sio_pad(0), "FFFE C8808080 k3");
       EXPECT_EQ((std::vector<int>{g_pad.negcon[0][0], g_pad.negcon[0][1], g_pad.negcon[0][2]}),
                 (std::vector<int>{11, 22, 33}))
           << "I, II, L in reply order";
       Recorder r;
       const PadExtOps ops = recording_ops(&r);
       PsxNetPad out;
       ASSERT_TRUE(pad_ext_resolve(&ops, 0, &out));
       // Here the order is twist, L, I, II: C8, 21 (33), 0B (11), 16 (22). The SIO state checked
       // above stores the last three as I, II, L.
       EXPECT_EQ(pad_text(out), "FFFE C8210B16 t3 p1");
       EXPECT_EQ(r.folds, 0);
       EXPECT_EQ(r.resets, 1);
     }},
    {"an analog output is folded with the mouse; a digital one centres the axes",
     [](Gamepads& f, VirtualPad&, VirtualPad&) {
       f.gamepad_player(0);
       install_transform(0x3, 1);
       Recorder r;
       const PadExtOps ops = recording_ops(&r);
       PsxNetPad out;
       s_out = {40, 0xFFFF, 1, {1, 2, 3, 4}, 0, 0, 0};
       ASSERT_TRUE(pad_ext_resolve(&ops, 0, &out));
       EXPECT_EQ(pad_text(out), "FFFF 01020304 t1 p1");
       EXPECT_EQ(r.folds, 1);
       // Nothing but the type changes, so the same 1, 2, 3, 4 must now come out as centred axes.
       s_out.type = 0;
       ASSERT_TRUE(pad_ext_resolve(&ops, 0, &out));
       EXPECT_EQ(pad_text(out), "FFFF 80808080 t0 p1");
     }},
    {"the frame's triggers read 0, 191 and 255 for SDL values 0, 24575 and 32767",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0);
       install_transform(0x3, 1);
       s_out = {40, 0xFFFF, 1, {128, 128, 128, 128}, 0, 0, 0};
       const int sdl[3] = {0, 24575, 32767};
       const uint32_t want[3] = {0, 191, 255};
       // 24575 is about three quarters of the range: 24575 * 255 / 32767 is 191.2, cut to 191. The
       // right trigger takes the values in reverse order, so swapped triggers fail on the first
       // pass.
       for (int i = 0; i < 3; ++i) {
         axis(a, kLeftTrigger, sdl[i]);
         axis(a, kRightTrigger, sdl[2 - i]);
         // Checks SDL's own reading first, so that a wrong controller mapping is not mistaken for
         // a fault in the scaling.
         ASSERT_EQ(SDL_GameControllerGetAxis(g_players[0].gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT), sdl[i]);
         frame();
         EXPECT_EQ(s_frame.left_trigger, want[i]);
         EXPECT_EQ(s_frame.right_trigger, want[2 - i]);
         EXPECT_EQ(s_frame.host_flags, 7u) << "a gamepad with both trigger axes";
       }
     }},
    {"a digital host pad's transform sees its real sticks; a source sets host flag 3",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0, 2);
       install_transform(0x3, 0);
       s_out = {40, 0xFFFF, 0, {128, 128, 128, 128}, 0, 0, 0};
       axis(a, kLeftX, 32767);
       frame();
       EXPECT_EQ(s_frame.type, 0u);
       EXPECT_EQ(s_frame.axis[0], 255u);
       // The stick is fully right, but the transform gets it as an axis value; the digital fold
       // would have cleared bit 5 and given FFDF.
       EXPECT_EQ(s_frame.buttons, 0xFFFFu) << "the analog view presses no d-pad bit";
       psx_mod_set_controller_source(0, source_cb);
       frame();
       EXPECT_EQ(s_frame.host_flags, 1u | 2u | 4u | 8u);
     }},
    {"debug override 0xffef in analog mode: Up held and left Y 0",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0);
       button(a, kA, true);
       frame(0xFFEF);
       // The override replaces the host's word: with A held, a merge would have given BFEF. Up
       // also pulls left Y to 00, as a pushed stick would.
       EXPECT_EQ(sio_pad(0), "FFEF 80008080 k1");
       EXPECT_TRUE(pad_pipeline_override_this_frame());
       g_players[0].mode = 2;
       frame(0xFFDF);
       EXPECT_EQ(sio_pad(0), "FFDF 80808080 k0") << "digital: the sticks stay centred";
     }},
    {"the self-check's word drives port 0 when there is no override",
     [](Gamepads& f, VirtualPad& a, VirtualPad&) {
       f.gamepad_player(0);
       button(a, kA, true);
       g_fakes.mash = 1;
       // Bit 7 is Left, so the expected left X is 00. Unlike the debug override, this word does
       // not mark the frame as overridden.
       g_fakes.mash_word = 0xFF7F;
       frame();
       EXPECT_EQ(sio_pad(0), "FF7F 00808080 k1");
       EXPECT_FALSE(pad_pipeline_override_this_frame());
     }},
    {"the second port's override plugs a digital pad in, then releases it once",
     [](Gamepads&, VirtualPad&, VirtualPad&) {
       EXPECT_EQ(sio_get_pad_connected(1), 0);
       apply_input_override_port2(0xBFFF);
       EXPECT_EQ(sio_get_pad_connected(1), 1);
       EXPECT_EQ(sio_pad(1), "BFFF 80808080 k0");
       apply_input_override_port2(-1);
       EXPECT_EQ(g_pad.buttons[1], 0xFFFF);
       // After the one release the port belongs to others again, so a further -1 must leave this
       // marker alone.
       sio_set_pad_state_slot(1, 0x1111);
       apply_input_override_port2(-1);
       EXPECT_EQ(g_pad.buttons[1], 0x1111) << "released once only";
     }},
};

TEST_F(Gamepads, Pipeline) {
  VirtualPad& a = add("Test Pad");
  VirtualPad& b = add("Test Pad");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (PlayerInput& p : g_players) reset_player(p);
    mod_pad_fixture_reset();
    // Puts the SIO pad state back to its start, so connection, kind and pending requests from the
    // previous case do not show in this one.
    sio_init();
    g_offline_pad_count = 2;
    s_frame = PSXModPadFrame{};
    for (VirtualPad* p : {&a, &b}) {
      for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX; ++i) SDL_JoystickSetVirtualButton(p->joystick, i, 0);
      for (int i = 0; i < 4; ++i) SDL_JoystickSetVirtualAxis(p->joystick, i, 0);
      // A virtual trigger rests at the bottom of its axis, not at 0: -32768 is released, and 0
      // would be a half-pulled trigger.
      SDL_JoystickSetVirtualAxis(p->joystick, kLeftTrigger, -32768);
      SDL_JoystickSetVirtualAxis(p->joystick, kRightTrigger, -32768);
    }
    pump();
    c.run(*this, a, b);
  }
  // A case that stops early may leave the second port's override on; this ends it before another
  // test runs.
  apply_input_override_port2(-1);
}

}  // namespace
