// A fresh scratch folder per test case: below TOVRIK_TEST_TMP (set by ctest: the build's test-tmp) or the system's
// temporary folder, or, for code under test that cares where it runs, in a place that suits it wherever the checkout,
// the build folder and the home folder lie. Test thread; header only, since every test program includes it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

enum class TestDirPlace {
  scratch,          // below TOVRIK_TEST_TMP, kept after the run for a look
  not_temporary,    // outside the system's temporary folder (else in XDG_CACHE_HOME or ~/.cache): for code that
                    // refuses to run from one
  outside_program,  // outside the build folder, where the programs under test lie: for disc images that carry the
                    // demo's serial, which the program's disc search beside it would find and boot
  reachable,        // a folder every user can reach and write: for a case that drops its privileges
};

namespace tovrik_test_tmp {

namespace fs = std::filesystem;

inline std::string case_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "anon";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Folders made outside TOVRIK_TEST_TMP go when the test program ends (a forked child leaves by _exit and keeps
// them), and with them a parent they leave empty when it was made for them; inside it they stay for a look after
// the run.
inline void remove_at_exit(const fs::path& dir, bool made_parent) {
  static struct Made {
    std::vector<std::pair<fs::path, bool>> dirs;
    ~Made() {
      std::error_code ec;
      for (const auto& [d, parent] : dirs) {
        fs::remove_all(d, ec);
        if (parent && fs::is_empty(d.parent_path(), ec)) fs::remove(d.parent_path(), ec);
      }
    }
  } made;
  made.dirs.emplace_back(dir, made_parent);
}

// The temporary folder as the product counts it: TMPDIR, else /tmp.
inline fs::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? fs::path(t) : fs::path("/tmp");
}

inline bool is_under(const fs::path& p, const fs::path& dir) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(p, ec), b = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  const fs::path rel = a.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

// Every folder from the root down to `dir` lets other users search it.
inline bool others_reach(const fs::path& dir) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  for (; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

// A fresh folder of the case's name in `parent`, removed when the program ends; empty when it cannot be made.
inline fs::path fresh_in(const fs::path& parent) {
  std::error_code ec;
  const bool made_parent = fs::create_directories(parent, ec);
  std::string tmpl = (parent / ("tovrik-" + case_name() + ".XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return {};
  remove_at_exit(tmpl, made_parent);
  return tmpl;
}

inline fs::path scratch_path() {
  const char* base = std::getenv("TOVRIK_TEST_TMP");
  const fs::path root = base && *base ? fs::path(base) : temp_root() / "tovrik-tests";
  return root / case_name();
}

inline fs::path fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace tovrik_test_tmp

// A fresh, empty folder for the running case in `place`: a folder named after the place inside the case's scratch
// folder when that suits (the rest of the scratch folder is left as it is), else one of its own elsewhere, removed
// when the test program ends. Empty, with the reason in *why (when given), when this machine has no such place (the
// case then skips with that reason).
inline std::filesystem::path tovrik_test_dir(TestDirPlace place, std::string* why = nullptr) {
  namespace t = tovrik_test_tmp;
  namespace fs = std::filesystem;
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return fs::path();
  };
  const fs::path dir = t::scratch_path();
  const fs::path temp = t::temp_root();
  switch (place) {
  case TestDirPlace::scratch:
    return t::fresh(dir);
  case TestDirPlace::not_temporary: {
    if (!t::is_under(dir, temp)) return t::fresh(dir / "not_temporary");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = cache && *cache ? fs::path(cache) : home && *home ? fs::path(home) / ".cache" : fs::path();
    if (base.empty() || t::is_under(base, temp))
      return refuse("the build folder and the home folder both lie in the temporary folder " + temp.string());
    const fs::path d = t::fresh_in(base / "tovrik-tests");
    return d.empty() ? refuse("cannot make a folder in " + (base / "tovrik-tests").string()) : d;
  }
  case TestDirPlace::outside_program: {
#ifdef TOVRIK_BINARY_DIR
    if (!t::is_under(dir, TOVRIK_BINARY_DIR)) return t::fresh(dir / "outside_program");
    if (t::is_under(temp, TOVRIK_BINARY_DIR))
      return refuse("the temporary folder " + temp.string() + " lies in the build folder");
#endif
    const fs::path d = t::fresh_in(temp);
    return d.empty() ? refuse("cannot make a folder in " + temp.string()) : d;
  }
  case TestDirPlace::reachable: {
    auto open_to_all = [](const fs::path& d) {
      return !d.empty() && ::chmod(d.c_str(), 0777) == 0 && t::others_reach(d);
    };
    if (const fs::path d = t::fresh(dir / "reachable"); open_to_all(d)) return d;
    if (const fs::path d = t::fresh_in(temp); open_to_all(d)) return d;
    return refuse("neither " + dir.string() + " nor a folder in " + temp.string() + " is reachable by other users");
  }
  }
  return refuse("no such place");
}

inline std::filesystem::path tovrik_test_dir() { return tovrik_test_dir(TestDirPlace::scratch); }
