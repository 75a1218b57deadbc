// The controller configuration page (view 2) as a player meets it: the test host in this test's X server with a
// keyboard or virtual-pad player, texts found on screen by their ink and the width the launcher's font gives them,
// captures and edits driven by xdotool, and the stored values read from the host's model report. Test thread only.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/controller_host.h"
#include "support/launcher_footer_picture.h"
#include "support/screen_text.h"

using namespace views_test;

namespace {

constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
const Rgb kBg{10, 12, 20}, kPopupBg{18, 24, 38}, kText{232, 236, 245}, kMuted{126, 138, 163}, kEyebrow{46, 125, 255},
    kWarn{245, 178, 60}, kButton{22, 29, 46};
const Box kAll{0, 0, kW, kH};

std::vector<Box> lines(HostRun& h, const InkTest& is_ink, const Box& region = kAll) {
  Shot s(h.display(), h.window(), 0, 0, kW, kH);
  return ink_lines(s, region, is_ink);
}
// The first line `width` wide (within `tol`) in `is_ink` inside `region`, waited for up to 10 s; empty when it never
// showed.
Box await_line(HostRun& h, const InkTest& is_ink, int width, int tol = 3, int timeout_ms = 10000,
               const Box& region = kAll) {
  Box found;
  h.await(region, [&](const Shot& s) {
    for (const Box& b : ink_lines(s, region, is_ink))
      if (std::abs(b.w - width) <= tol) return found = b, true;
    return false;
  }, timeout_ms);
  return found;
}
// Text at full strength: a disabled button's label, drawn at reduced alpha, is not.
InkTest strong(const Rgb& c) { return [c](const Rgb& p) { return near(p, c, 24); }; }
bool click_at(HostRun& h, int x, int y, const char* button = "1") {
  if (!xdotool({"mousemove", "--window", h.id(), std::to_string(x), std::to_string(y)})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return xdotool({"click", button});
}
// Scrolls the page body down by `notches` wheel steps.
void scroll_down(HostRun& h, int notches) {
  xdotool({"mousemove", "--window", h.id(), std::to_string(kW / 2), std::to_string(kH / 2)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < notches; ++i) xdotool({"click", "5"});
}

}  // namespace

TEST(LauncherControllerView, AKeyboardPlayersPageStacksSourceBindingsAndShortcuts) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  ControllerHost h;
  ASSERT_TRUE(h.start({"controller=1"}));
  h.send("source 0 keyboard");
  const Box title = await_line(h, ink(kEyebrow, kBg), f.of("CONTROLLER - PLAYER 1"));
  ASSERT_FALSE(title.empty()) << widths_text(lines(h, ink(kEyebrow, kBg)));
  const Box binds = await_line(h, ink(kEyebrow, kBg), f.of("KEYBOARD BINDINGS - PLAYER 1"));
  ASSERT_FALSE(binds.empty());
  EXPECT_GT(binds.y, title.y + 60) << "the bindings card is not below the source card";
  // Three columns: the first row's names side by side.
  const std::vector<Box> muted = lines(h, ink(kMuted, kBg), {0, binds.y + 20, kW, 40});
  int row_names = 0;
  for (const char* name : {"Up", "Cross", "L1"}) row_names += has_line(muted, f.of(name), 2);
  EXPECT_EQ(row_names, 3) << widths_text(muted);
  // Two slots a cell: the unbound alternates read "-" in muted ink, three on the first row.
  const std::vector<Box> cells = lines(h, ink(kMuted, kButton), {0, binds.y + 20, kW, 40});
  EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [&](const Box& b) { return std::abs(b.w - f.of("-")) <= 2; }), 3)
      << widths_text(cells);
  scroll_down(h, 10);
  const Box shortcuts = await_line(h, ink(kEyebrow, kBg), f.of("HOST SHORTCUTS"));
  ASSERT_FALSE(shortcuts.empty()) << widths_text(lines(h, ink(kEyebrow, kBg)));
  EXPECT_FALSE(await_line(h, ink(kMuted, kBg), f.of("Controller shortcuts hidden: set Player 1's input source to a "
                                                    "gamepad.")).empty());
  h.close();
}

TEST(LauncherControllerView, OneKeyOnCrossAndStartWarnsOnBothAndCrossNamesStart) {
  const FontWidths& f = widths18();
  ControllerHost h;
  ASSERT_TRUE(h.start({}));
  h.send("source 0 keyboard");
  h.send("capture key 6 0");
  ASSERT_TRUE(h.keys({"key", "c"}));
  h.idle_state();
  h.send("capture key 14 1");
  ASSERT_TRUE(h.keys({"key", "c"}));
  h.idle_state();
  std::vector<Box> warned;
  ASSERT_TRUE(h.await(kAll, [&](const Shot& s) {
    warned.clear();
    for (const Box& b : ink_lines(s, kAll, ink(kWarn, kButton)))
      if (std::abs(b.w - f.of("C")) <= 2) warned.push_back(b);
    return warned.size() == 2;
  })) << "C is not warned twice";
  // Cross stands in the middle column, Start in the right one.
  const Box cross = *std::min_element(warned.begin(), warned.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
  ASSERT_TRUE(xdotool({"mousemove", "--window", h.id(), std::to_string(cross.x + 2), std::to_string(cross.y + 4)}));
  EXPECT_FALSE(await_line(h, ink(kText, kPopupBg), f.of("Also bound to: Start")).empty())
      << widths_text(lines(h, ink(kText, kPopupBg)));
  h.close();
}

TEST(LauncherControllerView, GamepadButtonsWakeWhenAConnectedPadIsChosen) {
  const FontWidths& f = widths18();
  ControllerHost h;
  ASSERT_TRUE(h.start({"pads=1"}));
  h.send("source 0 keyboard");
  ASSERT_FALSE(await_line(h, ink(kEyebrow, kBg), f.of("KEYBOARD BINDINGS - PLAYER 1")).empty());
  EXPECT_TRUE(await_line(h, strong(kText), f.of("Rename Gamepad"), 4, 1000).empty()) << "enabled for a keyboard";
  h.send("source 0 pad 0");
  EXPECT_FALSE(await_line(h, strong(kText), f.of("Rename Gamepad"), 4).empty()) << "still disabled with a pad";
  EXPECT_FALSE(await_line(h, strong(kText), f.of("Delete Gamepad"), 4).empty());
  // A pad player gets the gamepad table.
  EXPECT_FALSE(await_line(h, ink(kEyebrow, kBg), f.of("GAMEPAD BINDINGS - PLAYER 1")).empty());
  h.close();
}

TEST(LauncherControllerView, FastForwardSpeedTypedAndPresetsStoreTheGamesSteps) {
  const FontWidths& f = widths18();
  ControllerHost h;
  ASSERT_TRUE(h.start({"controller=1"}));
  h.send("source 0 keyboard");
  ASSERT_FALSE(await_line(h, ink(kEyebrow, kBg), f.of("CONTROLLER - PLAYER 1")).empty());
  scroll_down(h, 10);
  // The speed row is the one under the separator; the page may still be scrolling when the separator shows.
  Box speed;
  ASSERT_TRUE(h.await(kAll, [&](const Shot& s) {
    for (const Box& ff : ink_lines(s, kAll, ink(kMuted, kBg))) {
      if (std::abs(ff.w - f.of("FAST FORWARD")) > 2) continue;
      for (const Box& b : ink_lines(s, {0, ff.y + ff.h + 4, kW, 40}, ink(kText, kBg)))
        if (std::abs(b.w - f.of("Speed")) <= 2) return speed = b, true;
    }
    return false;
  })) << widths_text(lines(h, ink(kMuted, kBg)));
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {{"7.3", "50"}, {"0.2", "10"}, {"2.5", "25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The text field starts 120 left of the label's gap; its +/- buttons sit at its right end.
    ASSERT_TRUE(click_at(h, speed.x - 110, speed.y + speed.h / 2));
    // Emptied key by key: a chord sent in one burst can reach the field within one frame, modifiers already up.
    ASSERT_TRUE(h.press("End"));
    ASSERT_TRUE(h.press("BackSpace", 8));
    ASSERT_TRUE(h.keys({"type", c.typed}));
    ASSERT_TRUE(h.press("Return"));
    const std::string s = h.state_until([&](const std::string& st) { return field(st, "ff_speed") == c.stored; });
    EXPECT_EQ(field(s, "ff_speed"), c.stored) << s;
  }
  // The presets: the row under the speed row, "2x" to "5x" from the left.
  std::vector<Box> presets;
  for (const Box& b : lines(h, ink(kText, kButton), {0, speed.y + speed.h + 8, kW, 40}))
    if (std::abs(b.w - f.of("2x")) <= 3) presets.push_back(b);
  ASSERT_EQ(presets.size(), 4u) << widths_text(presets);
  for (const int n : {5, 2}) {
    SCOPED_TRACE(n);
    const Box& b = presets[size_t(n - 2)];
    ASSERT_TRUE(click_at(h, b.x + b.w / 2, b.y + b.h / 2));
    const std::string want = std::to_string(n * 10);
    const std::string s = h.state_until([&](const std::string& st) { return field(st, "ff_speed") == want; });
    EXPECT_EQ(field(s, "ff_speed"), want) << s;
  }
  h.close();
}

// The input-source combo of player 1: which gamepads it lists, how it names them and which it refuses.
TEST(LauncherControllerView, TheSourceComboListsRememberedAndConnectedGamepads) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  const std::string remembered = "[gamepads]\n03000000de280000ff11000001000000 = Blue Pad\n"
                                 "030000005e0400008e02000010010000 = Gamepad\n";
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> commands;
    std::vector<std::string> enabled, disabled;
  } cases[] = {
      {"nothing known or connected", {}, {}, {}, {"None", "Keyboard"}, {"(no gamepad connected)"}},
      {"two pads with their own GUIDs, player 2 on the second",
       {"pads=2"},
       {},
       {"source 1 pad 1"},
       {"Tovrik test pad"},
       {"Tovrik test pad"}},
      // The gamepad store names a remembered "Gamepad" itself: "Controller", then its GUID's last eight digits.
      {"remembered and unplugged: the name and (disconnected); Gamepad reads Controller",
       {},
       {{"input.ini", remembered}},
       {},
       {"Blue Pad (disconnected)", "Controller \u202610010000 (disconnected)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHost h;
    ASSERT_TRUE(h.start(c.keys, c.files));
    h.send("source 0 keyboard");
    for (const std::string& cmd : c.commands) h.send(cmd);
    const Box label = await_line(h, ink(kMuted, kBg), f.of("Input source"));
    ASSERT_FALSE(label.empty());
    const InkTest item = ink(kText, kPopupBg);
    bool all = false;
    for (int i = 0; i < 3 && !all; ++i) {
      ASSERT_TRUE(click_at(h, label.x + label.w + 100, label.y + label.h / 2));
      all = h.await(kAll, [&](const Shot& s) {
        const std::vector<Box> any = ink_lines(s, kAll, item), full = ink_lines(s, kAll, strong(kText));
        for (const std::string& t : c.enabled)
          if (!has_line(any, f.of(t), 3)) return false;
        // A disabled item is drawn faint: ink, but never at full strength (unless an enabled one has its name). Full
        // strength leaves out the anti-aliased edges, so its lines are a few pixels narrower.
        for (const std::string& t : c.disabled) {
          const auto n = std::count_if(any.begin(), any.end(), [&](const Box& b) { return std::abs(b.w - f.of(t)) <= 3; });
          const auto strong_n =
              std::count_if(full.begin(), full.end(), [&](const Box& b) { return std::abs(b.w - f.of(t)) <= 6; });
          const auto want_strong = std::count(c.enabled.begin(), c.enabled.end(), t);
          if (n < 1 + want_strong || strong_n != want_strong) return false;
        }
        return true;
      }, 3000);
    }
    EXPECT_TRUE(all) << "strong: " << widths_text(lines(h, strong(kText))) << "\nany: " << widths_text(lines(h, item));
    h.close();
  }
}

// The motion card with player 1 on a pad that has no gyroscope (SDL's virtual pads have none): the card says so,
// the needle rests at the centre in the warning colour and the readout shows +0 and +0.00, never a negative zero.
TEST(LauncherControllerView, MotionCardOnAPadWithoutASensor) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  ControllerHost h;
  ASSERT_TRUE(h.start({"pads=1", "gyro=1"}));
  h.send("source 0 pad 0");
  const Box note = await_line(h, ink(kText, kBg), f.of("Selected controller has no gyro sensor"));
  ASSERT_FALSE(note.empty()) << widths_text(lines(h, ink(kText, kBg)));
  // The readout's three spaces part it in two on screen.
  const Box below{0, note.y + note.h, kW, 90};
  const std::vector<Box> texts = lines(h, ink(kText, kBg), below);
  const auto at = std::find_if(texts.begin(), texts.end(),
                               [&](const Box& b) { return std::abs(b.w - f.of("Output +0 / 1536")) <= 2; });
  ASSERT_NE(at, texts.end()) << widths_text(texts);
  const Box out = *at;
  EXPECT_TRUE(has_line(lines(h, ink(kText, kBg), {out.x + out.w, out.y - 2, kW - out.x - out.w, out.h + 4}),
                       f.of("Sensor +0.00 rad/s"), 2))
      << widths_text(lines(h, ink(kText, kBg), {0, out.y - 2, kW, out.h + 4}));
  // The needle: a 3-wide warn bar in the meter's middle, right under the note.
  Shot s(h.display(), h.window(), 0, 0, kW, kH);
  int warn_cols = 0, left = kW, right = 0;
  for (int x = 0; x < kW; ++x)
    if (near(s.at(x, note.y + note.h + 16), kWarn, 40)) ++warn_cols, left = std::min(left, x), right = std::max(right, x);
  EXPECT_GE(warn_cols, 2);
  EXPECT_LE(right - left, 4) << "one needle";
  h.close();
}

// The shortcuts card with player 1 on a connected pad: a single button captured for the first action reads with
// Select before it and brings the Select note; a key capture of the third action marks only that row's key cell.
TEST(LauncherControllerView, ShortcutsCardWithPlayerOnesPad) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  ControllerHost h;
  ASSERT_TRUE(h.start({"pads=1", "controller=1"}));
  h.send("source 0 pad 0");
  h.send("capture assist 0 1");
  h.send("pad 0 button 0 1");
  const std::string s = h.idle_state();
  ASSERT_EQ(field(s, "assist_pad"), "1,0,0,0") << s;
  h.send("pad 0 button 0 0");
  scroll_down(h, 15);
  EXPECT_FALSE(await_line(h, ink(kText, kButton), f.of("select + a")).empty())
      << widths_text(lines(h, ink(kText, kButton)));
  EXPECT_FALSE(await_line(h, ink(kMuted, kBg), f.of("Single-button shortcuts fire with Select held; capture two "
                                                     "buttons together for a chord without Select.")).empty());
  h.send("capture assist 2 0");
  EXPECT_FALSE(await_line(h, ink(kWarn, kBg), f.of("Listening... (Esc cancels, Backspace unbinds)")).empty());
  const Box key = await_line(h, ink(kText, kButton), f.of("[ key... ]"));
  const std::vector<Box> cells = lines(h, ink(kText, kButton));
  ASSERT_FALSE(key.empty()) << widths_text(cells);
  EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [&](const Box& b) { return std::abs(b.w - key.w) <= 1; }), 1)
      << widths_text(cells);
  EXPECT_TRUE(await_line(h, ink(kText, kButton), f.of("[ button... ]"), 2, 500).empty());
  h.close();
}

// The dead zone slider spans 0..100 while the stored value is above 50 and 0..50 otherwise: a click two fifths
// along it gives 40 from 70, and then, on the narrower range, 20.
TEST(LauncherControllerView, DeadzoneSliderRangeFollowsTheStoredValue) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  ControllerHost h;
  ASSERT_TRUE(h.start({"pads=1"}));
  h.send("source 0 pad 0");
  h.send("deadzone 0 70");
  const Box label = await_line(h, ink(kMuted, kBg), f.of("Deadzone"));
  ASSERT_FALSE(label.empty());
  // The slider starts one gap (16) after the label and is 240 wide; its grab keeps half its width from each end.
  const int x0 = label.x + label.w + 16, fifths = x0 + 240 * 2 / 5;
  struct Step {
    int low, high;
  } steps[] = {{36, 44}, {17, 23}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.low);
    ASSERT_TRUE(click_at(h, fifths, label.y + label.h / 2));
    const std::string s = h.state_until([&](const std::string& x) {
      const int v = std::atoi(field(x, "deadzone").c_str());
      return v >= st.low && v <= st.high;
    });
    const int v = std::atoi(field(s, "deadzone").c_str());
    EXPECT_TRUE(v >= st.low && v <= st.high) << s;
    // Away from the slider, so the next click is a new one.
    xdotool({"mousemove", "--window", h.id(), "10", "10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  h.close();
}

// The rename dialog: OK is disabled while the name is empty and Enter then does nothing (the field keeps
// listening); a name and Enter rename the pad in input.ini and close the dialog.
TEST(LauncherControllerView, RenameDialogNeedsAName) {
  const FontWidths& f = widths18();
  ASSERT_TRUE(f.ok());
  ControllerHost h;
  ASSERT_TRUE(h.start({"pads=1"}));
  h.send("source 0 pad 0");
  const Box rename = await_line(h, strong(kText), f.of("Rename Gamepad"), 4);
  ASSERT_FALSE(rename.empty());
  const int prompt_w = f.of("Display name for this gamepad:");
  // The dialog's body, centred in the window below its title bar: looked at alone, as the modal's dimming of the
  // page fades in and turns the page's edges into ink of the dialog's colours on some frames.
  const Box body{kW / 2 - 180, kH / 2 - 54, 360, 130};
  auto prompt_line = [&](int timeout_ms) { return await_line(h, ink(kText, kPopupBg), prompt_w, 3, timeout_ms, body); };
  bool open = false;
  for (int i = 0; i < 3 && !open; ++i) {
    ASSERT_TRUE(click_at(h, rename.x + rename.w / 2, rename.y + rename.h / 2));
    open = !prompt_line(3000).empty();
  }
  ASSERT_TRUE(open) << widths_text(lines(h, ink(kText, kPopupBg), body));
  // The field has the keyboard focus as the dialog opens and starts with the pad's name ("Tovrik test pad").
  const Box prompt = prompt_line(10000);
  h.holds_for([](const std::string&) { return true; });  // the focus lands a frame after the dialog shows
  ASSERT_TRUE(h.press("End"));
  ASSERT_TRUE(h.press("BackSpace", 20));
  // The buttons' row under the field.
  const Box buttons{prompt.x - 20, prompt.y + prompt.h + 40, 400, 44};
  auto ok_strong = [&](int timeout_ms) {
    return h.await(buttons, [&](const Shot& s) {
      return has_line(ink_lines(s, buttons, strong(kText)), f.of("OK"), 4);
    }, timeout_ms);
  };
  EXPECT_FALSE(ok_strong(1500)) << "OK enabled for an empty name";
  ASSERT_TRUE(h.press("Return"));
  // Enter leaves the field and the dialog gives it the focus back a frame later: typing before that frame is lost,
  // as a player's would be. Each state answer is at least one frame of the host's.
  h.holds_for([](const std::string&) { return true; });
  EXPECT_FALSE(prompt_line(10000).empty()) << "Enter closed the dialog with no name";
  ASSERT_TRUE(h.keys({"type", "Blue"}));
  EXPECT_TRUE(ok_strong(5000)) << "OK still disabled with a name";
  ASSERT_TRUE(h.press("Return"));
  EXPECT_TRUE(h.await(body, [&](const Shot& s) { return !has_line(ink_lines(s, body, ink(kText, kPopupBg)), prompt_w, 3); }));
  bool renamed = false;
  for (int i = 0; i < 50 && !renamed; ++i) {
    renamed = h.file("input.ini").find("= Blue\n") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(renamed) << h.file("input.ini").substr(h.file("input.ini").find("[gamepads]") == std::string::npos ? 0 : h.file("input.ini").find("[gamepads]"));
  h.close();
}
