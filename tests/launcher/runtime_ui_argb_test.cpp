// The runtime menu's software renderer read back pixel by pixel: backdrop, panel and outline colours computed from
// the theme, the scale and panel rules, the row window that follows the selection, the font's fallbacks, the toast
// box and the status line's count. Every buffer starts filled with the host's 0xFF10151C. Test thread only.
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"

using namespace rui_test;

namespace {

constexpr uint32_t kFill = 0xFF10151Cu;

struct Picture {
  int w, h;
  std::vector<uint32_t> px;
  Picture(int w_, int h_, uint32_t fill = kFill) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  void draw(RecompRuntimeUi* ui) { recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
  // The rectangle [x0, x1) x [y0, y1) as one vector, to compare two pictures' regions.
  std::vector<uint32_t> region(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> out;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) out.push_back(at(x, y));
    return out;
  }
};

// A menu over `items`, or of `n` actions named row<first> on in one section.
struct Menu {
  Owner owner;
  std::vector<std::string> ids;
  std::vector<RecompRuntimeUiItem> items;
  RecompRuntimeUi* ui = nullptr;
  explicit Menu(std::vector<RecompRuntimeUiItem> its, const char* title = "Game menu") : items(std::move(its)) {
    create(title);
  }
  Menu(int n, int first) {
    for (int i = 0; i < n; ++i) ids.push_back("row" + std::to_string(first + i));
    for (const std::string& s : ids) items.push_back(item(s.c_str(), "Page"));
    create("Game menu");
  }
  void create(const char* title) {
    RecompRuntimeUiDesc d = owner.desc(items);
    d.title = title;
    ui = recomp_runtime_ui_create(&d);
  }
  ~Menu() { recomp_runtime_ui_destroy(ui); }
  Menu(const Menu&) = delete;
};

const std::vector<RecompRuntimeUiItem> kDiscMenu = {item("media.disc", "Disc", RECOMP_RUNTIME_UI_RANGE, 1, 2),
                                                    item("media.insert", "Disc"), item("system.resume", "Game")};

}  // namespace

TEST(RuntimeUiArgb, BackdropPanelAndOutlineColours) {
  Menu m(kDiscMenu);
  ASSERT_NE(m.ui, nullptr);
  recomp_runtime_ui_open(m.ui);
  const struct {
    const char* why;
    int x, y;
    uint32_t want;
  } cases[] = {
      {"backdrop k = 130", 0, 0, 0xFF070A0Du},
      {"panel_bg at alpha 238 over the backdrop", 80, 20, 0xFF111623u},
      {"accent outline", 76, 100, 0xFF2D7CFFu},
      {"selection bar of row 0", 90, 72, 0xFF202C45u},
      {"outside the panel on the right", 564, 100, 0xFF070A0Du},
      {"last outline column", 563, 100, 0xFF2D7CFFu},
  };
  Picture p(640, 480);
  p.draw(m.ui);
  for (const auto& c : cases) EXPECT_EQ(p.at(c.x, c.y), c.want) << c.why << " at " << c.x << "," << c.y;

  Picture full(640, 480);
  recomp_runtime_ui_set_backdrop(m.ui, 1.0f, 1.0f);
  full.draw(m.ui);
  EXPECT_EQ(full.at(0, 0), 0xFF020203u) << "k = 220 at dim 1.0";

  Picture none(640, 480, 0x0010151Cu);
  recomp_runtime_ui_set_backdrop(m.ui, 0.0f, 1.0f);
  none.draw(m.ui);
  EXPECT_EQ(none.at(0, 0), 0xFF10151Cu) << "dim 0 keeps the picture but makes it opaque";
}

TEST(RuntimeUiArgb, ScaleAndPanelFromTheBufferSize) {
  Menu m(kDiscMenu);
  recomp_runtime_ui_open(m.ui);
  const struct {
    int w, h, scale, x0, pw;
  } cases[] = {
      {640, 223, 1, 198, 244}, {640, 448, 2, 76, 488}, {640, 480, 2, 76, 488}, {640, 672, 3, 18, 604},
      {200, 224, 1, 6, 188},  // width 200 at scale 1: 200 - 12, not 244
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Picture p(c.w, c.h);
    p.draw(m.ui);
    const uint32_t accent = 0xFF2D7CFFu;
    const int top = 6 * c.scale, mid = c.x0 + c.pw / 2;
    EXPECT_EQ(p.at(mid, top), accent);
    EXPECT_EQ(p.at(mid, top + c.scale - 1), accent);
    EXPECT_NE(p.at(mid, top + c.scale), accent) << "the outline is one scale thick";
    EXPECT_NE(p.at(mid, top - 1), accent);
    EXPECT_EQ(p.at(c.x0, top + 2), accent) << "left edge";
    EXPECT_NE(p.at(c.x0 - 1, top + 2), accent);
    EXPECT_EQ(p.at(c.x0 + c.pw - 1, top + 2), accent) << "right edge";
    EXPECT_NE(p.at(c.x0 + c.pw, top + 2), accent);
  }
  // Refused buffers are left alone.
  Picture p(64, 64);
  recomp_runtime_ui_render_argb8888(m.ui, p.px.data(), 64, 64, 4 * 64 - 4);
  recomp_runtime_ui_render_argb8888(m.ui, p.px.data(), 0, 64, 0);
  recomp_runtime_ui_render_argb8888(nullptr, p.px.data(), 64, 64, 256);
  EXPECT_EQ(p.px, Picture(64, 64).px);
}

TEST(RuntimeUiArgb, RowWindowFollowsTheSelection) {
  // 30 rows on a 480-line buffer show 11; row 15 selected starts the list at row 5, its bar at y 370.
  Menu all(30, 0);
  recomp_runtime_ui_open(all.ui);
  recomp_runtime_ui_enter_section(all.ui, 0);
  all.ui->row = 15;
  Picture p(640, 480);
  p.draw(all.ui);
  const uint32_t bar = 0xFF202C45u;
  EXPECT_EQ(p.at(90, 370), bar);
  EXPECT_EQ(p.at(90, 399), bar);
  EXPECT_NE(p.at(90, 369), bar);
  EXPECT_NE(p.at(90, 400), bar);

  // The same rows drawn from a menu that begins at row 5 with its row 10 selected look alike.
  Menu tail(25, 5);
  recomp_runtime_ui_open(tail.ui);
  recomp_runtime_ui_enter_section(tail.ui, 0);
  tail.ui->row = 10;
  Picture q(640, 480);
  q.draw(tail.ui);
  EXPECT_EQ(p.region(76, 70, 564, 70 + 11 * 30), q.region(76, 70, 564, 70 + 11 * 30));
}

TEST(RuntimeUiArgb, FontFallbacks) {
  auto title_picture = [](const char* title) {
    Menu m(kDiscMenu, title);
    recomp_runtime_ui_open(m.ui);
    Picture p(640, 480);
    p.draw(m.ui);
    return p.px;
  };
  EXPECT_EQ(title_picture("$"), title_picture("?")) << "a character without a glyph draws the \"?\"";
  EXPECT_EQ(title_picture("@\\^"), title_picture("???"));
  EXPECT_EQ(title_picture("menu"), title_picture("MENU")) << "lower case draws as upper case";
  EXPECT_EQ(title_picture("\xC3\xA9t\xC3\xA9"), title_picture("t")) << "bytes of 128 and above take no room";
  EXPECT_NE(title_picture("A"), title_picture("?"));
}

TEST(RuntimeUiArgb, ToastAndStatusLine) {
  Menu m(kDiscMenu);
  // Closed: without a toast nothing is drawn; a toast is drawn alone, its box 6s + 9s per line high.
  Picture untouched(640, 480);
  untouched.draw(m.ui);
  EXPECT_EQ(untouched.px, Picture(640, 480).px);
  const struct {
    const char* name;
    const char* title;
    std::string body;
    int lines;
  } cases[] = {
      {"two lines ending in a line feed", "", "ONE\nTWO\n", 2},
      {"title and eight body lines: the ninth line is dropped", "T", "1\n2\n3\n4\n5\n6\n7\n8", 8},
      {"an empty piece ends the body", "", "ONE\n\nTHREE", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recomp_runtime_ui_set_toast(m.ui, c.title, c.body.c_str());
    Picture p(640, 480);
    p.draw(m.ui);
    const int bottom = 8 + 12 + 18 * c.lines - 1;  // top 4s, height 6s + 9s x lines, s = 2
    EXPECT_EQ(p.at(320, bottom), 0xFF2D7CFFu) << "the outline's bottom row";
    EXPECT_EQ(p.at(320, bottom + 1), kFill) << "below the box the picture is untouched";
    EXPECT_EQ(p.at(320, 7), kFill) << "above the box";
  }

  // Open: a status set with an empty text draws nothing and keeps 0 frames; a status counts down per call.
  recomp_runtime_ui_set_toast(m.ui, nullptr, nullptr);
  recomp_runtime_ui_open(m.ui);
  Picture plain(640, 480), empty(640, 480), shown(640, 480);
  plain.draw(m.ui);
  recomp_runtime_ui_set_status(m.ui, "");
  empty.draw(m.ui);
  EXPECT_EQ(m.ui->status_frames, 0u);
  EXPECT_EQ(empty.px, plain.px);
  recomp_runtime_ui_set_status(m.ui, "Saved");
  shown.draw(m.ui);
  EXPECT_EQ(m.ui->status_frames, 179u);
  EXPECT_NE(shown.region(0, 480 - 36, 640, 480 - 22), plain.region(0, 480 - 36, 640, 480 - 22));
  // A status wider than the panel starts at its text edge and shows what fits.
  Picture wide(640, 480);
  recomp_runtime_ui_set_status(m.ui, "Could not open that disc. Check its image files and try again.");
  wide.draw(m.ui);
  EXPECT_EQ(wide.region(0, 480 - 36, 92, 480 - 22), plain.region(0, 480 - 36, 92, 480 - 22));
  EXPECT_NE(wide.region(92, 480 - 36, 556, 480 - 22), plain.region(92, 480 - 36, 556, 480 - 22));
}
