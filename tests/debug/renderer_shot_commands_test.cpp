// The OpenGL coherence ring listing and the present-shot commands through the real server: the newest records
// with their kind names, the count and frame keys, records the ring no longer holds; the folder rule applied
// before a path reaches the present-shot mailbox, which this program fills with a recorder of its own; the render
// thread's report without the thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_client.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "present/present_paths.h"

extern "C" {
extern GlCohRecord s_coh_ring[kGlCohRing];
extern uint64_t s_coh_seq;
}

namespace {

nlohmann::ordered_json ask(const std::string& line) {
  const std::string r = debug_test_server().request(line);
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}

void put_records(uint64_t total) {
  s_coh_seq = total;
  for (uint64_t s = total > 3 ? total - 3 : 0; s < total; ++s)
    s_coh_ring[s % kGlCohRing] = GlCohRecord{uint32_t(40 + s % 3), uint8_t(s % 3 == 2 ? 12 : 5 + s % 3), 0,
                                             int16_t(-1), 2, int16_t(1023), int16_t(s % 3), 0};
}

// The present-shot mailbox as this program sees it: every path handed over, and whether it is taken.
std::vector<std::string> s_requests;
int s_accept = 1;

int record_shot_request(const char* path) {
  s_requests.push_back(path);
  return s_accept;
}

}  // namespace

TEST(DebugRendererRings, CohRingListsTheNewestRecords) {
  put_records(3);
  nlohmann::ordered_json j = ask("{\"cmd\":\"gl_coh_ring\",\"id\":4,\"n\":5}");
  EXPECT_EQ(j["id"], 4);
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["events"], nlohmann::ordered_json::parse("[[0,40,\"draw\",-1,2,1023,0],[1,41,\"pack\",-1,2,1023,1],"
                                               "[2,42,\"?\",-1,2,1023,2]]"));
  struct Case {
    const char* keys;
    size_t events;
  };
  for (const Case& c : {Case{"", 3}, Case{",\"n\":1", 1}, Case{",\"n\":0", 1}, Case{",\"n\":-9", 1},
                        Case{",\"frame_min\":41", 2}, Case{",\"frame_min\":43", 0}, Case{",\"frame_min\":-1", 3}}) {
    j = ask(std::string("{\"cmd\":\"gl_coh_ring\"") + c.keys + "}");
    EXPECT_EQ(j["total"], 3) << c.keys;
    EXPECT_EQ(j["events"].size(), c.events) << c.keys;
  }
  EXPECT_EQ(ask("{\"cmd\":\"gl_coh_ring\",\"n\":1}")["events"][0][0], 2) << "the newest record";

  // Past a full ring only the last 65536 records are held; asking for more lists no older one.
  put_records(kGlCohRing + 10);
  j = ask("{\"cmd\":\"gl_coh_ring\",\"n\":99999}");
  EXPECT_EQ(j["total"], kGlCohRing + 10);
  ASSERT_EQ(j["events"].size(), 8192u) << "at most 8192";
  EXPECT_EQ(j["events"][0][0], kGlCohRing + 10 - 8192);
  EXPECT_EQ(j["events"][8191][0], kGlCohRing + 9);
  EXPECT_EQ(j["events"][8191][2], "pack") << "kind 6";
  s_coh_seq = 0;
}

// Without a render thread the report still answers: "active" 0 and the members in their order, the present
// thread's object last.
TEST(DebugGlCohRing, RenderThreadReportWithoutTheThread) {
  const nlohmann::ordered_json j = ask("{\"cmd\":\"render_thread\",\"id\":3}");
  ASSERT_TRUE(j.is_object());
  auto it = j.begin();
  EXPECT_EQ(it.key(), "id");
  EXPECT_EQ((++it).key(), "ok");
  EXPECT_EQ((++it).key(), "active");
  EXPECT_EQ(j["active"], 0);
  EXPECT_EQ(j["recent_acquires"].size(), 0u);
  ASSERT_TRUE(j.contains("present_thread")) << j.dump();
  EXPECT_EQ(std::prev(j.end()).key(), "present_thread");
}

TEST(DebugPresentShot, PathsPassTheFolderRuleBeforeTheMailbox) {
  s_requests.clear();
  s_accept = 1;
  g_debug_host_hooks.present_shot_request = record_shot_request;
  g_debug_host_hooks.present_shot_seq = [] { return uint32_t(7); };
  g_debug_host_hooks.present_shot_ok = [] { return 1; };
  int32_t forced = -1;
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 0);
  const std::string sub = "shots_" + std::to_string(debug_test_server().port);
  std::filesystem::create_directories(sub);
  nlohmann::ordered_json j = ask("{\"cmd\":\"present_shot\",\"id\":9,\"path\":\"" + sub + "/a.png\"}");
  EXPECT_EQ(j.dump(), "{\"id\":9,\"ok\":true,\"path\":\"" + sub + "/a.png\",\"staged\":true,\"seq\":7}");
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 1) << "the next present is not skipped";
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\"}")["path"], "psx_present_shot.png");
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"path\":\"no_such_folder/b.png\"}")["staged"], true)
      << "the writer's own open fails there and the sequence reports it";
  EXPECT_EQ(ask("{\"cmd\":\"present_shot_seq\",\"id\":2}").dump(), "{\"id\":2,\"ok\":true,\"seq\":7,\"wrote\":1}");

  const std::string outside = "path outside the working folder (--debug-any-path allows it)";
  const std::string abs = (std::filesystem::temp_directory_path() / "tovrik_shot.png").string();
  for (const std::string& p : {std::string("../up.png"), sub + "/../../up.png", abs}) {
    j = ask("{\"cmd\":\"present_shot\",\"path\":\"" + p + "\"}");
    EXPECT_EQ(j["ok"], false) << p;
    EXPECT_EQ(j["error"], outside) << p;
  }
  EXPECT_EQ(s_requests, (std::vector<std::string>{sub + "/a.png", "psx_present_shot.png", "no_such_folder/b.png"}))
      << "refused paths never reach the mailbox";
  debug_set_any_path(1);
  EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"path\":\"" + abs + "\"}")["staged"], true);
  debug_set_any_path(0);
  EXPECT_EQ(s_requests.back(), abs);

  // A path the mailbox cannot hold whole is handed over whole (and refused there), never cut to fit.
  s_accept = 0;
  const std::string long_path(600, 'p');
  j = ask("{\"cmd\":\"present_shot\",\"path\":\"" + long_path + "\"}");
  EXPECT_EQ(j["error"], "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
  EXPECT_EQ(s_requests.back(), long_path);
  std::filesystem::remove_all(sub);
  g_debug_host_hooks = DebugHostHooks{};
}
