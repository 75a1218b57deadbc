// The one machine checkpoint of a render pass (passes never nest): everything guest code can change that the
// devices do not refuse, saved before the run and put back after it, plus the host nesting counters that must
// balance, and the digest that verifies a rollback. Its two heap buffers grow on demand and live for the process,
// so a pass allocates nothing once they exist. Guest thread only.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "overlay/overlay_api.h"
#include "present/render_pass.h"
#include "psx_contract.h"
#include "psx_view_slow.h"

// checkpoint_save copies the machine into the single static record s_cp, and checkpoint_restore
// writes that record back, so a save must have succeeded before a restore. State kept behind other
// modules' interfaces (GPU, GTE precision, mod arenas) is saved or rolled back through their own
// calls. state_hash is independent of the copies: it folds live state into one 64-bit value, and
// equal values before and after a pass indicate that the rollback worked. It also covers devices
// that the record does not hold.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digest takes host words as little-endian words");
static_assert(sizeof(CPUState) == 632, "the checkpoint copies the whole guest context");
// These sizes match the byte arrays ld_delay, mod_entry and render_pose in HostNestingState; a
// type that grew would overrun its array in render_pass_nesting_capture, so the build stops
// instead.
static_assert(sizeof(DirtyRamLdDelay) == 16 && sizeof(ModEntryContext) == 32 && sizeof(GteRenderPose) == 176,
              "the nesting record holds these whole");

namespace {

struct Counters {
  uint16_t counters[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t latches[3], remainders[3];
};

// ram_bytes and dma_bytes are the sizes at the last full save, and restore copies back exactly
// that much. ram_capacity is the allocated size and never shrinks.
struct Checkpoint {
  CPUState cpu;
  uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
  uint32_t icache[1024];
  uint32_t i_stat, i_mask, cycles_since_vblank;
  Counters counters;
  uint64_t guest_store_count, mmio_access_count;
  uint32_t last_store_pc, current_func_addr;
  int32_t dispatch_depth, call_bail;
  uint32_t dma_bytes, ram_bytes;
  HostNestingState nesting;
  uint8_t* ram;
  uint32_t ram_capacity;
  uint8_t* dma;
};

Checkpoint s_cp;
const char* s_failure = nullptr;
uint32_t s_copied = 0;
uint8_t* s_hash_scratch = nullptr;
size_t s_hash_scratch_size = 0;

constexpr uint64_t kFnvStart = 0x14650fb0739d0383ull, kFnvPrime = 0x100000001b3ull;

// One FNV-1a step, xor before multiply, but taking up to 64 bits at once instead of a single byte.
uint64_t step(uint64_t h, uint64_t v) { return (h ^ v) * kFnvPrime; }
// Four steps, low byte first: 0x01020304 goes in as 04, 03, 02, 01. The result differs from a
// single step over the whole value, so the two forms are not interchangeable.
uint64_t step_u32_bytes(uint64_t h, uint32_t v) {
  for (int i = 0; i < 4; i++) h = step(h, (v >> (8 * i)) & 0xFFu);
  return h;
}
// Registers go in as pairs: 32 of them are 128 bytes, hence 16 steps.
uint64_t step_words(uint64_t h, const uint32_t* w, size_t n_u32) { return render_pass_fnv_bytes(h, w, n_u32 * 4); }

void get_counters(Counters* c) { timers_get_snapshot(c->counters, c->modes, c->targets, c->latches, c->remainders); }

// The scratch grown to n bytes, or null when it cannot grow (the device is then skipped, alike in both hashes).
uint8_t* hash_scratch(size_t n) {
  if (n > s_hash_scratch_size) {
    void* p = std::realloc(s_hash_scratch, n);
    // A failed realloc leaves the old block valid, so the pointer and size stay as they were.
    if (!p) return nullptr;
    s_hash_scratch = static_cast<uint8_t*>(p);
    s_hash_scratch_size = n;
  }
  return s_hash_scratch;
}

// Digests a device through its own snapshot writer, which must fill the size() bytes that are then
// hashed. A size of zero returns h unchanged.
template <typename Size, typename Write>
uint64_t hash_device(uint64_t h, Size size, Write write) {
  const size_t n = size();
  if (!n) return h;
  uint8_t* p = hash_scratch(n);
  if (!p) return h;
  write(p);
  return render_pass_fnv_bytes(h, p, n);
}

}  // namespace

extern "C" {

uint64_t render_pass_fnv_bytes(uint64_t h, const void* p, uint64_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint64_t i = 0;
  // A 12-byte buffer takes one word step and four byte steps; a 6-byte one takes six byte steps.
  // The memcpy lets p have any alignment.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    h = step(h, w);
  }
  for (; i < n; i++) h = step(h, b[i]);
  return h;
}

void render_pass_nesting_capture(HostNestingState* n) {
  // Clears the padding too, such as the gap before shard_cycle_hook on a 64-bit host, so no stale
  // bytes remain in the record.
  std::memset(n, 0, sizeof *n);
  n->call_unit_depth = uint32_t(g_call_unit_depth);
  n->dma_exec_depth = uint32_t(g_dma_exec_depth);
  n->dma_cur_ch = uint32_t(g_dma_cur_ch);
  n->host_store_depth = g_host_store_depth;
  n->dma_cur_madr = g_dma_cur_madr;
  n->dma_cur_bcr = g_dma_cur_bcr;
  n->dma_initiator_pc = g_dma_initiator_pc;
  n->dirty_interp_active = uint32_t(g_dirty_interp_active);
  n->exec_phase = uint32_t(g_exec_phase);
  n->precise_mode = uint32_t(g_precise_mode);
  n->dirty_safe_resume_pc = g_dirty_safe_resume_pc;
  DirtyRamLdDelay ld;
  dirty_ram_ld_delay_save(&ld);
  std::memcpy(n->ld_delay, &ld, sizeof ld);
  int32_t call = 0;
  overlay_loader_native_nesting(&n->shard_depth, &call);
  n->shard_call = uint32_t(call);
  n->shard_cycle_hook = g_overlay_flush_pending_cycles;
  ModEntryContext mc;
  std::memset(&mc, 0, sizeof mc);
  mod_runtime_function_entry_context_save(&mc);
  std::memcpy(n->mod_entry, &mc, sizeof mc);
  n->host_call_depth = psx_snapshot_host_call_depth();
  GteRenderPose pose;
  gte_render_pose_get(&pose);
  std::memcpy(n->render_pose, &pose, sizeof pose);
  dirty_ram_span_get(&n->span_start, &n->span_end);
}

// Points into the static record, so the next full save overwrites what it shows; a baseline reuse
// leaves it as it was.
const HostNestingState* render_pass_checkpoint_nesting(void) { return &s_cp.nesting; }
const char* checkpoint_failure(void) { return s_failure; }
uint32_t checkpoint_last_copied(void) { return s_copied; }

// With baseline_reuse the caller vouches that the machine still equals the stored record, so only
// the GPU checkpoint is taken again. Missing buffers or a changed RAM or DMA size fall through to
// a full save. Returns 1 on success and 0 on failure, with the reason in s_failure.
int checkpoint_save(CPUState* ctx, int baseline_reuse) {
  const uint32_t dma_bytes = dma_snapshot_bytes();
  const uint32_t ram_bytes = memory_get_ram_bytes();
  s_failure = nullptr;
  s_copied = 0;
  if (!ctx) {
    s_failure = "checkpoint_ram";
    return 0;
  }
  if (baseline_reuse && s_cp.ram && s_cp.dma && s_cp.ram_bytes == ram_bytes && s_cp.dma_bytes == dma_bytes) {
    if (!gpu_pass_checkpoint_save()) {
      s_failure = "checkpoint_gpu";
      return 0;
    }
    gte_precision_checkpoint_begin();
    return 1;
  }
  if (s_cp.ram_capacity < ram_bytes) {
    void* p = std::realloc(s_cp.ram, ram_bytes);
    if (!p) {
      s_failure = "checkpoint_ram";
      return 0;
    }
    s_cp.ram = static_cast<uint8_t*>(p);
    s_cp.ram_capacity = ram_bytes;
  }
  if (!s_cp.dma) {
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    s_cp.dma = static_cast<uint8_t*>(std::malloc(dma_bytes ? dma_bytes : 1));
    if (!s_cp.dma) {
      s_failure = "checkpoint_dma";
      return 0;
    }
  }
  // The last step that can fail, placed before the record is written: a failure up to here leaves
  // the previously saved CPU, RAM and device copies intact.
  if (!gpu_pass_checkpoint_save()) {
    s_failure = "checkpoint_gpu";
    return 0;
  }
  std::memcpy(&s_cp.cpu, ctx, sizeof s_cp.cpu);
  s_cp.ram_bytes = ram_bytes;
  std::memcpy(s_cp.ram, memory_get_ram_ptr(), ram_bytes);
  std::memcpy(s_cp.scratchpad, memory_get_scratchpad_ptr(), sizeof s_cp.scratchpad);
  std::memcpy(s_cp.icache, g_psx_icache_tv, sizeof s_cp.icache);
  s_cp.i_stat = i_stat;
  s_cp.i_mask = i_mask;
  s_cp.cycles_since_vblank = interrupts_get_cycles_since_vblank();
  get_counters(&s_cp.counters);
  s_cp.dma_bytes = dma_bytes;
  dma_snapshot_write(s_cp.dma);
  s_cp.guest_store_count = g_guest_store_count;
  s_cp.mmio_access_count = g_mmio_access_count;
  s_cp.last_store_pc = g_debug_last_store_pc;
  s_cp.current_func_addr = g_debug_current_func_addr;
  s_cp.dispatch_depth = g_psx_dispatch_depth;
  s_cp.call_bail = g_psx_call_bail;
  render_pass_nesting_capture(&s_cp.nesting);
  s_copied = ram_bytes;
  // Begun only once the save has succeeded; checkpoint_restore ends it with
  // gte_precision_checkpoint_rollback.
  gte_precision_checkpoint_begin();
  return 1;
}

// Puts devices and memory back first, then the CPU context, then the host counters and nesting
// state. The record is not consumed, which is what lets a later save reuse it as a baseline.
void checkpoint_restore(CPUState* ctx) {
  gpu_pass_checkpoint_restore();
  if (s_cp.dma) dma_snapshot_read(s_cp.dma, s_cp.dma_bytes);
  const Counters& c = s_cp.counters;
  timers_set_snapshot(c.counters, c.modes, c.targets, c.latches, c.remainders);
  interrupts_set_cycles_since_vblank(s_cp.cycles_since_vblank);
  i_stat = s_cp.i_stat;
  i_mask = s_cp.i_mask;
  if (s_cp.ram) std::memcpy(memory_get_ram_ptr(), s_cp.ram, s_cp.ram_bytes);
  std::memcpy(memory_get_scratchpad_ptr(), s_cp.scratchpad, sizeof s_cp.scratchpad);
  std::memcpy(g_psx_icache_tv, s_cp.icache, sizeof s_cp.icache);
  if (ctx) std::memcpy(ctx, &s_cp.cpu, sizeof s_cp.cpu);
  // Needs i_stat, i_mask and the context back first: an earlier refresh would work from the pass's
  // values, and the context copy above overwrites cop0.
  psx_irq_refresh_cause_ip2();
  const HostNestingState& n = s_cp.nesting;
  // Written after the device and memory restores, so anything those calls may have counted is
  // discarded.
  g_guest_store_count = s_cp.guest_store_count;
  g_mmio_access_count = s_cp.mmio_access_count;
  g_debug_last_store_pc = s_cp.last_store_pc;
  g_debug_current_func_addr = s_cp.current_func_addr;
  g_psx_dispatch_depth = s_cp.dispatch_depth;
  g_psx_call_bail = s_cp.call_bail;
  g_call_unit_depth = int(n.call_unit_depth);
  g_dma_exec_depth = decltype(g_dma_exec_depth)(n.dma_exec_depth);
  g_host_store_depth = n.host_store_depth;
  g_dma_cur_ch = int32_t(n.dma_cur_ch);
  g_dma_cur_madr = n.dma_cur_madr;
  g_dma_cur_bcr = n.dma_cur_bcr;
  g_dma_initiator_pc = n.dma_initiator_pc;
  g_dirty_interp_active = int(n.dirty_interp_active);
  g_exec_phase = int(n.exec_phase);
  g_precise_mode = int(n.precise_mode);
  g_dirty_safe_resume_pc = n.dirty_safe_resume_pc;
  DirtyRamLdDelay ld;
  std::memcpy(&ld, n.ld_delay, sizeof ld);
  dirty_ram_ld_delay_restore(&ld);
  overlay_loader_set_native_nesting(n.shard_depth, n.shard_call);
  g_overlay_flush_pending_cycles = n.shard_cycle_hook;
  // Both refolds follow the counters and modes above, so whatever they read there is already the
  // restored value.
  psx_store_slow_refold();
  psx_view_slow_refold();
  ModEntryContext mc;
  std::memcpy(&mc, n.mod_entry, sizeof mc);
  mod_runtime_function_entry_context_restore(&mc);
  psx_snapshot_host_call_restore(n.host_call_depth);
  GteRenderPose pose;
  std::memcpy(&pose, n.render_pose, sizeof pose);
  gte_render_pose_set(&pose);
  dirty_ram_span_set(n.span_start, n.span_end);
  render_pass_mod_arenas_rollback();
  gte_precision_checkpoint_rollback();
}

// The order of the steps is part of the digest, so two values compare only when produced by the
// same sequence. A null ctx leaves the registers out, so both calls must agree on passing one.
uint64_t state_hash(const CPUState* ctx) {
  uint64_t h = kFnvStart;
  if (ctx) {
    h = step_words(h, ctx->gpr, 32);
    h = step_u32_bytes(h, ctx->hi);
    h = step_u32_bytes(h, ctx->lo);
    h = step_words(h, ctx->cop0, 32);
    h = step_words(h, ctx->cop2_data, 32);
    h = step_words(h, ctx->cop2_ctrl, 32);
  }
  h = render_pass_fnv_bytes(h, memory_get_ram_ptr(), memory_get_ram_bytes());
  h = render_pass_fnv_bytes(h, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
  h = step(h, render_pass_mod_arenas_hash());
  h = step_words(h, g_psx_icache_tv, 1024);
  h = step_u32_bytes(h, i_stat);
  h = step_u32_bytes(h, i_mask);
  h = step_u32_bytes(h, interrupts_get_cycles_since_vblank());
  // checkpoint_restore does not assign this counter itself; hashing it makes a change left behind
  // by a pass visible.
  h = step(h, psx_cycle_count);
  PsxGuestCycleScaleSnapshot gcs;
  std::memset(&gcs, 0, sizeof gcs);
  psx_guest_cycle_scale_snapshot(&gcs);
  static_assert(sizeof gcs >= 12, "a word and four bytes");
  // Only the first 12 bytes count, as one word step and four byte steps.
  h = render_pass_fnv_bytes(h, &gcs, 12);
  Counters c;
  get_counters(&c);
  // Hashed array by array because Counters has padding after its 16-bit arrays, and c is not
  // cleared, so those bytes could differ between two equal states.
  h = render_pass_fnv_bytes(h, c.counters, 6);
  h = render_pass_fnv_bytes(h, c.modes, 12);
  h = render_pass_fnv_bytes(h, c.targets, 6);
  h = render_pass_fnv_bytes(h, c.latches, 12);
  h = render_pass_fnv_bytes(h, c.remainders, 12);
  // DMA state joins the digest only once a save has allocated the buffer, so both digests of a
  // comparison belong after that point.
  if (s_cp.dma) h = hash_device(h, dma_snapshot_bytes, dma_snapshot_write);
  h = step(h, gpu_pass_state_hash());
  // These four devices are hashed but not copied by checkpoint_save, so a pass that disturbed one
  // shows up as a different digest.
  h = hash_device(h, cdrom_snapshot_bytes, cdrom_snapshot_write);
  h = hash_device(h, spu_snapshot_bytes, spu_snapshot_write);
  h = hash_device(h, sio_snapshot_bytes, sio_snapshot_write);
  h = hash_device(h, mdec_snapshot_bytes, mdec_snapshot_write);
  return h;
}

}  // extern "C"
