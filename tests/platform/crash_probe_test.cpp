// Crash-report helpers of the platform layer: probes that refuse unmapped memory instead of faulting, and the
// module of a code address from the snapshot of mappings.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "platform/plat_crash.h"

// The probe has to copy the value out when the address is readable and return false when it is
// not, without a fault in either case.
TEST(PlatformCrash, ProbesReadMappedMemoryAndRefuseTheRest) {
  plat_maps_refresh();
  const uint64_t here = 0x1122334455667788ull;
  uint64_t got = 0;
  EXPECT_TRUE(plat_mem_probe(reinterpret_cast<uintptr_t>(&here), &got, sizeof got));
  EXPECT_EQ(got, here);
  EXPECT_FALSE(plat_mem_probe(16, &got, sizeof got)) << "the null page";
  // PROT_NONE gives an address that is mapped but not readable, so finding a mapping is not enough
  // for the probe to succeed.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_FALSE(plat_mem_probe(reinterpret_cast<uintptr_t>(page), &got, sizeof got)) << "a page without access";
  munmap(page, 4096);
  uint8_t code[4];
  EXPECT_TRUE(plat_mem_probe(reinterpret_cast<uintptr_t>(&plat_mem_probe), code, sizeof code)) << "known code";
}

// Looks up functions whose module is known, then a stack variable, which lies in no executable
// mapping.
TEST(PlatformCrash, CodeAddressesNameTheirModule) {
  plat_maps_refresh();
  uintptr_t base = 0;
  const char* path = nullptr;
  ASSERT_TRUE(plat_maps_find_exec(reinterpret_cast<uintptr_t>(&plat_maps_refresh), &base, &path));
  EXPECT_NE(std::string(path).find("test_platform"), std::string::npos) << path;
  uintptr_t main_base = 0, lo = 0, hi = 0;
  ASSERT_TRUE(plat_maps_main_text(&main_base, &lo, &hi));
  EXPECT_EQ(main_base, base);
  // lo and hi are offsets from the module base, so the address is reduced first: with base
  // 0x400000, a function at 0x401500 has offset 0x1500. hi is exclusive.
  const uintptr_t rva = reinterpret_cast<uintptr_t>(&plat_maps_refresh) - base;
  EXPECT_GE(rva, lo);
  EXPECT_LT(rva, hi);
  EXPECT_TRUE(plat_maps_find_exec(reinterpret_cast<uintptr_t>(&std::memcpy), nullptr, &path)) << "libc";
  const uint64_t data = 0;
  EXPECT_FALSE(plat_maps_find_exec(reinterpret_cast<uintptr_t>(&data), nullptr, nullptr)) << "the stack";
}
