// The renderer's commands in a program without an OpenGL pipeline or a front end (the software renderer's case),
// through the real server: no timing samples, empty present rings with their real totals, and the read-backs'
// refusals after their own argument checks.
#include <string>

#include "debug_ask.h"

namespace {

TEST(DebugRendererSoftware, ReadBacksRefuseAndRingsAreEmpty) {
  EXPECT_EQ(debug_ask("{\"cmd\":\"frame_perf\",\"id\":2}").dump(),
            "{\"id\":2,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames "
            "yet)\"}");
  for (const char* ring : {"present_ring", "gl_present_ring"}) {
    const nlohmann::ordered_json r = debug_ask(std::string("{\"cmd\":\"") + ring + "\",\"n\":0}");
    EXPECT_EQ(r["total"], 0) << ring;
    EXPECT_TRUE(r["events"].is_array() && r["events"].empty()) << ring;
  }
  EXPECT_EQ(debug_ask("{\"cmd\":\"gl_fbo_peek\"}")["error"], "GL pipeline inactive or rect out of range");
  EXPECT_EQ(debug_ask("{\"cmd\":\"gl_vram_diff\"}")["error"], "GL pipeline inactive");
  EXPECT_EQ(debug_ask("{\"cmd\":\"gl_vram_diff\",\"y1\":512}")["error"], "bad region") << "the region is checked first";
  const nlohmann::ordered_json hd = debug_ask("{\"cmd\":\"hd_uploads\",\"x\":10,\"y\":20}");
  EXPECT_EQ(hd["count"], 0);
  EXPECT_TRUE(hd["uploads"].empty());
  EXPECT_EQ(debug_ask("{\"cmd\":\"openxr_control\",\"enable\":-1}")["stage"], "off") << "-1 changes nothing";
}

}  // namespace
