// The pad extension pipeline and per-frame sampling: the resolver over PadExtOps, the table's live functions
// (capture, mod source, transform, mouse, host extras), the debug overrides and PSX_HOLD_PADS. Called by the host
// frame once per vblank (twice with low-latency input). Main (guest) thread; takes no locks of its own.
//
// Sections: resolver - the live table - per-frame sampling - overrides.
#include "input/pad_pipeline.h"

#include <cstdio>
#include <cstdlib>

#include "core/machine_state_calls.h"
#include "host/host_hooks.h"
#include "host/host_values.h"
#include "host/savestate_ui.h"
#include "input/gamepad_eval.h"
#include "input/keybinds.h"
#include "input/local_mouse.h"
#include "input/pad_capture.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "psx_helpers.h"

// ---------------------------------------------------------------------------------------------------------------
// Resolver

namespace {
// 128 is the rest position of an axis byte that runs from 0 to 255.
void centre(uint8_t axis[4]) { axis[0] = axis[1] = axis[2] = axis[3] = 128; }
}  // namespace

// A source sample takes precedence over the local pad. If there is neither, the result is false
// and the caller must not use `out`. A live source sample or a captured pad goes on through the
// transform, while a release or a failed capture jumps straight to the mouse step, so on port 0
// the mouse is folded or reset on every path.
bool pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out) {
  void* u = ops->user;
  const int guard = ops->guard_active ? ops->guard_active(u) : 0;
  bool result = true;
  bool from_source = false;
  PSXModControllerState state;
  int released = 0;
  if (ops->source_sample && ops->source_sample(u, port, &state, &released)) {
    if (released) {
      ops->source_release(u, port, out);
      goto mouse;
    }
    // Button words are active low, so AND merges the presses: a source word of 0xFFF7 and a host
    // word of 0xBFFF give 0xBFF7, with both buttons held. If the capture fails, the source's word
    // stands alone.
    PsxNetPad host;
    // Either side can press a button; the sticks are the source's alone.
    if (ops->capture_local(u, port, &host, guard)) state.buttons &= host.buttons;
    ops->source_resolve(u, port, &state, guard, out);
    from_source = true;
  } else if (!ops->capture_local(u, port, out, guard)) {
    result = false;
    goto mouse;
  }
  if (ops->pad_transform) {
    // `frame` is what the transform reads and may still change below, while `initial` keeps the
    // resolved pad as the default answer. When the callback returns 0, mod_pad_transform_run
    // delivers `initial`, so raw sticks written into `frame` do not leak into a digital pad.
    const PSXModPadOutput initial = {sizeof(PSXModPadOutput), out->buttons, out->type,
                                     {out->axis[0], out->axis[1], out->axis[2], out->axis[3]}, 0, 0, 0};
    PSXModPadFrame frame = {sizeof(PSXModPadFrame), (uint32_t)port, out->buttons,
                            {out->axis[0], out->axis[1], out->axis[2], out->axis[3]}, out->type, 0, 0, 0};
    if (!from_source && out->type == 0 && !guard && ops->host_pad) {
      // A digital pad's transform still sees the real sticks.
      uint16_t b;
      uint8_t ax[4];
      if (ops->host_pad(u, port, &b, ax)) {
        frame.buttons = b;
        for (int i = 0; i < 4; ++i) frame.axis[i] = ax[i];
      }
    }
    if (ops->host_extras) ops->host_extras(u, port, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
    // This must follow host_extras, because ext_host_extras starts by clearing the flags and would
    // wipe the bit.
    if (from_source) frame.host_flags |= 8u;
    if (guard) frame.left_trigger = frame.right_trigger = 0;
    PSXModPadOutput o;
    if (ops->pad_transform(u, port, &frame, &initial, &o)) {
      // The transform still runs under the guard, but only its type survives; its buttons and axes
      // are replaced by a released pad.
      if (guard) o = {o.struct_size, 0xFFFF, o.type, {128, 128, 128, 128}, 0, 0, 0};
      out->buttons = (uint16_t)o.buttons;
      out->type = (uint8_t)o.type;
      if (o.type == 0) {
        centre(out->axis);
      } else if (o.type == 3) {
        // Type 3 reuses bytes 1 to 3 for the three negcon values, so they are no longer stick
        // positions, and the mouse step below must leave them alone.
        out->axis[0] = (uint8_t)o.axis[0];
        out->axis[1] = (uint8_t)o.negcon_l;
        out->axis[2] = (uint8_t)o.negcon_i;
        out->axis[3] = (uint8_t)o.negcon_ii;
      } else {
        for (int i = 0; i < 4; ++i) out->axis[i] = (uint8_t)o.axis[i];
      }
    }
  }
mouse:
  // The mouse comes last so that a transform cannot overwrite it. `result` is tested first because
  // a failed capture may leave `out` unfilled.
  if (port == 0) {
    // A NeGcon has no right stick to aim with.
    if (!result || guard || out->type == 3) ops->mouse_reset(u);
    else ops->mouse_fold(u, out->present, out->type, out->buttons, &out->axis[2], &out->axis[3]);
  }
  return result;
}

bool pad_ext_live(const PadExtLiveFlags* f) {
  return f && !f->debug_override && !f->headless && !f->netplay_active && !f->netplay_resimulating &&
         !f->selfcheck_input_locked && !f->selfcheck_resimulating && !f->render_pass && !f->savestate_menu_open &&
         !f->rewind_browser_open && !f->savestate_guard && !f->host_ui_capture;
}

PadExtLiveFlags pad_ext_live_flags(int override) {
  // The values are matched by position, so they must stay in the order of PadExtLiveFlags; the
  // fields share one type and a swap would compile unnoticed. An override of 0 counts as active,
  // since only a negative value means none.
  return {override >= 0,
          g_headless,
          psx_netplay_active() != 0,
          psx_netplay_is_resimulating() != 0,
          psx_selfcheck_input_locked() != 0,
          psx_selfcheck_resim_active() != 0,
          g_psx_render_pass_active != 0,
          savestate_menu_open,
          psx_rewind_is_open() != 0,
          savestate_input_guard_active() != 0,
          psx_host_ui_capture_active() != 0};
}

// ---------------------------------------------------------------------------------------------------------------
// The live table

namespace {

const ModControllerPolicy* policy_of(int port) {
  return g_mod_controller_policy[port].callback ? &g_mod_controller_policy[port] : nullptr;
}

int ext_guard_active(void*) { return savestate_input_guard_active(); }

int ext_capture_local(void*, int port, PsxNetPad* out, int neutral) {
  return capture_pad_slot_view(port, out, neutral != 0, false);
}

int ext_source_sample(void*, int port, PSXModControllerState* state, int* released) {
  return mod_controller_source_sample((unsigned)port, state, released);
}

// Hands the port back to the player's own settings: connection and configuration ability are
// worked out again from the player and policy, replacing what ext_source_resolve set, and the
// sample is neutral but present. A policy's initial mode takes precedence over the player's mode.
void ext_source_release(void*, int port, PsxNetPad* out) {
  const PlayerInput& p = g_players[port];
  const int mode = player_port_digital_only(port) ? 2 : (int)p.mode;
  const ModControllerPolicy* pol = policy_of(port);
  sio_set_pad_connected(port, p.source != 0 || (port == 0 && dev_any_input_enabled()));
  sio_set_pad_config_capable(port, pol ? pol->config_capable != 0 : (mode != 2 || p.is_wheel));
  const int presented = pol ? pol->initial_mode : mode;
  *out = {0xFFFF, {128, 128, 128, 128}, (uint8_t)(presented == 1 ? 1 : 0), 1};
}

void ext_source_resolve(void*, int port, const PSXModControllerState* s, int guard, PsxNetPad* out) {
  const PlayerInput& p = g_players[port];
  *out = {(uint16_t)s->buttons, {(uint8_t)s->lx, (uint8_t)s->ly, (uint8_t)s->rx, (uint8_t)s->ry},
          (uint8_t)(s->analog ? 1 : 0), 0};
  // `present` is still 0 from the initialiser, so a disconnected source unplugs the port and
  // reports no pad.
  if (!mod_controller_source_connected((unsigned)port)) {
    sio_set_pad_connected(port, 0);
    return;
  }
  out->present = 1;
  const bool restricted = player_port_digital_only(port);
  int mode = restricted ? 2 : (int)p.mode;
  // -1 means no override. A digital-only port ignores the override and stays in mode 2.
  if (!restricted && g_mod_controller_mode_override[port] != -1) mode = g_mod_controller_mode_override[port];
  const int requested = s->analog ? mode : 2;
  const PadSources sources = {(uint8_t)(p.source != 0), 1, (uint8_t)(port == 0 && dev_any_input_enabled())};
  const int resolved = controller_policy_resolve_mode(port, port + 1, requested, sources, p, out->buttons, out->axis);
  // An analog pad needs all three: an analog sample, an unrestricted port and a resolved mode of
  // 1. A digital sample stays type 0 even if the policy answers 1.
  out->type = (!s->analog || restricted || resolved != 1) ? 0 : 1;
  if (out->type == 0) centre(out->axis);
  // Neutralised only after the mode is resolved, so the guard hides the input without changing the
  // pad type.
  if (guard) {
    out->buttons = 0xFFFF;
    centre(out->axis);
  }
  const ModControllerPolicy* pol = policy_of(port);
  sio_set_pad_connected(port, 1);
  sio_set_pad_config_capable(port, pol ? pol->config_capable != 0 : requested != 2);
}

void ext_mouse_reset(void*) { psx_local_mouse_reset(); }

void ext_mouse_fold(void*, int present, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
  psx_local_mouse_pad(present != 0, type != 0, buttons, *rx, *ry);
}

// Scales 0..32767 to 0..255 with rounding, 16383 being half the divisor: 16384 gives (4177920 +
// 16383) / 32767 = 128. The early returns keep negative values out of the unsigned cast.
uint32_t trigger_byte(int v) {
  if (v <= 0) return 0;
  if (v >= 32767) return 255;
  return (uint32_t)((v * 255 + 16383) / 32767);
}

void ext_host_extras(void*, int port, uint32_t* flags, uint32_t* left, uint32_t* right) {
  *flags = *left = *right = 0;
  if (port < 0 || port > 1) return;
  const PlayerInput& p = g_players[port];
  if (p.source != 2 || !p.gamepad) return;
  *flags = 1;
  // Flag 1 means an open gamepad was read, 2 and 4 that it has a left and a right trigger (SDL
  // axes 4 and 5). A value of 0 with its flag set is therefore a released trigger, and without it
  // a missing one.
  if (input_sdl_gamepad_has_axis(p.gamepad, 4)) {
    *flags |= 2;
    *left = trigger_byte(input_sdl_gamepad_axis(p.gamepad, 4));
  }
  if (input_sdl_gamepad_has_axis(p.gamepad, 5)) {
    *flags |= 4;
    *right = trigger_byte(input_sdl_gamepad_axis(p.gamepad, 5));
  }
}

int ext_pad_transform(void*, int port, const PSXModPadFrame* frame, const PSXModPadOutput* initial,
                      PSXModPadOutput* out) {
  return mod_pad_transform_run((unsigned)port, frame, initial, out);
}

int ext_host_pad(void*, int port, uint16_t* buttons, uint8_t axes[4]) {
  if (port < 0 || port > 1) return 0;
  PsxNetPad tmp;
  if (!capture_pad_slot_view(port, &tmp, false, true)) return 0;
  *buttons = tmp.buttons;
  for (int i = 0; i < 4; ++i) axes[i] = tmp.axis[i];
  return 1;
}

// Filled by position, so the entries must follow the member order of PadExtOps. `user` is null
// because these callbacks ignore it.
const PadExtOps kLiveOps = {nullptr,          ext_guard_active, ext_capture_local, ext_source_sample,
                            ext_source_release, ext_source_resolve, ext_mouse_reset, ext_mouse_fold,
                            ext_host_extras,  ext_pad_transform, ext_host_pad};

bool s_override_this_frame = false;

// Start as the host device holds it for the start-bisect diagnostic: the keyboard word or SDL's Start button.
int host_start_held(const PlayerInput& p) {
  // Pad words are active low, so Start is held when bit 0x0008 is clear, while SDL's button 6
  // reads nonzero when down. Other sources give -1 for not known.
  if (p.source == 1) return (psx_keybinds_pad_word(input_sdl_device_state()->keyboard_state(), 1) & 0x0008) == 0;
  if (p.source == 2) return input_sdl_gamepad_button(p.gamepad, 6) ? 1 : 0;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Per-frame sampling

bool pad_pipeline_override_this_frame() { return s_override_this_frame; }

void sample_pad_into_sio(int override) {
  s_override_this_frame = override >= 0;
  uint16_t word = 0xFFFF;
  // 0 is a real override with all sixteen buttons held, hence the test for >= 0. The self-check
  // word is asked for only when there is no debug override, which therefore wins.
  bool have = override >= 0;
  if (have) word = (uint16_t)override;
  else have = psx_selfcheck_mash_override(&word) != 0;
  if (have) {
    psx_local_mouse_reset();
    apply_input_override_to_sio(word);
    return;
  }
  const int ports = g_offline_pad_count < 2 ? 1 : 2;
  const bool consumer = psx_start_consumer_enabled() != 0;
  const uint32_t frame = consumer ? psx_start_consumer_offline_frame() : 0;
  for (int port = 0; port < ports; ++port) {
    PsxNetPad pad;
    if (!pad_ext_resolve(&kLiveOps, port, &pad)) continue;  // the port keeps its previous SIO state
    psx_pad_apply_to_sio(port, &pad);
    psx_selfcheck_note_pad(port, pad.buttons, pad.axis[0], pad.axis[1], pad.axis[2], pad.axis[3], pad.type);
    if (consumer) psx_start_consumer_note(port, frame, pad.buttons);
    // Logged after the pad is applied, so the Start bit read back from SIO can be compared with
    // the resolved one.
    if (port == 0 && psx_start_bisect_enabled())
      psx_start_bisect_log("offline", (uint32_t)s_frame_count, host_start_held(g_players[0]),
                           (pad.buttons & 0x0008) == 0, -1, (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 0, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Overrides

void apply_input_override_to_sio(int buttons) {
  const uint16_t word = (uint16_t)buttons;
  sio_set_pad_state_slot(0, word);
  const PlayerInput& p = g_players[0];
  int mode = p.source == 0 && dev_any_input_enabled() ? 1 : (int)p.mode;
  if (const ModControllerPolicy* pol = policy_of(0)) {
    PSXModControllerPolicyQuery q{};
    q.struct_size = sizeof q;
    q.player_number = 1;
    q.port = 0;
    q.mode = q.default_mode = mode == 2 ? 2u : 1u;
    q.dpad_active = (word & 0x00F0) != 0x00F0;
    q.buttons = word;
    for (uint32_t& a : q.axis) a = 128;
    // Only 1 and 2 are accepted. Any other answer is logged and the mode chosen above stays in
    // force.
    const int r = pol->callback(&q);
    if (r == 1 || r == 2) mode = r;
    else std::fprintf(stderr, "tovrik: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)r, 1u);
  }
  uint8_t lx = 128, ly = 128;
  // Right is tested before left and down before up, so opposite directions held together give 255.
  // The word 0xFFDF holds only right and gives lx 255, ly 128.
  if (mode == 1) {
    // Active low: a clear bit is a held direction.
    lx = !(word & 0x0020) ? 255 : !(word & 0x0080) ? 0 : 128;
    ly = !(word & 0x0040) ? 255 : !(word & 0x0010) ? 0 : 128;
  }
  sio_set_pad_sticks(0, lx, ly, 128, 128);
  const uint8_t type = p.is_wheel ? 2 : mode == 1 ? 1 : 0;
  sio_request_pad_type(0, type);
  psx_selfcheck_note_pad(0, word, lx, ly, 128, 128, type);
}

void apply_input_override_port2(int buttons) {
  // Remembers that the port was driven so that it is released just once; doing so on every
  // negative word would overwrite the buttons sampled for port 1 earlier in the frame.
  static bool s_was_driven = false;
  if (buttons >= 0) {
    s_was_driven = true;
    if (!sio_get_pad_connected(1)) {
      sio_set_pad_connected(1, 1);
      sio_set_pad_type(1, SIO_PAD_DIGITAL, 128, 128, 128, 128);
    }
    sio_set_pad_state_slot(1, (uint16_t)buttons);
  } else if (s_was_driven) {
    sio_set_pad_state_slot(1, 0xFFFF);
    s_was_driven = false;
  }
}

void env_pad_hold_apply() {
  static bool parsed = false;
  static uint16_t w[2] = {0xFFFF, 0xFFFF};
  static int n = 0;
  if (!parsed) {
    parsed = true;
    if (const char* v = std::getenv("PSX_HOLD_PADS")) {
      unsigned a = 0xFFFF, b = 0xFFFF;
      n = std::sscanf(v, "%x,%x", &a, &b);
      // sscanf returns a negative EOF when the text ends before a number, and a count of 0
      // disables the hold. "fff7" gives 1 and holds Start on port 0; "fff7,ffff" gives 2 and also
      // plugs in port 1 with nothing held.
      if (n < 0) n = 0;
      w[0] = (uint16_t)a;
      w[1] = (uint16_t)b;
    }
    if (n > 0) std::printf("tovrik: PSX_HOLD_PADS %d port(s)\n", n);
  }
  if (n < 1) return;
  // Written again on each call, because every sample sets the port's buttons anew.
  sio_set_pad_state_slot(0, w[0]);
  if (n == 2) {
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(1, w[1]);
  }
}
