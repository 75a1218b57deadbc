// Post-effect stages and settings without a GL context: the stored values of the three settings, the player's
// chain loaded from a scratch file with its log lines and status, the mask and depth switches a chain implies, the
// environment's fixed path, the live uniform table's limit and the debug fragment read back as JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "gl/gl_draw.h"
#include "gl/gl_state.h"
#include "present/post_stages.h"
#include "support/test_tmp.h"

namespace {

std::string write_chain(const std::filesystem::path& dir, const char* name, const std::string& text) {
  const auto p = dir / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

TEST(PostStages, SettingsClampAndAntiAliasingModes) {
  unsetenv("PSX_BLOOM");
  struct {
    float in;
    float stored;
  } blooms[] = {{5.0f, 2.0f}, {NAN, 0.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f}, {0.0f, 0.0f}};
  for (const auto& b : blooms) {
    gl_renderer_set_bloom(b.in);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), b.stored) << b.in;
  }
  EXPECT_EQ(gl_renderer_set_bloom(1.0f), 1);  // bloom wants the mask
  EXPECT_EQ(s_bcls_on, 1);
  EXPECT_TRUE(s_pgxp_render_wanted);
  EXPECT_EQ(gl_renderer_set_bloom(0.0f), 0);
  EXPECT_EQ(s_bcls_on, 0);
  setenv("PSX_BLOOM", "1.5", 1);
  gl_renderer_set_bloom(0.2f);
  EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.5f);
  unsetenv("PSX_BLOOM");
  gl_renderer_set_bloom(0.0f);
  for (auto [in, out] : {std::pair{7, 0}, {1, 1}, {2, 2}, {-1, 0}, {0, 0}}) {
    EXPECT_EQ(gl_renderer_set_post_aa(in), 1);
    EXPECT_EQ(gl_renderer_post_aa(), out) << in;
  }
  PostBloomStats st{};
  gl_renderer_bloom_debug(3.0f, 0.7f, 0, &st);  // out-of-range strength is not stored
  EXPECT_FLOAT_EQ(st.strength, 0.0f);
  EXPECT_FLOAT_EQ(st.threshold, 0.7f);
  gl_renderer_bloom_debug(0.5f, -1.0f, 0, &st);
  EXPECT_FLOAT_EQ(st.strength, 0.5f);
  EXPECT_FLOAT_EQ(st.threshold, 0.7f);
  gl_renderer_bloom_debug(0.0f, 0.0f, 0, nullptr);
  EXPECT_EQ(gl_renderer_post_aa_gpu_us(), 0.0);
}

TEST(PostStages, PlayerChainLoadsReportsAndSetsTheSwitches) {
  unsetenv("PSX_POST_SHADER");
  unsetenv("PSX_BLOOM");
  gl_renderer_set_bloom(0.0f);
  gl_renderer_set_post_aa(0);
  const auto dir = tovrik_test_dir();
  const std::string depth_only = write_chain(dir, "d.pfx", "pfx 1\npass a\n shader builtin:blur\n input u_d depth\n"
                                                           " input u_h history\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_renderer_set_post_shader(depth_only.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: post shader '" + depth_only + "' (1 passes)\n");
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
  EXPECT_TRUE(s_pfx_depth_on);
  EXPECT_EQ(s_bcls_on, 0);
  EXPECT_EQ(s_pfx[1].gl[0].wants_history, 1);
  EXPECT_STREQ(s_pfx_user_status, "parsed: 1 passes");

  const std::string masked = write_chain(dir, "m.pfx", "pfx 1\npass a\n shader builtin:blur\n input u_m mask\n"
                                                       "pass b\n shader builtin:blur\n input u_t previous\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_renderer_set_post_shader(masked.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: post shader '" + masked + "' (2 passes, mask)\n");
  EXPECT_FALSE(s_pfx_depth_on);
  EXPECT_EQ(s_bcls_on, 1);
  EXPECT_EQ(s_pfx[1].gl[0].wants_history, 0);

  const std::string broken = write_chain(dir, "b.pfx", "pfx 1\npass a\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_renderer_set_post_shader(broken.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tovrik: post effect '" + broken + "' not loaded: pass 'a' has no shader\n");
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
  EXPECT_STREQ(s_pfx_user_status, "not loaded: pass 'a' has no shader");
  EXPECT_EQ(pfx_stage_load(1), 0);  // failed stays failed
  EXPECT_EQ(s_bcls_on, 0);
  EXPECT_EQ(gl_renderer_set_post_shader(nullptr), 0);
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
  EXPECT_STREQ(s_pfx_user_path, "");

  // The preset stages load from their texts; bloom on with its stage loaded wants the mask, never depth.
  EXPECT_EQ(pfx_stage_load(0), 1);
  EXPECT_EQ(pfx_stage_load(2), 1);
  EXPECT_EQ(pfx_stage_load(3), 1);
  EXPECT_EQ(gl_renderer_set_bloom(1.0f), 1);
  EXPECT_FALSE(s_pfx_depth_on);
  gl_renderer_set_bloom(0.0f);
}

TEST(PostStages, EmptyEnvironmentPathFixesNoPlayerChain) {
  const auto dir = tovrik_test_dir();
  const std::string chain = write_chain(dir, "c.pfx", "pfx 1\npass a\n shader builtin:blur\n");
  setenv("PSX_POST_SHADER", "", 1);
  gl_renderer_set_post_shader(chain.c_str());
  EXPECT_STREQ(s_pfx_user_path, "");
  EXPECT_TRUE(s_pfx_user_env);
  unsetenv("PSX_POST_SHADER");
  gl_renderer_set_post_shader(chain.c_str());  // ignored for the rest of the run
  EXPECT_STREQ(s_pfx_user_path, "");
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
}

TEST(PostStages, LiveUniformsKeepSixteenAndTheDebugFragmentIsJson) {
  s_pfx_nlive = 0;  // other tests of this program set live values first
  for (int i = 0; i < 17; ++i)
    psx_host_set_post_uniform(("u_" + std::to_string(i)).c_str(), static_cast<float>(i), 0.5f, -1.0f, 1e-7f);
  psx_host_set_post_uniform("u_3", 9.0f, 8.0f, 7.0f, 6.0f);  // an existing name is overwritten in place
  psx_host_set_post_uniform("", 1, 1, 1, 1);
  psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1, 1, 1, 1);
  psx_host_set_post_uniform("u_nan", NAN, 1, 1, 1);
  psx_host_set_post_uniform("u_inf", 1, INFINITY, 1, 1);
  float v[4];
  EXPECT_EQ(pfx_live_uniform("u_15", v), 1);
  EXPECT_EQ(pfx_live_uniform("u_16", v), 0);
  ASSERT_EQ(pfx_live_uniform("u_3", v), 1);
  EXPECT_FLOAT_EQ(v[3], 6.0f);

  const std::string odd = "a\"b\\c\x01";
  std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", odd.c_str());
  std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: 1 passes");
  char buf[4096];
  const int n = gl_renderer_post_shader_debug(buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
  const auto j = nlohmann::json::parse(std::string("{").append(buf).append("}"));
  EXPECT_EQ(j["path"], odd);
  EXPECT_EQ(j["status"], "parsed: 1 passes");
  ASSERT_EQ(j["uniforms"].size(), 16u);
  EXPECT_EQ(j["uniforms"].begin().key(), "u_0");  // table order
  EXPECT_EQ(static_cast<float>(j["uniforms"]["u_1"][3].get<double>()), 1e-7f);  // "%.9g" keeps a float exact
  EXPECT_DOUBLE_EQ(j["uniforms"]["u_3"][0].get<double>(), 9.0);
  EXPECT_EQ(gl_renderer_post_shader_debug(buf, static_cast<size_t>(n)), 0);  // no room for the terminator
  s_pfx_user_path[0] = '\0';
}

}  // namespace
