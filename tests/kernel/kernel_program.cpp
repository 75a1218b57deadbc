// The boots of kernel_program.h: options per mode, the TTY collected from the session's capture, the shared checks.
// Test thread only.
#include "kernel/kernel_program.h"

#include <cstdlib>

#include "core/psx_memory.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

#ifndef KERNEL_PROGRAM_EXE
#error "KERNEL_PROGRAM_EXE names the guest program this test was built for"
#endif

namespace kernel_program {

// The text for each mode but Compiled is the flag or environment setting run_game selects it with,
// so a failure message shows how to repeat the run by hand.
const char* mode_name(Mode m) {
    switch (m) {
    case Mode::Compiled: return "compiled";
    case Mode::Interpreted: return "--interpret";
    case Mode::Unblessed: return "PSX_KERNEL_BLESS=0";
    case Mode::InterpretedKernel: return "--interpret-bios";
    }
    // Reached only by a value outside the four enumerators, since each case above returns.
    return "?";
}

std::string tty_now() {
    // Static, so 64 KiB stay off the stack. All calls share it, which ties the function to one
    // thread; the returned string is a copy, so a later call does not change an earlier result.
    static char buf[65536];
    return std::string(buf, psx_guest_tty_snapshot(buf, sizeof buf, nullptr));
}

Boot run(Mode mode, const Options& options) {
    Tovrik::GuestBootOptions o;
    // no_exe wins over a given exe: the boot's exe then keeps its default and the disc decides
    // what runs.
    if (!options.no_exe) o.exe = options.exe.empty() ? KERNEL_PROGRAM_EXE : options.exe;
    o.disc = options.disc;
    o.event_hle = options.event_hle;
    o.max_cycles = options.max_cycles;
    // Each mode departs from Compiled in one setting only: the title here, the kernel on the next
    // line, or the environment variable. A differing TTY therefore points at that one part.
    o.title = mode == Mode::Interpreted ? Tovrik::GuestTitleMode::Off : Tovrik::GuestTitleMode::Auto;
    o.kernel = mode == Mode::InterpretedKernel ? Tovrik::GuestKernel::Interpreted : Tovrik::GuestKernel::Compiled;
    // Must be in place before the boot and gone after it: all modes boot in this same process, and
    // a leftover value would carry over into the next one.
    if (mode == Mode::Unblessed) setenv("PSX_KERNEL_BLESS", "0", 1);
    if (options.before) options.before();
    Boot r;
    r.result = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
    if (mode == Mode::Unblessed) unsetenv("PSX_KERNEL_BLESS");
    r.tty = tty_now();
    // Non-fatal on purpose of the signature: ASSERT_ macros need a void function, and the caller
    // still gets the result and the TTY collected so far.
    EXPECT_NE(r.result.exit, Tovrik::GuestExit::NotRun) << mode_name(mode) << ": " << r.result.error;
    EXPECT_NE(r.result.exit, Tovrik::GuestExit::CycleLimit) << mode_name(mode) << " TTY so far:\n" << r.tty;
    return r;
}

Boot expect_in_every_mode(const std::string& expected, uint32_t v0, const Options& options) {
    Boot compiled;
    for (Mode m : kEveryMode) {
        Boot r = run(m, options);
        const char* name = mode_name(m);
        EXPECT_TRUE(r.result.program_returned) << name;
        // Register 2 is v0 in the MIPS numbering.
        EXPECT_EQ(r.result.gpr[2], v0) << name << ": the run ends with the program's v0";
        EXPECT_EQ(r.tty, expected) << name;
        // The two remaining modes are held to the same TTY and v0, but nothing is claimed about
        // whether the program ran compiled there.
        if (m == Mode::Compiled) {
            EXPECT_TRUE(r.result.compiled) << "the program runs as the compiled title";
            EXPECT_GT(r.result.program_compiled_dispatches, 0u);
            compiled = r;
        } else if (m == Mode::Interpreted) {
            EXPECT_FALSE(r.result.compiled);
            EXPECT_EQ(r.result.program_compiled_dispatches, 0u);
        }
    }
    return compiled;
}

GameRun run_game(Mode mode, const std::string& game, const std::string& exe) {
    std::vector<std::string> argv = {game, "--exe", exe, "--kernel"};
    PlatSpawnOptions opt;
    opt.cwd = tovrik_test_dir();  // a fatal stop's report and dumps land there
    if (mode == Mode::Interpreted) argv.push_back("--interpret");
    if (mode == Mode::InterpretedKernel) argv.push_back("--interpret-bios");
    if (mode == Mode::Unblessed) opt.env_set.push_back("PSX_KERNEL_BLESS=0");
    GameRun g;
    // Lines arrive without their line end, so it is put back. A line starting with "exit=" becomes
    // the summary (a later one replaces it), "tovrik: " and "tty: " lines stay only in `all`, and
    // the rest is the guest's TTY. A guest line with one of these prefixes would be missing from
    // `tty`.
    const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
        const std::string line(l);
        g.all += line + "\n";
        if (line.rfind("exit=", 0) == 0)
            g.summary = line;
        else if (line.rfind("tovrik: ", 0) != 0 && line.rfind("tty: ", 0) != 0)
            g.tty += line + "\n";
    }, nullptr, 120000);
    // A run that hits the time limit has no exit code of its own to report, so it gets
    // PLAT_EXIT_CANNOT_START.
    g.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
    return g;
}

void expect_game_in_every_mode(const std::string& expected, const std::string& game) {
    for (Mode m : kEveryMode) {
        const GameRun g = run_game(m, game);
        const char* name = mode_name(m);
        EXPECT_EQ(g.status, 0u) << name << ":\n" << g.all;
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(g.summary.rfind("exit=returned ", 0), 0u) << name << ":\n" << g.all;
        EXPECT_EQ(g.tty, expected) << name;
        if (m == Mode::Compiled && game != TOVRIK_GAME)
            EXPECT_NE(g.summary.find(" code=compiled"), std::string::npos) << g.summary;
    }
}

}  // namespace kernel_program
