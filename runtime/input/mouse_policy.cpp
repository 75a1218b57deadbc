// The local mouse policy's state machine: capture, release, suspension, hold and the plugin's events and samples,
// reaching the host only through its three callbacks. Driven by the flat local-mouse layer from the host frame,
// its event drain and the pad pipeline. Main (guest) thread.
#include "input/mouse_policy.h"

#include <cmath>
#include <cstring>

// Decides when the mouse belongs to a plugin, and turns host input into plugin events and
// right-stick bytes. update() stores the host view that ready() and active() test, so it must run
// before control(), motion() or sample() for their answers to fit the current frame. A left press
// starts the capture, motion() then feeds the plugin through send(), and sample() asks it for
// stick bytes. Accepted event times never run backwards until a release or suspension clears the
// last one. Trouble ends in release(), or in suspend_at() when both keep flags let the capture
// survive.
static_assert(sizeof(PSXModMousePolicy) == 32 && sizeof(PSXModMouseEvent) == 32 && sizeof(PSXModMouseSample) == 16,
              "plugin records of 32, 32 and 16 bytes");

namespace psx {

namespace {
// No event or update older than this is trusted.
constexpr uint64_t kWindowNs = 250000000ull;
// Largest relative step motion() accepts on either axis; anything above it releases the mouse.
constexpr double kMaxMotion = 1e9;
}  // namespace

int32_t mouse_control_code(MouseControl control) {
  // Buttons 4 and 5 have no enumerator but still get a code; the right button, 3, gives 0x203.
  if (control >= 1 && control <= 5) return 0x200 | (int32_t)control;
  if (control == kMouseControlEscape) return 41;
  if (control == kMouseControlLeftAlt) return 226;
  return 0;
}

// The three callbacks are called without a null test, so all of them must be given.
LocalMousePolicy::LocalMousePolicy(void* user, CaptureFn capture, SuppressFn suppress, NoticeFn notice)
    : host_user(user), capture_fn(capture), suppress_fn(suppress), notice_fn(notice) {}

// Leaves out Start and can_capture. That difference from active() is what lets across_transitions
// pause control instead of releasing the mouse.
bool LocalMousePolicy::ready() const {
  return installed() && host.live && host.focused && host.pad_present && host.analog_pad && !host.stick_moved;
}

bool LocalMousePolicy::active() const {
  // The plugin is asked last, only when everything else holds.
  return ready() && !host.start_held && policy.can_capture(host.buttons);
}

bool LocalMousePolicy::timely(uint64_t t, uint64_t now) const {
  // now >= t comes first because the unsigned subtraction would wrap for a later event. With now
  // at 1000 ms, t may be 750 ms but not 749 ms. Equal times pass, so two events with one timestamp
  // are both accepted.
  return now >= t && now - t <= kWindowNs && t >= valid_from_ns && (!has_last_event || t >= last_event_ns);
}

void LocalMousePolicy::send(uint32_t kind, uint64_t time_ns, double dx, double dy) {
  if (!installed()) return;
  const PSXModMouseEvent e = {sizeof(PSXModMouseEvent), kind, time_ns, dx, dy};
  policy.on_event(&e);
}

void LocalMousePolicy::release() {
  // Only a held capture is handed back, but the rest runs regardless. update() repeats this while
  // control is unavailable, so on_event must accept one reset after another.
  if (captured) capture_fn(host_user, false);
  suspended = 0;
  valid_from_ns = last_update_ns;
  has_last_event = 0;
  captured = 0;
  hold_latched = hold_down;
  hold_active = 0;
  send(0, 0, 0, 0);
}

void LocalMousePolicy::suspend_at(uint64_t at) {
  valid_from_ns = at;
  has_last_event = 0;
  hold_latched = hold_down;
  hold_active = 0;
  // Sent only on entering the suspension; suspending again just moves valid_from_ns.
  if (!suspended) send(0, 0, 0, 0);
  suspended = 1;
}

bool LocalMousePolicy::install(const PSXModMousePolicy* p) {
  if (!p || installed()) return false;
  // A plugin built against another layout may hand a shorter record: only its size is read until it proves ours.
  uint32_t size = 0;
  std::memcpy(&size, p, sizeof size);
  if (size != sizeof(PSXModMousePolicy)) return false;
  if (p->hold_mode > 2 || !p->can_capture || !p->on_event || !p->sample) return false;
  // Stored before release(), which sends its reset through whichever policy is installed.
  policy = *p;
  release();  // gives a held capture back and sends the new policy its reset event
  return true;
}

void LocalMousePolicy::reset() { release(); }

void LocalMousePolicy::clear() {
  // Runs while the policy is still installed; after the wipe send() would drop the reset.
  release();
  policy = PSXModMousePolicy{};
  host = LocalMouseHost{};
  last_update_ns = last_event_ns = valid_from_ns = 0;
  has_update = has_last_event = captured = hold_down = hold_latched = left_down = capture_started = 0;
  hold_active = bound_notice_shown = fail_notice_shown = persistent = across_transitions = suspended = 0;
}

bool LocalMousePolicy::persistent_capture(bool on) {
  if (!installed()) return false;
  // Happens even when the flag keeps its value, so setting it during a capture ends that capture.
  release();
  persistent = on ? 1 : 0;
  return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
  if (!installed()) return false;
  release();
  across_transitions = on ? 1 : 0;
  return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time_ns, double dx, double dy) { send(kind, time_ns, dx, dy); }

MouseControl LocalMousePolicy::hold_control() const {
  if (policy.hold_mode == 1) return kMouseControlRight;
  if (policy.hold_mode == 2) return kMouseControlLeftAlt;
  return kMouseControlNone;
}

bool LocalMousePolicy::allowed() const { return active(); }

bool LocalMousePolicy::capture_allowed() const { return ready(); }

void LocalMousePolicy::suspend() { suspend_at(last_update_ns); }

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& view) {
  // Taken before last_update_ns is overwritten. A clock running backwards counts as a gap too; the
  // first update never does.
  const bool gap = has_update && (now < last_update_ns || now - last_update_ns > kWindowNs);
  last_update_ns = now;
  has_update = 1;
  host = view;
  // ready() is required here as well, so lost focus or a moved stick releases the mouse despite
  // both keep flags.
  if (persistent && across_transitions && captured && ready()) {
    if (gap || host.start_held || !policy.can_capture(host.buttons)) {
      suspend_at(now);
    } else if (suspended) {
      valid_from_ns = now;  // resume quietly: the plugin saw the reset when control paused
      has_last_event = 0;
      suspended = 0;
    }
  } else if (gap || !installed() || !active()) {
    release();
  }
  if (host.hold_bound) {
    if (!bound_notice_shown) {
      bound_notice_shown = 1;
      notice_fn(host_user, "Mouse hold disabled: control is bound to P1");
    }
    if (captured && !hold_latched) {
      hold_latched = 1;
      if (hold_active) {
        hold_active = 0;
        send(4, 0, 0, 0);
        // Motion stamped before this hold end now counts as out of order.
        if (now > last_event_ns) last_event_ns = now;
        has_last_event = 1;
      }
    }
  } else {
    bound_notice_shown = 0;
  }
}

bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
  if (timely(t, now)) {
    last_event_ns = t;
    has_last_event = 1;
    return true;
  }
  release();
  return false;
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, MouseControl c, bool down, bool repeat) {
  if (c == kMouseControlNone) return false;
  if (c == kMouseControlLeft) {
    if (down) {
      const bool was_down = left_down;
      left_down = 1;
      // A press during a capture is reported as not consumed. A button already down when control
      // becomes available starts nothing until it comes up.
      if (repeat || was_down || captured || !active()) return false;
      if (!timely(t, now)) {
        release();
        return false;
      }
      last_event_ns = t;
      has_last_event = 1;
      suppress_fn(host_user, kMouseControlLeft);
      // Set before the attempt, so the matching button-up is consumed even if the capture fails.
      capture_started = 1;
      if (capture_fn(host_user, true)) {
        captured = 1;
        hold_latched = hold_down;
        send(1, t, 0, 0);
        return true;
      }
      // captured is still 0, so reset() alone would not ask the host to switch relative mode off.
      capture_fn(host_user, false);
      reset();
      if (!fail_notice_shown) {
        fail_notice_shown = 1;
        notice_fn(host_user, "Mouse capture failed; native controls remain active");
      }
      return true;
    }
    left_down = 0;
    // The capture outlives this button-up. Only the up that pairs with the capturing press is
    // consumed; later clicks return false.
    if (persistent && captured && (active() || (across_transitions && ready()))) {
      const bool result = capture_started;
      capture_started = 0;
      // Time 0 comes from sync_left() and would fail the time check, releasing a capture meant to
      // persist.
      if (t == 0 || (across_transitions && t < valid_from_ns)) return result;
      valid_time(t, now);
      return result;
    }
    // Judged before release(), which clears captured and moves valid_from_ns.
    const bool ok = captured && active() && timely(t, now) &&
                    (!has_update || (last_update_ns <= now && now <= last_update_ns + kWindowNs));
    const bool result = capture_started;
    capture_started = 0;
    if (captured || result) release();
    // Replaces the limit release() just set, so a quick second click still counts: with the last
    // update at 500 ms and the button up at 490 ms, a press at 495 ms is accepted.
    if (ok) valid_from_ns = t;
    return result;
  }
  const MouseControl hold = hold_control();
  if (hold != kMouseControlNone && c == hold) {
    if (down) {
      const bool was_down = hold_down;
      hold_down = 1;
      if (captured && ready() && !host.start_held && !was_down && !repeat && !host.hold_bound && !hold_latched &&
          policy.can_capture(host.buttons)) {
        if (timely(t, now)) {
          last_event_ns = t;
          has_last_event = 1;
          hold_active = 1;
          send(3, t, 0, 0);
        } else {
          release();
        }
      }
      return false;
    }
    hold_down = 0;
    hold_latched = 0;
    if (captured && hold_active) {
      hold_active = 0;
      send(4, 0, 0, 0);
      // The hold ends whatever its timestamp says; a time in the future or older than the window
      // is replaced by the last update.
      const uint64_t at = now >= t && now - t <= kWindowNs ? t : last_update_ns;
      if (at > last_event_ns) last_event_ns = at;
      has_last_event = 1;
    }
    return false;
  }
  if (c == kMouseControlEscape && down && captured) {
    suppress_fn(host_user, kMouseControlEscape);
    release();
    return true;
  }
  return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool physically_down) {
  // Time 0 ends a normal capture but leaves a persistent one in place.
  if (!physically_down && left_down) control(0, now, kMouseControlLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
  if (!captured) return;
  if (active()) {
    // Motion from before a pause or resume is dropped quietly; valid_time() would release the
    // mouse over it.
    if (across_transitions && t < valid_from_ns) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > kMaxMotion || std::fabs(dy) > kMaxMotion) {
      release();
      return;
    }
    // Stands before the zero test, so an empty motion still advances the last event time.
    if (!valid_time(t, now)) return;
    if (dx == 0 && dy == 0) return;
    send(2, t, dx, dy);
  } else if (across_transitions && persistent && ready()) {
    suspend_at(last_update_ns);
  } else {
    release();
  }
}

void LocalMousePolicy::sample(uint64_t now, uint8_t& x, uint8_t& y) {
  if (!captured) return;
  if (active()) {
    PSXModMouseSample s = {sizeof(PSXModMouseSample), 0, 128, 128};
    policy.sample(now, &s);
    // Tested at full width, because the cast below would turn 256 into 0.
    if (s.size != sizeof(PSXModMouseSample) || s.valid >= 2 || s.x >= 256 || s.y >= 256) {
      release();
      return;
    }
    // With valid 0, x and y stay as the caller passed them.
    if (s.valid == 1) {
      x = (uint8_t)s.x;
      y = (uint8_t)s.y;
    }
  } else if (across_transitions && persistent && ready()) {
    suspend_at(last_update_ns);
  } else {
    release();
  }
}

}  // namespace psx
