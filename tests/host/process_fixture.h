// Helpers of the tests that run tovrik-game as a real child process: a scratch tree outside the source tree (so
// that no game.toml of ours lies above the copied program), the program copied into it, a run with its output
// lines and exit status, and a small test disc.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "platform/plat_process.h"

namespace host_test {

// A one-track cue/bin image whose SYSTEM.CNF boots SLUS_000.01 (serial SLUS-00001), as `dir`/`stem`.cue.
inline std::filesystem::path write_test_disc(const std::filesystem::path& dir, const std::string& stem) {
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> user = disc_fixture::iso_user_sectors(disc_fixture::kMinSectors);
  disc_fixture::write_file(dir / (stem + ".bin"), disc_fixture::raw_sectors(user, 0, 2));
  disc_fixture::write_text(dir / (stem + ".cue"),
                           "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  return dir / (stem + ".cue");
}

struct ChildRun {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::vector<std::string> lines;
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  bool has(const std::string& s) const { return text().find(s) != std::string::npos; }
};

// A scratch tree below the system's temporary folder, removed at the end of the test.
class ScratchTree {
 public:
  ScratchTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovrik-host-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) root_ = tmpl;
  }
  ~ScratchTree() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  // `program` (the product build by default) copied to `folder` (relative to the root) as tovrik-game; returns
  // its path.
  std::filesystem::path install(const std::filesystem::path& folder = "", const char* program = TOVRIK_GAME) const {
    const std::filesystem::path dir = root_ / folder;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(program, dir / "tovrik-game", std::filesystem::copy_options::overwrite_existing);
    return dir / "tovrik-game";
  }

 private:
  std::filesystem::path root_;
};

// Runs `program` in `cwd` with PSX_NO_LAUNCHER=1, PSX_HEADLESS=1 unless `headless` is false, and the "NAME=value"
// entries of `env` (an empty value stands for an absent variable: SDL and the program treat both alike).
inline ChildRun run(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::vector<std::string> env = {}, bool headless = true) {
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  // Under LeakSanitizer, what SDL's dlopen'ed drivers keep is not the program's (see lsan_drivers.supp).
  opt.env_set = {"PSX_NO_LAUNCHER=1", "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS};
  if (headless) opt.env_set.push_back("PSX_HEADLESS=1");
#if defined(__SANITIZE_ADDRESS__)
  // Those stacks are unwound the slow way, which deadlocks when llvmpipe's JIT registers new code frames under
  // the unwinder's lock: under AddressSanitizer Mesa draws with softpipe, which compiles no code.
  opt.env_set.push_back("GALLIUM_DRIVER=softpipe");
#endif
  opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
#if defined(__SANITIZE_ADDRESS__)
  // A windowed run draws every frame through softpipe under the sanitizers: some 6 frames a second.
  const int timeout_ms = 180000;
#else
  const int timeout_ms = 30000;
#endif
  ChildRun r;
  PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) { r.lines.emplace_back(l); }, nullptr, timeout_ms);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

}  // namespace host_test
