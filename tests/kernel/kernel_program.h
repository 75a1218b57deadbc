// A guest program of tests/guest booted through our kernel: the session hands it to the kernel's Exec at the
// shell's call, in each of the modes whose TTY must agree (the program compiled as this test's title module, the
// program interpreted, the kernel's RAM bodies refused, the whole kernel interpreted), and the checks every family
// of programs shares. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/guest_session.h"

namespace kernel_program {

enum class Mode { Compiled, Interpreted, Unblessed, InterpretedKernel };
const char* mode_name(Mode m);
constexpr Mode kEveryMode[] = {Mode::Compiled, Mode::Interpreted, Mode::Unblessed, Mode::InterpretedKernel};

struct Options {
    bool event_hle = false;
    std::string exe;          // default: the program this test was built for (KERNEL_PROGRAM_EXE)
    std::string disc;         // mounted before the boot
    bool no_exe = false;      // boot the disc (the kernel's own choice) instead of handing it a program
    uint64_t max_cycles = 600000000u;
    std::function<void()> before;  // runs right before the boot (pads plugged, hooks armed)
};

struct Boot {
    Tovrik::GuestBootResult result;
    std::string tty;  // everything the guest wrote to its TTY
};

// One boot in `mode`. Fails the test (and returns what it has) when the boot did not run.
Boot run(Mode mode, const Options& options = {});

// Boots in every mode; expects the compiled run to run the program as the compiled title, the program to return
// `v0` to Exec in each run and each TTY to equal `expected`. Returns the compiled run.
Boot expect_in_every_mode(const std::string& expected, uint32_t v0, const Options& options = {});

// The guest's TTY so far.
std::string tty_now();

// One run of `tovrik-game --exe exe --kernel` in `mode` (its flag, or PSX_KERNEL_BLESS=0 in its environment),
// from the test's scratch folder. `game` is tovrik-game or a build of it whose title is exe; anything else runs
// there interpreted. The TTY is what standard output carries of it (the program's own lines, without the
// summary and the program's notes).
struct GameRun {
    uint32_t status = 0;
    std::string tty, summary, all;
};
GameRun run_game(Mode mode, const std::string& game = TOVRIK_GAME, const std::string& exe = KERNEL_PROGRAM_EXE);

// Through `game` in every mode: each run returns (status 0) with the TTY `expected`; the compiled run of a game
// whose title is the program runs it compiled.
void expect_game_in_every_mode(const std::string& expected, const std::string& game = TOVRIK_GAME);

}  // namespace kernel_program
