// The runtime switch, lockstep and probe commands through the real server: on/off keys that change only on 0 and
// 1, the lockstep windows, the probe's arming and watch list with its note, the game options and the translation's
// diagnostics, each reply in its form.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/idle_skip.h"
#include "debug/debug_client.h"

namespace {

// Sends one line to the test server and parses the reply into plain JSON; a reply that does not
// parse fails the test with its first 300 characters and throws nothing. Since this JSON type
// sorts its keys, checks on the exact form use the raw request instead. The switches, windows and
// watch list belong to the process and keep their values between requests, and the tests use this
// by setting a value and then asking again without the key.
nlohmann::json ask(const std::string& line) {
  const std::string r = debug_test_server().request(line);
  nlohmann::json j = nlohmann::json::parse(r, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}

}  // namespace

TEST(DebugSwitchCommands, SwitchesChangeOnlyOnZeroAndOne) {
  struct Case {
    const char* cmd;
    const char* key;     // the switch
    const char* member;  // where the reply shows it
  };
  // One command can hold several switches: vsync_query_hle has three, each with its own key and
  // its own member in the reply.
  for (const Case& c : {Case{"idle_skip", "enable", "enabled"}, Case{"data_shards", "enable", "enabled"},
                        Case{"vsync_query_hle", "enable", "enabled"}, Case{"vsync_query_hle", "horizon", "horizon_enabled"},
                        Case{"vsync_query_hle", "extra", "extra_horizon_enabled"}, Case{"warm_cd_route", "enable", "enabled"}}) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.key);
    // The value goes into the request as it stands, so a text value has to bring its own quotes.
    auto with = [&](const std::string& v) {
      return ask(std::string("{\"cmd\":\"") + c.cmd + "\",\"id\":7,\"" + c.key + "\":" + v + "}");
    };
    // On comes first, because an ignored value can only be told from 0 while the switch is at 1.
    // Off comes last and is what the request without a key must then report.
    const nlohmann::json on = with("1");
    EXPECT_EQ(on["id"], 7);
    EXPECT_EQ(on["ok"], true);
    EXPECT_EQ(on[c.member], 1);
    EXPECT_EQ(with("2")[c.member], 1) << "2 changes nothing";
    EXPECT_EQ(with("\"x\"")[c.member], 1);
    EXPECT_EQ(with("0")[c.member], 0);
    EXPECT_EQ(ask(std::string("{\"cmd\":\"") + c.cmd + "\"}")[c.member], 0) << "no key: the state as it is";
  }
  const std::string idle = debug_test_server().request("{\"cmd\":\"idle_skip\",\"id\":2}");
  char expect[256];
  // The expected text is built from the globals after the reply has come, so the counters must not
  // move in between.
  std::snprintf(expect, sizeof expect,
                "{\"id\":2,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
                "\"last_quantum\":%u}\n",
                g_idle_skip_enabled, (unsigned long long)g_idle_skip_count, (unsigned long long)g_idle_skip_cycles,
                g_idle_skip_last_pc, g_idle_skip_last_quantum);
  EXPECT_EQ(idle, expect);
  const std::string warm = debug_test_server().request("{\"cmd\":\"warm_cd_route\",\"id\":3}");
  ASSERT_GE(warm.size(), 3u);
  EXPECT_EQ(warm.substr(warm.size() - 3), "}\n\n") << "the reply ends with an empty line";
}

TEST(DebugSwitchCommands, LockstepWindowsNeedBothEnds) {
  for (const char* cmd : {"lockstep", "lockstep_func"}) {
    SCOPED_TRACE(cmd);
    auto window = [&](const std::string& keys) {
      // The body of the reply sits under a member with the command's own name.
      return ask(std::string("{\"cmd\":\"") + cmd + "\"" + keys + "}")[cmd];
    };
    if (std::string(cmd) == "lockstep") {
      // This window is the reference for the next two requests: a single end, 20 or 30, must leave
      // 5 to 9 in place and not be joined with the old other end.
      EXPECT_EQ(window(",\"lo\":5,\"hi\":9")["window"], nlohmann::json::parse("[5,9]"));
      EXPECT_EQ(window(",\"lo\":20")["window"], nlohmann::json::parse("[5,9]")) << "lo alone sets no window";
      EXPECT_EQ(window(",\"hi\":30")["window"], nlohmann::json::parse("[5,9]"));
      // Two zeros are a complete pair and set the window back to 0, 0.
      EXPECT_EQ(window(",\"lo\":0,\"hi\":0,\"record_only\":0")["window"], nlohmann::json::parse("[0,0]"));
    } else {
      // Here only the form of the answer is checked, and the last request sets both ends and
      // record_only back to 0.
      EXPECT_TRUE(window("").is_object());
      EXPECT_TRUE(window(",\"lo\":1,\"hi\":2,\"record_only\":1").is_object());
      EXPECT_TRUE(window(",\"lo\":0,\"hi\":0,\"record_only\":0").is_object());
    }
  }
}

TEST(DebugSwitchCommands, ProbeArmingAndTheWatchList) {
  // Expects an empty list, so no earlier test in the process may have set targets.
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"xprobe_watch\",\"id\":4}"),
            "{\"id\":4,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched dump "
            "will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n");
  const nlohmann::json watched =
      ask("{\"cmd\":\"xprobe_watch\",\"targets\":\"0x80010000,0x80020000\"}");
  EXPECT_EQ(watched["count"], 2);
  // The segment bits are taken off: 0x80010000 becomes 0x00010000.
  EXPECT_EQ(watched["watching"], nlohmann::json::parse(R"(["0x00010000","0x00020000"])")) << "kept physical";
  EXPECT_FALSE(watched.contains("note"));
  EXPECT_EQ(ask("{\"cmd\":\"xprobe_watch\"}")["count"], 2) << "no targets key: the list as it is";

  // Numbers may be sent as text: stk_kb "16" comes back as the number 16. The warmup was not given
  // and is reported as 0.
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"xprobe_arm\",\"id\":5,\"frame_trip\":3,\"stk_kb\":\"16\"}"),
            "{\"id\":5,\"ok\":true,\"frame_trip\":3,\"stk_kb\":16,\"warmup\":0}\n");
  EXPECT_TRUE(ask("{\"cmd\":\"xprobe\"}")["xprobe"].is_object());
}

TEST(DebugSwitchCommands, GameOptionsAndTheTranslationsDiagnostics) {
  EXPECT_TRUE(ask("{\"cmd\":\"game_options\"}")["go"].is_object());
  const nlohmann::json stats = ask("{\"cmd\":\"xlate\",\"id\":9}");
  EXPECT_EQ(stats["id"], 9);
  EXPECT_EQ(stats["xlate"]["lang"], "en");
  // Both objects are compared whole, so the figures must not change between the two requests.
  EXPECT_EQ(stats["xlate"], ask("{\"cmd\":\"xlate\",\"sub\":\"stats\"}")["xlate"]) << "no sub is stats";
  // With nothing left to list, the answer is an empty array and not an object or an error.
  EXPECT_EQ(ask("{\"cmd\":\"xlate\",\"sub\":\"todo\"}")["xlate"], nlohmann::json::array());
  EXPECT_EQ(ask("{\"cmd\":\"xlate\",\"sub\":\"vpatch\"}")["xlate"]["applied_now"], 0);
}
