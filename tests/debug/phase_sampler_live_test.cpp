// The phase sampler watching a running title over TCP: tovrik-game built with a guest loop as its compiled title
// (--exe of that same program, --max-cycles 0), first compiled and then under --interpret, asked after a few
// seconds where the main thread spent them; and one sampler thread however often the server starts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "debug/debug_ask.h"
#include "debug/game_child.h"
#include "support/elf_symbol.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

ojson ask(const GameChild& g, const std::string& line) {
  return ojson::parse(debug_send(g.port, line + "\n"), nullptr, false);
}

// The profile once the sampler has whole seconds of the run behind it.
ojson profile_after_seconds(GameChild& g, int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return ask(g, "{\"cmd\":\"phase_profile\",\"window\":2}");
}

}  // namespace

TEST(PhaseSamplerLive, ACompiledLoopAndTheSameLoopInterpreted) {
  const fs::path dir = tovrik_test_dir();
  const fs::path exe = dir / "phase_spin.exe";
  fs::copy_file(TOVRIK_PHASE_SPIN_EXE, exe, fs::copy_options::overwrite_existing);
  const uint32_t work = elf_symbol(TOVRIK_PHASE_SPIN_ELF, "phase_spin_work");
  ASSERT_NE(work, 0u);
  {
    GameChild g(TOVRIK_GAME_PHASE_SPIN, {"--exe", exe.string(), "--max-cycles", "0"}, {}, dir);
    ASSERT_TRUE(g.wait_listening()) << g.output;
    const ojson p = profile_after_seconds(g, 3);
    ASSERT_FALSE(p.is_discarded());
    EXPECT_GT(p["samples"].get<uint32_t>(), 0u) << p.dump();
    EXPECT_GT(p["static_share"].get<double>(), 0.5) << p.dump();
    const ojson hot = ask(g, "{\"cmd\":\"phase_hot\",\"set\":\"static\",\"top\":3}");
    ASSERT_FALSE(hot["top"].empty()) << hot.dump();
    char want[16];
    std::snprintf(want, sizeof want, "0x%08X", work);
    EXPECT_EQ(hot["top"][0]["addr"], want) << hot.dump();
  }
  {
    GameChild g(TOVRIK_GAME_PHASE_SPIN, {"--exe", exe.string(), "--max-cycles", "0", "--interpret"}, {}, dir);
    ASSERT_TRUE(g.wait_listening()) << g.output;
    const ojson p = profile_after_seconds(g, 3);
    EXPECT_GT(p["interp_share"].get<double>(), 0.5) << p.dump();
  }
}

// The in-process server started, shut down and started again keeps the one sampler thread it began with.
TEST(PhaseSamplerLive, ServerRestartsLeaveOneSamplerThread) {
  debug_ask("{\"cmd\":\"ping\"}");
  DebugTestServer& s = debug_test_server();
  for (int k = 0; k < 2; ++k) {
    s.pumping = false;
    s.settle();
    debug_server_shutdown();
    debug_server_init(s.port);
    s.pumping = true;
  }
  EXPECT_EQ(debug_ask("{\"cmd\":\"ping\"}")["ok"], true);
  int samplers = 0;
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::FILE* f = std::fopen((t.path() / "comm").c_str(), "r");
    char name[32] = "";
    if (f && std::fgets(name, sizeof name, f)) samplers += std::string(name) == "psx-phase\n";
    if (f) std::fclose(f);
  }
  EXPECT_EQ(samplers, 1);
}
