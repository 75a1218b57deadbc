// STAND-IN until disc images III and IV land: the disc services start-up calls (upward file search, disc identity
// and discovery, the multi-disc choice, the required-disc lists, the launcher's disc verdict). The weak stand-ins
// in host_disc_pending.cpp find nothing and identify nothing. Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {
// The title's netplay disc requirement ([netplay] of game.toml).
struct NetplayDiscExpect {
  bool require_cue = false;
  int32_t required_tracks = 0;
  bool check_leadout = false;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;
};
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();
}  // namespace TovrikV4

// The first existing `rel` in `start` (made absolute) or one of its parents; empty when none.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& rel);
// The mount path of the first image near the executable whose boot serial is `serial`; empty when none.
std::filesystem::path discover_disc_near(const char* argv0, const std::string& serial);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int n,
                                            const std::filesystem::path& requested);
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);

extern TovrikV4::NetplayDiscExpect g_netplay_disc_expect;
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;

extern "C" {
struct RecompLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int32_t identified;
  int32_t verdict;  // 1 accepted, 2 accepted with a warning, 3 rejected
  int32_t image_ok;
  char message[160];
  int32_t regional_handoff;
};
int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
}
