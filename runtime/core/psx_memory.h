// The guest address space: RAM, scratchpad, BIOS ROM, cache control, the I/O window decode, the mod arenas and
// the active BIOS image record. Called by generated code (through CPUState), the interpreter, devices, DMA, mods
// and the debug server. Emulation thread only; nothing here locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"
#include "psx_store_slow.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_RAM_MAX_BYTES = 0x800000,
    PSX_SCRATCHPAD_BYTES = 0x400,
    PSX_BIOS_ROM_BYTES = 0x80000,
};

// ---- Sizes and state ------------------------------------------------------------------------------------------
extern uint32_t g_psx_ram_size;     // 0x200000, or 0x800000 in 8 MiB mode
extern uint32_t cache_ctrl;         // 0xFFFE0130
extern uint64_t g_kseg2_ignored_reads, g_kseg2_ignored_writes;
#define PSX_STORE_WATCH_PARITY 1u
#define PSX_STORE_WATCH_CARD 2u

// ---- Guest accesses (virtual addresses; halfword and byte values in the low bits, zero-extended) --------------
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
uint32_t psx_read_word_raw(uint32_t addr);
uint32_t psx_read_half_raw(uint32_t addr);
void psx_write_word_raw(uint32_t addr, uint32_t value);
void psx_write_half_raw(uint32_t addr, uint32_t value);
void psx_write_byte_raw(uint32_t addr, uint32_t value);
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);
// Stores made on behalf of the host (mods, debug server): never cache-isolated.
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);
// Side-effect-free word read of RAM, scratchpad or ROM: 1 and *out (when non-null) for a word-aligned address
// below 0xC0000000 there; else 0 and *out untouched. Touches no counter, hook or device.
int psx_peek_word(uint32_t addr, uint32_t* out);
uint32_t psx_peek_word_untraced(uint32_t addr);
// The byte psx_read_byte would return, read without changing the machine: RAM, mod arenas, scratchpad, ROM and the
// device registers whose read has no side effect, with no device sync, counter, hook or lockstep. Ports whose read
// changes a device (SIO0 data and status, I_STAT, CD-ROM, MDEC) read as 0 here; callers refuse them first.
uint32_t psx_peek_byte(uint32_t addr);
// An instruction fetch outside RAM and ROM, by physical address: the SPU's and the DMA controller's registers
// answer it with the words they read back, which the interpreter runs (read through the bus like any data word);
// the scratchpad and the rest of the I/O window raise the console's bus error.
static inline int psx_fetch_reads_io(uint32_t phys) {
    return (phys >= 0x1F801C00u && phys <= 0x1F801FFFu) || (phys >= 0x1F801080u && phys <= 0x1F8010FFu);
}
// A fresh guest context wired to this bus: all registers and timing zero, no load in flight, the six accessors
// set to psx_read_word ... psx_write_byte.
void psx_cpu_state_init(CPUState* ctx);

// ---- Start-up, mode and accessors ---------------------------------------------------------------------------------
// Applies the RAM size request, clears memory and code-change tracking and loads the BIOS image. A missing or
// short BIOS file prints a FATAL line on stderr and exits with status 1; a longer file loads its first 512 KiB.
void memory_init(const char* bios_path);
void psx_ram_apply_size_request(void);
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request(void);
int psx_ram_8mb_active(void);
uint32_t memory_get_ram_bytes(void);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
void memory_clear_low_boot_scratch(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);

// ---- Watched word and guest console capture ------------------------------------------------------------------------
typedef struct D44NoteEntry {
    uint64_t seq;
    uint32_t new_value, old_value, store_pc;
    int32_t dma_depth;
    uint32_t dma_ch, dma_madr, dma_bcr, frame;
} D44NoteEntry;
extern D44NoteEntry g_d44_ring[32];
extern uint64_t g_d44_seq;
void d44_note(uint32_t old_value, uint32_t new_value);
void psx_guest_tty_putchar(int ch);
// Copies the last min(len, total, 65536) characters, oldest first; writes the total when `total` is non-null.
uint32_t psx_guest_tty_snapshot(char* buf, uint32_t len, uint64_t* total);
void psx_guest_tty_reset(void);

// ---- I/O window (physical 0x1F801000-0x1F803FFF) --------------------------------------------------------------------
uint32_t mmio_read32(uint32_t addr);
uint32_t mmio_read16(uint32_t addr);
uint32_t mmio_read8(uint32_t addr);
void mmio_write32(uint32_t addr, uint32_t value);
void mmio_write16(uint32_t addr, uint32_t value);
void mmio_write8(uint32_t addr, uint32_t value);
void mmio_reset_registers(void);
// A byte read of the I/O window without device sync, counter or hook (see psx_peek_byte).
uint32_t mmio_peek8(uint32_t addr);
// A poll loop's register: the reads still steady (see psx_mmio.cpp), their counts, and a steady store.
uint32_t mmio_poll_steady(uint32_t addr, uint32_t width, uint32_t* value);
void mmio_poll_repeat(uint32_t addr, uint32_t width, uint32_t n);
int mmio_poll_store_steady(uint32_t addr, uint32_t width, uint32_t value);
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width_bits);
typedef struct ImaskTraceEntry {
    uint32_t old_mask, new_mask, func, store_pc;
    uint8_t width_bits, bit7_set, bit7_cleared, in_exception;
} ImaskTraceEntry;
const ImaskTraceEntry* memory_get_imask_trace(int32_t* idx, int32_t* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
extern uint64_t g_mmio_access_count, g_shadow_mmio_hits, g_io_openbus_reads, g_io_openbus_writes, g_vblank_ack_count;

// ---- Mod arenas and render-pass stores ------------------------------------------------------------------------------
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t length);
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t addr, uint32_t length);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);
uint32_t psx_gpu_packet_key(uint32_t addr);
int psx_mod_write_gpu_draw_memory(uint32_t addr, const void* bytes, uint32_t length);
int psx_mod_set_host_gpu_draw_range(uint32_t index, uint32_t addr, uint32_t length);
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* buf);
int psx_mod_memory_snapshot_validate(const uint8_t* buf, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t* buf, uint32_t size);
int psx_mod_memory_begin_session(int clear);
int psx_mod_memory_reset_session(void);
int render_pass_store(uint32_t addr, uint32_t value, uint32_t width);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);
void render_pass_mmio_write(uint32_t addr, uint32_t value, uint32_t width);
extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[6];
extern uint32_t mod_memory_used, mod_gpu_dma_memory_used;

// The record a render pass receives for each store it must route.
typedef struct RenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t cache_isolated;
    void (*mmio_write)(uint32_t addr, uint32_t value, uint32_t width);
} RenderPassStoreTarget;

// Host draw ranges served to GPU DMA: 24-bit address, length and a view into the GPU arena (null when unset).
typedef struct PsxHostDrawRange {
    uint32_t addr, length;
} PsxHostDrawRange;
extern PsxHostDrawRange s_host_draw[2];
extern const uint8_t* s_host_draw_view[2];
extern uint64_t s_host_draw_nodes, s_host_draw_words;

// ---- Active BIOS image and kernel records (filled by the BIOS backend) ---------------------------------------------
enum { PSX_BIOS_CRC_SCPH1001 = 0x37157331 };

// ---- Exception delivery state read by the bus and devices ---------------------------------------------------------
extern int g_psx_in_exception;
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);

#ifdef __cplusplus
}
#endif
