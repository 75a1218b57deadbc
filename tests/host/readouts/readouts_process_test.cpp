// The host frame's readouts as users switch them on: tovrik-game on the demo disc, headless, as a child process in a
// scratch folder with the environment variables set: the frame report, the runtime-performance diagnostics and its
// bench window, the OpenXR readiness receipt and the post-load probe after a savestate load.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/process_fixture.h"

namespace fs = std::filesystem;
using host_test::ChildRun;
using host_test::ScratchTree;

namespace {

// The product build copied into the scratch folder with the build's bios/ beside it, so that its save states stay
// in the scratch folder too.
fs::path install(const ScratchTree& t) {
  const fs::path game = t.install();
  fs::copy(TOVRIK_BIOS_DIR, t.root() / "bios", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return game;
}

ChildRun demo(const ScratchTree& t, const fs::path& game, int frames, std::vector<std::string> env,
              std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--headless",
                                   "--frames", std::to_string(frames)};
  args.insert(args.end(), extra.begin(), extra.end());
  env.push_back("SDL_AUDIODRIVER=dummy");
  return host_test::run(game, args, t.root(), env);
}

int count_lines(const ChildRun& r, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : r.lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(HostReadouts, FrameReportOnlyForAPositiveInterval) {
  ScratchTree t;
  const fs::path game = install(t);
  for (const char* off : {"0", "-5", "x"}) {
    ChildRun r = demo(t, game, 40, {std::string("PSX_FRAME_REPORT_MS=") + off});
    ASSERT_EQ(r.status, 0u) << off << "\n" << r.text();
    EXPECT_FALSE(r.has("frame report")) << off;
    EXPECT_FALSE(r.has(" elapsed_ms=")) << off;
  }
  // One millisecond: 90 frames of the demo take longer than that on any machine (a headless run plays them in
  // well under 200 ms), so a report is due whatever the machine's speed.
  ChildRun r = demo(t, game, 90, {"PSX_FRAME_REPORT_MS=1"});
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_EQ(count_lines(r, "tovrik: frame report every 1 ms"), 1);
  const std::regex line(
      R"(tovrik: frames=\d+ elapsed_ms=\d+ fps=[0-9.]+ avg_fps=[0-9.]+ emu_busy=-?[0-9.]+% render_busy=[0-9.]+% )"
      R"(dynres=-?\d+ load=[0-9.]+ gen_fps=[0-9.]+ real_fps=[0-9.]+)");
  int reports = 0;
  for (const std::string& l : r.lines) {
    if (l.rfind("tovrik: frames=", 0) != 0 || l.find(" elapsed_ms=") == std::string::npos) continue;
    ++reports;
    EXPECT_TRUE(std::regex_match(l, line)) << l;
  }
  EXPECT_GE(reports, 1) << r.text();
}

TEST(HostReadouts, RunReportCarriesTheHostStackProfile) {
  ScratchTree t;
  const fs::path game = install(t);
  ChildRun r = demo(t, game, 260, {});
  ASSERT_EQ(r.status, 0u) << r.text();
  const std::string report = read_file(t.root() / "psx_last_run_report.json");
  // A sample every 128th host frame, the guest fiber's stack measured from its own base.
  const std::regex profile(R"re("stack_profile":\s*\{"now":\{"f":260,"kb":(\d+)\},"max_kb":(\d+),"stride":128,"count":2,)re"
                           R"re("samples":\[\{"f":128,"kb":(\d+)\},\{"f":256,"kb":(\d+)\}\]\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, profile)) << report.substr(0, 2000);
  EXPECT_GT(std::stoi(m[1]), 0) << "the host frame runs below the stack's base";
  EXPECT_LT(std::stoi(m[2]), 8192) << "KiB, not bytes";
  EXPECT_GE(std::stoi(m[2]), std::stoi(m[1]));
}

TEST(HostReadouts, RuntimePerfIntervalAndBenchWindow) {
  ScratchTree t;
  const fs::path game = install(t);
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> want, refuse;
    int bench_lines;
  };
  const Case cases[] = {
      {"an interval below 250 ms is raised to it",
       {"PSX_RUNTIME_PERF_DIAG_MS=100"},
       {"tovrik: runtime perf diagnostics enabled: interval=250 ms"},
       {"ignoring"},
       0},
      {"a non-number is ignored and 5000 kept",
       {"PSX_RUNTIME_PERF_DIAG_MS=x"},
       {"tovrik: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='x'",
        "tovrik: runtime perf diagnostics enabled: interval=5000 ms"},
       {},
       0},
      {"a window ending before its start is refused",
       {"PSX_BENCH_WINDOW=50:10"},
       {"tovrik: ignoring invalid PSX_BENCH_WINDOW='50:10' (expected start:end, start >= 1, end > start)"},
       {", bench="},
       0},
      {"a window prints one bench line",
       {"PSX_BENCH_WINDOW=10:50"},
       {"tovrik: runtime perf diagnostics enabled: interval=5000 ms, bench=10:50"},
       {"ignoring"},
       1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("PSX_RUNTIME_PERF_DIAG=1");
    ChildRun r = demo(t, game, 60, env);
    ASSERT_EQ(r.status, 0u) << c.name << "\n" << r.text();
    for (const std::string& w : c.want) EXPECT_TRUE(r.has(w)) << c.name << ": " << w;
    for (const std::string& w : c.refuse) EXPECT_FALSE(r.has(w)) << c.name << ": " << w;
    EXPECT_EQ(count_lines(r, "[BENCH] window="), c.bench_lines) << c.name;
    if (c.bench_lines) {
      EXPECT_TRUE(r.has("[BENCH] window=10:50 frames=40 ")) << c.name << "\n" << r.text();
    }
  }
  {
    // The SPU's figure is its output tap's count over the interval: the demo plays sound from the start. Headless,
    // the demo runs unpaced, and 60 frames may end before the first interval does: enough frames for a few.
    ChildRun r = demo(t, game, 600, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"});
    ASSERT_EQ(r.status, 0u) << r.text();
    const std::regex spu(R"(^tovrik: runtime cadence: guest=[0-9.]+ Hz, spu=([0-9.]+) Hz, )");
    double most = 0;
    for (const std::string& l : r.lines)
      if (std::smatch m; std::regex_search(l, m, spu)) most = std::max(most, std::stod(m[1]));
    EXPECT_GT(most, 1000.0) << r.text();
  }
  ChildRun off = demo(t, game, 30, {"PSX_RUNTIME_PERF_DIAG_MS=100", "PSX_BENCH_WINDOW=10:20"});
  EXPECT_FALSE(off.has("runtime perf")) << "the interval alone switches nothing on";
  EXPECT_EQ(count_lines(off, "[BENCH]"), 0);
}

TEST(HostReadouts, OpenXrReadyReceipt) {
  ScratchTree t;
  const fs::path game = install(t);

  // An existing path is refused and left as it was.
  const fs::path existing = t.root() / "ready.json";
  { std::ofstream(existing, std::ios::binary) << "outside tool's file\n"; }
  ChildRun refused = demo(t, game, 10, {"PSX_OPENXR_READY_FILE=" + existing.string(), "PSX_LOAD_SLOT=12"});
  EXPECT_TRUE(refused.has("tovrik: refusing existing OpenXR readiness path '" + existing.string() + "'"))
      << refused.text();
  EXPECT_EQ(read_file(existing), "outside tool's file\n");

  // An invalid load slot fails the startup at once: one line, written on the first frame.
  const fs::path receipt = t.root() / "receipt.json";
  ChildRun bad = demo(t, game, 10, {"PSX_OPENXR_READY_FILE=" + receipt.string(), "PSX_LOAD_SLOT=12"});
  ASSERT_EQ(bad.status, 0u) << bad.text();
  const std::string text = read_file(receipt);
  ASSERT_FALSE(text.empty()) << bad.text();
  EXPECT_LE(text.size(), 2048u);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":1,\"openxr\":{", 0),
            0u)
      << text;
  const size_t xr = text.find("\"openxr\":{\"session_generation\":0,\"submitted_session_generation\":0,\"running\":0,"
                              "\"tracking\":0,\"submitted\":0,\"empty\":0,\"failures\":0}");
  const size_t ss = text.find(",\"savestate\":{\"generation\":");
  EXPECT_NE(xr, std::string::npos) << text;
  EXPECT_NE(ss, std::string::npos) << text;
  EXPECT_LT(xr, ss);
  EXPECT_EQ(text.substr(text.size() - 3), "}}\n");

  // A staged load whose state file is missing fails in the savestate layer: the receipt says so.
  const fs::path failed = t.root() / "failed.json";
  ChildRun missing = demo(t, game, 30, {"PSX_OPENXR_READY_FILE=" + failed.string(), "PSX_LOAD_SLOT=5"});
  ASSERT_TRUE(missing.has("tovrik: PSX_LOAD_SLOT=5 staged")) << missing.text();
  const std::string failed_text = read_file(failed);
  EXPECT_EQ(failed_text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_failed\",\"frame\":", 0), 0u)
      << failed_text;
  EXPECT_NE(failed_text.find("\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":5"), std::string::npos) << failed_text;

  // A folder that cannot take the file: the failure is printed and tried again a second later, not every frame.
  const fs::path nowhere = t.root() / "missing" / "receipt.json";
  ChildRun retry = demo(t, game, 200, {"PSX_OPENXR_READY_FILE=" + nowhere.string(), "PSX_LOAD_SLOT=12"});
  const int fails = count_lines(retry, "tovrik: cannot publish OpenXR startup receipt '" + nowhere.string() + "': ");
  EXPECT_GE(fails, 1) << retry.text();
  EXPECT_LE(fails, 10) << "retried every 1000 ms, not every frame";

  // No load asked and no OpenXR session: nothing is ready to report.
  const fs::path idle = t.root() / "idle.json";
  ChildRun none = demo(t, game, 30, {"PSX_OPENXR_READY_FILE=" + idle.string()});
  ASSERT_EQ(none.status, 0u) << none.text();
  EXPECT_FALSE(fs::exists(idle));
}

TEST(HostReadouts, PostLoadProbeAfterASavestateLoad) {
  ScratchTree t;
  const fs::path game = install(t);
  // Saved once the demo has read its assets and draws every frame.
  ChildRun save = demo(t, game, 260, {}, {"--save-state-at", "240:0"});
  ASSERT_EQ(save.status, 0u) << save.text();

  ChildRun plain = demo(t, game, 40, {"PSX_LOAD_SLOT=0"});
  ASSERT_TRUE(plain.has("tovrik: PSX_LOAD_SLOT=0 staged")) << plain.text();
  EXPECT_FALSE(plain.has("post_load_probe")) << "off without PSX_POST_LOAD_PROBE";

  ChildRun r = demo(t, game, 330, {"PSX_LOAD_SLOT=0", "PSX_POST_LOAD_PROBE=1"});
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_EQ(count_lines(r, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                           "live_pc/ci/adv diag on)"),
            1);
  std::vector<int> probes;
  const std::regex probe(R"(post_load_probe #(\d+): live=0x[0-9A-F]{8} .* gp0=(\d+) .* hz\(n=\d+ cyc=\d+\))");
  for (const std::string& l : r.lines) {
    std::smatch m;
    if (std::regex_match(l, m, probe)) probes.push_back(std::stoi(m[1]));
  }
  // The demo draws every frame after the load: every probe up to 32, then multiples of 15 and the last.
  std::vector<int> want;
  for (int i = 1; i <= 300; ++i)
    if (i <= 32 || i % 15 == 0) want.push_back(i);
  EXPECT_EQ(probes, want) << r.text().substr(0, 4000);
  EXPECT_EQ(count_lines(r, "post_load_probe DONE: n=300 swap_tot="), 1) << r.text().substr(0, 2000);
  EXPECT_FALSE(r.has("STALL_END"));
}

}  // namespace
