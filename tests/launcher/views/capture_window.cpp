// Binding capture routing as a player meets it: the test host on the controller page in this test's X server, keys
// and mouse buttons from xdotool, pads as SDL virtual game controllers the host drives on this test's commands, and
// the outcome read from the binding stores' files (keybinds.ini, input.ini, config.ini) and the model state the host
// reports. Test thread only.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/controller_host.h"

using namespace views_test;
using test_x::xdotool;

namespace {

// Passed to holds_for to check that a capture is still waiting after an input it should ignore.
bool listening(const std::string& s) { return field(s, "capturing") == "1"; }

// One scenario. keys are the settings the host is started with, such as "pads=1", not key presses;
// run then drives the started host.
struct Case {
  const char* name;
  std::vector<std::string> keys;
  std::function<void(ControllerHost&)> run;
};

}  // namespace

TEST(LauncherCaptureRouting, InputsBecomeBindingsInTheStores) {
  const Case cases[] = {
      {"pad capture + Escape: nothing stored, capture cleared, the open popup stays",
       {"pads=1"},
       [](ControllerHost& h) {
         h.send("source 0 pad 0");
         const std::string before = h.idle_state();
         const std::string ini = h.file("input.ini");
         // The popup is opened before the capture so that an Escape leaking through to ImGui would
         // close it and show up in the state.
         h.send("popup");
         h.send("capture pad 6");
         ASSERT_TRUE(h.keys({"key", "Escape"}));
         const std::string after = h.idle_state();
         EXPECT_EQ(field(after, "capturing"), "0") << after;
         EXPECT_EQ(field(after, "popup"), "1") << "Escape reached ImGui: " << after;
         EXPECT_EQ(field(after, "pad_label6"), field(before, "pad_label6"));
         EXPECT_EQ(h.file("input.ini"), ini);
       }},
      {"key capture of the alternate slot + Backspace: only that slot unbound",
       {},
       [](ControllerHost& h) {
         // Slot 1 is the alternate one. It is first bound to C, next to the default X, so that the
         // Backspace below has something to remove and X can be seen to survive.
         h.send("capture key 6 1");
         ASSERT_TRUE(h.keys({"key", "c"}));
         h.idle_state();
         ASSERT_EQ(ini_value(h.file("keybinds.ini"), "player1", "cross"), "X, C");
         // The first capture ended when it took C, so the slot needs a new one.
         h.send("capture key 6 1");
         ASSERT_TRUE(h.keys({"key", "BackSpace"}));
         const std::string s = h.idle_state();
         EXPECT_EQ(ini_value(h.file("keybinds.ini"), "player1", "cross"), "X");
         EXPECT_EQ(field(s, "key_label6"), "X") << s;
         EXPECT_EQ(field(s, "alt6"), "(unbound)") << s;
       }},
      {"hotkey capture: Ctrl alone stores nothing, Ctrl held and F5 stores Ctrl+F5",
       {},
       [](ControllerHost& h) {
         h.send("capture hk 0");
         ASSERT_TRUE(h.keys({"keydown", "ctrl"}));
         // Ctrl is still down here. The capture has to wait, since a modifier alone might be the
         // start of a combination.
         EXPECT_TRUE(h.holds_for([](const std::string& s) { return field(s, "hk") == "1"; }));
         ASSERT_TRUE(h.keys({"key", "F5"}));
         // The X server keeps a key down until it is told otherwise, and the later cases use the
         // same server, so Ctrl must be released here.
         ASSERT_TRUE(h.keys({"keyup", "ctrl"}));
         h.idle_state();
         EXPECT_EQ(ini_value(h.file("config.ini"), "KeyMap", "Fullscreen"), "Ctrl+F5") << h.file("config.ini");
       }},
      {"hotkey capture of a comma, alone or with Ctrl: refused, the old binding stays and the model says why",
       {},
       [](ControllerHost& h) {
         // Stores F5 first, so that the refusals below have an old binding to preserve.
         h.send("capture hk 0");
         ASSERT_TRUE(h.keys({"key", "F5"}));
         h.idle_state();
         const std::string kept = h.file("config.ini");
         ASSERT_EQ(ini_value(kept, "KeyMap", "Fullscreen"), "F5") << kept;
         for (const char* key : {"comma", "ctrl+comma"}) {
           SCOPED_TRACE(key);
           h.send("capture hk 0");
           ASSERT_TRUE(h.keys({"key", key}));
           const std::string s = h.idle_state();
           // Compares the whole file, so a change to any other entry would fail too.
           EXPECT_EQ(h.file("config.ini"), kept);
           EXPECT_EQ(field(s, "hk_label0"), "F5") << s;
           EXPECT_EQ(field(s, "hk_refused"), "1") << s;
         }
       }},
      {"Cross on a pad: the stick at 24000 binds nothing, the trigger at 30000 binds its axis, +1",
       {"pads=1"},
       [](ControllerHost& h) {
         h.send("source 0 pad 0");
         h.send("capture pad 6");
         h.send("pad 0 axis 0 24000");
         EXPECT_TRUE(h.holds_for(listening));
         // The stick goes back to rest first, so that the trigger is the only axis away from its
         // rest position when the binding is made.
         h.send("pad 0 axis 0 0");
         h.send("pad 0 axis 4 30000");
         const std::string s = h.idle_state();
         EXPECT_EQ(field(s, "pad_label6"), "lefttrigger+") << s << h.file("input.ini");
       }},
      {"Up on a pad: Cross is ignored and the capture listens on, then the D-pad's up is button 11",
       {"pads=1"},
       [](ControllerHost& h) {
         h.send("source 0 pad 0");
         h.send("capture pad 0");
         // Button 0 is SDL's A, the bottom face button, which is Cross on this pad. It is released
         // before the D-pad press so that only button 11 is down then.
         h.send("pad 0 button 0 1");
         EXPECT_TRUE(h.holds_for(listening));
         h.send("pad 0 button 0 0");
         h.send("pad 0 button 11 1");
         const std::string s = h.idle_state();
         EXPECT_EQ(field(s, "pad_label0"), "dpup") << s << h.file("input.ini");
       }},
      {"Map All on the keyboard: a held key repeating binds only the first button",
       {},
       [](ControllerHost& h) {
         h.send("source 0 keyboard");
         h.send("capture mapall");
         ASSERT_TRUE(h.keys({"keydown", "c"}));
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         // Sends the repeats explicitly, so the case does not depend on the X server's own
         // auto-repeat starting during the sleep.
         for (int i = 0; i < 3; ++i) h.send("repeat 6");  // SDL_SCANCODE_C
         ASSERT_TRUE(h.keys({"keyup", "c"}));
         // Asks for the plain state because Map All is still running at this point. pos 1 means
         // one button is bound and the second is being waited for.
         const std::string s = h.send("state");
         EXPECT_EQ(field(s, "map_all"), "1") << s;
         EXPECT_EQ(field(s, "pos"), "1") << s;
         const std::string kb = h.file("keybinds.ini");
         EXPECT_EQ(ini_value(kb, "player1", "up"), "C");
         // Down still has its default key. Had a repeat of C counted as a new press, it would read
         // C.
         EXPECT_EQ(ini_value(kb, "player1", "down"), "Down");
       }},
      {"assist capture on a pad: Select alone listens on, L1+R1 held store the chord 2536",
       {"pads=1", "controller=1"},
       [](ControllerHost& h) {
         h.send("source 0 pad 0");
         h.send("capture assist 0 1");
         // Button 4 is SDL's back button, the pad's Select. Held alone it must not be stored as
         // the shortcut.
         h.send("pad 0 button 4 1");
         EXPECT_TRUE(h.holds_for(listening));
         h.send("pad 0 button 4 0");
         // Both shoulder buttons go down in one command, so they are held together and read as a
         // chord instead of two single presses. Their numbers, 9 and 10, are the bits set in the
         // stored value.
         h.send("pad 0 button 9,10 1");
         const std::string s = h.idle_state();
         // 1000 + (1 << 9) + (1 << 10)
         EXPECT_EQ(field(s, "assist_pad"), std::to_string(1000 + 512 + 1024) + ",0,0,0") << s;
       }},
      {"Cross on the keyboard: mouse button 4 stores 516, the core's Mouse4",
       {},
       [](ControllerHost& h) {
         h.send("capture key 6 0");
         // X sends a click to the window under the pointer, so the pointer has to be inside the
         // host's window first.
         ASSERT_TRUE(h.keys({"mousemove", "--window", h.id(), "500", "400"}));
         // X numbers the mouse's first side button 8 (4..7 are the wheel); SDL calls it button 4.
         ASSERT_TRUE(h.keys({"click", "8"}));
         const std::string s = h.idle_state();
         EXPECT_EQ(field(s, "key_label6"), "Mouse4") << s;
         // Tests only the start of the entry, because the alternate key may follow after a comma,
         // as in "X, C" above.
         EXPECT_EQ(ini_value(h.file("keybinds.ini"), "player1", "cross").rfind("Mouse4", 0), 0u)
             << h.file("keybinds.ini");
       }},
      {"a player with a pad assigned: a second pad's button is ignored",
       {"pads=2"},
       [](ControllerHost& h) {
         h.send("source 0 pad 0");
         h.send("capture pad 6");
         h.send("pad 1 button 1 1");
         // Both pads press the same button, so the final label "b" cannot tell which one was
         // taken. This check, made before pad 0 presses, is what shows that pad 1 was ignored.
         EXPECT_TRUE(h.holds_for(listening));
         h.send("pad 0 button 1 1");
         const std::string s = h.idle_state();
         EXPECT_EQ(field(s, "pad_label6"), "b") << s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so no capture, popup or pad state carries over to the next.
    ControllerHost host;
    ASSERT_TRUE(host.start(c.keys));
    ASSERT_FALSE(host.send("state").empty()) << "the host takes no commands";
    // An ASSERT that fails inside run returns only from that lambda, so the host is still closed
    // and the remaining cases still run.
    c.run(host);
    host.close();
  }
}
