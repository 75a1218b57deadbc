// The host services the launch-layer tests control, defined strongly so the disc layer's defaults step aside,
// and the shared helpers of launch_fixture.h.
#include "launch_fixture.h"

#include "disc/disc_checksum.h"
#include "disc/launch/launch_hooks.h"
#include "platform/plat_file.h"

#include <cstdlib>

namespace launch_test {

fs::path g_exe_dir;
int g_regional_answer = 0;

IsolatedDir::IsolatedDir() {
  std::string tmpl = (fs::temp_directory_path() / "tovrik-launch-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  path_ = fs::canonical(tmpl);
}

IsolatedDir::~IsolatedDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string rom_image(int seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = char(i * 7 + size_t(seed) * 131 + 1);
  return bytes;
}

uint32_t crc_of(const std::string& bytes) { return crc32_compute(bytes.data(), bytes.size()); }

void module_toolchain(const fs::path& exe, const std::vector<std::pair<std::string, fs::path>>& descriptions) {
  const fs::path src = TOVRIK_SOURCE_DIR, tc = exe / "overlay_toolchain";
  fs::create_directories(tc / "python" / "bin");
  fs::create_directories(tc / "bios");
  fs::create_symlink(PYTHON3, tc / "python" / "bin" / "python3");
  fs::create_symlink(src / "tools" / "codegen" / "bios_module_build.py", tc / "bios_module_build.py");
  fs::create_directory_symlink(src / "tools" / "codegen", tc / "codegen");
  fs::create_directory_symlink(src / "runtime" / "include", tc / "include");
  for (const auto& [id, desc] : descriptions) fs::copy_file(desc, tc / "bios" / (id + ".json"));
  write_bytes(tc / "compiler.txt", std::string(REAL_COMPILER) + "\n");
}

}  // namespace launch_test

// The staged executable folder through the platform's seam, and the regional answer through the launch layer's
// host hooks, for the whole program.
namespace {
int regional_answer(const std::string&) { return launch_test::g_regional_answer; }
[[maybe_unused]] const bool s_seams = [] {
  plat_exe_dir_seam([] { return launch_test::g_exe_dir; });
  g_launch_host_hooks.regional_picked = regional_answer;
  return true;
}();
}  // namespace
