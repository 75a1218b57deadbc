// The built-in browser as a player meets it: the test host opens a pick request in its launcher window (this
// test's X server), xdotool clicks at points taken from the browser's layout and types into its fields, and the
// answer is what on_done hands the host, written to a file. Texts are recognised on screen by their ink: each line
// is found in its theme colour and its width compared with the width the launcher's font gives the expected text.
// Test thread only.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

constexpr int kW = 1100, kH = 880;
// The browser's modal: 720 wide, centred; the style's 24-pixel window padding, 16 by 8 item spacing, 18-pixel
// text lines and 34-pixel frames (8-pixel frame padding).
constexpr int kModalX = kW / 2 - 360, kPad = 24, kLine = 26, kFrame = 34;
constexpr int kLeft = kModalX + kPad, kRight = kModalX + 720 - kPad;
const Rgb kPopupBg{18, 24, 38}, kText{232, 236, 245}, kMuted{126, 138, 163}, kAmber{245, 178, 60},
    kAccent{46, 125, 255}, kBorder{40, 50, 72};

// Widths of texts in the launcher's main font at its 18 pixels, for telling lines apart on screen.
class Widths {
 public:
  Widths() {
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    c.PixelSnapH = true;
    font_ = atlas_.AddFontFromFileTTF((std::string(TOVRIK_VIEWS_ASSETS) + "/fonts/LatoLatin-Regular.ttf").c_str(),
                                      18.0f, &c);
    if (font_) atlas_.Build();
  }
  bool ok() const { return font_ != nullptr; }
  // The ink's width: from the first glyph's left edge to the last one's right edge, pen advances between.
  int of(const std::string& text) const {
    float pen = 0.0f, left = 0.0f, right = 0.0f;
    bool first = true;
    for (unsigned char c : text) {
      const ImFontGlyph* g = font_->FindGlyph(c);
      if (!g) continue;
      if (g->Visible) {
        if (first) left = pen + g->X0;
        first = false;
        right = pen + g->X1;
      }
      pen += g->AdvanceX;
    }
    return first ? 0 : int(right - left + 0.5f);
  }

 private:
  ImFontAtlas atlas_;
  ImFont* font_ = nullptr;
};
const Widths& widths() {
  static Widths w;
  return w;
}

// Where the browser's parts are this frame, from the modal's edges: the first and last rows of its background
// below the title bar, at a column inside its left padding.
struct Layout {
  int top = 0, bottom = 0;  // content top; the modal's last background row
  bool label = false;  // a "Showing:" line
  bool embedded = false;
  int kind = 0;
  int title() const { return top; }
  int showing() const { return top + 2 * kLine; }
  int folder() const { return top + (label ? 3 : 2) * kLine + 14; }  // frame top
  int up() const { return folder() + kFrame + 8; }
  int child() const { return up() + 30 + 8; }
  int row(int i) const { return child() + kPad + i * kLine; }  // text top
  int name() const { return child() + 300 + 8; }
  int buttons() const { return bottom + 1 - kPad - kFrame; }
  int message() const { return buttons() - 14 - kLine; }
};

// An embedded browser has no modal: its plain window is found by the top and bottom rows of its border.
bool find_layout(const Shot& s, Layout* l) {
  const int x = kModalX + 30;
  const Rgb edge = l->embedded ? kBorder : kPopupBg;
  int first = -1, last = -1;
  // The browser's own edge runs across its whole width; the dashboard's panels behind it have borders too, but
  // none spans both columns.
  for (int y = 0; y < kH; ++y)
    if (near(s.at(x, y), edge, 3) && near(s.at(x + 600, y), edge, 3)) {
      if (first < 0) first = y;
      last = y;
    }
  if (first < 0 || last - first < 400) return false;
  l->top = first + kPad;
  l->bottom = l->embedded ? last - 1 : last;
  return true;
}

// Whether a pixel is text in `colour` over the modal's background, its anti-aliased edges included: at least a
// third of the way from the background towards the colour, and not off towards another colour.
bool ink_of(const Rgb& p, const Rgb& colour) {
  const double dr = colour.r - kPopupBg.r, dg = colour.g - kPopupBg.g, db = colour.b - kPopupBg.b;
  const double pr = p.r - kPopupBg.r, pg = p.g - kPopupBg.g, pb = p.b - kPopupBg.b;
  const double t = (pr * dr + pg * dg + pb * db) / (dr * dr + dg * dg + db * db);
  const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
  return t >= 0.33 && t <= 1.2 && er * er + eg * eg + eb * eb < 30.0 * 30.0;
}

// The ink of one text line in `colour` between x0 and x1.
Box line_ink(const Shot& s, int y, const Rgb& colour, int x0 = kLeft, int x1 = kRight) {
  Box b{x0, y, x1 - x0, 18};
  int lo = x1, hi = -1;
  for (int yy = b.y; yy < b.y + b.h; ++yy)
    for (int xx = x0; xx < x1; ++xx)
      if (ink_of(s.at(xx, yy), colour)) lo = std::min(lo, xx), hi = std::max(hi, xx);
  if (hi < 0) return {};
  return {lo, y, hi - lo + 1, 18};
}

// Whether a line in `colour` at `y` is `text`: its ink as wide as the font draws the text (within 3 pixels), in
// as many words.
// The words of a line on screen: runs of ink columns parted by at least 4 empty columns (a space; the gaps
// between letters are narrower).
int ink_words(const Shot& s, const Box& b, const Rgb& colour) {
  int words = 0, empty = 4;
  for (int x = b.x; x < b.x + b.w; ++x) {
    bool any = false;
    for (int y = b.y; y < b.y + b.h && !any; ++y) any = ink_of(s.at(x, y), colour);
    if (any && empty >= 4) ++words;
    empty = any ? 0 : empty + 1;
  }
  return words;
}

int text_words(const std::string& t) {
  int words = 0;
  for (size_t i = 0; i < t.size(); ++i) words += t[i] != ' ' && (i == 0 || t[i - 1] == ' ');
  return words;
}

// The last comparison made, for the message of a wait that failed.
std::string g_last_seen;

bool shows(const Shot& s, int y, const Rgb& colour, const std::string& text, int x0 = kLeft, int x1 = kRight) {
  const Box b = line_ink(s, y, colour, x0, x1);
  const int words = b.empty() ? 0 : ink_words(s, b, colour);
  g_last_seen = "\"" + text.substr(0, 60) + "\" is " + std::to_string(widths().of(text)) + " wide; the line at y " +
                std::to_string(y) + " has ink " + (b.empty() ? "nowhere" : "at x " + std::to_string(b.x) + ", " +
                std::to_string(b.w) + " wide, " + std::to_string(words) + " words");
  return !b.empty() && std::abs(b.w - widths().of(text)) <= 3 && words == text_words(text);
}

// The texts of the listing's rows, top to bottom, as their widths; rows end at the first without ink.
std::vector<int> row_widths(const Shot& s, const Layout& l) {
  std::vector<int> out;
  for (int i = 0; i < 9; ++i) {
    const Box b = line_ink(s, l.row(i), kText, kLeft + 2, kRight - 2);
    if (b.empty()) break;
    out.push_back(b.w);
  }
  return out;
}

bool same_rows(const std::vector<int>& seen, const std::vector<std::string>& want) {
  if (seen.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (std::abs(seen[i] - widths().of(want[i])) > 3) return false;
  return true;
}

std::string describe(const std::vector<int>& seen, const std::vector<std::string>& want) {
  std::ostringstream o;
  o << "rows seen (ink widths):";
  for (int w : seen) o << ' ' << w;
  o << "; wanted:";
  for (const std::string& t : want) o << " \"" << t << "\" " << widths().of(t);
  return o.str();
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One browser on screen: the host run, its layout as last seen, and a player's hands.
class Browser {
 public:
  Browser(const fs::path& dir, int kind, bool label, bool embedded = false) : dir_(dir), answers_(dir / "answers") {
    layout_.kind = kind;
    layout_.label = label;
    layout_.embedded = embedded;
  }
  bool start(const std::vector<std::string>& keys, const std::vector<std::string>& env = {}) {
    std::vector<std::string> k = {"answers=" + answers_.string(), "kind=" + std::to_string(layout_.kind),
                                  std::string("embedded=") + (layout_.embedded ? "1" : "0")};
    k.insert(k.end(), keys.begin(), keys.end());
    if (!host_.start("pick", k, env) || host_.window() == 0) return false;
    return wait([](const Shot&, const Layout&) { return true; });
  }
  // Waits until `ok` holds for the browser on screen (its layout found again each time); a failure is reported
  // with a shot of the window unless `quiet`.
  bool wait(const std::function<bool(const Shot&, const Layout&)>& ok, int timeout_ms = 10000, bool quiet = false) {
    const bool seen = host_.await({0, 0, kW, kH}, [&](const Shot& s) {
      Layout l = layout_;
      if (!find_layout(s, &l) || !ok(s, l)) return false;
      layout_ = l;
      return true;
    }, timeout_ms);
    if (!seen && !quiet) {
      Shot s(host_.display(), host_.window(), 0, 0, kW, kH);
      s.save_ppm((dir_ / ("failed-" + std::to_string(++failures_) + ".ppm")).string());
      ADD_FAILURE() << "not seen on screen (shot failed-" << failures_ << ".ppm): " << g_last_seen;
    }
    return seen;
  }
  bool shows_message(const std::string& text) {
    return wait([&](const Shot& s, const Layout& l) { return shows(s, l.message(), kAmber, text); });
  }
  bool shows_rows(const std::vector<std::string>& want, std::string* why) {
    std::vector<int> seen;
    const bool ok = wait([&](const Shot& s, const Layout& l) { return same_rows(seen = row_widths(s, l), want); });
    if (!ok) *why = describe(seen, want);
    return ok;
  }
  bool click(int x, int y) {
    const std::string id = host_.id();
    if (!xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)})) return false;
    // ImGui presses what it already hovers: the pointer rests a few frames first.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return xdotool({"click", "1"});
  }
  // A click whose effect `until` shows; clicked again (three times at most) when a loaded machine lost it.
  bool press(int x, int y, const std::function<bool(const Shot&, const Layout&)>& until) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click(x, y)) return false;
      if (wait(until, 5000, true)) return true;
    }
    return wait(until, 1000);
  }
  // A key held across a frame: the views' ImGui drops a key pressed and released between two frames.
  bool key(const std::string& k) {
    if (!xdotool({"keydown", "--clearmodifiers", k})) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return xdotool({"keyup", k});
  }
  // The last press of a case, whose effect is the answer on file (a click again lands on the backdrop).
  bool answer_by(int x, int y, const std::string& want, std::string* seen) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click(x, y)) return false;
      if (answered(want, seen, 5000)) return true;
    }
    return false;
  }
  bool action_answers(const std::string& want, std::string* seen) {
    return answer_by(kLeft + 90, layout_.buttons() + kFrame / 2, want, seen);
  }
  bool cancel_answers(const std::string& want, std::string* seen) {
    return answer_by(kLeft + 180 + 16 + 55, layout_.buttons() + kFrame / 2, want, seen);
  }
  bool press_action(const std::function<bool(const Shot&, const Layout&)>& until) {
    return press(kLeft + 90, layout_.buttons() + kFrame / 2, until);
  }
  bool press_cancel(const std::function<bool(const Shot&, const Layout&)>& until) {
    return press(kLeft + 180 + 16 + 55, layout_.buttons() + kFrame / 2, until);
  }
  bool press_row(int i, const std::function<bool(const Shot&, const Layout&)>& until) {
    return press(kLeft + 120, layout_.row(i) + 9, until);
  }
  bool press_up(const std::function<bool(const Shot&, const Layout&)>& until) {
    return press(kLeft + 41, layout_.up() + 15, until);
  }
  bool press_home(const std::function<bool(const Shot&, const Layout&)>& until) {
    return press(kLeft + 82 + 16 + 41, layout_.up() + 15, until);
  }
  // Replaces a field's text (a click into it, select all, erase, the keys of `text`) until the field shows it,
  // then Return when asked. The field's text is told by its ink between x0 and x1.
  bool type_into(int field_y, int x0, int x1, const std::string& text, bool enter) {
    auto done = [&](const Shot& s, const Layout&) {
      const Box b = line_ink(s, field_y + 8, kText, x0, x1);
      if (text.empty()) return b.empty();
      if (widths().of(text) > x1 - x0 - 40) return b.w > (x1 - x0) / 2;  // scrolled to its end: half full at least
      return shows(s, field_y + 8, kText, text, x0, x1);
    };
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      if (!click(x0 + 100, field_y + kFrame / 2) || !key("ctrl+a") || !key("BackSpace")) return false;
      // In pieces: xdotool gets ten seconds a run.
      for (size_t at = 0; at < text.size(); at += 100)
        if (!xdotool({"type", "--delay", "20", "--", text.substr(at, 100)})) return false;
      shown = wait(done, 4000, true);
    }
    if (!shown) return wait(done, 1000);
    return !enter || key("Return");
  }
  // The folder field (500 wide after its label) and the name field (the row's rest after "File" or "Save as").
  bool type_folder(const std::string& text, bool enter) {
    return type_into(layout_.folder(), kLeft + 70, kLeft + 70 + 480, text, enter);
  }
  bool type_name(const std::string& text) { return type_into(layout_.name(), kLeft + 80, kRight, text, false); }
  // Waits for the answers file to hold `want` (lines of "<title>:<path>").
  bool answered(const std::string& want, std::string* seen, int timeout_ms = 10000) {
    for (int i = 0; i < timeout_ms / 50; ++i) {
      *seen = read_file(answers_);
      if (*seen == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string answers() const { return read_file(answers_); }
  int close() {
    request_close(host_.display(), host_.window());
    return host_.finish();
  }
  const Layout& layout() const { return layout_; }
  HostRun& host() { return host_; }

 private:
  HostRun host_;
  fs::path dir_, answers_;
  Layout layout_;
  int failures_ = 0;
};

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

class PickerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(widths().ok()) << "no launcher font in " << TOVRIK_VIEWS_ASSETS;
    dir = tovrik_test_dir(TestDirPlace::scratch);
    tree = dir / "tree";
    fs::create_directories(tree);
  }
  fs::path dir, tree;
};

// The amber message line shows `text`; no message line.
std::function<bool(const Shot&, const Layout&)> message(const std::string& text) {
  return [text](const Shot& s, const Layout& l) { return shows(s, l.message(), kAmber, text); };
}
bool no_message(const Shot& s, const Layout& l) { return line_ink(s, l.message(), kAmber).empty(); }
// The action button's label.
std::function<bool(const Shot&, const Layout&)> button(const std::string& label) {
  return [label](const Shot& s, const Layout& l) { return shows(s, l.buttons() + 8, kText, label, kLeft, kLeft + 180); };
}
// The title in the accent colour.
std::function<bool(const Shot&, const Layout&)> title(const std::string& text) {
  return [text](const Shot& s, const Layout& l) { return shows(s, l.title(), kAccent, text); };
}
// The listing's rows.
std::function<bool(const Shot&, const Layout&)> rows(const std::vector<std::string>& want) {
  return [want](const Shot& s, const Layout& l) { return same_rows(row_widths(s, l), want); };
}

TEST_F(PickerWindow, OpenFileListsFoldersFirstAndTakesAMatchingFile) {
  fs::create_directories(tree / "beta");
  fs::create_directories(tree / "Alpha folder");
  for (const char* f : {"game.cue", "Zed.CUE", "other.bin", "a.txt"}) touch(tree / f);
  Browser b(dir, 0, true);
  ASSERT_TRUE(b.start({"road=builtin", "pick_title=Pick a disc", "patterns=*.CUE", "filter_label=Cue sheets",
                       "start_path=" + tree.string()}));
  EXPECT_TRUE(b.wait([](const Shot& s, const Layout& l) {
    return title("Pick a disc")(s, l) && shows(s, l.showing(), kMuted, "Showing: Cue sheets");
  })) << "title and filter label";
  std::string why;
  EXPECT_TRUE(b.shows_rows({"[Folder] Alpha folder", "[Folder] beta", "game.cue", "Zed.CUE"}, &why)) << why;

  EXPECT_TRUE(b.press_action(message("Select an existing file matching: Cue sheets"))) << "nothing selected";
  EXPECT_TRUE(b.press_row(3, no_message)) << "a click on a file clears the message";
  std::string seen;
  EXPECT_TRUE(b.action_answers("Pick a disc:" + (tree / "Zed.CUE").string() + "\n", &seen)) << seen;
  EXPECT_EQ(b.close(), 2) << b.host().output();
}

TEST_F(PickerWindow, SaveWarnsBeforeOverwritingAndRefusesWhatCannotBeSaved) {
  touch(tree / "save.mcd");
  Browser b(dir, 1, false);
  ASSERT_TRUE(b.start({"road=builtin", "start_path=" + tree.string()}));
  EXPECT_TRUE(b.wait(title("Save file"))) << "the default title of kind 1";
  const std::string long_name(600, 'n');
  const struct {
    const char* name;
    std::string typed;
    std::string message;
  } refusals[] = {
      {"an empty name", "", "Type a file name to save as."},
      {"a name in a missing sub-folder", "missing/card.mcd", "That folder does not exist."},
      {"a name no caller can store", long_name,
       "That path is " + std::to_string(tree.string().size() + 1 + long_name.size()) +
           " bytes long; at most 511 can be used."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(b.type_name(c.typed));
    EXPECT_TRUE(b.press_action(message(c.message)));
  }
  ASSERT_TRUE(b.type_name("save.mcd"));
  EXPECT_TRUE(b.wait(button("Save here")));
  EXPECT_TRUE(b.press_action([](const Shot& s, const Layout& l) {
    return message("That file already exists. Press Overwrite to replace it.")(s, l) && button("Overwrite")(s, l);
  })) << "the first press on an existing file only warns";
  ASSERT_TRUE(b.type_name("save.mcdx"));
  ASSERT_TRUE(b.type_name("save.mcd"));
  EXPECT_TRUE(b.wait(button("Save here"))) << "an edit disarms it";
  EXPECT_TRUE(b.press_action(button("Overwrite")));
  EXPECT_EQ(b.answers(), "");
  std::string seen;
  EXPECT_TRUE(b.action_answers("(default):" + (tree / "save.mcd").string() + "\n", &seen)) << seen;
  EXPECT_EQ(b.close(), 2) << b.host().output();
}

TEST_F(PickerWindow, FolderPickWalksTypesAndFinishesWithTheFieldAsTyped) {
  fs::create_directories(tree / "sub");
  fs::create_directories(tree / "home" / "in home");
  touch(tree / "a.cue");
  Browser b(dir, 2, false);
  ASSERT_TRUE(b.start({"road=builtin", "start_path=" + tree.string()}, {"HOME=" + (tree / "home").string()}));
  EXPECT_TRUE(b.wait(title("Select folder")));
  std::string why;
  EXPECT_TRUE(b.shows_rows({"[Folder] home", "[Folder] sub"}, &why)) << "folders only: " << why;
  EXPECT_NEAR(b.layout().buttons(), b.layout().child() + 300 + 8 + 6 + 8, 2) << "no name field between";

  ASSERT_TRUE(b.type_folder((tree / "nowhere").string(), false));
  EXPECT_TRUE(b.wait([](const Shot& s, const Layout& l) {
    return message("Unable to open this folder.")(s, l) && rows({})(s, l);
  })) << "a folder typed without Enter";
  ASSERT_TRUE(b.key("Return"));
  EXPECT_TRUE(b.wait(message("That folder does not exist or cannot be opened.")));
  EXPECT_TRUE(b.press_action(message("Open an existing folder first.")));

  EXPECT_TRUE(b.press_home(rows({"[Folder] in home"}))) << "Home goes to HOME";
  EXPECT_TRUE(b.press_row(0, rows({}))) << "into the folder";
  EXPECT_TRUE(b.press_up(rows({"[Folder] in home"}))) << "Up";

  // At the root Up has nowhere to go: the same listing stays.
  ASSERT_TRUE(b.type_folder("/", true));
  std::vector<int> root;
  ASSERT_TRUE(b.wait([&](const Shot& s, const Layout& l) { return (root = row_widths(s, l)).size() >= 2; }));
  ASSERT_TRUE(b.click(kLeft + 41, b.layout().up() + 15));
  // Nothing to wait for but a change that must not come: a few frames' time, then the same rows.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(b.wait([&](const Shot& s, const Layout& l) { return row_widths(s, l) == root; }));

  const std::string typed = tree.string() + "/sub/";
  ASSERT_TRUE(b.type_folder(typed, false));
  std::string seen;
  EXPECT_TRUE(b.action_answers("(default):" + typed + "\n", &seen)) << seen;
  EXPECT_EQ(b.close(), 2) << b.host().output();
}

TEST_F(PickerWindow, CancelAnswersOnlyTheLatestRequestAndAChainedPickOpensAtOnce) {
  Browser b(dir, 0, false);
  ASSERT_TRUE(b.start({"road=builtin", "pick_title=First pick", "replace=1", "chain=1",
                       "start_path=" + tree.string()}));
  ASSERT_TRUE(b.wait(title("Second pick"))) << "the newer request replaced the first";
  EXPECT_TRUE(b.press_cancel(title("Chained pick"))) << "the pick opened by on_done shows at once";
  std::string seen;
  EXPECT_TRUE(b.answered("Second pick:(null)\n", &seen)) << seen;
  EXPECT_TRUE(b.cancel_answers("Second pick:(null)\nChained pick:(null)\n", &seen)) << seen;
  EXPECT_EQ(b.close(), 2) << b.host().output();
  EXPECT_EQ(b.answers(), "Second pick:(null)\nChained pick:(null)\n") << "nothing more, and never the first";
}

TEST_F(PickerWindow, AnEmbeddedRequestStartingAtAFileSelectsItAndStillAnswers) {
  touch(tree / "only.cue");
  Browser b(dir, 0, false, true);
  ASSERT_TRUE(b.start({"road=builtin", "start_path=" + (tree / "only.cue").string()}));
  // The pointer away from the rows, whose hover has the selection's colour.
  ASSERT_TRUE(xdotool({"mousemove", "--window", b.host().id(), "5", "5"}));
  const Rgb kSelected{33, 45, 69};
  EXPECT_TRUE(b.wait([&](const Shot& s, const Layout& l) {
    int lit = 0;
    for (int x = kLeft; x < kRight; ++x) lit += near(s.at(x, l.row(0) + 9), kSelected, 3);
    return title("Select file")(s, l) && rows({"only.cue"})(s, l) && lit > 400;
  })) << "the start file is listed and selected";
  ASSERT_TRUE(b.type_name(""));
  EXPECT_TRUE(b.press_action(message("Select an existing file of the right type."))) << "no filter label";
  std::string seen;
  EXPECT_TRUE(b.cancel_answers("(default):(null)\n", &seen)) << seen;
  EXPECT_EQ(b.close(), 2) << b.host().output();
}

// As a player meets the desktop road: the disc request opens the real zenity in this X server, titled by the
// request, and what the player does there reaches on_done once; a cancel opens no built-in browser.
TEST_F(PickerWindow, RealZenityAnswersTheDiscRequest) {
  if (plat_find_program("zenity").empty()) GTEST_SKIP() << "no zenity on PATH";
  touch(tree / "game.cue");
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> keys;  // xdotool commands sent to the dialog
    std::string answer;
  } table[] = {
      // Ctrl+L opens the location field (or selects what it holds), so a round sent again replaces a path that a
      // dialog not yet taking keys got only in part.
      {"a typed path and Return",
       {{"key", "ctrl+l"}, {"key", "ctrl+a"}, {"type", "--delay", "30", (tree / "game.cue").string()}, {"key", "Return"}},
       (tree / "game.cue").string()},
      {"Escape", {{"key", "Escape"}}, "(null)"},
  };
  // A connection held across the rounds: the X server resets when its last client leaves, and a round starting
  // then could not connect.
  const std::unique_ptr<Display, int (*)(Display*)> keep(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_NE(keep, nullptr);
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    const fs::path answers = dir / (std::string(c.name) + ".answers");
    HostRun host;
    // The toolkit's recent-files list and settings in the test's folder, never the player's.
    ASSERT_TRUE(host.start("pick", {"road=rom", "answers=" + answers.string()},
                           {"XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CONFIG_HOME=" + (dir / "config").string()}));
    std::string dialog;
    plat_run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Select game file"}, {},
             [&](std::string_view l) {
               if (dialog.empty() && !l.empty()) dialog = std::string(l);
             },
             nullptr, 60000);
    ASSERT_FALSE(dialog.empty()) << "no dialog titled by the request";
    // Keys go to the focused window, as a player's do: GTK ignores events sent to a window by id. A dialog that is
    // mapped but not yet realised on a loaded machine drops them, so a round without an answer is sent again while
    // the dialog is still there (the launcher waits for zenity, so nothing else can answer meanwhile).
    std::string seen;
    for (int round = 0; round < 6 && seen.empty(); ++round) {
      if (!xdotool({"windowfocus", dialog})) break;  // the dialog is gone: its answer is on its way
      for (const std::vector<std::string>& k : c.keys) xdotool(k);
      for (int i = 0; i < 100 && (seen = read_file(answers)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < 200 && seen.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = read_file(answers);
    }
    EXPECT_EQ(seen, "(default):" + c.answer + "\n") << "on_done once";
    // The launcher goes on drawing; a modal of the built-in browser would show within a few frames.
    Layout l;
    EXPECT_FALSE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return find_layout(s, &l); }, 1500))
        << "the built-in browser opened";
    request_close(host.display(), host.window());
    EXPECT_EQ(host.finish(), 2) << host.output();
    EXPECT_EQ(read_file(answers), seen) << "nothing more";
  }
}

}  // namespace
