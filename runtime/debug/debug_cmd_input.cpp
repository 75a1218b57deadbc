// The pad input commands: overrides of pad 1 and pad 2 (held or pressed for some host frames), the host-level pad
// state, the report of both pads, clearing, and scripted routes of button words. They only set the hook state of
// debug_hooks.cpp; the host frame delivers it through its getters once per frame. Every check of a command runs
// before its first change, so a refused command changes nothing. Main (guest) thread, inside debug_server_poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "input/sio.h"
#include "psx_contract.h"

namespace {

// Translates command lines into the shared pad state: one override per port, a separate host
// layer, and a list of route steps. An override of -1 means none, and a frame count of 0 goes with
// a held one; set_input holds, press stores a count, and clear puts the neutral values back. A
// route is filled by append while it is not running, then started on one port, which drops that
// port's override. Stopping keeps its steps for another start, and only clearing the route empties
// the list.
int32_t key(const char* line, const char* name, int32_t def, int* found = nullptr) {
  return debug_json_int(line, name, def, found);
}

// A missing or negative value means a centred stick, 128, and larger ones are cut at 255: 300
// gives 255.
uint8_t axis(const char* line, const char* name) {
  const int32_t v = key(line, name, -1);
  return v < 0 ? 128 : v >= 255 ? 255 : uint8_t(v);
}
// Same limits as axis, but the neutral value is 0, a released trigger.
uint8_t trigger(const char* line, const char* name) {
  const int32_t v = key(line, name, -1);
  return v < 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
}

// "buttons" as hexadecimal text (optional 0x); false when absent.
bool hex_buttons(const char* line, uint32_t* out) {
  // "4000" and "0x4000" both give 0x4000. Text without hexadecimal digits gives 0 and still counts
  // as present; the callers cut the result to 16 bits.
  char text[32];
  if (!json_get_str(line, "buttons", text, sizeof text)) return false;
  *out = uint32_t(std::strtoul(text, nullptr, 16));
  return true;
}

const char* kConnected = "connected must be -1 (automatic), 0, or 1";
const char* kPadType = "pad_type must be -1 (automatic), 0, 1, or 2";

// A missing key leaves -1, automatic, in the output, so callers can store it without a further
// test. After a refusal the output holds the refused value and must not be used.
bool connected_ok(const char* line, int32_t* connected) {
  int found = 0;
  *connected = key(line, "connected", -1, &found);
  return !found || *connected == -1 || *connected == 0 || *connected == 1;
}
bool pad_type_ok(int32_t t) { return t >= -1 && t <= 2; }

// Port-1 axes: any of the four keys given turns the override on.
void set_axes(const char* line) {
  // A negative value counts as not given. With none of the four present the override goes off, so
  // a new command without axes also ends the axes of an earlier one.
  s_axis_override = key(line, "lx", -1) >= 0 || key(line, "ly", -1) >= 0 || key(line, "rx", -1) >= 0 ||
                            key(line, "ry", -1) >= 0
                        ? 1
                        : 0;
  // Written even when the override is off, which puts axes that were not named back to the centre.
  s_axis_st[0] = axis(line, "lx");
  s_axis_st[1] = axis(line, "ly");
  s_axis_st[2] = axis(line, "rx");
  s_axis_st[3] = axis(line, "ry");
}

// Ends playback but leaves the step list alone, so the route can be started again. Keeping the
// index lets the status command show where a stopped route was.
void stop_route(bool reset_index) {
  s_input_route_active = 0;
  s_input_route_wait_load = 0;
  s_input_route_remaining = 0;
  if (reset_index) s_input_route_index = 0;
}

}  // namespace

void cmd_set_input(int32_t id, const char* line) {
  int32_t connected = -1;
  if (!connected_ok(line, &connected)) return debug_server_send_error(id, kConnected);
  const int32_t pad_type = key(line, "pad_type", -1);
  char layer[16] = "";
  json_get_str(line, "layer", layer, sizeof layer);
  // The host layer is stored apart from the port overrides and leaves them as they are. This path
  // comes before the button and pad type checks, so "buttons" may be missing and "pad_type" is
  // ignored.
  if (std::strcmp(layer, "host") == 0) {
    // Pad words are active low, a 0 bit being a pressed button, so 0xFFFF stands for nothing
    // pressed.
    uint32_t b = 0xFFFF;
    hex_buttons(line, &b);
    s_host_buttons = uint16_t(b);
    s_host_axes[0] = axis(line, "lx");
    s_host_axes[1] = axis(line, "ly");
    s_host_axes[2] = axis(line, "rx");
    s_host_axes[3] = axis(line, "ry");
    s_host_lt = trigger(line, "lt");
    s_host_rt = trigger(line, "rt");
    s_host_layer = 1;
    return send_ok(id);
  }
  uint32_t buttons = 0;
  if (!hex_buttons(line, &buttons)) return debug_server_send_error(id, "missing buttons");
  if (!pad_type_ok(pad_type)) return debug_server_send_error(id, kPadType);
  // Any port value other than 2 is handled as port 1. Port 2 takes buttons and connection only;
  // its axes, triggers and pad type are not stored.
  if (key(line, "port", 1) == 2) {
    s_pad_connected_override[1] = connected;
    // The mask keeps the stored value between 0 and 65535, so no button word can be mistaken for
    // -1, no override.
    s_input_override_p2 = int32_t(buttons & 0xFFFF);
    s_input_frames_p2 = 0;
    return send_ok(id);
  }
  s_pad_type_override = pad_type;
  s_pad_connected_override[0] = connected;
  s_input_override = int32_t(buttons & 0xFFFF);
  s_input_frames = 0;
  set_axes(line);
  // Read raw rather than through trigger, because a missing key has to be told apart from an
  // explicit 0.
  const int32_t lt = key(line, "lt", -1), rt = key(line, "rt", -1);
  // One trigger is enough to turn the override on for both; the one not given is then held at 0.
  s_trigger_override = lt >= 0 || rt >= 0 ? 1 : 0;
  s_trigger_lt = lt < 0 ? 0 : lt > 255 ? 255 : lt;
  s_trigger_rt = rt < 0 ? 0 : rt > 255 ? 255 : rt;
  send_ok(id);
}

// Unlike cmd_set_input, this reads "buttons" as an integer and not as hexadecimal text, and stores
// a frame count beside the override.
void cmd_press(int32_t id, const char* line) {
  int32_t connected = -1;
  if (!connected_ok(line, &connected)) return debug_server_send_error(id, kConnected);
  int found = 0;
  const int32_t buttons = key(line, "buttons", -1, &found);
  if (!found || buttons < 0) return debug_server_send_error(id, "missing buttons");
  const int32_t pad_type = key(line, "pad_type", -1);
  if (!pad_type_ok(pad_type)) return debug_server_send_error(id, kPadType);
  // Two frames when the key is missing. The number is stored unchecked, and 0 gives the same state
  // as a held override from cmd_set_input.
  const int32_t frames = key(line, "frames", 2);
  if (key(line, "port", 1) == 2) {
    s_pad_connected_override[1] = connected;
    s_input_override_p2 = buttons & 0xFFFF;
    s_input_frames_p2 = frames;
    return send_ok(id);
  }
  s_pad_type_override = pad_type;
  s_pad_connected_override[0] = connected;
  s_input_override = buttons & 0xFFFF;
  s_input_frames = frames;
  set_axes(line);
  send_ok(id);
}

void cmd_pad_status(int32_t id, const char*) {
  char slots[2][256];
  // Slots count from 0, so slot0 in the reply is port 1 and slot1 is port 2.
  for (int p = 0; p < 2; ++p) {
    // Centred sticks and zero values are the starting point, so the reply has defined numbers even
    // where a getter writes nothing.
    uint8_t st[4] = {0x80, 0x80, 0x80, 0x80}, ng[3] = {0, 0, 0};
    sio_get_pad_sticks(p, st);
    sio_get_pad_negcon(p, ng);
    const int type = sio_get_pad_analog(p);
    std::snprintf(slots[p], sizeof slots[p],
                  "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                  "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                  unsigned(uint16_t(sio_get_pad_buttons_slot(p))), sio_get_pad_connected(p) ? "true" : "false",
                  type ? "true" : "false", type, st[0], st[1], st[2], st[3], ng[0], ng[1], ng[2],
                  sio_get_pad_mode_locked(p) ? "true" : "false");
  }
  // Overrides are printed as signed decimals so that -1 stays visible as no override; a held
  // 0xFFFF appears as 65535, while the pad words are in hexadecimal.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
      "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
      "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
      "\"host_lt\":%u,\"host_rt\":%u}\n",
      id, sio_get_pad_buttons(), slots[0], slots[1], s_input_override, s_input_frames, s_pad_type_override,
      s_input_override_p2, s_input_frames_p2, s_axis_st[0], s_axis_st[1], s_axis_st[2], s_axis_st[3],
      s_axis_override ? "true" : "false", s_host_layer ? "true" : "false", s_host_buttons, s_host_axes[0],
      s_host_axes[1], s_host_axes[2], s_host_axes[3], s_host_lt, s_host_rt);
}

void cmd_clear_input(int32_t id, const char* line) {
  const int32_t p = key(line, "port", 0);
  // Port 0, also the default, means everything. Naming one port stops the route only if it runs on
  // that port.
  if (p == 0 || p == s_input_route_port) stop_route(true);
  if (p == 0 || p == 2) {
    s_pad_connected_override[1] = -1;
    s_input_override_p2 = -1;
    s_input_frames_p2 = 0;
    // Port 2 ends here; the rest belongs to port 1 and the host layer, which are cleared together.
    if (p == 2) return send_ok(id);
  }
  s_input_override = -1;
  s_input_frames = 0;
  s_axis_override = 0;
  s_pad_type_override = -1;
  s_pad_connected_override[0] = -1;
  // The fill works on bytes, so each axis becomes 0x80, the centre value 128.
  std::memset(s_axis_st, 0x80, sizeof s_axis_st);
  s_host_layer = 0;
  s_host_buttons = 0xFFFF;
  std::memset(s_host_axes, 0x80, sizeof s_host_axes);
  s_host_lt = 0;
  s_host_rt = 0;
  send_ok(id);
}

void cmd_input_route_clear(int32_t id, const char*) {
  stop_route(true);
  // Only the count is reset. Old steps stay in the array and are overwritten by later appends.
  s_input_route_count = 0;
  send_ok(id);
}

void cmd_input_route_append(int32_t id, const char* line) {
  const int32_t frames = key(line, "frames", -1), buttons = key(line, "buttons", -1);
  // Steps cannot be added during playback; the client has to stop or clear the route first.
  if (s_input_route_active) return debug_server_send_error(id, "input route is active");
  // Because each stored step lasts at least one frame, the remaining count loaded at the start of
  // a route is never 0.
  if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
  if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
  if (s_input_route_count >= kInputRouteSteps) return debug_server_send_error(id, "input route is full");
  s_input_route[s_input_route_count++] = DebugRouteStep{uint32_t(frames), uint16_t(buttons)};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, unsigned(s_input_route_count));
}

void cmd_input_route_start(int32_t id, const char* line) {
  if (s_input_route_count <= 0) return debug_server_send_error(id, "input route is empty");
  int found = 0;
  const int32_t port = key(line, "port", 1, &found);
  // This must run before "after_load" is read, since found is used again there. A missing port
  // means 1.
  if (found && port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
  const int32_t at = key(line, "at_frame", 0);
  const int32_t wait = key(line, "after_load", 0, &found);
  if ((found && wait != 0 && wait != 1) || (wait == 1 && at > 0))
    return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
  s_input_route_port = port;
  // Drops a held or pressed override left on the chosen port before the route takes it over. The
  // other port keeps its own.
  if (port == 2) {
    s_input_override_p2 = -1;
    s_input_frames_p2 = 0;
  } else {
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_pad_type_override = -1;
  }
  s_pad_connected_override[port - 1] = -1;
  // A start always begins with the first step, even after a stop that kept the index.
  s_input_route_index = 0;
  s_input_route_remaining = int32_t(s_input_route[0].frames);
  // A frame already reached does not delay the route: with at_frame 500 and the count at 600,
  // start_frame is stored as 0. At count 400 it is stored as 500.
  const bool future = at > 0 && s_frame_count < uint64_t(at);
  s_input_route_start_frame = future ? uint64_t(at) : 0;
  s_input_route_wait_load = wait;
  s_input_route_active = 1;
  // The reported start frame is 0 while waiting for a load, the requested frame if it lies ahead,
  // and otherwise the current frame count. In the last case it differs from the stored 0.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu}\n",
                        id, unsigned(s_input_route_count), unsigned(port), wait == 1 ? "true" : "false",
                        (unsigned long long)(wait == 1 ? 0 : future ? uint64_t(at) : s_frame_count));
}

// Leaves index and steps in place, so a following status still shows the step reached, with 0
// frames remaining.
void cmd_input_route_stop(int32_t id, const char*) {
  stop_route(false);
  send_ok(id);
}

void cmd_input_route_status(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,"
                        "\"index\":%u,\"remaining\":%u}\n",
                        id, s_input_route_active ? "true" : "false", unsigned(s_input_route_count),
                        unsigned(s_input_route_port), s_input_route_wait_load ? "true" : "false",
                        unsigned(s_input_route_index), unsigned(s_input_route_remaining));
}
