// The boot from reset to its end: what it leaves in low RAM (vectors, tables, the thread and event blocks, the RAM
// kernel's window), that the compiled kernel ran verified and without a miss, that it ends equal with the kernel
// bodies refused and with everything interpreted, and that boot skip leaves the shell out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/bios_hle.h"
#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "kernel/kernel_fixture.h"

using namespace kernel_test;

namespace {

struct Snapshot {
  Tovrik::GuestBootResult result;
  std::vector<uint8_t> low_ram;  // below 0x10000
  std::vector<uint16_t> vram;
};

Snapshot snapshot_boot(Tovrik::GuestBootOptions options = {}) {
  Snapshot s;
  s.result = boot(options);
  s.low_ram.assign(g_psx_ram, g_psx_ram + 0x10000);
  const uint16_t* v = gpu_get_vram();
  s.vram.assign(v, v + 1024 * 512);
  return s;
}

TEST(KernelBoot, LeavesItsVectorsTablesAndThreadsAndRanVerified) {
  uint64_t before[8], after[8];
  psx_kernel_bless_stats(before);
  Tovrik::GuestBootResult r = boot();
  psx_kernel_bless_stats(after);
  EXPECT_GE(r.vblanks, 60u) << "the shell's intro ran";
  EXPECT_EQ(r.sr & 0x00400000u, 0u) << "BEV is cleared once the RAM handler is in place";

  // Exception vector: LUI k0 / ADDIU k0, k0 / JR k0 / NOP to a compiled kernel function called through KUSEG.
  const uint32_t w0 = word(0x80000080u), w1 = word(0x80000084u);
  EXPECT_EQ(w0 >> 16, 0x3C1Au);
  EXPECT_EQ(w1 >> 16, 0x275Au);
  EXPECT_EQ(word(0x80000088u), 0x03400008u);
  EXPECT_EQ(word(0x8000008Cu), 0u);
  const uint32_t handler = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  EXPECT_LT(handler, 0x10000u) << std::hex << handler;
  EXPECT_TRUE(is_table_key(handler)) << std::hex << handler;
  for (uint32_t v : {0xA0u, 0xB0u, 0xC0u}) {
    const uint32_t t = vector_target(0x80000000u | v);
    EXPECT_NE(t, 0u) << "vector " << std::hex << v << " has neither form";
    EXPECT_LT(t, 0x10000u) << std::hex << v;
    EXPECT_TRUE(is_table_key(t)) << std::hex << v << " -> " << t;
  }

  // The process control block names the first TCB, the main thread, running; the other slots are free.
  const uint32_t tcbs = word(0x80000110u), size = word(0x80000114u);
  EXPECT_EQ(word(word(0x80000108u)), tcbs);
  ASSERT_NE(size, 0u);
  EXPECT_EQ(size % 192u, 0u);
  EXPECT_EQ(word(tcbs), 0x4000u);
  for (uint32_t t = tcbs + 192; t < tcbs + size; t += 192) EXPECT_EQ(word(t), 0x1000u) << std::hex << t;
  EXPECT_EQ(tcbs >> 28, word(0x80000108u) >> 28) << "the table and the TCB pointers share one segment";
  const uint32_t events = word(0x80000124u);
  EXPECT_GE(events, 28u);
  EXPECT_LT(events, 28u + 0x1C000u);
  EXPECT_EQ(events % 28u, 0u);
  for (uint32_t a = word(0x80000120u); a < word(0x80000120u) + events; a += 28)
    EXPECT_EQ(word(a + 4), 0u) << "event block " << std::hex << a << " is free";

  // The RAM kernel is the ROM's window byte for byte; its bodies were verified and none went stale.
  const PsxBiosImage& im = psx_bios_image;
  ASSERT_EQ(im.kernel_ram_start, 0x500u);
  EXPECT_EQ(std::memcmp(g_psx_ram + im.kernel_ram_start, memory_get_bios_ptr() + im.kernel_rom_offset,
                        im.kernel_ram_end - im.kernel_ram_start), 0);
  EXPECT_GT(after[1], 0u) << "kernel bodies blessed";
  EXPECT_EQ(after[2], 0u) << "kernel bodies rejected";
  EXPECT_EQ(after[5] - before[5], 0u) << "kernel bodies invalidated";
  EXPECT_EQ(psx_segment_miss_total(), 0u);
  EXPECT_EQ(r.interpreted, 0u) << "the whole boot ran compiled";

  // The words the runtime owns stay unused.
  for (uint32_t a = 0x80000000u; a < 0x80000010u; a += 4) EXPECT_EQ(word(a), 0u) << std::hex << a;
  EXPECT_EQ(word(0x80000048u), 0u);
}

TEST(KernelBoot, EndsEqualWithItsBodiesRefusedAndWhenInterpreted) {
  const Snapshot compiled = snapshot_boot();
  ASSERT_EQ(setenv("PSX_KERNEL_BLESS", "0", 1), 0);
  const Snapshot unblessed = snapshot_boot();
  unsetenv("PSX_KERNEL_BLESS");
  Tovrik::GuestBootOptions interp;
  interp.kernel = Tovrik::GuestKernel::Interpreted;
  const Snapshot interpreted = snapshot_boot(interp);

  EXPECT_GT(unblessed.result.interpreted, 0u) << "the RAM kernel ran interpreted";
  EXPECT_GT(interpreted.result.interpreted, unblessed.result.interpreted) << "so did the ROM";
  const uint16_t colour = compiled.vram[0];
  EXPECT_NE(colour, 0u) << "the shell filled the screen";
  struct Run {
    const char* name;
    const Snapshot* s;
  } runs[] = {{"bless off", &unblessed}, {"interpreted", &interpreted}};
  for (const Run& run : runs) {
    EXPECT_EQ(run.s->low_ram, compiled.low_ram) << run.name;
    EXPECT_EQ(run.s->vram, compiled.vram) << run.name;
    for (int i = 1; i < 32; ++i) EXPECT_EQ(run.s->result.gpr[i], compiled.result.gpr[i]) << run.name << " r" << i;
    EXPECT_EQ(run.s->result.hi, compiled.result.hi) << run.name;
    EXPECT_EQ(run.s->result.lo, compiled.result.lo) << run.name;
    EXPECT_EQ(run.s->result.sr, compiled.result.sr) << run.name;
    EXPECT_EQ(run.s->result.vblanks, compiled.result.vblanks) << run.name;
  }
}

TEST(KernelBoot, BootSkipLeavesTheShellOut) {
  const Tovrik::GuestBootResult full = boot();
  Tovrik::GuestBootOptions o;
  o.boot_skip = true;
  const Tovrik::GuestBootResult skipped = boot(o);

  ASSERT_EQ(psx_hle_ring_seq(), 1u) << "one call recorded: the shell's";
  PsxHleCallRecord rec{};
  ASSERT_TRUE(psx_hle_ring_entry(0, &rec));
  EXPECT_EQ(rec.vector, psx_bios_image.shell_entry_phys);
  EXPECT_EQ(rec.vector & 0xFFF80000u, 0x1FC00000u) << "the shell runs in place from the ROM";
  EXPECT_EQ(rec.outcome, 2u);
  EXPECT_GE(full.vblanks, skipped.vblanks + 60) << "the boot ends at least 60 vblanks sooner";
  EXPECT_LT(skipped.cycles + 59ull * g_psx_vblank_cycles, full.cycles);
  EXPECT_NE(vector_target(0x800000A0u), 0u) << "the kernel is set up all the same";
  EXPECT_EQ(word(word(0x80000108u)), word(0x80000110u));
}

}  // namespace
