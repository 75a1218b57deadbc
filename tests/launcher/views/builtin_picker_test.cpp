// The built-in browser's state without a window: the pattern test, the listing of a scratch tree (order, links,
// closed and missing folders), the start-path chain, and the finish that closes before it calls back. What the
// player sees and clicks is the window test's. Test thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "builtin_picker.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

// An environment variable set or unset for the life of the object.
class Env {
 public:
  // Passing null as value unsets the variable, which differs from setting it to "". The old value
  // is copied into old_ before setenv or unsetenv runs, because the pointer getenv returned may no
  // longer be valid afterwards.
  Env(const char* name, const char* value) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (v) old_ = v;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // had_ tells a variable that was unset from one that was empty, so each goes back to exactly
  // what it was.
  ~Env() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Borrowed, not copied: the name must outlive the object, as the string literals passed here do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The temporary stream closes at the end of the statement, so the one-byte file is on disk when
// this returns.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Keeps the list's own order, so a comparison with the result checks sorting as well as content.
std::vector<std::string> names(const std::vector<PickerEntry>& list) {
  std::vector<std::string> out;
  for (const PickerEntry& e : list) out.push_back((e.is_dir ? "[Folder] " : "") + fs::path(e.path).filename().string());
  return out;
}

TEST(BuiltinPicker, PatternTest) {
  const struct {
    const char* name;
    std::vector<std::string> patterns;
    const char* path;
    bool pass;
  } table[] = {
      {"no patterns pass everything", {}, "/d/README", true},
      {"a capital pattern takes a small ending", {"*.CUE"}, "/d/game.cue", true},
      {"a small pattern takes a capital ending", {"*.cue"}, "/d/GAME.CUE", true},
      {"the ending must match", {"*.cue"}, "/d/game.bin", false},
      {"a star alone", {"*.cue", "*"}, "/d/README", true},
      {"star dot star", {"*.*"}, "/d/README", true},
      {"an empty pattern", {"*.cue", ""}, "/d/x.bin", true},
      {"no star: that name only, any case", {"SYSTEM.CNF"}, "/d/system.cnf", true},
      {"no star: not a longer name", {"system.cnf"}, "/d/my_system.cnf", false},
      {"the folder is not the name", {"*.cue"}, "/d.cue/readme", false},
      {"a star ending in a word, not a dot", {"*bios"}, "/d/mybios", true},
  };
  for (const auto& c : table) {
    // The match function takes only the path and reads its patterns from g_picker, so each row
    // starts from a fresh state.
    g_picker = BuiltinPickerState{};
    g_picker.patterns = c.patterns;
    EXPECT_EQ(builtin_picker_matches(c.path), c.pass) << c.name;
  }
  g_picker = BuiltinPickerState{};
}

TEST(BuiltinPicker, ListingOrderAndWhatItLeavesOut) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  // The mixed case tests the sort: by plain bytes "Zeta.CUE" would come before "gam.cue", by
  // folded letters it comes last. "Alpha" and "alpha2" test that a name sorts before a longer one
  // it begins.
  for (const char* d : {"beta", "Alpha", "alpha2", "closed"}) fs::create_directories(dir / d);
  for (const char* f : {"Zeta.CUE", "game.cue", "gam.cue", "notes.txt", ".hidden.cue"}) touch(dir / f);
  fs::create_symlink(dir / "beta", dir / "link-to-dir");
  fs::create_symlink(dir / "game.cue", dir / "link.cue");
  fs::create_symlink(dir / "nowhere", dir / "broken.cue");
  // Must come before the chmod, since an ordinary user cannot create a file in a folder of mode 0.
  // The folder itself is still listed below, because its name is read from the parent.
  touch(dir / "closed" / "inside.cue");
  chmod((dir / "closed").c_str(), 0);

  g_picker = BuiltinPickerState{};
  g_picker.patterns = {"*.cue"};
  std::vector<PickerEntry> list;
  ASSERT_TRUE(builtin_picker_list(dir.c_str(), 0, &list));
  EXPECT_EQ(names(list), (std::vector<std::string>{"[Folder] Alpha", "[Folder] alpha2", "[Folder] beta",
                                                   "[Folder] closed", "[Folder] link-to-dir", ".hidden.cue",
                                                   "gam.cue", "game.cue", "link.cue", "Zeta.CUE"}))
      << "folders first, folded order, a prefix first, links followed, a broken link left out";
  EXPECT_EQ(list[0].path, (dir / "Alpha").string()) << "full paths";
  ASSERT_TRUE(builtin_picker_list(dir.c_str(), 2, &list));
  // The same vector held ten entries from the call before. Five means the listing replaced them;
  // appending would give fifteen.
  EXPECT_EQ(list.size(), 5u) << "kind 2: folders only";

  // A folder closed to us lists empty; root reads everything anyway.
  ASSERT_TRUE(builtin_picker_list((dir / "closed").c_str(), 0, &list));
  if (geteuid() != 0) {
    EXPECT_TRUE(list.empty());
  }
  // Gives the permissions back, or an ordinary user could not delete inside.cue and with it the
  // scratch tree.
  chmod((dir / "closed").c_str(), 0700);
  // False means there is no folder to list. The closed folder above returned true with an empty
  // list, so callers can tell the two apart.
  EXPECT_FALSE(builtin_picker_list((dir / "missing").c_str(), 0, &list));
  EXPECT_FALSE(builtin_picker_list("", 0, &list));
  EXPECT_FALSE(builtin_picker_list((dir / "game.cue").c_str(), 0, &list)) << "a file is no folder";
  g_picker = BuiltinPickerState{};
}

TEST(BuiltinPicker, WhereItStarts) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "apps");
  touch(dir / "start.cue");
  touch(dir / "disc.cue");
  const std::string cwd = fs::current_path().string();
  static LauncherModel m;
  // Each row blocks the earlier links of the chain to reach a later one. In "then HOME", gone.cue
  // is missing although its folder exists, so a disc counts only if the file is there.
  // Tovrik.AppImage is never created, yet its folder is chosen, so for the AppImage the folder
  // alone decides.
  const struct {
    const char* name;
    int kind;
    std::string start, rom, appimage, home;  // empty: unset
    std::string folder, selected;
  } table[] = {
      {"a start file is selected in its folder", 0, (dir / "start.cue").string(), "", "", "", dir.string(),
       (dir / "start.cue").string()},
      {"kind 2 selects nothing", 2, (dir / "start.cue").string(), "", "", "", dir.string(), ""},
      {"a start folder", 1, (dir / "home").string(), (dir / "disc.cue").string(), "", "",
       (dir / "home").string(), ""},
      {"a missing start: the disc", 0, (dir / "gone").string(), (dir / "disc.cue").string(), "", "",
       dir.string(), (dir / "disc.cue").string()},
      {"then the AppImage's folder", 0, "", "", (dir / "apps" / "Tovrik.AppImage").string(),
       (dir / "home").string(), (dir / "apps").string(), ""},
      {"then HOME", 0, "", (dir / "gone.cue").string(), (dir / "gone" / "x.AppImage").string(),
       (dir / "home").string(), (dir / "home").string(), ""},
      {"a HOME that is gone: the current folder", 0, "", "", "", (dir / "gone").string(), cwd, ""},
      {"nothing: the current folder", 0, "", "", "", "", cwd, ""},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // Both objects live for one pass of the loop, so the real values are back before the next row.
    // An empty string in the table becomes null, which unsets the variable.
    Env app("RECOMP_APPIMAGE_PATH", c.appimage.empty() ? nullptr : c.appimage.c_str());
    Env home("HOME", c.home.empty() ? nullptr : c.home.c_str());
    // Written even when the row has no disc, because the model is shared by all rows and would
    // otherwise keep the previous path.
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", c.rom.c_str());
    PickRequest r;
    r.kind = c.kind;
    r.start_path = c.start;
    open_builtin_picker(&m, std::move(r));
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(std::string(g_picker.folder), c.folder);
    // The name field holds the full path of the selected file, not just its last component.
    EXPECT_EQ(std::string(g_picker.name), c.selected);
    EXPECT_TRUE(g_picker.focus_name);
  }
  // Kind 9 is not a known kind and gets the title of kind 0.
  const struct {
    int kind;
    const char* title;
  } titles[] = {{0, "Select file"}, {1, "Save file"}, {2, "Select folder"}, {9, "Select file"}};
  for (const auto& t : titles) {
    PickRequest r;
    r.kind = t.kind;
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_STREQ(g_picker.title, t.title) << "kind " << t.kind;
  }
  PickRequest r;
  r.title = std::string(200, 't');
  open_builtin_picker(nullptr, std::move(r));
  // The 200 letters are cut to 95 and the text is still terminated.
  EXPECT_EQ(std::strlen(g_picker.title), 95u);
  g_picker = BuiltinPickerState{};
}

TEST(BuiltinPicker, FinishClosesFirstAndOnlyTheLatestRequestHearsOfIt) {
  std::vector<std::string> heard;
  // Builds a request whose callback logs its tag and path, with "(null)" for a cancel. It adds "
  // while open" if the picker is still open at that moment, so a plain entry proves that closing
  // came first. extra is captured by copy because the parameter is gone by the time the callback
  // runs.
  auto request = [&](const char* tag, std::function<void(const char*)> extra = nullptr) {
    PickRequest r;
    r.title = tag;
    r.on_done = [&heard, tag, extra](const char* p) {
      heard.push_back(std::string(tag) + ":" + (p ? p : "(null)") + (g_picker.open ? " while open" : ""));
      if (extra) extra(p);
    };
    return r;
  };
  open_builtin_picker(nullptr, request("first"));
  open_builtin_picker(nullptr, request("second"));
  builtin_picker_finish(nullptr);
  EXPECT_EQ(heard, std::vector<std::string>{"second:(null)"}) << "the replaced request is never called back";
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select file") << "back to the default state";

  heard.clear();
  // The callback opens another pick from inside finish. If finish reset g_picker after calling
  // back, it would wipe out "next"; this is why the order matters.
  open_builtin_picker(nullptr, request("chain", [&](const char*) { open_builtin_picker(nullptr, request("next")); }));
  builtin_picker_finish("/d/a.cue");
  EXPECT_EQ(heard, std::vector<std::string>{"chain:/d/a.cue"});
  EXPECT_TRUE(g_picker.open) << "the pick opened from on_done stays";
  EXPECT_STREQ(g_picker.title, "next");
  builtin_picker_finish(nullptr);
  EXPECT_EQ(heard.back(), "next:(null)");
  // The callback of "next" has already been used, so a further finish must leave the log at two
  // entries, "chain" and "next".
  builtin_picker_finish(nullptr);  // nothing to call
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
