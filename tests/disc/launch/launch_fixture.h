// What the launch-layer tests share: a scratch executable folder the host services report (through the platform's
// exe-folder seam) and the regional answer (through the launch layer's host hooks), a fake zenity on PATH, the
// BIOS module toolchain layouts and small file helpers. On-screen notices are the host's own (host/osd.h).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_zenity.h"

namespace launch_test {

namespace fs = std::filesystem;

// The folder exe_dir_from_argv reports while set (else the host default's answer).
extern fs::path g_exe_dir;
// What TovrikV4::regional::picked answers.
extern int g_regional_answer;

// A fresh scratch folder of the running case outside the build tree, removed by its destructor. The lookups
// under test search every ancestor of the executable's folder, and the build tree holds a real bios/ folder.
class IsolatedDir {
 public:
  IsolatedDir();
  ~IsolatedDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A 512 KiB image of our own: `seed` makes another CRC.
std::string rom_image(int seed, size_t size = 524288);
uint32_t crc_of(const std::string& bytes);

// The zenity stand-in and the narrowed PATH of the dialog tests.
using tovrik_test::EmptyPath;
using tovrik_test::FakeZenity;

// The overlay toolchain the BIOS module probe accepts ("supported"), under `exe/overlay_toolchain`: real links to
// our builder, code generator and runtime headers, python3 and this build's C compiler. `descriptions` are
// (image id, code description file) pairs copied to bios/<id>.json.
void module_toolchain(const fs::path& exe, const std::vector<std::pair<std::string, fs::path>>& descriptions = {});

}  // namespace launch_test
