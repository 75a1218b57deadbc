// The local mouse policy's state machine on fake host callbacks and a synthetic nanosecond clock: capture and
// release, timeliness, suspension, Escape, samples and motion values, the hold control and the notices; and the
// plugin registration of the flat layer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "input/local_mouse.h"
#include "input/mouse_policy.h"

namespace {

// Drives the policy with made-up control, motion, sample and frame calls, and checks the exact
// text that its callbacks leave in a log. Host fakes, plugin callbacks and notices append to that
// one log, so an expected string fixes the order of calls as well as their number. Time is a
// counter that frame() moves on, and clicks carry a timestamp a given number of milliseconds
// behind it. Control calls carry no host view, so a case that edits the view runs a frame before
// it expects an effect. The second test drives the process-wide registration functions with the
// same plugin callbacks.
constexpr uint64_t kMs = 1000000ull;

// Records the host calls and the plugin's events as text, in order.
struct Rig {
  std::vector<std::string> log;
  // The answer to a grab request. Giving the mouse back succeeds whatever this says.
  bool capture_ok = true;
  bool can_capture = true;
  PSXModMouseSample answer = {16, 0, 128, 128};
  // Starts well above zero so that subtracting an event's age cannot wrap. Being a multiple of
  // 10000 ms, it also makes the times printed by plugin_event start near 0.
  uint64_t now = 10000 * kMs;
  psx::LocalMouseHost view;
  psx::LocalMousePolicy p;

  // Defined further down, because it names the fake callbacks, which themselves need the complete
  // Rig.
  Rig();
  // The clock moves before the update, so dt_ms is the gap the policy sees between two frames. The
  // default of 16 is far below the 250 ms limit that the cases probe.
  void frame(uint64_t dt_ms = 16) {
    now += dt_ms * kMs;
    p.update(now, view);
  }
  // The result is what control() returned: true when the policy consumed the button event.
  bool left(bool down, uint64_t age_ms = 1) { return p.control(now - age_ms * kMs, now, psx::kMouseControlLeft, down, false); }
  bool right(bool down, uint64_t age_ms = 1) {
    return p.control(now - age_ms * kMs, now, psx::kMouseControlRight, down, false);
  }
  bool escape(bool down) { return p.control(now - kMs, now, psx::kMouseControlEscape, down, false); }
  // Clears the log; returns what it held, joined by spaces.
  std::string take() {
    // Because the log is emptied here, an expectation covers just what happened since the previous
    // take().
    std::string s;
    for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
    log.clear();
    return s;
  }
};

// The plugin callbacks get no user pointer and reach the rig through this. It must be set before a
// policy is installed, since the install already sends an event and plugin_event dereferences it.
Rig* s_rig = nullptr;

// The attempt is logged before the answer is known, so a refused grab still shows as cap+.
bool fake_capture(void* user, bool on) {
  Rig* r = static_cast<Rig*>(user);
  r->log.push_back(on ? "cap+" : "cap-");
  return on ? r->capture_ok : true;
}
// Prints the control's numeric value: the cases expect sup1 for the left button and sup6 for
// Escape.
void fake_suppress(void* user, psx::MouseControl c) {
  static_cast<Rig*>(user)->log.push_back("sup" + std::to_string((unsigned)c));
}
void fake_notice(void* user, const char* text) { static_cast<Rig*>(user)->log.push_back(std::string("\"") + text + "\""); }

bool plugin_can_capture(uint32_t) { return s_rig->can_capture; }
// Turns an event into "ev" plus its kind: 0 reset, 1 capture begin, 2 motion, 3 hold begin, 4 hold
// end. Begin times are printed in milliseconds modulo 10000, so 10011 ms gives ev1@11. A hold end
// gets a suffix just when its time is not 0, so a bare ev4 proves the time was 0.
void plugin_event(const PSXModMouseEvent* e) {
  std::string s = "ev" + std::to_string(e->kind);
  const uint64_t rel = e->time_ns ? (e->time_ns / kMs) % 10000 : 0;
  if (e->kind == 1 || e->kind == 3) s += "@" + std::to_string(rel);
  if (e->kind == 4 && e->time_ns != 0) s += "@nonzero";
  if (e->kind == 2) s += "(" + std::to_string((int)e->dx) + "," + std::to_string((int)e->dy) + ")";
  s_rig->log.push_back(s);
}
// Overwrites the whole struct, size field included, so a case can hand the policy a malformed
// answer.
void plugin_sample(uint64_t, PSXModMouseSample* s) { *s = s_rig->answer; }

// The first two values are the struct size and hold mode 0. Cases that need a hold copy this and
// change hold_mode.
const PSXModMousePolicy kPolicy = {32, 0, plugin_can_capture, plugin_event, plugin_sample};

Rig::Rig() : p(this, fake_capture, fake_suppress, fake_notice) {
  // The state in which a click may capture; the cases take away one condition at a time.
  view.live = view.focused = view.pad_present = view.analog_pad = 1;
}

// Installs `policy`, runs one frame and captures with a click 1 ms old.
void install_and_capture(Rig& r, const PSXModMousePolicy& policy = kPolicy) {
  // A failed ASSERT in this helper returns from the helper alone, and the calling case carries on.
  // The frame comes before the click so that the policy has seen the host view.
  ASSERT_TRUE(r.p.install(&policy));
  r.frame();
  ASSERT_TRUE(r.left(true));
  ASSERT_TRUE(r.p.captured);
  r.take();
}

struct Case {
  const char* name;
  std::function<void(Rig&)> run;
};

const Case kCases[] = {
    {"install sends a reset; a timely click captures, suppresses the left button and sends capture begin",
     [](Rig& r) {
       ASSERT_TRUE(r.p.install(&kPolicy));
       EXPECT_EQ(r.take(), "ev0");
       r.frame();
       EXPECT_TRUE(r.left(true, 5));
       // The first frame puts the clock at 10016 ms and the click is 5 ms old, so the event reads
       // ev1@11. The button is suppressed before the grab, and the plugin hears of the capture
       // after it.
       EXPECT_EQ(r.take(), "sup1 cap+ ev1@" + std::to_string((r.now / kMs - 5) % 10000));
     }},
    {"a click more than 250 ms old releases instead of capturing",
     [](Rig& r) {
       r.p.install(&kPolicy);
       r.frame();
       r.take();
       // One millisecond past the limit. The click is not consumed, yet the plugin still gets a
       // reset although nothing was captured.
       EXPECT_FALSE(r.left(true, 251));
       EXPECT_FALSE(r.p.captured);
       EXPECT_EQ(r.take(), "ev0");
     }},
    {"a click with Start held, the stick off centre, a digital or absent pad, an unfocused window, or the plugin "
     "saying no does nothing",
     [](Rig& r) {
       r.p.install(&kPolicy);
       const std::function<void(Rig&)> blockers[] = {
           [](Rig& x) { x.view.start_held = 1; },  [](Rig& x) { x.view.stick_moved = 1; },
           [](Rig& x) { x.view.analog_pad = 0; },  [](Rig& x) { x.view.pad_present = 0; },
           [](Rig& x) { x.view.focused = 0; },     [](Rig& x) { x.view.live = 0; },
           [](Rig& x) { x.can_capture = false; },
       };
       int i = 0;
       for (const auto& block : blockers) {
         // Rebuilds the permissive view on each pass, so that exactly one blocker is in force and
         // none carries over.
         r.view = psx::LocalMouseHost{};
         r.view.live = r.view.focused = r.view.pad_present = r.view.analog_pad = 1;
         r.can_capture = true;
         block(r);
         r.frame();
         r.take();
         EXPECT_FALSE(r.left(true)) << "blocker " << i;
         EXPECT_FALSE(r.p.captured) << "blocker " << i;
         // An empty log sets a blocked click apart from a stale one, which sends ev0.
         EXPECT_EQ(r.take(), "") << "blocker " << i;
         // Brings the button up again so that the next pass begins with a new press.
         r.left(false);
         ++i;
       }
     }},
    {"with neither flag the left release gives the mouse back and is consumed",
     [](Rig& r) {
       install_and_capture(r);
       r.frame();
       EXPECT_TRUE(r.left(false));
       EXPECT_FALSE(r.p.captured);
       EXPECT_EQ(r.take(), "cap- ev0");
       // The release was stamped 1 ms before now and this click 2 ms before now, so it predates
       // the release and is refused although it is far younger than 250 ms.
       EXPECT_FALSE(r.left(true, 2)) << "trust starts at the timely release: an older click is untimely";
       EXPECT_EQ(r.take(), "ev0");
     }},
    {"with persistent alone the capture stays after the release, which is still consumed",
     [](Rig& r) {
       ASSERT_TRUE(r.p.install(&kPolicy));
       // Set after the install, because the flag is refused while no policy is present.
       ASSERT_TRUE(r.p.persistent_capture(true));
       r.frame();
       ASSERT_TRUE(r.left(true));
       r.take();
       EXPECT_TRUE(r.left(false));
       EXPECT_TRUE(r.p.captured);
       EXPECT_FALSE(r.left(false)) << "a second release belongs to no capture";
       EXPECT_EQ(r.take(), "");
       r.frame(300);
       EXPECT_FALSE(r.p.captured) << "persistent alone: a frame gap releases";
       EXPECT_EQ(r.take(), "cap- ev0");
     }},
    {"with both flags a frame gap over 250 ms suspends with one reset, the next frame resumes without a new "
     "capture begin",
     [](Rig& r) {
       ASSERT_TRUE(r.p.install(&kPolicy));
       r.p.persistent_capture(true);
       r.p.capture_across_transitions(true);
       r.frame();
       ASSERT_TRUE(r.left(true));
       r.left(false);
       r.take();
       // With both flags the capture survives the gap: the log holds a reset but no cap-, so the
       // host keeps the mouse.
       r.frame(251);
       EXPECT_TRUE(r.p.captured);
       EXPECT_TRUE(r.p.suspended);
       EXPECT_EQ(r.take(), "ev0");
       r.frame();
       EXPECT_TRUE(r.p.captured);
       EXPECT_FALSE(r.p.suspended);
       EXPECT_EQ(r.take(), "");
       // The resuming frame ran at now, so this motion is 1 ms too early. It is dropped without
       // ending the capture.
       r.p.motion(r.now - kMs, r.now, 3, -4);
       EXPECT_EQ(r.take(), "") << "motion from before the resume is ignored";
       EXPECT_TRUE(r.p.captured);
       // A time equal to the resume is accepted, so the bound is inclusive.
       r.p.motion(r.now, r.now, 3, -4);
       EXPECT_EQ(r.take(), "ev2(3,-4)");
       r.can_capture = false;
       r.frame();
       EXPECT_TRUE(r.p.suspended) << "the game leaving mouse control suspends too";
       r.frame();
       EXPECT_EQ(r.take(), "ev0") << "one reset per suspension";
     }},
    {"Escape while captured releases and is consumed; while not captured it is not",
     [](Rig& r) {
       install_and_capture(r);
       EXPECT_TRUE(r.escape(true));
       EXPECT_FALSE(r.p.captured);
       EXPECT_EQ(r.take(), "sup6 cap- ev0");
       EXPECT_FALSE(r.escape(false));
       EXPECT_FALSE(r.escape(true));
       EXPECT_EQ(r.take(), "");
     }},
    {"a sample with valid 1 and x 300 releases and leaves the stick bytes; a good one replaces them",
     [](Rig& r) {
       install_and_capture(r);
       uint8_t x = 128, y = 128;
       r.answer = {16, 1, 40, 200};
       r.p.sample(r.now, x, y);
       EXPECT_EQ(x, 40);
       EXPECT_EQ(y, 200);
       // Only x is out of byte range, but y is not applied either: both stick bytes must keep the
       // 128 they held.
       r.answer = {16, 1, 300, 7};
       x = y = 128;
       r.p.sample(r.now, x, y);
       EXPECT_EQ(x, 128);
       EXPECT_EQ(y, 128);
       EXPECT_FALSE(r.p.captured);
       EXPECT_EQ(r.take(), "cap- ev0");
       // One fault apiece: a size of 12 instead of 16, a valid field of 2, and a y of 256, one
       // past the largest byte.
       const PSXModMouseSample bad[] = {{12, 1, 1, 1}, {16, 2, 1, 1}, {16, 1, 1, 256}};
       for (const PSXModMouseSample& b : bad) {
         // The bad sample ended the capture, so the next one needs a released button, a later
         // frame and a fresh click.
         r.left(false);
         r.frame();
         ASSERT_TRUE(r.left(true));
         r.answer = b;
         r.p.sample(r.now, x, y);
         EXPECT_FALSE(r.p.captured);
       }
     }},
    {"motion that is NaN, infinite or above 1e9 releases; an event older than the last accepted one releases",
     [](Rig& r) {
       const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1.5e9, -1.5e9};
       for (double v : bad) {
         // Installs on the first pass and again if the policy has gone; a second install on top of
         // a live one would be refused.
         if (!r.p.installed()) r.p.install(&kPolicy);
         r.left(false);
         r.frame();
         ASSERT_TRUE(r.left(true));
         r.take();
         // The bad value goes in as dy beside a valid dx of 1, so one bad component is enough to
         // release.
         r.p.motion(r.now, r.now, 1, v);
         EXPECT_FALSE(r.p.captured) << v;
         EXPECT_EQ(r.take(), "cap- ev0") << v;
       }
       r.left(false);
       r.frame();
       r.take();
       // The capture begins at now - 2 ms. The zero motion at now - 1 ms is accepted without an
       // event, and the one at now - 5 ms then lies 4 ms behind it, which ends the capture.
       ASSERT_TRUE(r.left(true, 2));
       r.p.motion(r.now - kMs, r.now, 0, 0);
       EXPECT_EQ(r.take(), "sup1 cap+ ev1@" + std::to_string((r.now / kMs - 2) % 10000)) << "no motion, no event";
       r.p.motion(r.now - 5 * kMs, r.now, 2, 2);
       EXPECT_FALSE(r.p.captured) << "older than the last accepted motion";
       EXPECT_EQ(r.take(), "cap- ev0");
     }},
    {"hold mode 1: right down sends hold begin with its time, up hold end with time 0",
     [](Rig& r) {
       PSXModMousePolicy hold = kPolicy;
       hold.hold_mode = 1;
       install_and_capture(r, hold);
       EXPECT_EQ(r.p.hold_control(), psx::kMouseControlRight);
       r.frame();
       // Unlike the left click, the hold button is not consumed, and no sup entry appears in the
       // log.
       EXPECT_FALSE(r.right(true, 3));
       EXPECT_EQ(r.take(), "ev3@" + std::to_string((r.now / kMs - 3) % 10000));
       EXPECT_FALSE(r.right(false));
       EXPECT_EQ(r.take(), "ev4");
     }},
    {"hold mode 1: a right button held at the capture must come up first",
     [](Rig& r) {
       PSXModMousePolicy hold = kPolicy;
       hold.hold_mode = 1;
       r.p.install(&hold);
       r.frame();
       // Pressed before the capture exists, which is what sets the latch when the left click
       // captures.
       r.right(true);
       ASSERT_TRUE(r.left(true));
       r.take();
       EXPECT_TRUE(r.p.hold_latched);
       r.p.control(r.now, r.now, psx::kMouseControlRight, true, true);
       EXPECT_EQ(r.take(), "") << "no hold while latched";
       // The release lifts the latch without sending a hold end, because no hold begin went out.
       // The next press can then start a hold.
       r.right(false);
       EXPECT_EQ(r.take(), "") << "no hold was active";
       r.right(true);
       EXPECT_EQ(r.take(), "ev3@" + std::to_string((r.now / kMs - 1) % 10000));
     }},
    {"hold bound to a player-1 control: the notice shows once, no hold starts; again after the binding returns "
     "and after clear",
     [](Rig& r) {
       PSXModMousePolicy hold = kPolicy;
       hold.hold_mode = 1;
       install_and_capture(r, hold);
       // Takes effect at the next update. Two frames follow to show that the notice comes on the
       // change and not per frame.
       r.view.hold_bound = 1;
       r.frame();
       r.frame();
       EXPECT_EQ(r.take(), "\"Mouse hold disabled: control is bound to P1\"");
       r.right(true);
       r.right(false);
       EXPECT_EQ(r.take(), "") << "no hold while bound";
       r.view.hold_bound = 0;
       r.frame();
       r.view.hold_bound = 1;
       r.frame();
       EXPECT_EQ(r.take(), "\"Mouse hold disabled: control is bound to P1\"");
       // The view still says bound, so after clear the first frame of the new install must show
       // the notice again.
       r.p.clear();
       r.take();
       r.p.install(&hold);
       r.frame();
       EXPECT_EQ(r.take(), "ev0 \"Mouse hold disabled: control is bound to P1\"");
     }},
    {"binding the hold control during a hold ends it",
     [](Rig& r) {
       PSXModMousePolicy hold = kPolicy;
       hold.hold_mode = 2;
       install_and_capture(r, hold);
       r.p.control(r.now - kMs, r.now, psx::kMouseControlLeftAlt, true, false);
       EXPECT_EQ(r.take(), "ev3@" + std::to_string((r.now / kMs - 1) % 10000));
       r.view.hold_bound = 1;
       r.frame();
       // The notice goes out before the hold end, and the capture itself is kept.
       EXPECT_EQ(r.take(), "\"Mouse hold disabled: control is bound to P1\" ev4");
       EXPECT_TRUE(r.p.captured);
     }},
    {"a refused capture gives the mouse back and shows its notice once until clear",
     [](Rig& r) {
       r.capture_ok = false;
       r.p.install(&kPolicy);
       r.frame();
       r.take();
       EXPECT_TRUE(r.left(true));
       EXPECT_FALSE(r.p.captured);
       // Even a refused grab is followed by cap-, so the host is told to let go whatever state the
       // attempt left. The reset and the notice come after it.
       EXPECT_EQ(r.take(), "sup1 cap+ cap- ev0 \"Mouse capture failed; native controls remain active\"");
       EXPECT_TRUE(r.left(false)) << "the failed attempt's release is consumed";
       r.frame();
       r.take();
       EXPECT_TRUE(r.left(true));
       // The same failure without the notice, which stays used up until clear() below.
       EXPECT_EQ(r.take(), "sup1 cap+ cap- ev0");
       r.left(false);
       r.p.clear();
       r.p.install(&kPolicy);
       r.frame();
       r.take();
       r.left(true);
       EXPECT_EQ(r.take(), "sup1 cap+ cap- ev0 \"Mouse capture failed; native controls remain active\"");
     }},
    {"refused installs: a second policy, a wrong size, hold mode 3, a missing function",
     [](Rig& r) {
       ASSERT_TRUE(r.p.install(&kPolicy));
       EXPECT_FALSE(r.p.install(&kPolicy));
       // Without this the refusals below could be due to the policy already installed and would
       // prove nothing about the fields.
       r.p.clear();
       PSXModMousePolicy bad[] = {kPolicy, kPolicy, kPolicy, kPolicy, kPolicy};
       bad[0].struct_size = 24;
       bad[1].hold_mode = 3;
       bad[2].can_capture = nullptr;
       bad[3].on_event = nullptr;
       bad[4].sample = nullptr;
       // All five must be refused, which also leaves the policy uninstalled for the flag check
       // that follows.
       for (const PSXModMousePolicy& b : bad) EXPECT_FALSE(r.p.install(&b));
       EXPECT_FALSE(r.p.install(nullptr));
       EXPECT_FALSE(r.p.persistent_capture(true)) << "no policy, no flag";
       EXPECT_EQ(r.p.persistent, 0);
     }},
};

TEST(MousePolicy, StateMachine) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case keeps the table's order irrelevant. A failed ASSERT leaves just the
    // case's lambda, so s_rig is still cleared and the remaining cases run.
    Rig rig;
    s_rig = &rig;
    c.run(rig);
    s_rig = nullptr;
  }
}

// The flat layer's registration, without a window: one policy at a time, refusals on standard error.
TEST(MousePolicy, FlatRegistrationRefusesASecondPolicyUntilClear) {
  Rig rig;
  s_rig = &rig;
  // The registration outlives a single test, so it is emptied first, and again at the end for
  // whatever runs next.
  psx_local_mouse_clear();
  EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0) << "no policy yet";
  ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
  EXPECT_TRUE(psx_local_mouse_installed());
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 0);
  EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0);
  // A null policy is reported with struct_size 0, while the valid second one prints 32 and is
  // refused because a policy is present.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovrik: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or one is already "
            "registered)\n"
            "tovrik: local mouse policy rejected (null/invalid, struct_size 0 expected 32, or one is already "
            "registered)\n");
  EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);
  EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 1);
  EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(1), 1);
  psx_local_mouse_clear();
  EXPECT_FALSE(psx_local_mouse_installed());
  // Clearing drops the persistent flag together with the policy.
  EXPECT_EQ(psx_local_mouse_state().persistent, 0);
  EXPECT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
  psx_local_mouse_clear();
  s_rig = nullptr;
}

}  // namespace
