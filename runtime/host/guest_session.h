// One guest program (a PS-X EXE) run from its entry to its return: guest memory with an empty BIOS, the CPU
// context, the title module when the program is the title compiled into this executable, and the run's counters.
// Used by tovrik-game's --exe mode and by the generated-code tests. Emulation thread; one session at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace Tovrik
