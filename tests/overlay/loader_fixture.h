// Cache trees on disk for the loader tests: the tier folders a loader started with (root, game id, configuration
// hash) reads, shards from tools/overlay/shard_build.py and the fixture shards copied into them, manifests written
// by hand, and the guest machine with the overlay test window in RAM. Every test case runs in a process of its own,
// so each starts the loader once. Test thread only.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "disc/disc_checksum.h"
#include "overlay/loader_internal.h"
#include "ov_window_layout.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

constexpr uint32_t kTestConfigHash = 0x12345678u;
constexpr const char* kTestGame = "TESTGAME";

// The cache tag this build reads for a configuration hash.
inline std::string cache_tag_for(uint32_t cfg) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "cg18_%08x_gc%08x_f2", 0x0DF37B5Au, cfg);
  return tag;
}

// The loader trusts only folders and libraries that are this user's and writable by nobody else.
inline void secure_tree(const fs::path& root) {
  ::chmod(root.c_str(), 0755);
  for (const auto& e : fs::recursive_directory_iterator(root))
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644 | (e.path().extension() == ".so" ? 0111 : 0));
}

// The test case's scratch folder, made fresh once per case (a passing case's folder goes when it ends).
inline const fs::path& scratch() {
  static std::string made_for;
  static fs::path dir;
  if (made_for != tovrik_test_tmp::case_name()) {
    made_for = tovrik_test_tmp::case_name();
    dir = tovrik_test_dir();
  }
  return dir;
}

struct CacheTree {
  fs::path root;
  explicit CacheTree(fs::path r = scratch() / "cache") : root(std::move(r)) {
    fs::create_directories(root);
    secure_tree(root);
  }
  fs::path tier(const char* tier_name, uint32_t cfg = kTestConfigHash) const {
    fs::path d = root / kTestGame / tier_name / "linux-x64" / cache_tag_for(cfg);
    fs::create_directories(d);
    secure_tree(root);
    return d;
  }
  // Starts the loader on this tree; without `warm` no warm-up thread maps anything behind the test's back.
  void init(bool warm = false) const {
    if (warm)
      unsetenv("PSX_OVERLAY_IMAGE_WARM");
    else
      setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
    overlay_loader_init(root.c_str(), kTestGame, kTestConfigHash);
  }
};

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), 0644);
}

inline std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The library of a shard_build.py output folder (or its seg- subfolder).
inline fs::path built_library(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".so") return e.path();
  ADD_FAILURE() << "no shard in " << dir;
  return {};
}

// Copies a library (and its manifest, when it has one) into `folder` as `name`.so; returns the new path.
inline fs::path install_shard(const fs::path& library, const fs::path& folder, const std::string& name = "") {
  fs::create_directories(folder);
  const std::string stem = name.empty() ? library.stem().string() : name;
  const fs::path to = folder / (stem + ".so");
  fs::copy_file(library, to, fs::copy_options::overwrite_existing);
  fs::path ranges = library;
  ranges.replace_extension(".ranges");
  if (fs::exists(ranges)) fs::copy_file(ranges, folder / (stem + ".ranges"), fs::copy_options::overwrite_existing);
  secure_tree(folder);
  return to;
}

// The canonical form of a path (what the loader stores and compares).
inline std::string canon(const fs::path& p) { return fs::canonical(p).string(); }

// A manifest line set for the fixture shard's bodies at 0x80084000 + 0x100 k: one F per body, each over its own
// 0x100 bytes of RAM, with the CRC-32 of what RAM holds there now (or `crc_xor` applied to it).
inline std::string fixture_manifest(int bodies, const char* extra_head = "", uint32_t crc_xor = 0,
                                    int first = 0) {
  std::string s = "# tovrik overlay provenance hosted-v1\n";
  s += extra_head;
  for (int k = first; k < first + bodies; k++) {
    const uint32_t a = 0x80084000u + 0x100u * uint32_t(k);
    const uint32_t crc = crc32_compute(g_psx_ram + (a & 0x1FFFFF), 0x100) ^ crc_xor;
    char line[96];
    std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 100\n", a, crc, a);
    s += line;
  }
  return s;
}

// Fills the fixture bodies' RAM with plain ALU words (no branch, so every delay-slot check passes).
inline void fill_fixture_ram() {
  for (uint32_t a = 0x84000; a < 0x88000; a += 4) {
    const uint32_t w = 0x21u | (((a >> 2) & 31) << 11);  // addu rX, zero, zero
    std::memcpy(g_psx_ram + a, &w, 4);
  }
}

// The guest machine booted, with the overlay test window at its address.
inline void boot_with_window() {
  tovrik_boot_guest_machine();
  std::ifstream f(WINDOW_BIN, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), OV_WINDOW_SIZE);
  std::memcpy(g_psx_ram + (OV_WINDOW_BASE & 0x1FFFFF), bytes.data(), bytes.size());
  fill_fixture_ram();
}

inline std::string last_msg() { return overlay_loader_last_msg(); }
// A message as the loader's 256-byte line keeps it (long test paths are cut).
inline std::string kept(const std::string& message) { return message.substr(0, 255); }
