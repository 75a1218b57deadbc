// The mod runtime's counters and plugin commands through the real server: names cleaned for the listing, the
// frame and last-change stamps, the overflow total; a command's reply escaped, the empty line after it, and the
// two refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "debug/debug_client.h"
#include "mods/psx_mod_plugin.h"

extern uint64_t s_frame_count;

namespace {

int32_t echo_command(const char* arguments, char* reply, uint32_t size) {
  std::snprintf(reply, size, "got \"%s\"\nback\\slash\tend", arguments);
  return 7;
}

}  // namespace

TEST(DebugModCommands, CountersListCleanedNamesWithTheirStamps) {
  DebugTestServer& s = debug_test_server();
  psx_mod_counter_add("dbg.plain", 3);
  psx_mod_counter_add("dbg.\"quoted\\\x01name", 1);
  s_frame_count = 41;
  const std::string r = s.request("{\"cmd\":\"mod_counters\",\"id\":5}");
  EXPECT_EQ(r.rfind("{\"id\":5,\"ok\":true,\"frame\":41,\"counters\":[", 0), 0u) << r;
  EXPECT_NE(r.find("{\"name\":\"dbg.plain\",\"count\":3,\"last_frame\":"), std::string::npos) << r;
  EXPECT_NE(r.find("{\"name\":\"dbg.quotedname\",\"count\":1,"), std::string::npos) << "quote, backslash, control";
  EXPECT_NE(r.find("],\"overflow\":0}\n"), std::string::npos) << r;
}

TEST(DebugModCommands, ACommandsReplyIsEscapedAndEndsWithAnEmptyLine) {
  DebugTestServer& s = debug_test_server();
  ASSERT_EQ(psx_mod_register_command("dbg.echo", echo_command), 1);
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":2,\"name\":\"dbg.echo\",\"args\":\"a b\"}"),
            "{\"id\":2,\"ok\":true,\"result\":7,\"reply\":\"got \\\"a b\\\"\\nback\\\\slashend\"}\n\n");
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":2,\"name\":\"dbg.echo\"}"),
            "{\"id\":2,\"ok\":true,\"result\":7,\"reply\":\"got \\\"\\\"\\nback\\\\slashend\"}\n\n")
      << "args default to empty";
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":3}"), "{\"id\":3,\"ok\":false,\"error\":\"name required\"}\n");
  EXPECT_EQ(s.request("{\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"dbg.none\"}"),
            "{\"id\":4,\"ok\":false,\"error\":\"unknown mod command\"}\n");
}
