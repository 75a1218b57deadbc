// A trap ends the program as the runtime links it: the one-line reason in "psx_crash.txt", exit status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/psx_memory.h"
#include "psx_contract.h"
#include "support/test_tmp.h"

namespace {

// Each trap runs in a child process that must exit with status 1; the parent then compares the
// whole crash file the child left in that case's own directory.
TEST(ContractCrash, TrapsStopWithTheirReasonInTheCrashFile) {
    // The child starts the test binary afresh and runs this test from the top, so the directory
    // change below happens there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(CPUState*)> trap;
        // Without the final newline; code 0x1C00 is expected padded to five hex digits, 0x01C00.
        std::string line;
    } cases[] = {
        {"break", [](CPUState* c) { psx_break(c, 0x1C00); }, "BREAK @ PC=0x80012344, code=0x01C00"},
        {"overflow", [](CPUState* c) { psx_arith_overflow(c); }, "OVERFLOW @ PC=0x80012344"},
    };
    const std::filesystem::path old = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dir = tovrik_test_dir() / c.name;
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        CPUState ctx{};
        ctx.read_word = psx_read_word;
        ctx.pc = 0x80012344;
        // The empty pattern accepts whatever the child prints to stderr.
        EXPECT_EXIT(c.trap(&ctx), ::testing::ExitedWithCode(1), "");
        std::ifstream f(dir / "psx_crash.txt");
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_EQ(text.str(), c.line + "\n");
        // The working directory is process-wide, so later tests would inherit it.
        std::filesystem::current_path(old);
    }
}

}  // namespace
