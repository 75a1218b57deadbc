// The disc tray, runtime menu and quit commands of tovrik-game as a tool drives them: the demo on a roster of two
// discs (the demo disc twice) and alone, headless; quit, whose reply must reach the client before the process ends. Test thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "debug/game_child.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

std::vector<std::string> keys(const json& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

// The build's demo game.toml with its disc list replaced by the demo disc `discs` times.
fs::path roster_toml(const fs::path& dir, int discs) {
  std::ifstream in(TOVRIK_DEMO_TOML);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("discs", 0) == 0) {
      line = "discs = [";
      for (int k = 0; k < discs; ++k) line += std::string(k ? ", " : "") + "\"" + TOVRIK_DEMO_CUE + "\"";
      line += "]";
    }
    out << line << "\n";
  }
  const fs::path p = dir / "game.toml";
  std::ofstream(p) << out.str();
  return p;
}

json newest_event(GameChild& g) {
  const json log = g.ask("{\"cmd\":\"disc_tray_log\"}");
  return log["events"].empty() ? json() : log["events"].back();
}

}  // namespace

TEST(DebugTrayCommands, RuntimeMenuAndDiscSelectOnATwoDiscRoster) {
  const fs::path dir = tovrik_test_dir();
  const fs::path toml = roster_toml(dir, 2);
  // The disc picked from the menu is stored in settings.toml beside the program: a link of its own.
  GameChild g(link_build_program(dir).string(), {"--game", toml.string(), "--disc", TOVRIK_DEMO_CUE, "--headless"},
              {}, dir);
  ASSERT_TRUE(g.wait_listening()) << g.output;
  ASSERT_TRUE(g.wait_for("demo: crc32 TEX.BIN")) << g.output;

  const json before = g.ask("{\"cmd\":\"runtime_menu\",\"id\":3}");
  EXPECT_EQ(keys(before), (std::vector<std::string>{"id", "ok", "open", "selected", "mounted", "tray_events",
                                                   "last_result"}));
  EXPECT_EQ(before["ok"], true);
  EXPECT_EQ(before["open"], false);
  EXPECT_EQ(before["mounted"], 1);
  json wrong = g.ask("{\"cmd\":\"runtime_menu\",\"id\":3,\"op\":\"Open\"}");
  EXPECT_EQ(wrong["ok"], false) << "the operation is matched exactly";
  wrong["ok"] = true;
  EXPECT_EQ(wrong, before) << "a refused operation changes nothing";
  EXPECT_EQ(g.ask("{\"cmd\":\"runtime_menu\",\"op\":\"\"}")["ok"], true);

  const json open = g.ask("{\"cmd\":\"runtime_menu\",\"op\":\"open\"}");
  EXPECT_EQ(open["ok"], true);
  EXPECT_EQ(open["open"], true);
  EXPECT_EQ(open["selected"], 1) << "the mounted disc is preselected";
  EXPECT_EQ(g.ask("{\"cmd\":\"runtime_menu\",\"op\":\"select\",\"n\":3}")["ok"], false);
  EXPECT_EQ(g.ask("{\"cmd\":\"runtime_menu\",\"op\":\"select\",\"n\":2}")["selected"], 2);
  const json inserted = g.ask("{\"cmd\":\"runtime_menu\",\"op\":\"insert\"}");
  EXPECT_EQ(inserted["ok"], true) << inserted.dump();
  EXPECT_EQ(inserted["open"], false) << "a successful insert closes the menu";
  EXPECT_EQ(inserted["mounted"], 2);
  EXPECT_EQ(inserted["tray_events"], before["tray_events"].get<int>() + 1);
  const json ev = newest_event(g);
  EXPECT_EQ(ev["origin"], "menu");
  EXPECT_EQ(ev["result"], "ok");
  EXPECT_EQ(ev["from"], 1);
  EXPECT_EQ(ev["to"], 2);

  // Listing changes nothing: no tray cycle.
  const json list = g.ask("{\"cmd\":\"disc_select\",\"id\":7,\"n\":0}");
  EXPECT_EQ(keys(list), (std::vector<std::string>{"id", "ok", "count", "selected", "discs", "has_disc", "sectors",
                                                 "tracks"}));
  EXPECT_EQ(list["ok"], true);
  EXPECT_EQ(list["count"], 2);
  EXPECT_EQ(list["selected"], 2);
  EXPECT_EQ(list["discs"], json::array({TOVRIK_DEMO_CUE, TOVRIK_DEMO_CUE}));
  EXPECT_GT(list["sectors"].get<int>(), 0);
  EXPECT_EQ(g.ask("{\"cmd\":\"disc_tray_log\"}")["total"], inserted["tray_events"]);

  const json far = g.ask("{\"cmd\":\"disc_select\",\"n\":5}");
  EXPECT_EQ(far["ok"], false);
  EXPECT_EQ(far["selected"], 2) << "a refused cycle keeps the disc";
  EXPECT_EQ(newest_event(g)["result"], "out_of_range");
  EXPECT_EQ(newest_event(g)["origin"], "debug_select");
  EXPECT_EQ(g.ask("{\"cmd\":\"runtime_menu\"}")["last_result"], 2);

  const json back = g.ask("{\"cmd\":\"disc_select\",\"n\":1}");
  EXPECT_EQ(back["ok"], true);
  EXPECT_EQ(back["selected"], 1);
  EXPECT_EQ(newest_event(g)["to"], 1);
}

// The demo alone: no roster to select from, and a full log after many reinserts, made once the demo has read its
// data (a shell opened during a read fails that read, as on the console). The demo keeps running through them.
TEST(DebugTrayCommands, ReinsertOnASingleDiscGameFillsTheLog) {
  GameChild g = GameChild::demo();
  ASSERT_TRUE(g.wait_listening()) << g.output;
  ASSERT_TRUE(g.wait_for("demo: crc32 TEX.BIN")) << g.output;
  EXPECT_EQ(g.ask("{\"cmd\":\"disc_select\",\"id\":4,\"n\":1}").dump(),
            "{\"id\":4,\"ok\":false,\"error\":\"no multi-disc roster registered\"}");
  EXPECT_EQ(g.ask("{\"cmd\":\"window_size\",\"id\":5,\"w\":640,\"h\":480}").dump(),
            "{\"id\":5,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}")
      << "headless: no window";

  const json first = g.ask("{\"cmd\":\"cd_reinsert\",\"id\":6}");
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "ok", "has_disc"}));
  EXPECT_EQ(first["ok"], true);
  for (int k = 1; k < 40; ++k) ASSERT_EQ(g.ask("{\"cmd\":\"cd_reinsert\"}")["ok"], true) << k;
  const json log = g.ask("{\"cmd\":\"disc_tray_log\"}");
  EXPECT_EQ(log["total"], 40);
  ASSERT_EQ(log["events"].size(), 32u);
  for (size_t k = 0; k < 32; ++k) {
    EXPECT_EQ(log["events"][k]["seq"], 8 + k) << "events 8 to 39, oldest first";
    EXPECT_EQ(log["events"][k]["origin"], "debug_reinsert");
    EXPECT_EQ(log["events"][k]["result"], "ok");
  }
  EXPECT_EQ(keys(log["events"][0]), (std::vector<std::string>{"seq", "cycle", "origin", "requested", "from", "to",
                                                             "result", "rewind_dropped"}));
  EXPECT_LE(log["events"][0]["cycle"].get<uint64_t>(), log["events"][31]["cycle"].get<uint64_t>());

  // The game runs on through the cycles and still answers its pad on its TTY.
  const long frame = g.ask("{\"cmd\":\"frame\"}").value("frame", 0L);
  const json later = g.ask_until("{\"cmd\":\"frame\"}", [&](const json& j) { return j.value("frame", 0L) > frame + 10; });
  EXPECT_GT(later.value("frame", 0L), frame + 10);
  EXPECT_EQ(g.ask("{\"cmd\":\"set_input\",\"buttons\":\"FFBF\"}")["ok"], true);
  EXPECT_TRUE(g.wait_for("demo: pad 0xFFBF")) << g.output;
  EXPECT_EQ(g.output.find("demo: cannot read"), std::string::npos) << g.output;
}

// quit answers, then the process leaves through its normal exit: the run report names the origin. Twenty times,
// from start-up on, none may lose the reply or hang (a child still alive after 10 s is killed and fails the case).
TEST(DebugQuitCommand, ReplyArrivesAndTheProcessExitsCleanly) {
  const fs::path base = tovrik_test_dir();
  for (int k = 0; k < 20; ++k) {
    const fs::path dir = base / ("run" + std::to_string(k));
    fs::create_directories(dir);
    GameChild g(link_build_program(base).string(), {"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE,
                "--headless"}, {}, dir);
    ASSERT_TRUE(g.wait_listening()) << g.output;
    const std::string reply = g.send("{\"cmd\":\"quit\",\"id\":" + std::to_string(100 + k) + "}");
    EXPECT_EQ(reply, "{\"id\":" + std::to_string(100 + k) + ",\"ok\":true}\n") << "run " << k;
    bool timed_out = false;
    const uint32_t code = plat_process_wait(g.p, 10000, &timed_out);
    EXPECT_FALSE(timed_out) << "run " << k << ": the child hung after quit";
    EXPECT_EQ(code, 0u) << "run " << k;
    std::ifstream report(dir / "psx_last_run_report.json");
    const json r = json::parse(report, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << "run " << k;
    EXPECT_EQ(r.value("exit_origin", ""), "tcp_quit") << "run " << k;
    if (timed_out) plat_process_kill(g.p);
    if (HasFailure()) break;
  }
}
