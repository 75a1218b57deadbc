// The event ring and its commands over the real server: the window after a wrap, the tail's clamps and budget,
// clearing, and the path rule of the file dump (relative inside the working folder, else refused unopened).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu_state.h"
#include "debug/debug_client.h"
#include "psx_safe_point.h"
#include "debug/debug_text.h"

extern "C" void event_ring_record_aux(int kind, int detail, int aux);
extern "C" void event_ring_clear(void);
extern "C" int event_ring_dump_file(const char* path);

namespace {
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
nlohmann::json parse(const std::string& reply) { return nlohmann::json::parse(reply, nullptr, false); }
}  // namespace

TEST(DebugEventRing, WrapKeepsTheNewest65536InSequence) {
  DebugTestServer& s = debug_test_server();
  s.request("{\"cmd\":\"event_ring_clear\"}");
  for (int i = 0; i < 65537; ++i) event_ring_record_aux(9, 17, i);
  ASSERT_EQ(event_ring_dump_file("ev_wrap.json"), 65536);
  const nlohmann::json j = nlohmann::json::parse(slurp("ev_wrap.json"));
  std::remove("ev_wrap.json");
  ASSERT_EQ(j.size(), 65536u);
  EXPECT_EQ(j.front()["seq"], 1);
  EXPECT_EQ(j.back()["seq"], 65536);
  EXPECT_EQ(j.back()["kind"], "ENQ");
  EXPECT_EQ(j.back()["aux"], "0x00010000");
  EXPECT_EQ(j.back()["mode"], "STATIC");

  const nlohmann::json t = parse(s.request("{\"cmd\":\"event_ring_tail\",\"id\":4,\"n\":3}"));
  ASSERT_FALSE(t.is_discarded());
  EXPECT_EQ(t["ring"]["total"], 65537);
  ASSERT_EQ(t["ring"]["events"].size(), 3u);
  EXPECT_EQ(t["ring"]["events"][0]["seq"], 65534);
  struct Case {
    const char* n;
    size_t expect;
  };
  for (const Case& c : {Case{"0", 1}, Case{"-4", 1}, Case{"\"12\"", 12}, Case{"\"x\"", 64}, Case{"100000", 4000}}) {
    const nlohmann::json r = parse(s.request(std::string("{\"cmd\":\"event_ring_tail\",\"n\":") + c.n + "}"));
    ASSERT_FALSE(r.is_discarded()) << c.n;
    EXPECT_EQ(r["ring"]["events"].size(), c.expect) << c.n;
  }
}

TEST(DebugEventRing, ClearEmptiesTailAndDump) {
  DebugTestServer& s = debug_test_server();
  event_ring_record_aux(1, 0, 0x80010000);
  EXPECT_EQ(s.request("{\"cmd\":\"event_ring_clear\",\"id\":2}"), "{\"id\":2,\"ok\":true,\"cleared\":true}\n\n");
  EXPECT_EQ(s.request("{\"cmd\":\"event_ring_tail\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
  EXPECT_EQ(s.request("{\"cmd\":\"event_ring_dump\",\"id\":2,\"path\":\"ev_empty.json\"}"),
            "{\"id\":2,\"ok\":true,\"file\":\"ev_empty.json\",\"entries\":0}\n\n");
  EXPECT_EQ(slurp("ev_empty.json"), "[]\n");
  std::remove("ev_empty.json");
}

// The gate is recorded when the refusal starts, not on every check that repeats it: a guest spinning with
// interrupts off would otherwise flood the ring with one reason.
TEST(DebugEventRing, ARepeatedGateIsOneRecord) {
  debug_test_server();
  event_ring_clear();
  CPUState ctx{};
  ctx.cop0[12] = 0x100;  // software interrupt 0 unmasked, IEc clear
  ctx.cop0[13] = 0x100;  // and pending
  for (int i = 0; i < 1000; ++i) psx_check_interrupts(&ctx);
  ASSERT_GE(event_ring_dump_file("ev_gate.json"), 1);
  const nlohmann::json j = nlohmann::json::parse(slurp("ev_gate.json"));
  std::remove("ev_gate.json");
  int gates = 0;
  for (const auto& e : j) gates += e["kind"] == "IRQ_GATE";
  EXPECT_EQ(gates, 1) << j.dump();
  ctx.cop0[13] = 0;
  psx_check_interrupts(&ctx);  // nothing pending: the outcome is at rest for the tests after this one
}

TEST(DebugEventRing, DumpPathRule) {
  DebugTestServer& s = debug_test_server();
  event_ring_record_aux(3, 0, 0);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::string abs = std::string(cwd) + "/ev_abs.json";
  ::mkdir("ev_sub", 0755);
  ::unlink("ev_link");
  ASSERT_EQ(::symlink("/tmp", "ev_link"), 0);
  struct Case {
    const char* name;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"plain relative", "ev.json", true},        {"in a subfolder", "ev_sub/ev.json", true},
      {"parent component", "../ev.json", false},  {"hidden parent", "ev_sub/../../ev.json", false},
      {"absolute", abs, false},                   {"folder is a link out", "ev_link/ev_escape.json", false},
      {"missing folder", "nope/ev.json", false},
  };
  for (const Case& c : cases) {
    const nlohmann::json r = parse(s.request("{\"cmd\":\"event_ring_dump\",\"id\":7,\"path\":\"" + c.path + "\"}"));
    ASSERT_FALSE(r.is_discarded()) << c.name;
    EXPECT_EQ(r["ok"], c.allowed) << c.name;
    if (c.allowed) {
      EXPECT_GE(r["entries"].get<int>(), 1) << c.name;
      EXPECT_EQ(::access(c.path.c_str(), F_OK), 0) << c.name;
      std::remove(c.path.c_str());
    } else {
      // Nothing can be written into a folder that does not exist: a failed open rather than a refusal.
      EXPECT_EQ(r["error"], c.path == "nope/ev.json" ? "event_ring file open failed" : kDebugPathOutside) << c.name;
    }
  }
  EXPECT_NE(::access("/tmp/ev_escape.json", F_OK), 0);
  EXPECT_NE(::access(abs.c_str(), F_OK), 0);

  debug_set_any_path(1);
  const nlohmann::json r = parse(s.request("{\"cmd\":\"event_ring_dump\",\"path\":\"" + abs + "\"}"));
  debug_set_any_path(0);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["file"], abs);
  std::remove(abs.c_str());
  ::unlink("ev_link");
  ::rmdir("ev_sub");

  // A path that would break the reply is echoed escaped.
  const std::string odd = s.request("{\"cmd\":\"event_ring_dump\",\"path\":\"ev\\\\x.json\"}");
  EXPECT_FALSE(parse(odd).is_discarded()) << odd;
  std::remove("ev\\\\x.json");  // the key reader keeps escapes as they are
}
