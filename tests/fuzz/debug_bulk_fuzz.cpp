// The debug server's bulk RAM write on the input as the request line, over a guest RAM of its own: a write must stay
// inside the live RAM (or a mirror of it) without wrapping, happen only when the worker reports success, and cover exactly the bytes it names.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/psx_host_enh.h"

static uint8_t s_ram[0x200000];
uint8_t* g_psx_ram = s_ram;
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
static uint32_t s_writes = 0, s_first = 0;

// Main RAM and its mirrors below 8 MiB; the bytes of one request must not wrap round the end of RAM.
extern "C" void psx_host_write_byte(uint32_t addr, uint32_t value) {
  const uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys > 0x7FFFFFu) fuzz::fail("bulk write", "a byte outside main RAM");
  const uint32_t at = phys & g_psx_ram_mask;
  if (!s_writes) s_first = at;
  if (at != s_first + s_writes) fuzz::fail("bulk write", "a write that is not contiguous");
  s_ram[at] = static_cast<uint8_t>(value);
  ++s_writes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  s_writes = 0;
  const char* err = debug_bulk_write(line.c_str());
  if (err && s_writes) fuzz::fail("bulk write", std::string("wrote before refusing: ") + err);
  if (!err && (s_writes == 0 || s_writes > 1024)) fuzz::fail("bulk write", "success with an impossible count");
  return 0;
}
