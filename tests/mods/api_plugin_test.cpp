// The C test plugin (test_plugins/api_plugin.c), linked in as plugins are: its static constructor registered
// before main and recorded what the interface answered; its "api_check" command repeats the checks at run time.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_registry.h"

extern "C" {
extern char api_plugin_report[];
extern int api_plugin_checks;
extern int api_plugin_activations, api_plugin_second_activations, api_plugin_vblanks, api_plugin_resets,
    api_plugin_restores;
extern uint32_t api_plugin_pcm_samples;
}

using namespace TovrikV4;

TEST(ModApiPlugin, RegisteredBeforeMainWithTheInterfacesAnswers) {
  EXPECT_GE(api_plugin_checks, 20) << "the constructor ran its checks";
  EXPECT_STREQ(api_plugin_report, "") << "answers that differed from the interface's contract";
  EXPECT_TRUE(mod_plugin_registered("test.api"));
  EXPECT_TRUE(mod_plugin_registered("a_b"));
  EXPECT_TRUE(mod_plugin_registered("test." + std::string(91, 'a')));
  for (const char* refused : {"test.refused", "Test.api", ".test", "test."})
    EXPECT_FALSE(mod_plugin_registered(refused)) << refused;

  // The callbacks it registered are the ones that run; the refused second activation never does.
  const int before = api_plugin_activations;
  mod_invoke_activation_plugin("test.api");
  EXPECT_EQ(api_plugin_activations, before + 1);
  EXPECT_EQ(api_plugin_second_activations, 0);
  const int resets = api_plugin_resets;
  mod_reset_plugin_sessions();
  EXPECT_EQ(api_plugin_resets, resets + 2) << "test.api and a_b";
  PsxModPcmCallback pcm = mod_pcm_callback("test.api");
  ASSERT_NE(pcm, nullptr);
  int16_t samples[4] = {};
  pcm(samples, 4);
  EXPECT_EQ(api_plugin_pcm_samples, 4u);
  mod_invoke_savestate_plugin("test.api");
  EXPECT_EQ(api_plugin_restores, 1);
}

TEST(ModApiPlugin, ApiCheckCommandAnswersOk) {
  char reply[1024];
  EXPECT_EQ(psx_mod_run_command("api_check", "", reply, sizeof reply), 0) << reply;
  EXPECT_STREQ(reply, "ok");
  // Twice: the run-time checks leave nothing behind that changes their answers.
  EXPECT_EQ(psx_mod_run_command("api_check", nullptr, reply, sizeof reply), 0) << reply;
  EXPECT_STREQ(reply, "ok");
}
