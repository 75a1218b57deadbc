// One guest run with a cycle budget. A program: an empty BIOS backend (no compiled BIOS functions, so every address
// goes to the title glue and the dirty-RAM dispatcher), RAM loaded from the EXE and the text guard armed with the
// image the linked title was compiled from. The ROM boot: the built-in backend (or an empty one over the same ROM,
// everything interpreted) run by the guest scheduler from the reset vector, with a program handed to the kernel at
// its shell's call when one is given. Emulation thread; one session at a time.
#include "host/guest_session.h"

#include <algorithm>
#include <csetjmp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/bios_hle.h"
#include "core/code_tracking.h"
#include "core/ps1_exe.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cdrom_spu/cdrom.h"
#include "cpu/interp_api.h"
#include "disc/disc_checksum.h"
#include "gpu/gpu.h"
#include "platform/plat_file.h"
#include "openbios_layout.h"
#include "psx_bios_dispatch.h"
#include "psx_game_dispatch.h"
#include "psx_relaxed.h"

extern "C" {
// The title compiled into this executable, when one is (generated; weak, so a program without a title links and
// sees null addresses).
extern const uint8_t k_psx_game_text_image[] __attribute__((weak));
extern const uint32_t k_psx_game_text_start __attribute__((weak));
extern const uint32_t k_psx_game_text_size __attribute__((weak));

// Every call into compiled title code passes here: the library's link options wrap the glue's symbols.
int __real_psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
static uint64_t s_compiled_dispatches;
// A compiled body that goes on to a block of its own (psx_title_continue) counts that dispatch in the runtime.
static uint64_t s_continues0;
static uint64_t compiled_dispatches() { return s_compiled_dispatches + (g_psx_title_continues - s_continues0); }
static void compiled_dispatches_reset() {
    s_compiled_dispatches = 0;
    s_continues0 = g_psx_title_continues;
}
int __wrap_psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    int ran = __real_psx_dispatch_game_compiled(ctx, address);
    if (ran) s_compiled_dispatches++;
    return ran;
}
int __real_psx_dispatch_game_entry(CPUState* ctx, const PsxGameDispatchEntry* entry, uint32_t address);
int __wrap_psx_dispatch_game_entry(CPUState* ctx, const PsxGameDispatchEntry* entry, uint32_t address) {
    int ran = __real_psx_dispatch_game_entry(ctx, entry, address);
    if (ran) s_compiled_dispatches++;
    return ran;
}
}

namespace Tovrik {
namespace {

PsxBiosImage s_image = {0, 0, 0, 0, 0, PSX_BIOS_ROM_BYTES, 0, 0, "", "empty", 0};
const PsxBiosDispatchEntry s_no_functions[1] = {{0, 0, nullptr}};
const PsxBiosDispatchModule s_module = {s_no_functions, 0, &s_image, 0, 0, 0};

void session_dispatch(CPUState* c, uint32_t t) { psx_bios_dispatch_frame(&s_module, c, t, 0); }
void session_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_bios_dispatch_frame(&s_module, c, t, r); }
const PsxBiosBackend s_backend = {&s_image, session_dispatch, session_dispatch_call, nullptr, 0, nullptr, 0, 0};

CPUState s_ctx;
// The cycle budget leaves the run by a jump from the clock's sample hook, which runs at a device-service point
// (between blocks, or inside a bus access of the instruction at hand, which is then never finished). The frames it
// skips hold no object with a destructor, as for the runtime's own exception delivery; the nesting counters they
// would have restored are put back by the session.
std::jmp_buf s_budget_jump;
uint64_t s_budget_cycles;

struct DispatchNesting {
    int dispatch_depth, call_bail, interp_active, exec_phase, mixed_depth;
    static DispatchNesting save() {
        return {g_psx_dispatch_depth, g_psx_call_bail, g_dirty_interp_active, g_exec_phase, g_mixed_depth};
    }
    void restore() const {
        g_psx_dispatch_depth = dispatch_depth;
        g_psx_call_bail = call_bail;
        g_dirty_interp_active = interp_active;
        g_exec_phase = exec_phase;
        g_mixed_depth = mixed_depth;
    }
};

// The guest's TTY copied out as it grows (the capture ring holds the last 64 KiB; a sample comes every 4096 cycles,
// far fewer bytes than that). Whole lines only until the run ends, so that a stream shared with standard error
// never gets another line in the middle of one.
std::FILE* s_tty_out;
uint64_t s_tty_copied;

void tty_drain(bool final) {
    if (!s_tty_out) return;
    uint64_t total = 0;
    psx_guest_tty_snapshot(nullptr, 0, &total);
    if (total <= s_tty_copied) return;
    static char buf[65536];
    const uint32_t n = psx_guest_tty_snapshot(buf, uint32_t(std::min<uint64_t>(total - s_tty_copied, sizeof buf)),
                                              nullptr);
    uint32_t take = n;
    if (!final)
        while (take && buf[take - 1] != '\n') --take;
    if (!take) return;
    std::fwrite(buf, 1, take, s_tty_out);
    std::fflush(s_tty_out);
    s_tty_copied = total - (n - take);
}

// The clock has one sample hook: a profile installed before the run (the debug server's cycle profile) keeps
// sampling through the budget's hook, at its own period unless the budget needs a finer one.
void (*s_prev_hook)(uint64_t, uint32_t);
uint32_t s_prev_period;

void budget_hook(uint64_t cycle, uint32_t periods) {
    if (s_prev_hook) s_prev_hook(cycle, periods);
    tty_drain(false);
    if (s_budget_cycles && cycle >= s_budget_cycles) std::longjmp(s_budget_jump, 1);
}

// A fatal stop ends the process between two samples: what the guest printed since the last one still goes out.
void tty_drain_at_exit() { tty_drain(true); }

// Samples every 4096 cycles while a budget or a TTY copy needs them.
void arm_sampling(uint64_t max_cycles, std::FILE* tty_out) {
    s_budget_cycles = max_cycles;
    s_tty_out = tty_out;
    s_tty_copied = 0;
    static const int s_drain_registered = std::atexit(tty_drain_at_exit);
    (void)s_drain_registered;
    s_prev_hook = psx_cycle_sample_hook == budget_hook ? nullptr : psx_cycle_sample_hook;
    s_prev_period = s_prev_hook ? psx_cycle_sample_period : 0;
    if (!max_cycles && !tty_out) return;
    uint32_t period = s_prev_period ? s_prev_period : 0x1000u;
    if (max_cycles && max_cycles < period) period = uint32_t(max_cycles);
    psx_cycle_sample_period = period;
    psx_cycle_sample_hook = budget_hook;
}

void disarm_sampling() {
    tty_drain(true);
    if (psx_cycle_sample_hook == budget_hook) {
        psx_cycle_sample_hook = s_prev_hook;
        psx_cycle_sample_period = s_prev_period;
    }
    s_prev_hook = nullptr;
    s_tty_out = nullptr;
}

bool title_linked() { return &k_psx_game_text_size != nullptr && k_psx_game_text_image != nullptr; }

bool image_is_title(const PS1Executable& exe) {
    return title_linked() && k_psx_game_text_start == exe.header.load_address() &&
           k_psx_game_text_size == exe.image.size() &&
           std::memcmp(k_psx_game_text_image, exe.image.data(), exe.image.size()) == 0;
}

std::string hex32(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The compiled title's image in RAM at `load`: its text guarded, and the RAM past it where the dirty-RAM dispatcher
// takes code it finds (what the program writes there and runs), as the product's start-up places them.
void install_title_text(uint32_t load, uint32_t size) {
    g_text_image_lo = load & 0x1FFFFFFFu;
    const uint32_t end = (load + size) & 0x1FFFFFFFu;
    g_overlay_region_floor = end > 0x10000u ? end : 0x200000u;
    code_check_words_take();
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, k_psx_game_text_image, size);
}

// The title module the program installed before main; a session that runs without it puts it back afterwards.
const PsxGameModule* title_module() {
    static const PsxGameModule* const installed = psx_game_module_installed();
    return installed;
}

// The context at power-on, bound to the bus (SR) and to the interrupt controller, which keeps CAUSE's IP2 on
// I_STAT & I_MASK as they change.
void reset_context() {
    psx_cpu_state_init(&s_ctx);
    memory_set_sr_ptr(&s_ctx.cop0[12]);
    psx_irq_set_cause_ptr(&s_ctx.cop0[13]);
}

// The ROM boot's interpreted kernel: the built-in image's record (so every check of the ROM sees the same image)
// without compiled functions or high-level emulation anchors.
PsxBiosImage s_interp_image;
const PsxBiosDispatchModule s_interp_module = {s_no_functions, 0, &s_interp_image, 0, 0, 0};
void interp_dispatch(CPUState* c, uint32_t t) { psx_bios_dispatch_frame(&s_interp_module, c, t, 0); }
void interp_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_bios_dispatch_frame(&s_interp_module, c, t, r); }
const PsxBiosBackend s_interp_backend = {&s_interp_image, interp_dispatch, interp_dispatch_call, nullptr, 0, nullptr,
                                         0, 0};

// The guest machine from power-on, with `rom` in the BIOS window: memory, the clock, the root counters, the
// interrupt controller (the frame's phase, any handler a stopped run was in), DMA, the GPU (its VRAM bound to the
// renderer), an empty instruction cache and the TTY capture. Every run starts here, a program as much as a boot:
// what the previous run left in a device would otherwise reach this one's reads, interrupts and cycles. The
// devices a caller sets up around a run (disc, SPU, controllers) are its own.
void reset_guest_machine(const char* rom) {
    memory_init(rom);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    dma_init();
    gpu_init();
    psx_icache_reset();
    psx_guest_tty_reset();
}

// Everything one boot leaves that would make the next one differ: the guest machine, the scheduler loop's own
// state (threads, escapes), the settings read from the environment and the boot's diagnostics.
void reset_machine(const char* rom) {
    dirty_ram_env_reset();
    reset_guest_machine(rom);
    psx_sched_reset();
    psx_hle_ring_reset();
    dispatch_diag_reset();
}

}  // namespace

bool guest_session_title(uint32_t* text_start, uint32_t* text_size) {
    if (!title_linked()) return false;
    if (text_start) *text_start = k_psx_game_text_start;
    if (text_size) *text_size = k_psx_game_text_size;
    return true;
}

bool guest_session_peek(uint32_t address, uint32_t* value) { return psx_peek_word(address, value) != 0; }

GuestSessionResult guest_session_run(const std::filesystem::path& path, const GuestSessionOptions& options) {
    GuestSessionResult out;
    std::optional<PS1Executable> exe = PS1ExeParser::parse_file(path, out.error);
    if (!exe) return out;
    out.note = out.error;  // a successful parse may leave a warning (entry outside the image)
    out.error.clear();
    const uint32_t load = exe->header.load_address(), size = uint32_t(exe->image.size());
    out.entry = exe->header.entry_pc();

    // The parser accepts the whole 8 MiB RAM window; the session runs with the 2 MiB that are fitted by default.
    psx_ram_apply_size_request();
    if (uint64_t(load & g_psx_ram_mask) + size > g_psx_ram_size) {
        out.error = "the image at 0x" + hex32(load) + " (" + std::to_string(size) + " bytes) does not fit the " +
                    std::to_string(g_psx_ram_size / 1024) + " KiB of guest RAM";
        return out;
    }

    // The generated module installs itself before main; a session that runs interpreted removes it for the run.
    const PsxGameModule* const s_title_module = title_module();
    const bool is_title = image_is_title(*exe);
    switch (options.title) {
    case GuestTitleMode::Require:
        if (!title_linked()) {
            out.error = "no title module is compiled into this program";
            return out;
        }
        if (!is_title) {
            out.error = "the title module was compiled from another image than " + path.string();
            return out;
        }
        out.compiled = true;
        break;
    case GuestTitleMode::Auto:
        out.compiled = is_title;
        if (title_linked() && !is_title)
            out.note += std::string(out.note.empty() ? "" : "\n") + path.string() +
                        " is not the title compiled into this program: running it interpreted";
        break;
    case GuestTitleMode::Off:
        break;
    }

    // The ROM stays empty: reading 512 KiB of /dev/zero is the empty BIOS image without a temporary file.
    reset_guest_machine("/dev/zero");
    reset_context();
    std::memcpy(g_psx_ram + (load & g_psx_ram_mask), exe->image.data(), size);

    if (out.compiled) {
        psx_game_module_install(s_title_module);
        install_title_text(load, size);
    } else {
        // No title: the program is plain RAM code below the (empty) text image, which the dirty-RAM dispatcher
        // interprets.
        psx_game_module_install(nullptr);
        g_text_image_lo = 0x200000u;
        g_overlay_region_floor = 0x200000u;
        code_check_words_take();
    }
    out.text_image_registered = dirty_ram_text_image_registered() != 0;

    psx_bios_register(&s_backend);
    psx_bios_activate(&s_backend);
    const uint64_t insns0 = g_dirty_ram_insns_run;
    compiled_dispatches_reset();
    s_ctx.gpr[31] = options.return_address;
    s_ctx.gpr[29] = options.stack_top;
    arm_sampling(options.max_cycles, nullptr);

    // What the dispatcher frames restore on their way out, for the case the budget jump skips them.
    const DispatchNesting nesting0 = DispatchNesting::save();
    const auto t0 = std::chrono::steady_clock::now();
    if (setjmp(s_budget_jump) == 0) {
        psx_dispatch_call(&s_ctx, options.start ? options.start : out.entry, options.return_address);
        out.exit = GuestExit::Returned;
    } else {
        // The jump skipped the dispatcher frames' own unwinding: their nesting is put back as it was before the
        // run. The accumulator a compiled body had armed lived in a frame that is gone: it is dropped unread
        // (the cycles it held, at most one block's, go uncounted).
        out.exit = GuestExit::CycleLimit;
        PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
        nesting0.restore();
        psx_in_device_service = 0;
    }
    out.run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    disarm_sampling();

    out.bb_defer_after = g_psx_cyc_bb_defer;
    out.batch_after = g_psx_cyc_batch;
    out.cycles = psx_cycle_count + g_psx_cyc_batch;
    std::memcpy(out.gpr, s_ctx.gpr, sizeof out.gpr);
    out.hi = s_ctx.hi;
    out.lo = s_ctx.lo;
    out.interpreted = g_dirty_ram_insns_run - insns0;
    out.compiled_dispatches = compiled_dispatches();
    psx_game_module_install(s_title_module);
    return out;
}

}  // namespace Tovrik

namespace Tovrik {

std::filesystem::path guest_session_bundled_bios_path() { return plat_exe_dir() / "bios" / "openbios.bin"; }

bool guest_session_check_bios(const std::filesystem::path& rom, std::string* error) {
    std::string err;
    const PsxBiosBackend* builtin = psx_bios_bundled();
    if (!builtin) {
        err = "this program has no built-in BIOS backend";
    } else {
        const PsxBiosImage& im = *builtin->image;
        std::vector<uint8_t> bytes;
        std::string why;
        // Any file a BIOS could be is read whole, so that its line names its own CRC-32 too.
        if (!plat_read_file(rom, size_t(8) << 20, &bytes, &why)) {
            err = "cannot read the BIOS image: " + why;
        } else {
            const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
            if (bytes.size() == im.rom_size && crc == im.crc32) return true;
            char line[256];
            std::snprintf(line, sizeof line, "%s is not the built-in %s image: CRC-32 %08X, %zu bytes (want CRC-32 "
                          "%08X, %u bytes)", rom.string().c_str(), im.name ? im.name : "BIOS", crc, bytes.size(),
                          im.crc32, im.rom_size);
            err = line;
        }
    }
    if (error) *error = err;
    return false;
}

// ---- The program the kernel launches ----------------------------------------------------------------------------
// Taken by the function override hook (after the call vectors, before any table lookup), which sees every dispatch:
// the shell's call loads the program, the first dispatch of its entry and of the kernel's return path mark where
// its counts start and end. Exec's jump into the program and its return both cross the kernel's low window, which
// the runtime always dispatches, so every mode passes here.
struct ExeLaunch {
    bool active = false, loaded = false, entered = false, returned = false, compiled = false;
    std::optional<PS1Executable> exe;
    const PsxGameModule* title = nullptr;
    uint32_t shell = 0, entry = 0, exec_return = 0;
    uint64_t cycles0 = 0, interpreted0 = 0, dispatches0 = 0;
    uint64_t cycles = 0, interpreted = 0, dispatches = 0;
};
ExeLaunch s_launch;

uint64_t now_cycles() { return psx_cycle_count + g_psx_cyc_batch; }

void launch_mark_end() {
    s_launch.cycles = now_cycles() - s_launch.cycles0;
    s_launch.interpreted = g_dirty_ram_insns_run - s_launch.interpreted0;
    s_launch.dispatches = compiled_dispatches() - s_launch.dispatches0;
}

int launch_hook(CPUState* ctx, uint32_t phys) {
    ExeLaunch& L = s_launch;
    if (!L.active) return 0;
    if (!L.loaded && phys == L.shell) {
        const PS1Executable& exe = *L.exe;
        const uint32_t load = exe.header.load_address();
        std::memcpy(g_psx_ram + (load & g_psx_ram_mask), exe.image.data(), exe.image.size());
        if (L.compiled) {
            psx_game_module_install(L.title);
            install_title_text(load, uint32_t(exe.image.size()));
        }
        // The exec record: the header from 0x10 (pc0 to s_size), then the words Exec saves the caller's state in.
        uint8_t* record = g_psx_ram + (OPENBIOS_BOOT_RECORD & g_psx_ram_mask);
        std::memcpy(record, exe.header.bytes.data() + 0x10, 0x28);
        std::memset(record + 0x28, 0, 0x14);
        ctx->gpr[2] = OPENBIOS_BOOT_RECORD;
        L.loaded = true;
        return 1;
    }
    if (L.loaded && !L.entered && phys == L.entry) {
        L.entered = true;
        L.cycles0 = now_cycles();
        L.interpreted0 = g_dirty_ram_insns_run;
        L.dispatches0 = compiled_dispatches();
    } else if (L.entered && !L.returned && phys == L.exec_return) {
        L.returned = true;
        launch_mark_end();
    }
    return 0;
}

// The exe's checks before anything runs: it parses, lies above the kernel and fits RAM, and the title mode allows
// it. False with one message in *error.
bool launch_prepare(const GuestBootOptions& options, GuestBootResult* out) {
    ExeLaunch& L = s_launch;
    L = ExeLaunch{};
    if (options.exe.empty()) return true;
    std::string why;
    L.exe = PS1ExeParser::parse_file(options.exe, why);
    if (!L.exe) {
        out->error = options.exe.string() + ": " + why;
        return false;
    }
    out->note = why;  // a successful parse may leave a warning
    const PS1Executable& exe = *L.exe;
    const uint32_t load = exe.header.load_address(), size = uint32_t(exe.image.size());
    psx_ram_apply_size_request();
    if ((load & g_psx_ram_mask) < 0x10000u) {  // a mirror of RAM included
        out->error = options.exe.string() + ": the image at 0x" + hex32(load) +
                     " would overwrite the kernel (programs load at 0x00010000 or above)";
        return false;
    }
    if (uint64_t(load & g_psx_ram_mask) + size > g_psx_ram_size) {
        out->error = options.exe.string() + ": the image at 0x" + hex32(load) + " (" + std::to_string(size) +
                     " bytes) does not fit the " + std::to_string(g_psx_ram_size / 1024) + " KiB of guest RAM";
        return false;
    }
    const bool is_title = image_is_title(exe);
    switch (options.title) {
    case GuestTitleMode::Require:
        if (!is_title) {
            out->error = title_linked() ? "the title module was compiled from another image than " + options.exe.string()
                                        : "no title module is compiled into this program";
            return false;
        }
        L.compiled = true;
        break;
    case GuestTitleMode::Auto:
        L.compiled = is_title;
        if (title_linked() && !is_title)
            out->note += std::string(out->note.empty() ? "" : "\n") + options.exe.string() +
                         " is not the title compiled into this program: running it interpreted";
        break;
    case GuestTitleMode::Off:
        break;
    }
    L.active = true;
    L.title = title_module();
    L.entry = exe.header.entry_pc() & 0x1FFFFFFFu;
    L.exec_return = OPENBIOS_EXEC_RETURN & 0x1FFFFFFFu;
    out->entry = exe.header.entry_pc();
    out->compiled = L.compiled;
    return true;
}

GuestBootResult guest_session_boot_rom(const std::filesystem::path& rom, const GuestBootOptions& options) {
    GuestBootResult out;
    if (!guest_session_check_bios(rom, &out.error)) return out;
    const PsxBiosBackend* builtin = psx_bios_bundled();
    if (!options.disc.empty() && !std::filesystem::is_regular_file(options.disc)) {
        out.error = "cannot open the disc image " + options.disc.string();
        return out;
    }
    if (!launch_prepare(options, &out)) return out;
    s_launch.shell = builtin->image->shell_entry_phys;

    // The boot runs no title until the program it launches is the title: the module compiled in (if any) stays out
    // of the way meanwhile.
    const PsxGameModule* const s_title_module = title_module();
    psx_game_module_install(nullptr);
    psx_ram_apply_size_request();
    reset_machine(rom.string().c_str());
    cdrom_init(options.disc.empty() ? nullptr : options.disc.string().c_str());
    g_text_image_lo = 0x200000u;
    g_overlay_region_floor = 0x200000u;
    code_check_words_take();
    if (options.disc_title && options.exe.empty() && !options.disc.empty() && title_linked() && s_title_module) {
        psx_game_module_install(s_title_module);
        install_title_text(k_psx_game_text_start, k_psx_game_text_size);
        out.compiled = true;
    }

    // The context a console has at power-on: the reset vector, boot exception vectors (BEV), nothing else.
    reset_context();
    s_ctx.pc = 0xBFC00000u;
    s_ctx.cop0[12] = 0x00400000u;
    psx_store_slow_sr_written();

    if (options.kernel == GuestKernel::Interpreted) {
        s_interp_image = *builtin->image;
        s_interp_image.shell_entry_phys = 0;
        s_interp_image.deliver_event_ret = 0;
        s_interp_image.builtin = 0;
        s_interp_image.name = "OPENBIOS (interpreted)";
        psx_bios_activate(&s_interp_backend);
        dirty_ram_set_rom_interpreted(1);
    } else {
        psx_bios_activate(builtin);
    }
    // A program handed over at the shell's call needs the shell called: boot skip stays off.
    psx_bios_hle_configure(options.event_hle ? 1 : 0, options.boot_skip && !s_launch.active ? 1 : 0);
    const PsxBiosHleHook override0 = g_psx_func_override_hook;
    if (s_launch.active) g_psx_func_override_hook = launch_hook;
    g_psx_title_path_gen++;

    const uint64_t insns0 = g_dirty_ram_insns_run;
    compiled_dispatches_reset();
    arm_sampling(options.max_cycles, options.tty_out);
    const DispatchNesting nesting0 = DispatchNesting::save();
    const auto t0 = std::chrono::steady_clock::now();
    if (setjmp(s_budget_jump) == 0) {
        psx_scheduler_run(&s_ctx);
        out.exit = GuestExit::Returned;
    } else {
        // As for a program: the frames the jump skipped are put back; the scheduler loop it left is over.
        out.exit = GuestExit::CycleLimit;
        PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
        nesting0.restore();
        psx_in_device_service = 0;
        g_in_scheduler_run = 0;
    }
    out.run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    disarm_sampling();
    g_psx_func_override_hook = override0;
    g_psx_title_path_gen++;

    out.cycles = now_cycles();
    out.vblanks = g_vblank_raise_count;
    out.interpreted = g_dirty_ram_insns_run - insns0;
    std::memcpy(out.gpr, s_ctx.gpr, sizeof out.gpr);
    out.hi = s_ctx.hi;
    out.lo = s_ctx.lo;
    out.sr = s_ctx.cop0[12];
    out.program_loaded = s_launch.loaded;
    out.program_entered = s_launch.entered;
    out.program_returned = s_launch.returned;
    if (s_launch.entered && !s_launch.returned) launch_mark_end();
    out.program_cycles = s_launch.cycles;
    out.program_interpreted = s_launch.interpreted;
    out.program_compiled_dispatches = s_launch.dispatches;
    s_launch.active = false;
    psx_game_module_install(s_title_module);
    return out;
}

CPUState* guest_session_context() { return &s_ctx; }

bool guest_session_kernel_boot_failed() {
    if (!g_psx_ram || psx_bios_image.crc32 != OPENBIOS_ROM_CRC32) return false;
    uint32_t word = 0;
    std::memcpy(&word, g_psx_ram + (OPENBIOS_BOOT_FAILED & g_psx_ram_mask), sizeof word);
    return word != 0;
}

}  // namespace Tovrik
