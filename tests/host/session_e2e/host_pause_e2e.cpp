// The host pause stack end to end in a windowed run of the demo disc inside this test program: a frame hook pushes a
// pause at host frame 120 and asks for a present shot of that frame; a second thread puts two SDL user events in the
// queue 100 and 500 ms later, which a test input sink takes inside the host's pause loop: the first looks at the
// stopped machine and asks for a shot of the frozen frame, the second pops the pause. The child prints what it
// found and exits 0 only when every check held.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cdrom_spu/audio_host.h"
#include "debug/freeze_watchdog.h"
#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/screenshot_fixture.h"
#include "host/session_e2e/session_e2e.h"
#include "psx_helpers.h"
#include "support/test_tmp.h"

extern "C" uint64_t s_frame_count;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kPauseFrame = 120, kLastFrame = 130;

fs::path s_dir;
Clock::time_point s_paused_at, s_resumed_at;
uint64_t s_cycles_first = 0, s_cycles_last = 0, s_frame_first = 0, s_frame_last = 0;
int s_audio_status = -1, s_watchdog_paused = -1, s_sink_events = 0;
bool s_shot_staged[2] = {};

int sink(const SDL_Event* e, void*) {
  if (e->type != SDL_USEREVENT) return 0;
  ++s_sink_events;
  if (e->user.code == 1) {
    s_cycles_first = psx_cycle_count;
    s_frame_first = s_frame_count;
    s_audio_status = int(SDL_GetAudioDeviceStatus(sdl_audio_device));
    s_watchdog_paused = freeze_heartbeat_paused();
    s_shot_staged[1] = present_shot_request((s_dir / "paused.png").c_str()) == 1;
  } else {
    s_cycles_last = psx_cycle_count;
    s_frame_last = s_frame_count;
    psx_host_pause_pop();
  }
  return 1;
}

bool same_picture(const fs::path& a, const fs::path& b, std::string* why) {
  int wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<uint8_t> pa, pb;
  if (!host_test::decode_host_png(a, &wa, &ha, &pa, why) || !host_test::decode_host_png(b, &wb, &hb, &pb, why))
    return false;
  if (wa != wb || ha != hb || pa != pb) {
    *why = "the pictures differ";
    return false;
  }
  return true;
}

void frame_hook() {
  if (s_frame_count == kPauseFrame) {
    s_shot_staged[0] = present_shot_request((s_dir / "frame120.png").c_str()) == 1;
    psx_host_set_input_sink(sink, nullptr);
    psx_host_pause_push("e2e");
    s_paused_at = Clock::now();
    std::thread([] {
      // The pause loop starts at the frame's end, which a slow build (softpipe under the sanitizers) reaches after
      // the first event would be due; an event before it goes to the sink from the game's own poll, where nothing
      // is held yet. So the events wait for the loop (the watchdog told, audio paused at its entry).
      for (int waited = 0; waited < 20000; waited += 5) {
        if (freeze_heartbeat_paused() == 1 && SDL_GetAudioDeviceStatus(sdl_audio_device) == SDL_AUDIO_PAUSED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (int code = 1; code <= 2; ++code) {
        std::this_thread::sleep_for(std::chrono::milliseconds(code == 1 ? 100 : 400));
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        e.user.code = code;
        SDL_PushEvent(&e);
      }
    }).detach();
  } else if (s_frame_count == kPauseFrame + 1) {
    s_resumed_at = Clock::now();
    psx_host_set_input_sink(nullptr, nullptr);
  } else if (s_frame_count == kLastFrame - 1) {
    const long held_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(s_resumed_at - s_paused_at).count());
    std::string why;
    const bool same = same_picture(s_dir / "frame120.png", s_dir / "paused.png", &why);
    std::fprintf(stderr,
                 "pause e2e: staged=%d,%d sink_events=%d frame=%llu,%llu cycles_moved=%lld audio=%d watchdog=%d "
                 "held_ms=%ld same_picture=%d %s\n",
                 s_shot_staged[0], s_shot_staged[1], s_sink_events, (unsigned long long)s_frame_first,
                 (unsigned long long)s_frame_last, (long long)(s_cycles_last - s_cycles_first), s_audio_status,
                 s_watchdog_paused, held_ms, same, why.c_str());
    const bool ok = s_shot_staged[0] && s_shot_staged[1] && s_sink_events == 2 &&
                    s_frame_first == kPauseFrame + 1 && s_frame_last == kPauseFrame + 1 &&
                    s_cycles_last == s_cycles_first && s_audio_status == SDL_AUDIO_PAUSED && s_watchdog_paused == 1 &&
                    held_ms >= 500 && same;
    std::fprintf(stderr, "pause e2e: %s\n", ok ? "all held" : "FAILED");
    std::fflush(stderr);
    if (!ok) std::_Exit(3);
  }
}

}  // namespace

// LeakSanitizer's options (sanitizer builds only; LSAN_OPTIONS still overrides them): what the drivers SDL loads
// keep until exit is not the program's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS;
}

// A pause pushed at host frame 120 holds the machine in frame 121 (its clock, its frame counter, audio paused, the
// freeze watchdog told) until the sink pops it 500 ms later, and the frozen frame presented meanwhile is frame 120's.
TEST(HostPauseEndToEnd, APushedPauseHoldsTheFrameUntilTheSinkPopsIt) {
  s_dir = tovrik_test_dir();
  EXPECT_EXIT(std::exit(session_e2e::run_demo(s_dir, int(kLastFrame), frame_hook)), ::testing::ExitedWithCode(0),
              "pause e2e: all held");
}
