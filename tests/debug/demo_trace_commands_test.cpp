// The guest code trace commands over TCP against the demo running in tovrik-game (headless, its debug server on a
// free port): every command once, each reply joined across its lines parsing as JSON with its keys in the order
// the command defines, the function-entry trace over one of the demo's per-frame calls, and the guest's console
// bytes, BIOS image and call backend as the child itself reports them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "debug/game_child.h"

using ojson = nlohmann::ordered_json;

namespace {

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::vector<std::string> keys_of(const ojson& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> v;
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

TEST(DebugDemoChild, GuestTraceCommandsAnswerFromTheRunningDemo) {
  const auto syms = demo_symbols();
  ASSERT_TRUE(syms.count("TestEvent")) << "the demo's symbols";
  // The demo polls its vblank event through this kernel stub on every turn of its frame loop.
  const uint32_t f = syms.at("TestEvent");
  const std::string F = hex8(f);
  GameChild c = GameChild::demo();
  ASSERT_TRUE(c.wait_for("tty: demo: card", 60000)) << c.output.substr(0, 3000);

  // Every command once, with the keys of its reply in their order ("*" ends a prefix: entries follow).
  struct Case {
    const char* request;
    const char* keys;
  };
  const Case cases[] = {
      {"{\"cmd\":\"fntrace_armed\"}", "id ok count targets"},
      {"{\"cmd\":\"fntrace_clear\"}", "id ok"},
      {"{\"cmd\":\"fntrace_arm_clear\"}", "id ok"},
      {"{\"cmd\":\"fntrace_dump\",\"count\":1}",
       "id ok total available seq_lo seq_hi target_lo target_hi armed entries emitted"},
      {"{\"cmd\":\"unknown_dispatch_log\"}", "id ok total unique summary"},
      {"{\"cmd\":\"unknown_dispatch_log\",\"tail\":4}", "id ok total unique tail entries"},
      {"{\"cmd\":\"bioscall_dump\"}", "id ok total unique counts"},
      {"{\"cmd\":\"bioscall_dump\",\"tail\":4}", "id ok total tail entries"},
      {"{\"cmd\":\"guest_tty_dump\",\"tail\":1}", "id ok total tail hex"},
      {"{\"cmd\":\"bios_info\"}",
       "id ok image_id sha256 crc32 size bundled kbless_ram_lo kbless_ram_hi kbless_rom_off shell_entry_phys "
       "deliver_event_ret image_wordsum loaded_wordsum match"},
      {"{\"cmd\":\"hle_dump\"}", "id ok backend boot_skip boot_turbo_active total"},
      {"{\"cmd\":\"hle_dump\",\"tail\":3}", "id ok total start entries truncated"},
      {"{\"cmd\":\"dispatch_stats\"}", "id ok static_hits miss_total miss_unique segment_miss_total segment_miss_unique"},
      {"{\"cmd\":\"segment_misses\"}", "id ok total unique summary"},
      {"{\"cmd\":\"segment_misses\",\"tail\":5}", "id ok total unique tail entries"},
      {"{\"cmd\":\"dispatch_check\",\"addr\":\"0x80010000\"}", "id ok addr found total"},
      {"{\"cmd\":\"dispatch_tail\"}", "id ok total count addrs"},
      {"{\"cmd\":\"card_mgr_trace\"}", "id ok total oldest entries"},
      {"{\"cmd\":\"card_mgr_clear\"}", "id ok"},
      {"{\"cmd\":\"fn_filter\",\"lo\":\"80010000\",\"hi\":\"80012000\"}", "id ok lo hi active"},
      {"{\"cmd\":\"fn_disable\"}", "id ok active"},
      {"{\"cmd\":\"fn_clear\"}", "id ok"},
      {"{\"cmd\":\"fn_stats\"}",
       "id ok entry_total exit_total stack_top unmatched_returns stack_overflows tail_calls entry_capacity "
       "exit_capacity filter_lo filter_hi active direct_seen direct_no_cpu direct_filtered"},
      {"{\"cmd\":\"fn_entry_dump\"}", "id ok total oldest seq_lo seq_hi entries emitted"},
      {"{\"cmd\":\"fn_entry_tail\"}", "id ok total entries emitted"},
      {"{\"cmd\":\"fn_exit_dump\"}", "id ok total oldest seq_lo seq_hi entries emitted"},
      {"{\"cmd\":\"dirty_insn_gate\"}", "id ok gate_lo gate_hi"},
      {"{\"cmd\":\"insn_freeze\"}", "id ok freeze_addr nth"},
      {"{\"cmd\":\"insn_freeze_status\"}", "id ok freeze_addr nth count frozen insn_log_seq"},
      {"{\"cmd\":\"insn_freeze_target\"}", "id ok freeze_on_target"},
      {"{\"cmd\":\"s3_smear_watch\"}",
       "id ok armed lo hi excl valid pc insn s3_old s3_new call_target frame"},
      {"{\"cmd\":\"callret_watch\"}", "id ok armed lo hi total entries"},
      {"{\"cmd\":\"insn_freeze_snapshot\"}", "id ok valid pc insn tcb target regs"},
      {"{\"cmd\":\"ra_load_watch\"}", "id ok watch valid load_pc insn before_ra src_addr regs"},
  };
  for (const Case& k : cases) EXPECT_EQ(keys_of(c.ask(k.request)), words(k.keys)) << k.request;

  // The function-entry trace over F.
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\"}")["error"], "missing target");
  ojson armed = c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + F + "\"}");
  EXPECT_EQ(armed["target"], F);
  EXPECT_EQ(armed["armed"], 1);
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + F + "\"}")["armed"], 1) << "armed twice: one entry";
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["targets"], ojson::array({F}));
  ojson newest = c.ask_until("{\"cmd\":\"fntrace_dump\",\"count\":20}",
                             [](const ojson& j) { return j.value("emitted", 0) >= 20; });
  ASSERT_EQ(newest["entries"].size(), 20u);
  uint64_t last = UINT64_MAX;
  for (const auto& e : newest["entries"]) {
    EXPECT_EQ(e["target"], F);
    EXPECT_LT(e["seq"].get<uint64_t>(), last) << "newest first";
    last = e["seq"];
  }
  ojson oldest = c.ask("{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":20}");
  ASSERT_EQ(oldest["entries"].size(), 20u);
  EXPECT_EQ(oldest["entries"][0]["seq"], oldest["seq_lo"]);
  uint32_t frame = 0;
  for (size_t i = 0; i < 20; ++i) {
    const auto& e = oldest["entries"][i];
    if (i) EXPECT_EQ(e["seq"], oldest["entries"][i - 1]["seq"].get<uint64_t>() + 1) << "oldest first";
    EXPECT_GE(e["frame"].get<uint32_t>(), frame);
    frame = e["frame"];
  }
  EXPECT_LT(oldest["entries"][0]["frame"].get<uint32_t>(), newest["entries"][0]["frame"].get<uint32_t>())
      << "the frame rises from the oldest record to the newest";

  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"0xFFFFFFFF\"}")["armed"], 1) << "all targets, one listed";
  ojson all = c.ask_until("{\"cmd\":\"fntrace_dump\",\"count\":4096}", [&](const ojson& j) {
    for (const auto& e : j["entries"])
      if (e["target"] != F) return true;
    return false;
  });
  bool other = false;
  for (const auto& e : all["entries"]) other |= e["target"] != F;
  EXPECT_TRUE(other) << "every call is traced";
  EXPECT_EQ(c.send("{\"cmd\":\"fntrace_arm\",\"id\":5,\"target\":0}"), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["targets"], ojson::array());
  for (uint32_t k = 1; k <= 33; ++k) c.ask("{\"cmd\":\"fntrace_arm\",\"target\":\"" + hex8(0x80100000u + 4 * k) + "\"}");
  EXPECT_EQ(c.ask("{\"cmd\":\"fntrace_armed\"}")["count"], 32);
  c.ask("{\"cmd\":\"fntrace_arm_clear\"}");
  c.ask("{\"cmd\":\"fntrace_clear\"}");
  ojson cleared = c.ask("{\"cmd\":\"fntrace_dump\"}");
  EXPECT_EQ(cleared["total"], 0);
  EXPECT_TRUE(cleared["entries"].empty());

  EXPECT_GT(c.ask("{\"cmd\":\"dispatch_stats\"}")["static_hits"].get<uint64_t>(), 0u);
  ojson bios = c.ask("{\"cmd\":\"bios_info\"}");
  EXPECT_EQ(bios["bundled"], 1);
  EXPECT_EQ(bios["match"], 1);
  const std::string backend = c.ask("{\"cmd\":\"hle_dump\"}")["backend"];
  EXPECT_TRUE(backend == "LLE (recompiled BIOS)" || backend == "HLE (LLE fallback)") << backend;
  EXPECT_NE(c.output.find("bios_backend=" + backend), std::string::npos) << "the backend the child announced";

  // The console bytes are the child's "tty: " lines so far, each with its line feed.
  ojson tty = c.ask("{\"cmd\":\"guest_tty_dump\"}");
  c.wait_for("\x01", 300);
  std::string expect;
  for (size_t at = c.output.find("tty: "); at != std::string::npos; at = c.output.find("tty: ", at)) {
    if (at && c.output[at - 1] != '\n') {
      at += 5;
      continue;
    }
    const size_t end = c.output.find('\n', at);
    expect += c.output.substr(at + 5, end - at - 5) + "\n";
    at = end;
  }
  EXPECT_EQ(unhex(tty["hex"]), expect);
  EXPECT_EQ(tty["total"], expect.size());
  ojson none = c.ask("{\"cmd\":\"guest_tty_dump\",\"tail\":0}");
  EXPECT_EQ(none["hex"], "");
  EXPECT_EQ(none["tail"], 0);
  EXPECT_EQ(none["total"], tty["total"]);
}
