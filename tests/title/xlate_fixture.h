// The translation tests' fixtures: a project folder with its "translations" tables, the start-up call with its
// standard error kept, the diagnostics parsed as JSON, and guest RAM of the real core with a CPU context whose
// argument registers point into it.
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "cpu_state.h"
#include "host/startup_fixture.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"
#include "title/text_xlate.h"

namespace xlate_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using host_test::ScopedEnv;

struct Project {
  fs::path root = tovrik_test_dir();
  fs::path tables = root / "translations";
  Project() { fs::create_directories(tables); }
  void table(const std::string& name, const std::string& text) const {
    std::ofstream(tables / name, std::ios::binary) << text;
  }
  // text_xlate_init on this project; what it printed on standard error. Its failure is rethrown.
  std::string init(const char* default_lang = "en") const {
    testing::internal::CaptureStderr();
    try {
      text_xlate_init(root.string().c_str(), default_lang);
    } catch (...) {
      testing::internal::GetCapturedStderr();
      throw;
    }
    return testing::internal::GetCapturedStderr();
  }
};

inline nlohmann::json xlate_json(const char* sub) {
  std::string buf(1 << 20, '\0');
  const int n = text_xlate_debug_json(sub, buf.data(), int32_t(buf.size()));
  buf.resize(size_t(n));
  nlohmann::json j = nlohmann::json::parse(buf, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << sub << ": " << buf.substr(0, 400);
  return j;
}
inline nlohmann::json stats() { return xlate_json("stats"); }

// Shift-JIS bytes as the "src_hex" of a table.
inline std::string hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02x", v);
    s += two;
  }
  return s;
}
// 16-bit pixels as a glyph patch's hexadecimal form (low byte first).
inline std::string halfword_hex(const std::vector<uint16_t>& pixels) {
  Bytes b;
  for (uint16_t v : pixels) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  return hex(b);
}

// Guest RAM of the real core (zeroed) and a context with the stack at 0x801FFF00.
struct Guest {
  CPUState ctx{};
  uint8_t* ram;
  Guest() {
    tovrik_load_zero_bios();
    ram = memory_get_ram_ptr();
    std::memset(ram, 0, 2u << 20);
    ctx.gpr[29] = 0x801FFF00u;
  }
  void put(uint32_t addr, const Bytes& b) const { std::memcpy(ram + (addr & 0x1FFFFF), b.data(), b.size()); }
  Bytes at(uint32_t addr, size_t n) const { return Bytes(ram + (addr & 0x1FFFFF), ram + (addr & 0x1FFFFF) + n); }
  // One dispatch with the argument registers a0..a3.
  void dispatch(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t pc = 0x80012340u) {
    ctx.gpr[4] = a0, ctx.gpr[5] = a1, ctx.gpr[6] = a2, ctx.gpr[7] = a3;
    ctx.gpr[31] = 0x80011110u;
    text_xlate_on_dispatch(&ctx, pc);
  }
};

}  // namespace xlate_test
