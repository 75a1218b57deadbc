// The local mouse policy: a plugin lets the player aim or steer with the mouse on player 1's pad. A timely left
// click captures the mouse while the game window has focus and live input is allowed; motion goes to the plugin as
// events; once per frame the plugin may replace player 1's right-stick bytes; an optional hold control reports
// hold begin and end; Escape gives the mouse back. Stale or out-of-order events, a lost window, a moved physical
// stick or a refused capture always end in a released mouse.
//
// psx::LocalMousePolicy is the host-independent state machine; it reaches the host only through its three host
// callbacks. The flat layer (local_mouse.h) owns the one policy of the program. Main (guest) thread; no locks.
// All times are host nanoseconds; the window of trust for any event or update is 250 ms.
#pragma once
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Plugin records ---------------------------------------------------------------------------------------------

// One event of the policy. Kinds: 0 reset (every other field 0; sent whenever the policy drops its state),
// 1 capture begin (the click's time), 2 motion (time, relative motion), 3 hold begin (time), 4 hold end (time 0).
typedef struct PSXModMouseEvent {
  uint32_t size;  // 32
  uint32_t kind;
  uint64_t time_ns;
  double dx, dy;
} PSXModMouseEvent;

// The plugin's per-frame answer: {16, 0, 128, 128} on entry; it sets `valid` 1 and the right-stick bytes it wants.
typedef struct PSXModMouseSample {
  uint32_t size;
  uint32_t valid;
  uint32_t x, y;
} PSXModMouseSample;

// A plugin's mouse policy, copied on registration; all three functions must be present.
typedef struct PSXModMousePolicy {
  uint32_t struct_size;  // 32
  uint32_t hold_mode;    // 0 no hold control, 1 right mouse button, 2 left Alt
  // May mouse control be active now, given player 1's active-low pad word?
  bool (*can_capture)(uint32_t buttons);
  void (*on_event)(const PSXModMouseEvent* event);
  void (*sample)(uint64_t now_ns, PSXModMouseSample* sample);
} PSXModMousePolicy;

#ifdef __cplusplus
}

namespace psx {

// The controls the policy watches: mouse buttons 1 (left) to 5, Escape, left Alt.
enum MouseControl : uint32_t {
  kMouseControlNone = 0,
  kMouseControlLeft = 1,
  kMouseControlRight = 3,
  kMouseControlEscape = 6,
  kMouseControlLeftAlt = 7,
};

// The keyboard-binding code of a control: 0x200 | n for mouse button n, 41 for Escape, 226 for left Alt, 0 else.
int32_t mouse_control_code(MouseControl control);

// The host's view of the frame, refreshed before every use.
struct LocalMouseHost {
  uint32_t buttons = 0xFFFF;   // player 1's active-low pad word
  uint8_t live = 0;            // the host allows live input this frame
  uint8_t focused = 0;         // the game window has keyboard focus, neither hidden nor minimised
  uint8_t pad_present = 0;     // player 1's pad sample is present
  uint8_t analog_pad = 0;      // player 1's pad type is not digital
  uint8_t stick_moved = 0;     // player 1's right-stick bytes are not both 128
  uint8_t start_held = 0;      // Start is pressed in `buttons`
  uint8_t hold_bound = 0;      // the hold control is also one of player 1's keyboard bindings
};

class LocalMousePolicy {
 public:
  using CaptureFn = bool (*)(void* user, bool on);             // switches relative mouse mode; true on success
  using SuppressFn = void (*)(void* user, MouseControl control);  // takes the control away from player 1's pad
  using NoticeFn = void (*)(void* user, const char* text);     // a one-line notice to the player

  LocalMousePolicy(void* user, CaptureFn capture, SuppressFn suppress, NoticeFn notice);

  // Registers a copy of `p`: refused when p is null, a policy is installed, struct_size is not 32 (nothing past it
  // is read then), hold_mode is above 2 or a function is missing. The state is released and the new policy gets a
  // reset event.
  bool install(const PSXModMousePolicy* p);
  bool installed() const { return policy.on_event != nullptr; }
  // Releases the mouse and drops the state.
  void reset();
  // Releases through the old policy, then returns to uninstalled (the host callbacks stay).
  void clear();
  // Set a keep flag (after a release); false and no change without a policy.
  bool persistent_capture(bool on);
  bool capture_across_transitions(bool on);
  // Sends an event to the policy, when one is installed.
  void dispatch(uint32_t kind, uint64_t time_ns, double dx, double dy);
  // Control 3 for hold mode 1, 7 for mode 2, else none.
  MouseControl hold_control() const;
  // Mouse control may be active now (Start and the plugin's can_capture included).
  bool allowed() const;
  // Installed, and the host view is ready for mouse control (without the Start and can_capture tests).
  bool capture_allowed() const;
  // Pauses mouse control and keeps the capture.
  void suspend();
  // The host's view of a new frame (or event) at `now_ns`.
  void update(uint64_t now_ns, const LocalMouseHost& host_view);
  // An event at `event_ns` is timely: it becomes the last accepted event; otherwise the mouse is released.
  bool valid_time(uint64_t event_ns, uint64_t now_ns);
  // A control went down or up; true when the event is consumed (it started or ended a capture).
  bool control(uint64_t event_ns, uint64_t now_ns, MouseControl c, bool down, bool repeat);
  // A left button physically up that the policy still holds down is released (event time 0).
  void sync_left(uint64_t now_ns, bool physically_down);
  // Relative mouse motion.
  void motion(uint64_t event_ns, uint64_t now_ns, double dx, double dy);
  // This frame's right-stick bytes from the plugin, while captured and active.
  void sample(uint64_t now_ns, uint8_t& x, uint8_t& y);

  // State, in this order.
  void* host_user;
  CaptureFn capture_fn;
  SuppressFn suppress_fn;
  NoticeFn notice_fn;
  PSXModMousePolicy policy{};
  LocalMouseHost host{};
  uint64_t last_update_ns = 0;
  uint64_t last_event_ns = 0;
  uint64_t valid_from_ns = 0;  // events older than this are not trusted
  uint8_t has_update = 0;
  uint8_t has_last_event = 0;
  uint8_t captured = 0;
  uint8_t hold_down = 0;           // the hold control is physically down
  uint8_t hold_latched = 0;        // the hold control must come up before it can begin a hold
  uint8_t left_down = 0;
  uint8_t capture_started = 0;     // the press that started this capture (or a failed attempt) is still down
  uint8_t hold_active = 0;
  uint8_t bound_notice_shown = 0;
  uint8_t fail_notice_shown = 0;   // until clear
  uint8_t persistent = 0;          // keep the capture after the left button is released
  uint8_t across_transitions = 0;  // with persistent: suspend instead of releasing while the game leaves control
  uint8_t suspended = 0;

 private:
  bool ready() const;
  bool active() const;
  bool timely(uint64_t t, uint64_t now) const;
  void release();
  void suspend_at(uint64_t at);
  void send(uint32_t kind, uint64_t time_ns, double dx, double dy);
};

}  // namespace psx
#endif
