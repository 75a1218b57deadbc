// Small PS-X EXE files written by the host tests into their temporary folder, and the programs they hold.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host_test {

inline std::filesystem::path tmp_dir() {
  const char* t = std::getenv("TOVRIK_TEST_TMP");
  std::filesystem::path d = t ? t : std::filesystem::temp_directory_path() / "tovrik_host_test";
  std::filesystem::create_directories(d);
  return d;
}

inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// A PS-X EXE of `code` (at most 2048 bytes, padded to that) loaded and entered at `load`, written to `path`; a
// non-zero `sp` is the initial stack pointer.
inline std::filesystem::path write_exe_at(const std::filesystem::path& path, const std::vector<uint32_t>& code,
                                          uint32_t load = 0x80010000u, uint32_t sp = 0) {
  std::vector<uint8_t> f(2048 + 2048, 0);
  std::memcpy(f.data(), "PS-X EXE", 8);
  put32(f, 0x10, load);
  put32(f, 0x18, load);
  put32(f, 0x1C, 2048);
  put32(f, 0x30, sp);
  for (size_t i = 0; i < code.size() && i < 512; ++i) put32(f, 2048 + 4 * i, code[i]);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  return path;
}

// The same in the host tests' temporary folder.
inline std::filesystem::path write_exe(const std::string& name, const std::vector<uint32_t>& code,
                                       uint32_t load = 0x80010000u) {
  return write_exe_at(tmp_dir() / name, code, load);
}

inline constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0;
// Stores 0x1234 to the scratchpad's first word and returns 42 (set in the delay slot of the return).
inline const std::vector<uint32_t> kReturn42 = {0x3C081F80u /* lui t0,0x1F80 */, 0x24091234u /* li t1,0x1234 */,
                                                0xAD090000u /* sw t1,0(t0) */, kJrRa, 0x2402002Au /* li v0,42 */};
inline const std::vector<uint32_t> kLoop = {0x1000FFFFu /* b . */, kNop};

}  // namespace host_test
