// The savestate, rewind, overlay, turbo, run-control, dirty-break, frame-history and service commands over TCP
// against the demo running in tovrik-game (headless, its debug server on a free port, its savestates in a scratch
// folder): a save of slot 0 and its load sixty frames on, seen in the demo's own frame counter; then every command
// once, each reply joined across its lines parsing as JSON with its keys in the command's order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "debug/game_child.h"

using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

std::string keys_of(const ojson& j) {
  std::string k;
  for (auto it = j.begin(); it != j.end(); ++it) k += (k.empty() ? "" : " ") + it.key();
  return k;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// The demo's frame counter, a little-endian word read over the debug server; -1 when unreadable.
long demo_frame(GameChild& c, uint32_t addr) {
  const ojson j = c.ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex8(addr) + "\",\"len\":4}");
  if (!j.is_object() || j["ok"] != true) return -1;
  const std::string h = j["hex"];
  long v = 0;
  for (int i = 3; i >= 0; --i) v = v * 256 + std::stol(h.substr(size_t(i) * 2, 2), nullptr, 16);
  return v;
}

GameChild demo_with_cards(const fs::path& dir) {
  return GameChild({"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--headless", "--memcard-dir",
                    (dir / "cards").string()},
                   {}, dir);
}

}  // namespace

TEST(DebugDemoChild, SavestateSavesAndLoadsASlotOfTheRunningDemo) {
  const auto syms = demo_symbols();
  ASSERT_TRUE(syms.count("g_demo_frame")) << "the demo's symbols";
  const uint32_t frame_addr = syms.at("g_demo_frame").addr;
  const fs::path dir = tovrik_test_dir();
  GameChild c = demo_with_cards(dir);
  // Past the demo's second guest thread, which runs once near the start: a state saved while that thread runs does
  // not load back (the guest ends at PC 0 on resuming it), a fault of the thread scheduler's restore.
  ASSERT_TRUE(c.wait_for("tty: demo: card", 60000)) << c.output.substr(0, 3000);

  const uint32_t gen0 = c.ask("{\"cmd\":\"savestate_status\"}")["generation"];
  const long at_save = demo_frame(c, frame_addr);
  EXPECT_EQ(c.ask("{\"cmd\":\"savestate\",\"id\":1,\"slot\":0,\"op\":\"save\"}").dump(),
            "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":0}");
  const ojson saved = c.ask_until("{\"cmd\":\"savestate_status\"}", [&](const ojson& j) {
    return j["generation"].get<uint32_t>() > gen0 && j["pending"] == 0;
  });
  ASSERT_EQ(saved["last_ok"], 1) << saved.dump() << "\n" << c.output.substr(0, 3000);
  EXPECT_EQ(saved["last_op"], "save");
  EXPECT_EQ(saved["last_slot"], 0);

  for (int i = 0; i < 400 && demo_frame(c, frame_addr) < at_save + 60; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long before_load = demo_frame(c, frame_addr);
  ASSERT_GE(before_load, at_save + 60) << "the demo ran on";
  EXPECT_EQ(c.ask("{\"cmd\":\"savestate\",\"id\":2,\"slot\":0,\"op\":\"load\"}").dump(),
            "{\"id\":2,\"ok\":true,\"op\":\"load\",\"slot\":0}");
  const ojson loaded = c.ask_until("{\"cmd\":\"savestate_status\"}", [&](const ojson& j) {
    return j["last_op"] == "load" && j["pending"] == 0;
  });
  ASSERT_EQ(loaded["last_ok"], 1) << loaded.dump() << "\n" << c.output.substr(0, 3000);
  const long after_load = demo_frame(c, frame_addr);
  EXPECT_GE(after_load, at_save) << "the state saved at or after the request";
  EXPECT_LT(after_load, before_load) << "the demo went back to the saved frame";

  EXPECT_EQ(c.send("{\"cmd\":\"savestate\",\"id\":3,\"slot\":12,\"op\":\"save\"}"),
            "{\"id\":3,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n");
  if (HasFailure()) {
    c.wait_for("\n<end of output>", 2000);  // the rest of the child's lines, for the failure's reader
    ADD_FAILURE() << "the child said:\n" << c.output;
  }
}

TEST(DebugDemoChild, StateHistoryAndServiceCommandsAnswerInTheirOrder) {
  const fs::path dir = tovrik_test_dir();
  GameChild c = demo_with_cards(dir);
  ASSERT_TRUE(c.wait_listening(60000)) << c.output.substr(0, 3000);
  struct Case {
    const char* request;
    const char* keys;
  };
  const Case cases[] = {
      {"{\"cmd\":\"rewind_status\"}", "id ok enabled open title_blocked snaps"},
      {"{\"cmd\":\"overlay_status\"}", "id ok save_menu_open save_slot save_unavailable rewind_open rewind_blocked"},
      {"{\"cmd\":\"overlay_image\",\"panel\":\"rewind\",\"path\":\"ov.png\"}", "id ok error"},
      {"{\"cmd\":\"savestate\",\"slot\":-1}", "id ok error"},
      {"{\"cmd\":\"savestate_status\"}", "id ok generation pending last_ok last_op last_slot polls wait"},
      {"{\"cmd\":\"snapshot_status\"}", "id ok callback_active host_call_depth site pc safe"},
      {"{\"cmd\":\"turbo\",\"enabled\":-1,\"on\":1}", "id ok enabled"},
      {"{\"cmd\":\"turbo_state\"}", "id ok enabled"},
      {"{\"cmd\":\"pause\"}", "id ok error"},
      {"{\"cmd\":\"continue\"}", "id ok error"},
      {"{\"cmd\":\"step\"}", "id ok error"},
      {"{\"cmd\":\"run_to_frame\",\"frame\":100}", "id ok error"},
      {"{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80100000\",\"hi\":\"0x80100100\"}", "id ok active lo hi"},
      {"{\"cmd\":\"dirty_break_clear\"}", "id ok"},
      {"{\"cmd\":\"dirty_break_state\"}", "id ok active lo hi hits target ra a0 a1 a2 a3 sp frame paused"},
      {"{\"cmd\":\"history\"}", "id ok count oldest newest"},
      {"{\"cmd\":\"get_frame\",\"frame\":0}", "id ok error"},
      {"{\"cmd\":\"frame_range\",\"start\":5,\"end\":7}", "id ok frames"},
      {"{\"cmd\":\"frame_timeseries\",\"start\":5,\"end\":7}", "id ok ts"},
      {"{\"cmd\":\"first_failure\"}", "id ok frame message"},
      {"{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"0x80010000\"}", "id ok error"},
      {"{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"0x80010000\"}", "id ok slot addr"},
      {"{\"cmd\":\"get_snapshots\"}", "id ok snapshots"},
      {"{\"cmd\":\"host_launch_timings\",\"count\":4}",
       "id ok clock nested_durations_overlap capacity total overwritten entries"},
      {"{\"cmd\":\"resident_status\"}", "id ok packs"},
      {"{\"cmd\":\"netplay_status\"}",
       "id ok active host rollback architecture max_players players tick resolved_through stall remote_lead desync "
       "desync_tick local_hash remote_hash"},
      {"{\"cmd\":\"resident_events\",\"count\":8}", "id ok total capacity entries"},
      {"{\"cmd\":\"kernel_bless\"}",
       "id ok entries clean mismatch native_hits verifies invalidations patch_ranges patch_skips"},
  };
  for (const Case& k : cases) {
    const ojson j = c.ask(k.request);
    EXPECT_EQ(keys_of(j), k.keys) << k.request << " -> " << j.dump().substr(0, 300);
  }
  // What the running system answers: nothing records frames, no overlay shows, netplay is off.
  EXPECT_EQ(c.ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"ov.png\"}")["error"],
            "overlay is not open");
  EXPECT_FALSE(fs::exists(dir / "ov.png"));
  EXPECT_EQ(c.ask("{\"cmd\":\"turbo_state\"}")["enabled"], 1);
  const ojson h = c.ask("{\"cmd\":\"history\"}");
  EXPECT_EQ(h["count"], 0) << h.dump();
  EXPECT_EQ(c.ask("{\"cmd\":\"frame_timeseries\",\"start\":5,\"end\":7}")["ts"].dump(), "[null,null,null]");
  const ojson np = c.ask("{\"cmd\":\"netplay_status\"}");
  EXPECT_EQ(np["active"], 0);
  EXPECT_EQ(np["architecture"], "off");
  EXPECT_EQ(np["stall"], "off");
  const ojson kb = c.ask("{\"cmd\":\"kernel_bless\"}");
  EXPECT_TRUE(kb["entries"].is_number_unsigned()) << kb.dump();
  EXPECT_TRUE(c.ask("{\"cmd\":\"snapshot_status\"}")["safe"].is_boolean());
  const std::string rw = c.send("{\"cmd\":\"rewind_status\"}");
  EXPECT_EQ(rw.substr(rw.size() >= 2 ? rw.size() - 2 : 0), "\n\n") << rw;
}
