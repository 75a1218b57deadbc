// The memory-card manager as a player meets it: the test host in this test's X server opens it over two card files
// (the launcher's own card service), the demo's save is dragged by its icon from card 1 to card 2 with xdotool, and
// closing the window with the draft unsaved asks before anything is lost. A service that cannot be created keeps the
// window closed; without the two backup folders Save Card is disabled and the panes and notices say why (not that the
// files were read-only). Outcomes are read from the screen, the host's notices and the card files. Test thread only.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "support/card_manager_picture.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

constexpr int kW = 1100, kH = 880;

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void seal(uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[i];
  f[127] = x;
}

// A blank card, or one holding the demo's save (title frame, one-frame icon) in block 1.
std::vector<uint8_t> card_image(bool demo) {
  std::vector<uint8_t> c(131072, 0);
  std::fill(c.begin() + 64 * 128, c.end(), 0xFF);
  c[0] = 'M', c[1] = 'C';
  for (int f = 1; f <= 15; ++f) c[f * 128] = 0xA0, c[f * 128 + 8] = c[f * 128 + 9] = 0xFF;
  for (int f = 16; f <= 35; ++f) std::fill(c.begin() + f * 128, c.begin() + f * 128 + 4, 0xFF), c[f * 128 + 8] = c[f * 128 + 9] = 0xFF;
  if (demo) {
    uint8_t* d = &c[128];
    d[0] = 0x51, d[5] = 0x20;
    std::strcpy(reinterpret_cast<char*>(d + 10), "BATVRK-00001DEMO");
    uint8_t* b = &c[8192];
    std::fill(b, b + 8192, 0);
    b[0] = 'S', b[1] = 'C', b[2] = 0x11, b[3] = 1;
    for (int i = 0; i < 6; ++i) b[4 + 2 * i] = 0x82, b[5 + 2 * i] = uint8_t(0x60 + "TOVRIK"[i] - 'A');
    for (int k = 0; k < 16; ++k) {
      const uint16_t v = uint16_t((k * 2) | 24 << 5 | (31 - k) << 10 | 0x8000);
      b[0x60 + 2 * k] = uint8_t(v), b[0x61 + 2 * k] = uint8_t(v >> 8);
    }
    // Colour 0 in the icon's top half, colour 15 below.
    for (int i = 0; i < 128; ++i) b[0x80 + i] = i < 64 ? 0x00 : 0xFF;
  }
  for (int f = 0; f < 63; ++f) seal(&c[f * 128]);
  std::copy(c.begin(), c.begin() + 128, c.begin() + 63 * 128);
  return c;
}

struct Cards {
  fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  fs::path card1 = dir / "memcards" / "card1.mcd", card2 = dir / "memcards" / "card2.mcd", log = dir / "cards.log";
  std::vector<std::string> env;
  Cards() {
    fs::create_directories(dir / "memcards");
    fs::create_directories(dir / "b1");
    fs::create_directories(dir / "b2");
    fs::create_directories(dir / "config" / "tovrik");
    std::ofstream(dir / "config" / "tovrik" / "card_backup_folders.txt")
        << (dir / "b1").string() << "\n" << (dir / "b2").string() << "\n";
    write_bytes(card1, card_image(true));
    write_bytes(card2, card_image(false));
    env = {"XDG_CONFIG_HOME=" + (dir / "config").string()};
  }
  std::vector<std::string> keys() const {
    return {"card1=" + card1.string(), "card2=" + card2.string(), "card_log=" + log.string()};
  }
  bool noticed(const std::string& text, int timeout_ms = 10000) const { return logged("notice: " + text, timeout_ms); }
  bool logged(const std::string& line, int timeout_ms = 10000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::ifstream f(log);
      for (std::string l; std::getline(f, l);)
        if (l == line) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

std::pair<int, int> icon_at(const Shot& s, bool right) {
  return card_picture::icon_at(s, right ? kW / 2 : 0, right ? kW : kW / 2, kH);
}
bool drag(HostRun& host, std::pair<int, int> from, std::pair<int, int> to) { return card_picture::drag(host.id(), from, to); }
Box modal_box(const Shot& s) { return card_picture::modal_box(s, kW); }
using card_picture::kButton;
using card_picture::kPopupBg;
using card_picture::kText;

// Waits for a text line as wide as `text` in `is_ink` inside the region `where` gives for a shot; its box.
// With `button`, only a line on a button's face counts.
Box await_text(HostRun& host, const std::string& text, const InkTest& is_ink,
               const std::function<Box(const Shot&)>& where, std::string* seen = nullptr, bool button = false) {
  Box found;
  host.await({0, 0, kW, kH}, [&](const Shot& s) {
    found = card_picture::text_box(s, where(s), text, is_ink, button, seen);
    return !found.empty();
  });
  return found;
}

bool click_at(HostRun& host, const Box& b) {
  if (b.w == 0) return false;
  if (!xdotool({"mousemove", "--window", host.id(), std::to_string(b.x + b.w / 2), std::to_string(b.y + b.h / 2)}))
    return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!xdotool({"click", "1"})) return false;
  // The pointer leaves, so that the button that takes its place is not drawn hovered (the window may be gone).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  xdotool({"mousemove", "--window", host.id(), "4", std::to_string(kH - 4)});
  return true;
}

// The unsaved-changes question about card `n`.
bool question_shows(HostRun& host, int n) {
  std::string seen;
  const Box b = await_text(host, "Memory Card " + std::to_string(n) + " has unsaved changes.", ink(kText, kPopupBg),
                           modal_box, &seen);
  EXPECT_NE(b.w, 0) << "the unsaved-changes question about card " << n << ": " << seen;
  return b.w != 0;
}
bool click_modal_button(HostRun& host, const std::string& label) {
  std::string seen;
  const Box b = await_text(host, label, ink(kText, kButton), modal_box, &seen, true);
  EXPECT_NE(b.w, 0) << label << " " << widths18().of(label) << " px wide: " << seen;
  return click_at(host, b);
}

Box right_half(const Shot&) { return {kW / 2, 0, kW / 2, kH}; }

// The demo save dragged from card 1 to card 2, then card 2's Save Card pressed: its confirmation shows.
void copy_and_ask_to_save(HostRun& host, const Cards& c) {
  std::pair<int, int> icon{-1, -1};
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return (icon = icon_at(s, false)).first >= 0; }));
  ASSERT_TRUE(drag(host, {icon.first + 8, icon.second + 8}, {kW * 3 / 4, icon.second + 8}));
  ASSERT_TRUE(c.noticed("Save copied to the other card draft. Use Save Card to write it."));
  ASSERT_TRUE(click_at(host, await_text(host, "Save Card", ink(kText, kButton), right_half, nullptr, true)));
  ASSERT_NE(await_text(host, "Save Memory Card 2?", ink(kText, kPopupBg), modal_box).w, 0);
}

}  // namespace

TEST(CardManagerWindow, AServiceThatCannotBeCreatedKeepsTheWindowClosed) {
  Cards c;
  HostRun host;
  std::vector<std::string> keys = c.keys();
  keys.push_back("no_service=1");
  ASSERT_TRUE(host.start("cards", keys, c.env));
  ASSERT_NE(host.window(), 0u);
  EXPECT_TRUE(c.noticed("Cannot create card service"));
  request_close(host.display(), host.window());
  EXPECT_EQ(host.finish(), 2) << host.output();
  EXPECT_EQ(host.output().find("card manager open=1"), std::string::npos) << host.output();
}

// With no backup folders chosen, Save Card could only fail after its confirmation: it stays disabled, and each pane
// says what it needs, not that its writable file were read-only; a copy's notice says why Save Card cannot write it.
TEST(CardManagerWindow, WithoutBackupFoldersThePanesSayWhatSaveCardNeeds) {
  Cards c;
  fs::remove(c.dir / "config" / "tovrik" / "card_backup_folders.txt");
  HostRun host;
  ASSERT_TRUE(host.start("cards", c.keys(), c.env));
  const InkTest dim = ink({126, 138, 163}, kPopupBg);  // the theme's dimmed text
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "card 2" : "card 1");
    // Inside the card's pane, below the manager's title and header.
    const auto pane = [right](const Shot& s) {
      const Box m = s.ink(kPopupBg, 2);
      return Box{m.x + (right ? m.w / 2 : 0) + 16, m.y + 100, m.w / 2 - 32, m.h / 2};
    };
    std::string seen;
    EXPECT_NE(await_text(host, "Save Card needs both backup folders: choose them above.", dim, pane, &seen).w, 0)
        << seen;
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    EXPECT_EQ(card_picture::text_box(s, pane(s), "Disk file is read-only: use Save Card As.", dim, false, &seen).w, 0)
        << "no read-only line for a file that can be written: " << seen;
  }
  std::pair<int, int> icon{-1, -1};
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return (icon = icon_at(s, false)).first >= 0; }));
  ASSERT_TRUE(drag(host, {icon.first + 8, icon.second + 8}, {kW * 3 / 4, icon.second + 8}));
  EXPECT_TRUE(c.noticed("Save copied to the other card draft. Use Save Card to write it. Save Card is disabled until "
                        "both backup folders are chosen (Backup locations)."));
  request_close(host.display(), host.window());
  ASSERT_TRUE(question_shows(host, 2));
  ASSERT_TRUE(click_modal_button(host, "Discard Changes"));
  EXPECT_EQ(host.finish(), 2) << host.output();
}

TEST(CardManagerWindow, ADraggedSaveIsCopiedIntoTheOtherDraftAndAnUnsavedDraftIsGuarded) {
  Cards c;
  const std::vector<uint8_t> card2 = read_bytes(c.card2);
  HostRun host;
  ASSERT_TRUE(host.start("cards", c.keys(), c.env));
  std::pair<int, int> icon{-1, -1};
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return (icon = icon_at(s, false)).first >= 0; }))
      << "the demo save's icon in card 1's pane";
  EXPECT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return icon_at(s, true).first < 0; }))
      << "card 2 holds no save";
  ASSERT_TRUE(drag(host, {icon.first + 8, icon.second + 8}, {kW * 3 / 4, icon.second + 8}));
  EXPECT_TRUE(c.noticed("Save copied to the other card draft. Use Save Card to write it."));
  EXPECT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return icon_at(s, true).first >= 0; }))
      << "the save shows in card 2's pane";
  EXPECT_EQ(read_bytes(c.card2), card2) << "the disk file waits for Save Card";

  // The launcher's close is withdrawn while card 2's draft is unsaved: the question shows and the window stays;
  // Keep Editing keeps it, a second close asks again, and Discard Changes lets the quit through.
  request_close(host.display(), host.window());
  ASSERT_TRUE(question_shows(host, 2));
  ASSERT_TRUE(click_modal_button(host, "Keep Editing"));
  EXPECT_TRUE(host.await({0, 0, kW, kH}, [](const Shot& s) { return modal_box(s).w == 0; })) << "the question closed";
  EXPECT_TRUE(c.noticed("Save copied to the other card draft. Use Save Card to write it.", 0));
  request_close(host.display(), host.window());
  ASSERT_TRUE(question_shows(host, 2));
  ASSERT_TRUE(click_modal_button(host, "Discard Changes"));
  EXPECT_EQ(host.finish(), 2) << "the launcher quit: " << host.output();
  EXPECT_EQ(read_bytes(c.card2), card2);
}

TEST(CardManagerWindow, SaveCardWritesTheDraftBehindVerifiedBackups) {
  Cards c;
  const std::vector<uint8_t> card2 = read_bytes(c.card2);
  HostRun host;
  ASSERT_TRUE(host.start("cards", c.keys(), c.env));
  ASSERT_NO_FATAL_FAILURE(copy_and_ask_to_save(host, c));
  ASSERT_TRUE(click_modal_button(host, "Save"));
  EXPECT_TRUE(c.noticed("Memory Card 2 saved. Backups verified."));
  const std::vector<uint8_t> out = read_bytes(c.card2);
  ASSERT_EQ(out.size(), 131072u);
  EXPECT_EQ(out[128], 0x51);
  EXPECT_STREQ(reinterpret_cast<const char*>(&out[128 + 10]), "BATVRK-00001DEMO");
  EXPECT_TRUE(std::equal(out.begin() + 8192, out.begin() + 16384, read_bytes(c.card1).begin() + 8192));
  for (const char* b : {"b1", "b2"}) {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(c.dir / b)) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << b;
    EXPECT_EQ(read_bytes(kept[0]), card2) << "the backup holds the card as it was";
  }
  // Nothing is unsaved any more: the launcher closes at once.
  request_close(host.display(), host.window());
  EXPECT_EQ(host.finish(), 2) << host.output();
}

TEST(CardManagerWindow, ClosingWithBothDraftsUnsavedAsksAboutCardOneThenCardTwo) {
  Cards c;
  const std::vector<uint8_t> card1 = read_bytes(c.card1), card2 = read_bytes(c.card2);
  HostRun host;
  ASSERT_TRUE(host.start("cards", c.keys(), c.env));
  std::pair<int, int> icon{-1, -1};
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return (icon = icon_at(s, false)).first >= 0; }));
  ASSERT_TRUE(drag(host, {icon.first + 8, icon.second + 8}, {kW * 3 / 4, icon.second + 8}));
  ASSERT_TRUE(c.noticed("Save copied to the other card draft. Use Save Card to write it."));
  // Card 1's save selected and deleted from its draft.
  ASSERT_TRUE(click_at(host, Box{icon.first, icon.second, 16, 16}));
  const Box left{0, 0, kW / 2, kH};
  // The toolbar's Delete: the first label to the right of "Copy to Card 2" on its row.
  const Box copy = await_text(host, "Copy to Card 2", ink(kText, kButton), [&](const Shot&) { return left; }, nullptr,
                              true);
  ASSERT_NE(copy.w, 0);
  Box del;
  {
    Shot s(host.display(), host.window(), 0, 0, kW, kH);
    for (const Box& b : ink_lines(s, {copy.x + copy.w + 4, copy.y - 4, kW / 2 - copy.x - copy.w - 8, copy.h + 8},
                                  ink(kText, kButton)))
      if (del.w == 0) del = b;
  }
  EXPECT_NEAR(del.w, widths18().of("Delete"), 3);
  // Clicked again while the question did not come (behind it, the click lands on the dimmed backdrop).
  bool asked = false;
  for (int i = 0; i < 3 && !asked; ++i)
    asked = click_at(host, del) &&
            await_text(host, "Delete from Memory Card 1 draft?", ink(kText, kPopupBg), modal_box).w != 0;
  ASSERT_TRUE(asked) << "the delete question";
  // "Cancel" and "Delete" are about as wide: Delete is the second button of the row.
  Box confirm;
  host.await({0, 0, kW, kH}, [&](const Shot& s) {
    const Box m = modal_box(s);
    if (m.w == 0) return false;
    for (const Box& b : ink_lines(s, {m.x + 4, m.y + 4, m.w - 8, m.h - 8}, ink(kText, kButton)))
      if (test_x::near(s.at(b.x - 6, b.y + b.h / 2), kButton, 2) && b.x > confirm.x) confirm = b;
    return confirm.w != 0;
  });
  EXPECT_NEAR(confirm.w, widths18().of("Delete"), 3);
  ASSERT_TRUE(click_at(host, confirm));
  ASSERT_TRUE(c.noticed("Save removed from the draft. Use Save Card to write changes."));

  request_close(host.display(), host.window());
  ASSERT_TRUE(question_shows(host, 1));
  ASSERT_TRUE(click_modal_button(host, "Discard Changes"));
  ASSERT_TRUE(question_shows(host, 2));
  ASSERT_TRUE(click_modal_button(host, "Discard Changes"));
  EXPECT_EQ(host.finish(), 2) << "the launcher quit: " << host.output();
  EXPECT_EQ(read_bytes(c.card1), card1);
  EXPECT_EQ(read_bytes(c.card2), card2);
}

TEST(CardManagerWindow, ASaveConfirmationLeftOpenWhileTheDraftChangesWritesNothing) {
  Cards c;
  const std::vector<uint8_t> card2 = read_bytes(c.card2);
  const fs::path poke = c.dir / "poke";
  std::vector<std::string> keys = c.keys();
  keys.push_back("card_poke=" + poke.string());
  HostRun host;
  ASSERT_TRUE(host.start("cards", keys, c.env));
  ASSERT_NO_FATAL_FAILURE(copy_and_ask_to_save(host, c));
  // Behind the open confirmation, card 2's draft loses the copied save.
  std::ofstream(poke).put('1');
  ASSERT_TRUE(c.logged("host: card 2 draft changed"));
  ASSERT_TRUE(click_modal_button(host, "Save"));
  EXPECT_TRUE(c.noticed("Draft changed after confirmation was opened; review and save again."));
  EXPECT_FALSE(c.noticed("Memory Card 2 saved. Backups verified.", 0));
  EXPECT_EQ(read_bytes(c.card2), card2) << "nothing written";
  for (const char* b : {"b1", "b2"}) EXPECT_TRUE(fs::is_empty(c.dir / b)) << b << " holds no backup";
  request_close(host.display(), host.window());
  if (await_text(host, "Memory Card 2 has unsaved changes.", ink(kText, kPopupBg), modal_box).w)
    click_modal_button(host, "Discard Changes");
  EXPECT_EQ(host.finish(), 2) << host.output();
  EXPECT_EQ(read_bytes(c.card2), card2);
}

// A drop whose save payload is not the manager's own size (a source outside its panes, from the host) is seen by
// the panes' targets and changes no draft: no notice, no save in card 2's pane, and the launcher quits unasked.
TEST(CardManagerWindow, ASavePayloadOfAnotherSizeDoesNothing) {
  Cards c;
  std::vector<std::string> keys = c.keys();
  keys.push_back("foreign_drag=32");
  HostRun host;
  ASSERT_TRUE(host.start("cards", keys, c.env));
  std::pair<int, int> icon{-1, -1};
  ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return (icon = icon_at(s, false)).first >= 0; }));
  // Pressed on card 1's Open Card, which a release elsewhere does not click, and let go over card 2's pane.
  const Box open = await_text(host, "Open Card", ink(kText, kButton), [](const Shot&) { return Box{0, 0, kW / 2, kH}; },
                              nullptr, true);
  ASSERT_NE(open.w, 0);
  ASSERT_TRUE(drag(host, {open.x + open.w / 2, open.y + open.h / 2}, {kW * 3 / 4, icon.second + 8}));
  EXPECT_TRUE(c.logged("host: foreign payload over a target")) << "the drag reached a pane";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::ifstream log(c.log);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.find("notice:"), std::string::npos) << "no copy and no error: " << logged;
  EXPECT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) { return icon_at(s, true).first < 0; }))
      << "card 2 holds no save";
  request_close(host.display(), host.window());
  EXPECT_EQ(host.finish(), 2) << "no draft changed, so nothing to ask: " << host.output();
}
