// Shared ground of the code-generation host tests: a clean host state per case, scratch trees, a project layout,
// and toolchain packs whose programs exec the system's cmake, clang and ld.lld.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/codegen_host/codegen_host.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_program(const fs::path& p, const std::string& body) {
  write_text(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
}

// The interpreter itself, past any launcher shims that would rewrite PATH for their children.
inline std::string real_python() {
  static std::string path = [] {
    std::string out;
    if (FILE* f = ::popen("python3 -c 'import sys; print(sys.executable)'", "r")) {
      char buf[1024];
      if (std::fgets(buf, sizeof buf, f)) out = buf;
      ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return path;
}

// Variables the host reads, cleared before and restored after every case (the scripts export TOVRIK_BUILD_DIR when
// the build lies elsewhere: the host would take the real build folder for the case's project's).
inline const std::vector<std::string>& host_env_names() {
  static const std::vector<std::string> names = {
      "TOVRIK_PROJECT_ROOT", "TOVRIK_BUILD_DIR", "TOVRIK_FORCE_SETUP", "ONDREL_PYTHON", "PYTHON", "ONDREL_TOOLCHAIN_DIR", "TOVRIK_TOOLCHAIN_DIR",
      "TOOLCHAIN_DIR", "ZVK_TOOLCHAIN_DIR", "ONDREL_TOOLCHAIN_CACHE", "ONDREL_DATA_HOME", "LOCALAPPDATA",
      "XDG_DATA_HOME", "HOME", "ONDREL_TOOLCHAIN_MIN_VERSION", "CMAKE", "PATH", "CMAKE_PREFIX_PATH", "ZLIB_ROOT"};
  return names;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& n : host_env_names()) {
      const char* v = std::getenv(n.c_str());
      saved_.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
      if (n != "PATH") ::unsetenv(n.c_str());
    }
    codegen_host::host_reset_state();
    dir_ = fs::canonical(tovrik_test_dir());
    old_cwd_ = fs::current_path();
    // The build folder is itself a project: searches start where they cannot reach it unless a case says so.
    std::snprintf(codegen_host::g_exe_dir_override, sizeof codegen_host::g_exe_dir_override, "/");
    fs::current_path("/");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    for (const Saved& s : saved_) {
      if (s.set)
        ::setenv(s.name.c_str(), s.value.c_str(), 1);
      else
        ::unsetenv(s.name.c_str());
    }
    codegen_host::host_reset_state();
  }

  // A project root: the marker and the CLI script.
  fs::path make_project(const fs::path& root) {
    write_text(root / "game.toml", "[game]\n");
    write_text(root / "tovrik/tovrik_cli.py", "# cli\n");
    return root;
  }

  // A pack whose programs exec the system's tools; `linker` false leaves out ld.lld and lld.
  fs::path make_pack(const fs::path& root, const char* version = "1.0.14", bool linker = true) {
    write_program(root / "bin/cmake", "exec /usr/bin/cmake \"$@\"");
    write_program(root / "bin/clang", "exec /usr/bin/clang \"$@\"");
    if (linker) write_program(root / "bin/ld.lld", "exec /usr/bin/ld.lld \"$@\"");
    if (version) write_text(root / "ondrel-toolchain.json", std::string("{\"version\": \"") + version + "\"}\n");
    return root;
  }

  fs::path dir_;
  fs::path old_cwd_;

 private:
  struct Saved {
    std::string name, value;
    bool set;
  };
  std::vector<Saved> saved_;
};
