// The overlay loader inspection commands through the real server: each frames the loader's own JSON (the
// candidates, one address's candidates or lazy manifests, the shadow comparison's state and its captured
// divergence, the recent native calls) in its reply, and a loader with nothing bound answers empty lists. (Their
// contents with shards bound and compared are the overlay end-to-end checks'.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "debug/debug_ask.h"

using ojson = nlohmann::ordered_json;

TEST(DebugOverlayCommands, EachFramesTheLoadersJson) {
  struct Case {
    const char* name;
    const char* line;
    const char* member;
    bool array;
  };
  const Case cases[] = {
      {"all candidates", "{\"cmd\":\"overlay_candidates\"}", "candidates", true},
      {"one address's candidates", "{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\"}", "candidates", true},
      {"one address's lazy manifests", "{\"cmd\":\"overlay_candidates\",\"pc\":\"80100000\",\"lazy\":1}",
       "candidates", false},
      {"the shadow state", "{\"cmd\":\"overlay_shadow_dump\"}", "shadow", false},
      {"the captured divergence", "{\"cmd\":\"overlay_shadow_detail\"}", "detail", false},
      {"the recent native calls", "{\"cmd\":\"overlay_native_ring\"}", "ring", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ojson r = debug_ask(c.line);
    ASSERT_TRUE(r.contains(c.member)) << r.dump();
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r[c.member].is_array(), c.array) << r.dump();
    if (c.array) EXPECT_TRUE(r[c.member].empty()) << "nothing is bound";
  }
  const ojson shadow = debug_ask("{\"cmd\":\"overlay_shadow_dump\"}")["shadow"];
  EXPECT_EQ(shadow["divergences"], 0);
  EXPECT_TRUE(shadow["records"].empty());
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_shadow_detail\"}")["detail"]["captured"], 0);
  const ojson ring = debug_ask("{\"cmd\":\"overlay_native_ring\"}")["ring"];
  EXPECT_EQ(ring["calls_total"], 0);
  EXPECT_TRUE(ring["recent"].empty()) << "no native call yet";
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_candidates\",\"pc\":\"80100000\",\"lazy\":1}")["candidates"]["entries"],
            ojson::array());
}
