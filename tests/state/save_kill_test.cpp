// Crash safety of the file sink: a child saving one path in a loop and SIGKILLed at random moments always leaves
// a file that loads and holds the last save it reported or the one in flight, and the next child goes on from it;
// the temporaries killed savers leave are swept by the next save that finishes.
// The suite runs a short slice (TOVRIK_STATE_KILLS, default 20); scripts/state-kill-trial runs the full thousand.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "state_fixture.h"

using namespace st;

namespace {

using SaveKill = StateTest;

size_t temporaries(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".slot.bxsp.tmp.", 0) == 0) ++n;
    return n;
}

uint32_t ram_word0() { return get32(memory_get_ram_ptr()); }
void set_ram_word0(uint32_t v) { put32(memory_get_ram_ptr(), v); }

// The saver: loads the file, reports the n it holds, then saves n + 1, n + 2 ... reporting each once saved.
[[noreturn]] void saver(const fs::path& file, int report_fd) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);  // the load's timing line, a thousand times over
    if (boot_state_load(file.c_str(), kBios, kEntry, &g_ctx) != 1) _exit(3);
    uint32_t n = ram_word0();
    if (::write(report_fd, &n, 4) != 4) _exit(4);
    for (;;) {
        set_ram_word0(++n);
        if (boot_state_save(&g_ctx, kBios, kEntry, file.c_str()) != 1) _exit(5);
        if (::write(report_fd, &n, 4) != 4) _exit(4);
    }
}

TEST_F(SaveKill, KilledSaverLeavesTheLastSavedOrTheOneInFlight) {
    const char* env = std::getenv("TOVRIK_STATE_KILLS");
    const int kills = env && *env ? std::atoi(env) : 20;
    const fs::path file = dir / "slot.bxsp";
    make_busy();
    // Varied RAM, so a save spends real time compressing.
    uint32_t x = 0x12345678u;
    for (uint32_t i = 4; i < memory_get_ram_bytes(); i += 4) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        put32(memory_get_ram_ptr() + i, (i & 0x3000) ? x : 0);
    }
    set_ram_word0(0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 1);
    const auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(0x5AFE);
    std::uniform_int_distribution<int64_t> delay_us(0, 2 * save_us.count());

    uint32_t held = 0, advanced = 0;
    for (int trial = 0; trial < kills; ++trial) {
        const size_t tmps_before = temporaries(dir);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            saver(file, fds[1]);
        }
        ::close(fds[1]);
        uint32_t start = 0;
        ASSERT_EQ(::read(fds[0], &start, 4), 4) << "trial " << trial << ": the saver did not load the file";
        ASSERT_EQ(start, held) << "trial " << trial << ": the next child goes on from the file";
        ::usleep(useconds_t(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        uint32_t last = start, v = 0;
        while (::read(fds[0], &v, 4) == 4) last = v;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the saver stopped by itself, status "
                                         << WEXITSTATUS(status) << " (3: load, 4: report, 5: save failed)";

        testing::internal::CaptureStderr();
        const int loaded = boot_state_load(file.c_str(), kBios, kEntry, &g_ctx);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(loaded, 1) << "trial " << trial << ": the file does not load";
        const uint32_t n = ram_word0();
        EXPECT_TRUE(n == last || n == last + 1) << "trial " << trial << ": file holds " << n << ", last reported "
                                                << last;
        advanced += n - held;
        held = n;
        EXPECT_LE(temporaries(dir), tmps_before + 1) << "trial " << trial;
    }
    EXPECT_GT(advanced, 0u) << "some saves finished";
    ASSERT_EQ(boot_state_save(&g_ctx, kBios, kEntry, file.c_str()), 1);
    EXPECT_EQ(temporaries(dir), 0u) << "a finished save removes what killed savers left";
    RecordProperty("saves_finished", int(advanced));
}

}  // namespace
