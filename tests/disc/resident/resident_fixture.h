// Fixtures of the resident pack tests: a small ISO9660 disc whose root holds the files a test asks for (at the
// sectors it asks for), mounted the way a run mounts its disc; the test program's own mod runtime pieces (plan
// fingerprint, game cache root and counter table); a request builder; and environment switches undone at the end
// of a test.
#pragma once
#include "disc/launch/resident_pack.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace resfix {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The test program's mod runtime: what mod_runtime_fingerprint and mod_runtime_game_cache_root answer, and what
// psx_mod_counter_add counted.
extern std::string g_fingerprint;
extern fs::path g_game_cache_root;
extern std::map<std::string, uint32_t> g_counters;
uint32_t counter(const char* name);

struct DiscFile {
  std::string name;  // in the root, e.g. "A.BIN"
  Bytes bytes;
  uint32_t lba = 0;  // 0: right after the previous file
};

// `count` bytes that differ with `seed`.
Bytes pattern_bytes(uint32_t count, uint32_t seed);

// Writes an ISO9660 image of 2048-byte sectors holding `files` to `path` (".iso"), or, with `raw`, a MODE2/2352
// track file "<stem>.bin" with its cue sheet at `path` (".cue"). Returns the LBA of each file.
std::vector<uint32_t> write_disc(const fs::path& path, const std::vector<DiscFile>& files, bool raw = false);

// Makes `path` the disc this run mounts (through session_disc_path).
void mount(const fs::path& path);

// The SHA-256 of `bytes` rounded up to whole 2048-byte sectors (zero-filled), as 64 lower-case digits.
std::string sectors_sha(const Bytes& bytes);

// A request that owns its texts.
struct Request {
  std::string title = "TestTitle";
  std::string format = "test-fmt";
  struct File {
    std::string name;
    uint32_t size = 0;
    std::optional<std::string> sha256 = std::nullopt;
  };
  std::vector<File> files;
  uint32_t strict = 0;
  uint32_t max_file_bytes = 0;
  PSXResidentDeriveFn derive = nullptr;
  void* derive_user = nullptr;
  uint32_t keep = 0;

  // The flat record (valid while this object lives and is unchanged).
  const PSXResidentSpec* spec();
  const PSXResidentPack* prepare() { return psx_resident_prepare(spec()); }

 private:
  std::vector<PSXResidentFileSpec> flat_;
  PSXResidentSpec spec_{};
};

// The status JSON object of the record for `title` and `format` ("" when there is none).
std::string status_of(const std::string& title, const std::string& format);
// A text field of that object ("state", "error", "path"), unescaped only for plain texts.
std::string status_field(const std::string& object, const std::string& key);

// Sets (or, with null, unsets) an environment variable until the end of the test.
class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  void set(const char* name, const char* value);
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every test starts with a scratch folder, a committed test plan, no game cache root, fresh counters and
// PSX_RESIDENT_CACHE pointing at <scratch>/cache.
class ResidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tovrik_test_dir();
    cache = dir / "cache";
    g_counters.clear();
    g_fingerprint = "test-plan";
    g_game_cache_root.clear();
    env.set("PSX_RESIDENT_CACHE", cache.c_str());
  }
  void TearDown() override { mount(""); }
  fs::path dir, cache;
  EnvGuard env;
};

}  // namespace resfix
