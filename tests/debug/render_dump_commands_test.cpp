// The render-pass and stereo-pair dump commands through the real server: the folder passes the folder rule and
// must exist before the renderer is armed; the count rules of each command. The render-pass statistics reply.
#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_ask.h"

namespace {

nlohmann::ordered_json ask(const std::string& line) { return debug_ask(line); }

TEST(DebugRenderDumps, FoldersPassTheFolderRuleAndMustExist) {
  // The server's port makes the folder name differ between test processes that share a working
  // folder.
  const std::string sub = "dumps_" + std::to_string(debug_test_server().port);
  std::filesystem::create_directories(sub);
  const std::string outside = "path outside the working folder (--debug-any-path allows it)";
  const std::string abs = std::filesystem::temp_directory_path().string();
  for (const char* cmd : {"stereo_dump", "render_pass_dump"}) {
    // The object is left open so that each check can add its own members and the closing brace.
    const std::string c = std::string("{\"cmd\":\"") + cmd + "\",\"id\":3";
    EXPECT_EQ(ask(c + ",\"path\":\"" + sub + "\",\"count\":2}").dump(), "{\"id\":3,\"ok\":true,\"count\":2}") << cmd;
    // A trailing slash is accepted, and a request without a count gets 1.
    EXPECT_EQ(ask(c + ",\"path\":\"" + sub + "/\"}")["count"], 1) << cmd;
    EXPECT_EQ(ask(c + "}")["error"], "missing path") << cmd;
    EXPECT_EQ(ask(c + ",\"path\":\"no_such_folder\"}")["error"], "dump folder does not exist") << cmd;
    // All three name folders that exist, so the refusal comes from the folder rule. The second
    // starts inside the working folder and climbs out of it.
    for (const std::string& p : {std::string(".."), sub + "/../..", abs})
      EXPECT_EQ(ask(c + ",\"path\":\"" + p + "\"}")["error"], outside) << cmd << " " << p;
    // The switch holds for the whole server, so it is turned off again before the next command's
    // refusals are checked.
    debug_set_any_path(1);
    EXPECT_EQ(ask(c + ",\"path\":\"" + abs + "\"}")["ok"], true) << cmd;
    debug_set_any_path(0);
  }
  // 0 and 101 lie just outside the range; for the other command 0 is a valid count.
  for (int count : {0, 101}) {
    const std::string c = "{\"cmd\":\"stereo_dump\",\"path\":\"" + sub + "\",\"count\":" + std::to_string(count) + "}";
    EXPECT_EQ(ask(c)["error"], "count must be 1..100") << count;
  }
  EXPECT_EQ(ask("{\"cmd\":\"render_pass_dump\",\"path\":\"" + sub + "\",\"count\":0}").dump(),
            "{\"id\":0,\"ok\":true,\"count\":0}")
      << "a count of 0 disarms";
  std::filesystem::remove_all(sub);
}

TEST(DebugRenderPassStats, ReplyIsOneObjectInTheFixedKeyOrder) {
  const nlohmann::ordered_json r = ask("{\"cmd\":\"render_pass_stats\",\"id\":7}");
  ASSERT_TRUE(r.is_object()) << r.dump();
  std::vector<std::string> keys;
  for (const auto& kv : r.items()) keys.push_back(kv.key());
  // The size is asserted first because the lines below index the list and take its last key.
  ASSERT_GE(keys.size(), 10u) << r.dump();
  EXPECT_EQ(keys[0], "id");
  EXPECT_EQ(keys[1], "ok");
  EXPECT_EQ(keys[2], "plans");
  EXPECT_EQ(keys.back(), "span_fail");
  EXPECT_EQ(r["id"], 7);
  EXPECT_EQ(r["ok"], true);
  EXPECT_TRUE(r["dropped"].is_object());
  EXPECT_TRUE(r["admission"].is_object());
}

}  // namespace
