// One guest run and its counters: a guest program (a PS-X EXE) from its entry to its return, over guest memory with
// an empty BIOS and the title module when the program is the title compiled into this executable; or the BIOS ROM
// booted from reset under the guest scheduler until guest control ends, optionally launching a program through the
// kernel's own Exec (or booting the disc in the drive). Used by tovrik-game's --exe mode (and --exe --kernel), the
// generated-code tests and the kernel tests and benchmarks (tovrik-game itself boots the BIOS through its game
// session, host_session.h). Emulation thread; one session at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cpu_state.h"

namespace Tovrik {

// Where a session enters the program from: the caller sentinel the program returns to (ra) and the stack pointer
// it starts with. The dispatch ends when guest control comes back to the sentinel with this stack pointer.
constexpr uint32_t kGuestSessionReturn = 0x80001000u;
constexpr uint32_t kGuestSessionStackTop = 0x801FEFF0u;

// How the title module compiled into this executable (if any) is used.
enum class GuestTitleMode {
    Auto,     // compiled when the EXE is the title's image, else everything interpreted (with a note)
    Require,  // compiled; an EXE other than the title's image (or no title at all) is an error
    Off,      // everything interpreted, as if no title were linked
};

enum class GuestExit {
    NotRun,      // the file could not be loaded; see error
    Returned,    // control came back to the caller sentinel
    CycleLimit,  // the cycle budget ran out first
};

struct GuestSessionOptions {
    GuestTitleMode title = GuestTitleMode::Auto;
    uint64_t max_cycles = 0;  // guest cycles before the run is stopped; 0 = no limit
    uint32_t return_address = kGuestSessionReturn;
    uint32_t stack_top = kGuestSessionStackTop;
    uint32_t start = 0;  // where the run begins instead of the EXE's entry (0 = the entry), e.g. past its start-up
};

struct GuestSessionResult {
    GuestExit exit = GuestExit::NotRun;
    std::string error;                // why the program did not run (the EXE parser's message, or the title check)
    std::string note;                 // a remark worth showing the user even though the run went ahead
    bool compiled = false;            // the title module was installed for the run
    bool text_image_registered = false;
    uint32_t entry = 0;               // the EXE's entry PC
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0;
    uint64_t cycles = 0;              // guest cycles the run took
    uint64_t interpreted = 0;         // instructions the interpreter ran
    uint64_t compiled_dispatches = 0; // calls into compiled title code through the title glue
    int bb_defer_after = -1;          // counted-frame depth after the run: every body balanced its increment
    uint32_t batch_after = ~0u;       // pending cycle batch after the run: flushed at the outermost exit
    double run_seconds = 0;           // host time of the dispatch alone (set-up excluded)
};

// Loads the EXE at `path` into freshly reset guest memory and runs it from its entry. Guest RAM keeps the program's
// final state until the next session, for guest_session_peek and the caller's own collection. A load or
// title-check failure leaves exit NotRun and one message in error; a guest fault the runtime cannot survive ends the
// process with the runtime's report, as it does for every guest code.
GuestSessionResult guest_session_run(const std::filesystem::path& path, const GuestSessionOptions& options);

// A word of RAM, scratchpad or BIOS ROM after a run, read without side effects: true and *value for a word-aligned
// address in one of them, else false.
bool guest_session_peek(uint32_t address, uint32_t* value);

// True when a title module is compiled into this executable; its text start and size (bytes) go to the pointers.
bool guest_session_title(uint32_t* text_start, uint32_t* text_size);

// ---- ROM boot -------------------------------------------------------------------------------------------------------
// How the kernel's code runs: its compiled bodies (the built-in backend), or all of it interpreted in place (an
// empty backend over the same ROM, for runs that must end equal to the compiled one; the ROM counts as changed code
// until the next session).
enum class GuestKernel { Compiled, Interpreted };

struct GuestBootOptions {
    GuestKernel kernel = GuestKernel::Compiled;
    bool boot_skip = false;   // BIOS high-level emulation leaves the shell out (never with an exe)
    bool event_hle = false;   // BIOS high-level emulation runs the kernel's event functions natively
    uint64_t max_cycles = 0;  // guest cycles before the boot is stopped; 0 = no limit
    // A PS-X EXE the kernel runs in place of its shell's choice: when the boot calls the shell, the session copies
    // the image into RAM and hands the kernel an exec record for it (see guest_session_boot_rom). Empty: the shell
    // runs and the kernel boots the disc.
    std::filesystem::path exe;
    GuestTitleMode title = GuestTitleMode::Auto;  // how the exe uses the title module compiled in
    // A disc image mounted in the CD-ROM drive before the boot; empty leaves the drive's image as it is. The drive
    // is reset either way.
    std::filesystem::path disc;
    // A disc boot without an exe: the title module compiled in (if any) goes in before the boot with its text
    // image guarded, as the program's start-up arms it, so the boot file the shell loads runs compiled when it is
    // the title's image. Off: the title stays out and the boot file is interpreted.
    bool disc_title = false;
    // When set, the guest's TTY is copied here byte for byte while the run goes (and at its end).
    std::FILE* tty_out = nullptr;
};

struct GuestBootResult {
    GuestExit exit = GuestExit::NotRun;  // Returned: the guest ended (the scheduler returned)
    std::string error;                   // why the boot did not run (the image check, the exe or disc check)
    std::string note;                    // a remark worth showing the user even though the run went ahead
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0, sr = 0;
    uint64_t cycles = 0;       // guest cycles from reset to the end
    uint64_t vblanks = 0;      // vertical blanks raised meanwhile
    uint64_t interpreted = 0;  // instructions the interpreter ran
    double run_seconds = 0;    // host time of the scheduler run alone
    // The exe, when one was given: whether the kernel took it, entered it and saw it return to Exec, whether it ran
    // as the compiled title, and the counts from its entry to its return (to the end of the run when it did not
    // return; all 0 when it was never entered).
    bool program_loaded = false, program_entered = false, program_returned = false, compiled = false;
    uint32_t entry = 0;
    uint64_t program_cycles = 0, program_interpreted = 0, program_compiled_dispatches = 0;
};

// Where the program's built-in BIOS image lives: bios/openbios.bin in the executable's folder.
std::filesystem::path guest_session_bundled_bios_path();

// True when `rom` is the image the built-in backend was compiled from (its size and CRC-32); else false and one
// line in *error naming the file and both CRC-32s (or why it could not be read, or that no backend is built in).
bool guest_session_check_bios(const std::filesystem::path& rom, std::string* error);

// Checks `rom` as above, loads it into freshly reset guest memory and boots it under the guest scheduler from the
// reset vector (PC 0xBFC00000, SR 0x00400000) until guest control ends. Guest memory, VRAM and the context keep
// their final state until the next session (guest_session_peek, guest_session_context). A refused image leaves exit
// NotRun and the reason in error; a guest fault the runtime cannot survive ends the process with its report.
// With an exe (our built-in kernel only): the function override hook takes the boot's call of the shell, copies the
// image into RAM (an image below 0x10000, the kernel's, is refused before the boot), writes the exec record (the
// header from offset 0x10) into the kernel's boot record and returns its address, so the kernel's Exec starts it;
// the run ends when the boot jumps to 0 after the program returned. A missing or invalid exe or disc leaves exit
// NotRun with its reason.
GuestBootResult guest_session_boot_rom(const std::filesystem::path& rom, const GuestBootOptions& options);

// The session's guest context: after a run, its final state; tests and benchmarks call guest code through it.
CPUState* guest_session_context();

// True when the BIOS in guest memory is our kernel of this build (its CRC-32) and its boot ended without starting
// the program of the disc in the drive: a disc without a volume, a boot file that is missing, is no PS-X EXE or
// does not fit, Exec refusing it (the kernel's TTY line says which); an empty drive is none of these. Read after
// guest control ends, which then looks like a program returning 0. Guest thread.
bool guest_session_kernel_boot_failed();

}  // namespace Tovrik
