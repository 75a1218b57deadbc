// Helpers of the start-up tests: scoped environment variables, argument vectors, small files, a game.toml pushed
// through the configuration push with its output captured, and a fresh start-up record beside a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "support/test_tmp.h"

namespace host_test {

// Sets (or with nullopt unsets) an environment variable for the scope and restores the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An argument vector for main-style calls: argv[0] is "tovrik-game", the strings stay owned here.
struct Argv {
  std::vector<std::string> args;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> a) : args(std::move(a)) {
    args.insert(args.begin(), "tovrik-game");
    for (std::string& s : args) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(args.size()); }
  char** argv() { return ptrs.data(); }
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The [game] and [recompiler] tables every game.toml of these tests starts with.
inline std::string game_toml(const std::string& game_extra = "", const std::string& tail = "",
                             const std::string& id = "SLUS-00001") {
  return "[game]\nname = \"Fixture\"\nid = \"" + id + "\"\nexe = \"game.exe\"\nload_address = \"0x80018000\"\n"
         "entry_pc = \"0x80018000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n" +
         game_extra + "\n[recompiler]\nseeds = \"seeds.toml\"\n\n" + tail;
}

struct Captured {
  std::string out, err;
  bool has(const std::string& s) const { return out.find(s) != std::string::npos || err.find(s) != std::string::npos; }
};

inline Captured capture(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::exception_ptr thrown;
  try {
    fn();
  } catch (...) {
    thrown = std::current_exception();
  }
  std::fflush(stdout);
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  if (thrown) std::rethrow_exception(thrown);
  return c;
}

// A start-up record as main makes it, with the executable's folder moved to `exe_dir`, and the front-end state
// back at its initial values.
inline HostStartup fresh_startup(const std::filesystem::path& exe_dir) {
  host_state_reset();
  HostStartup ctx;
  ctx.argv0 = "tovrik-game";
  ctx.exe_dir = exe_dir;
  return ctx;
}

// Writes `text` as <dir>/game.toml, loads it and pushes it into `ctx`; the push's output goes to `out`.
inline void push_toml(HostStartup& ctx, const std::filesystem::path& dir, const std::string& text,
                      Captured* out = nullptr) {
  write_file(dir / "game.toml", text);
  ctx.game_config_path = (dir / "game.toml").string();
  Captured c = capture([&] { host_push_game_config(ctx, TovrikV4::load_game_config(dir / "game.toml")); });
  if (out) *out = c;
}

}  // namespace host_test
