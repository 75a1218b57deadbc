// Translation tables: the input is one table file in a scratch "translations" folder, loaded by text_xlate_init in
// the language "en" over a guest RAM of 2 MiB (a double of the core's: the 8 MiB array, its mask, the text-image
// bless, the dispatch watch switch). The load may refuse the file only with std::runtime_error. Every label, in-place
// message and separator it keeps lies inside RAM. Then each kept record's source is put at its address and the
// dispatch hook runs until its passes have run once: no byte of RAM outside the spans of those records may change (a
// label's `width` bytes, an in-place source and the two bytes of its terminator, a separator's two bytes). Any
// allocation past the fuzzer's limit is a fault too: a record's size field must cost nothing before it is checked.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "fuzz/fuzz_support.h"
#include "title/text_xlate.h"
#include "title/text_xlate_state.h"

// ---- The core's RAM, as the translation reaches it ---------------------------------------------------------------
namespace {
uint8_t s_ram[8u << 20];
}
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint64_t s_frame_count = 0;
extern "C" uint8_t* memory_get_ram_ptr(void) { return s_ram; }
extern "C" void dirty_ram_text_bless(uint32_t, const uint8_t*, uint32_t) {}
int g_text_xlate_dispatch_watch = 0;

namespace {

namespace x = TovrikV4::title::xlate;

constexpr uint32_t kRamBytes = 2u << 20;

uint32_t offset(uint32_t addr) { return (addr & 0x7FFFFFu) & g_psx_ram_mask; }

// Marks [addr, addr + len) as a span the passes may write; false when it does not lie inside RAM.
bool allow(std::vector<uint8_t>& mask, uint32_t addr, uint64_t len) {
  if (!x::span_in_ram(addr, len)) return false;
  for (uint64_t i = 0; i < len; ++i) mask[offset(addr) + i] = 1;
  return true;
}

void put(uint32_t addr, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) s_ram[(offset(addr) + i) & g_psx_ram_mask] = bytes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto root = fuzz::scratch() / "xlate";
  static const bool made = std::filesystem::create_directories(root / "translations") || true;
  (void)made;
  fuzz::write_file(root / "translations" / "t.toml", data, size);
  ::unsetenv("PSX_LANG");
  try {
    fuzz::QuietStderr quiet;
    text_xlate_init(root.c_str(), "en");
  } catch (const std::runtime_error&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::fail("text_xlate_init threw", e.what());
  }

  std::memset(s_ram, 0, kRamBytes);
  std::vector<uint8_t> may_write(kRamBytes, 0);
  {
    std::lock_guard<std::mutex> lock(x::g_mtx);
    for (const x::GlyphLabel& l : x::g_glyph_labels) {
      if (!allow(may_write, l.addr, l.width)) fuzz::fail("a label outside RAM was kept", std::to_string(l.width));
      put(l.addr, l.src);
    }
    for (const x::MsgInplace& m : x::g_msg_inplace) {
      if (!allow(may_write, m.ram_addr, m.src.size())) fuzz::fail("an in-place message outside RAM was kept", "");
      const uint32_t end = m.ram_addr + uint32_t(m.src.size());
      for (uint32_t k = 0; k < 2; ++k) allow(may_write, end + k, 1);  // the terminator, where it lies in RAM
      put(m.ram_addr, m.src);
    }
    for (const x::NulSep& s : x::g_msg_seps) {
      if (!allow(may_write, s.addr, 2)) fuzz::fail("a separator outside RAM was kept", "");
      put(s.addr, {0x40, 0x81});
    }
  }
  const std::vector<uint8_t> before(s_ram, s_ram + kRamBytes);
  // A stack pointer below the scratch floor: dispatch writes no translation, so only the passes touch RAM.
  CPUState ctx{};
  for (int i = 0; i < 512; ++i) text_xlate_on_dispatch(&ctx, 0x80010000u);
  for (uint32_t i = 0; i < kRamBytes; ++i)
    if (s_ram[i] != before[i] && !may_write[i]) fuzz::fail("a pass wrote outside every record's span", std::to_string(i));
  return 0;
}
