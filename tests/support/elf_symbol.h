// The value of a symbol in the symbol table of a 32-bit little-endian ELF (the demo's guest program), for the tests
// that read a guest variable by name. No test framework here.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The value of `name` in the symbol table of the ELF at `path`, 0 when absent or not such an ELF.
inline uint32_t elf_symbol(const std::filesystem::path& path, const char* name) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  auto u16 = [&](size_t at) { return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= b.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
  if (b.size() < 52 || std::memcmp(b.data(), "\x7F" "ELF\x01\x01", 6) != 0) return 0;
  const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + size_t(i) * shentsize;
    if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
    const size_t strtab = u32(shoff + size_t(u32(sh + 24)) * shentsize + 16);
    for (size_t s = u32(sh + 16); s + 16 <= u32(sh + 16) + size_t(u32(sh + 20)); s += 16) {
      const size_t n = strtab + u32(s);
      if (n < b.size() && !std::strncmp(reinterpret_cast<const char*>(&b[n]), name, b.size() - n)) return u32(s + 4);
    }
  }
  return 0;
}
