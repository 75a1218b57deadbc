// The rollback self-check end to end: tovrik-game runs the demo disc as a child with PSX_RB_SELFCHECK=1 and the
// first window must pass with no restore drift, compiled and interpreted, headless and windowed with the button
// mash (the demo turns its cube by the pad, so a replay without the recorded input would drift); fault injection
// shows as exactly one cold mismatch; a savestate during the recording aborts the window and still saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

namespace fs = std::filesystem;

struct GameRun {
    uint32_t exit_code;
    std::string output;
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

GameRun game(const fs::path& cards, bool headless, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    std::vector<std::string> argv = {TOVRIK_GAME, "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE,
                                     "--memcard-dir", cards.string()};
    if (headless) argv.push_back("--headless");
    argv.insert(argv.end(), args.begin(), args.end());
    PlatSpawnOptions opt;
    opt.env_set = env;
    opt.env_set.push_back("PSX_RB_SELFCHECK=1");
    opt.env_set.push_back("SDL_AUDIODRIVER=dummy");
    opt.env_set.push_back("SDL_VIDEODRIVER=offscreen");
    // A windowed run loads the video drivers, whose allocations live until exit (leak checks under ASan).
    if (!headless)
        opt.env_set.push_back(std::string("LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=") + TOVRIK_LSAN_DRIVERS);
    GameRun r{0, {}};
    const PlatRunResult res = plat_run(argv, opt, [&](std::string_view line) { r.output.append(line).append("\n"); },
                                       nullptr, 300000);
    r.exit_code = res.exit_code;
    EXPECT_FALSE(res.timed_out);
    return r;
}

std::string tail(const std::string& out) { return out.substr(out.size() > 4000 ? out.size() - 4000 : 0); }

// The report line of a clean window 1 with a span of 32, built from its format.
std::string clean_pass(unsigned cold) {
    return "tovrik: selfcheck win#1 PASS warm-resim(#2vs#3) 0/32; cold(#1vs#2) mismatched=" + std::to_string(cold) +
           "/32; restore-drift 0/32 (pass=1 fail=0)";
}

TEST(SelfcheckE2e, DemoReplaysDeterministically) {
    const fs::path dir = tovrik_test_dir();
    struct Case {
        const char* what;
        bool headless;
        std::vector<std::string> args, env;
    } cases[] = {
        {"compiled", true, {"--frames", "1300"}, {}},
        {"interpreted", true, {"--frames", "1300", "--interpret"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GameRun r = game(dir / c.what, c.headless, c.args, c.env);
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_TRUE(r.has(clean_pass(0) + "\n")) << tail(r.output);
        EXPECT_FALSE(r.has("DIVERGE"));
        EXPECT_FALSE(r.has(" COLD "));
    }
}

TEST(SelfcheckE2e, WindowedMashStillPassesWithoutDrift) {
#if defined(__SANITIZE_ADDRESS__)
    // Under ASan the windowed child's video drivers report leaks from frames the suppressions cannot name; the
    // normal build runs this case, and the headless cases run here.
    GTEST_SKIP() << "windowed child under AddressSanitizer";
#endif
    const GameRun r = game(tovrik_test_dir(), false, {"--frames", "1300"}, {"PSX_RB_SELFCHECK_MASH=1"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.has("demo: pad"));
    const size_t at = r.output.find(clean_pass(0) + " mash_edges=");
    ASSERT_NE(at, std::string::npos) << tail(r.output);
    const size_t num = at + clean_pass(0).size() + 12;
    EXPECT_GT(std::stoul(r.output.substr(num)), 0u);
}

TEST(SelfcheckE2e, FaultInjectionIsOneColdMismatch) {
    const GameRun r = game(tovrik_test_dir(), true, {"--frames", "1300"}, {"PSX_RB_SELFCHECK_FAULT=1"});
    EXPECT_TRUE(r.has("tovrik: selfcheck win#1 fault injected idx=16\n"));
    EXPECT_TRUE(r.has("tovrik: selfcheck win#1 COLD idx=16 parts=ram raw_pc="));
    EXPECT_TRUE(r.has(clean_pass(1) + "\n"));
}

TEST(SelfcheckE2e, SavestateDuringRecordAbortsTheWindow) {
    const fs::path cards = tovrik_test_dir();
    const GameRun r = game(cards, true, {"--frames", "1520", "--save-state-at", "905:0"}, {});
    EXPECT_TRUE(r.has("tovrik: selfcheck win#1 aborted (user savestate during record)\n")) << r.output;
    EXPECT_TRUE(r.has("savestate: SAVED slot 0 "));
    bool slot = false;
    for (const auto& e : fs::recursive_directory_iterator(cards))
        slot |= e.path().filename().string().find("slot00") != std::string::npos;
    EXPECT_TRUE(slot);
    EXPECT_TRUE(r.has("tovrik: selfcheck win#2 snap boundary=1505 "));
}

}  // namespace
