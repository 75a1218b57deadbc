// A fresh scratch folder per test case: below TOVRIK_TEST_TMP (set by ctest: the build's test-tmp) or the system's
// temporary folder, or, for code under test that cares where it runs, in a place that suits it wherever the checkout,
// the build folder and the home folder lie. A case that passes takes its scratch folder with it (its small files
// that the fuzzers seed from stay in the build's test-tmp/fuzz-seeds); a failing one keeps it and says where.
// Test thread; header only, since every test program includes it.
#pragma once
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

enum class TestDirPlace {
  scratch,          // below TOVRIK_TEST_TMP, kept after a failing case for a look
  not_temporary,    // outside the system's temporary folder (else in XDG_CACHE_HOME or ~/.cache): for code that
                    // refuses to run from one
  outside_program,  // outside the build folder, where the programs under test lie: for disc images that carry the
                    // demo's serial, which the program's disc search beside it would find and boot
  reachable,        // a folder every user can reach and write: for a case that drops its privileges
};

namespace tovrik_test_tmp {

namespace fs = std::filesystem;

inline std::string case_name(const ::testing::TestInfo* info) {
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "anon";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}
inline std::string case_name() { return case_name(::testing::UnitTest::GetInstance()->current_test_info()); }

// Folders made outside TOVRIK_TEST_TMP go when the test program ends (a forked child leaves by _exit and keeps
// them), and with them a parent they leave empty when it was made for them; inside it they go with the case's
// folder when it passes.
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

inline fs::path scratch_root() {
  const char* base = std::getenv("TOVRIK_TEST_TMP");
  return base && *base ? fs::path(base) : temp_root() / "tovrik-tests";
}
inline fs::path scratch_path() { return scratch_root() / case_name(); }

inline fs::path fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// ---- What a case leaves ------------------------------------------------------------------------------------------
// The fuzz scripts seed from the small files the tests write (scripts/fuzz): before a passing case's folder goes,
// its files whose names match a pattern of TOVRIK_FUZZ_SEED_NAMES are copied, one copy per content, to
// TOVRIK_FUZZ_SEEDS_DIR/<content hash>/<name>. Both come from the build (tests/CMakeLists.txt).
constexpr std::uintmax_t kSeedMaxBytes = 256 * 1024;

inline const std::vector<std::string>& seed_patterns() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> v;
#ifdef TOVRIK_FUZZ_SEED_NAMES
    std::ifstream f(TOVRIK_FUZZ_SEED_NAMES);
    for (std::string l; std::getline(f, l);)
      if (!l.empty() && l[0] != '#') v.push_back(l);
#endif
    return v;
  }();
  return patterns;
}

inline void keep_seeds(const fs::path& dir) {
#ifdef TOVRIK_FUZZ_SEEDS_DIR
  const auto& patterns = seed_patterns();
  if (patterns.empty()) return;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec) || it->file_size(ec) >= kSeedMaxBytes || ec) continue;
    const std::string name = it->path().filename().string();
    bool match = false;
    for (const auto& p : patterns) match = match || ::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    if (!match) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    const fs::path to = fs::path(TOVRIK_FUZZ_SEEDS_DIR) / hex / name;
    if (fs::exists(to, ec)) continue;
    fs::create_directories(to.parent_path(), ec);
    // Cases run side by side: a whole file or none under the seed's name.
    const fs::path part = to.string() + "." + std::to_string(::getpid()) + ".part";
    std::ofstream(part, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    fs::rename(part, to, ec);
    if (ec) fs::remove(part, ec);
  }
#else
  (void)dir;
#endif
}

// A tree the case may have closed to its owner (a read-only folder, a file of mode 000) goes whole.
inline void remove_tree(const fs::path& dir) {
  std::error_code ec;
  ::chmod(dir.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  fs::remove_all(dir, ec);
}

// After each case: a passing (or skipped) case's scratch folder goes, a failing case's stays and is named.
// TOVRIK_KEEP_SCRATCH=1 keeps every folder for a look.
class ScratchKeeper : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    std::error_code ec;
    const fs::path dir = scratch_root() / case_name(&info);
    if (!fs::exists(dir, ec)) return;
    if (info.result()->Failed()) {
      std::printf("scratch folder of %s kept: %s\n", case_name(&info).c_str(), dir.c_str());
      std::fflush(stdout);
      return;
    }
    const char* keep = std::getenv("TOVRIK_KEEP_SCRATCH");
    if (keep && *keep && *keep != '0') return;
    keep_seeds(dir);
    remove_tree(dir);
  }
};

// One listener per test program, whichever of its files include this header first (a benchmark that shares the
// tests' fixtures has no cases, nor gtest's runner).
#ifndef TOVRIK_BENCH_PROGRAM
inline const bool s_scratch_keeper_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchKeeper);
  return true;
}();
#endif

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
