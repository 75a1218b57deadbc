// The audio-buffer report of the frame readouts, in process on SDL's dummy audio device: printed while the audio
// pacing's diagnostics are on and the resampling ring runs, at most once a second, and not at all without them.
#include <cstdlib>
#include <regex>
#include <string>

#include "cdrom_spu/audio_host.h"
#include "host/frame/frame_fixture.h"
#include "host/frame_readouts.h"
#include "mods/psx_host_enh.h"

namespace {

int reports(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("audio-buffer "); at != std::string::npos; at = text.find("audio-buffer ", at + 1)) ++n;
  return n;
}

TEST(HostAudioBufferReport, OnlyWithTheDiagnosticsAndAtMostOnceASecond) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(psx_audio_start(100), 1) << "the dummy audio device did not open";

  testing::internal::CaptureStderr();
  host_readouts_frame_begin();
  EXPECT_EQ(reports(testing::internal::GetCapturedStderr()), 0) << "audio pacing off";

  psx_audio_sync_set_enabled(1);
  psx_audio_sync_set_diagnostics(1);
  testing::internal::CaptureStderr();
  for (int k = 0; k < 5; ++k) host_readouts_frame_begin();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports(out), 1) << out;
  const std::regex line(
      R"(audio-buffer time_ms=[0-9.]+ configured_target_ms=70 active_target_ms=[0-9.]+ fill_ms=[0-9.]+ )"
      R"(underruns=\d+ overflow_frames=\d+ device_closes=\d+ stream_clears=\d+ bridge_initializations=[1-9]\d*\n)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, line)) << out;

  psx_audio_sync_set_enabled(0);
  psx_audio_shutdown();
}

}  // namespace
