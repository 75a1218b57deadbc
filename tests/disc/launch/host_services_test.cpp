// What the launch layer's neighbours answer in a program without the host front end (the tests' own): the
// executable's folder from the platform layer, no window state, no regional catalog, no mod plan, and notices on
// standard error only.
#include <gtest/gtest.h>

#include "disc/launch/launch_hook_calls.h"
#include "host/host_values.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

TEST(BiosLookup, HostServiceDefaults) {
  EXPECT_EQ(exe_dir_from_argv(nullptr), plat_exe_dir()) << "the process names its own executable";
  EXPECT_EQ(exe_dir_from_argv("/elsewhere/tovrik-game"), plat_exe_dir());
  EXPECT_EQ(anchor_on_exe_dir("", fs::path()), fs::path());
  EXPECT_EQ(anchor_on_exe_dir("", "/abs/bios.bin"), fs::path("/abs/bios.bin"));
  EXPECT_EQ(anchor_on_exe_dir("", "bios/x.bin"), plat_exe_dir() / "bios/x.bin");
  EXPECT_FALSE(g_headless || g_hidden_window);
  EXPECT_EQ(TovrikV4::regional::picked("/any.cue"), 0) << "no regional catalog";
  EXPECT_EQ(TovrikV4::mod_runtime_effective_disc_path(), fs::path()) << "no mod plan";

  testing::internal::CaptureStderr();
  host_notice(HostNoticeIcon::warning, "Title", "Text\nmore");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Text\nmore\n");
}
