// The boots of kernel_program.h: options per mode, the TTY collected from the session's capture, the shared checks.
// Test thread only.
#include "kernel/kernel_program.h"

#include <cstdlib>

#include "core/psx_memory.h"

#ifndef KERNEL_PROGRAM_EXE
#error "KERNEL_PROGRAM_EXE names the guest program this test was built for"
#endif

namespace kernel_program {

const char* mode_name(Mode m) {
    switch (m) {
    case Mode::Compiled: return "compiled";
    case Mode::Interpreted: return "--interpret";
    case Mode::Unblessed: return "PSX_KERNEL_BLESS=0";
    case Mode::InterpretedKernel: return "--interpret-bios";
    }
    return "?";
}

std::string tty_now() {
    static char buf[65536];
    return std::string(buf, psx_guest_tty_snapshot(buf, sizeof buf, nullptr));
}

Boot run(Mode mode, const Options& options) {
    Tovrik::GuestBootOptions o;
    if (!options.no_exe) o.exe = options.exe.empty() ? KERNEL_PROGRAM_EXE : options.exe;
    o.disc = options.disc;
    o.event_hle = options.event_hle;
    o.max_cycles = options.max_cycles;
    o.title = mode == Mode::Interpreted ? Tovrik::GuestTitleMode::Off : Tovrik::GuestTitleMode::Auto;
    o.kernel = mode == Mode::InterpretedKernel ? Tovrik::GuestKernel::Interpreted : Tovrik::GuestKernel::Compiled;
    if (mode == Mode::Unblessed) setenv("PSX_KERNEL_BLESS", "0", 1);
    if (options.before) options.before();
    Boot r;
    r.result = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
    if (mode == Mode::Unblessed) unsetenv("PSX_KERNEL_BLESS");
    r.tty = tty_now();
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
        EXPECT_EQ(r.result.gpr[2], v0) << name << ": the run ends with the program's v0";
        EXPECT_EQ(r.tty, expected) << name;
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

}  // namespace kernel_program
