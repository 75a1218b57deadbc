// Rewind end to end in a windowed run of the demo disc inside this test program: the program's own entry (main.cpp
// built in under another name) with the demo title compiled in, on SDL's offscreen video and dummy audio drivers,
// in a child forked by the death-test machinery because a --frames run ends the process. A frame hook records the
// RAM and VRAM digests at every demo frame (the demo's g_demo_frame, found in its ELF) and pushes F8 at host frame
// 400; the host's own rewind loop then reads a keyboard held through the input layer's state seam, on the loops'
// stepped clock: Left pressed ten times, then Return. The child prints what it found and exits 0 only when every
// check held. Test thread, then the guest thread of the child.
#include <gtest/gtest.h>

#include <SDL.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/psx_memory.h"
#include "demo_pose.h"
#include "gpu/gpu.h"
#include "host/osd.h"
#include "host/pause_loops.h"
#include "input/input_sdl.h"
#include "state/rewind.h"
#include "support/elf_symbol.h"
#include "support/test_tmp.h"

int tovrik_game_main(int argc, char** argv);
extern "C" void mod_register_frame_hook(void (*hook)(void));

namespace {

namespace fs = std::filesystem;

constexpr int kF8Frame = 400, kLastFrame = 460, kStepsBack = 10;

struct Digests {
  uint64_t ram = 0, vram = 0;
  bool operator==(const Digests& o) const { return ram == o.ram && vram == o.vram; }
};

uint32_t s_counter_addr = 0;
int s_host_frame = 0;
bool s_pushed = false, s_loop_acted = false, s_loaded = false;
int s_count_before = 0;
uint32_t s_counter_at_f8 = 0, s_loaded_tick = 0, s_min_after = 0xFFFFFFFFu;
uint32_t s_last_counter = 0xFFFFFFFFu;
std::map<uint32_t, Digests> s_first;  // the digests at the first sight of each counter value before the load
int s_compared = 0;
std::vector<uint32_t> s_seen_again;
std::vector<std::string> s_notices, s_faults;
bool s_thumb_hud = false;

uint32_t shown(uint8_t c8) { return uint32_t((c8 >> 3) << 3 | (c8 >> 3) >> 2); }

void fault(const std::string& what) {
  if (s_faults.size() < 8) s_faults.push_back(what);
}

void frame_hook() {
  ++s_host_frame;
  // What the host's on-screen display shows this frame.
  char shown_text[64];
  if (host_osd_notification(shown_text, sizeof shown_text, nullptr) &&
      (s_notices.empty() || s_notices.back() != shown_text))
    s_notices.emplace_back(shown_text);
  uint32_t counter = 0;
  if (!psx_peek_word(s_counter_addr, &counter)) return fault("g_demo_frame unreadable");
  if (s_loop_acted && !s_loaded && !psx_rewind_load_pending()) {
    s_loaded = true;
    s_min_after = counter;
    if (psx_rewind_snap_count() != s_count_before - kStepsBack)
      fault("after the load " + std::to_string(psx_rewind_snap_count()) + " entries, not " +
            std::to_string(s_count_before - kStepsBack));
    // The newest entry left is the loaded one.
    const int n = psx_rewind_snap_count();
    if (psx_rewind_tick_at(n - 1) != s_loaded_tick)
      fault("the loaded tick is not the newest entry");
    // A thumbnail: the HUD's colour at its scaled place (the HUD's centre, sampled nearest-neighbour).
    const uint32_t* t = psx_rewind_thumb_at(n - 1);
    const int c = (DEMO_HUD_X + DEMO_HUD_W / 2) * REWIND_THUMB_W / DEMO_SCREEN_W;
    const int r = (DEMO_HUD_Y + DEMO_HUD_H / 2) * REWIND_THUMB_H / DEMO_SCREEN_H;
    const uint32_t hud = shown(DEMO_HUD_R) << 16 | shown(DEMO_HUD_G) << 8 | shown(DEMO_HUD_B);
    s_thumb_hud = t && (t[r * REWIND_THUMB_W + c] & 0xFFFFFFu) == hud;
    if (!s_thumb_hud) {
      char text[96];
      std::snprintf(text, sizeof text, "thumbnail pixel 0x%08X, the HUD is 0x%06X", t ? t[r * REWIND_THUMB_W + c] : 0u,
                    hud);
      fault(text);
    }
  }
  if (counter != s_last_counter) {
    s_last_counter = counter;
    const Digests d{XXH3_64bits(g_psx_ram, g_psx_ram_size),
                    XXH3_64bits(gpu_get_vram(), size_t(gpu_get_vram_bytes()))};
    if (!s_loaded) {
      s_first.emplace(counter, d);
    } else if (auto it = s_first.find(counter); it != s_first.end()) {
      ++s_compared;
      s_seen_again.push_back(counter);
      if (!(it->second == d)) fault("digests differ at demo frame " + std::to_string(counter));
    }
  }
  if (s_host_frame == kF8Frame) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F8;
    e.key.keysym.scancode = SDL_SCANCODE_F8;
    e.key.state = SDL_PRESSED;
    s_pushed = SDL_PushEvent(&e) == 1;
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
  }
  if (s_host_frame == kLastFrame - 1) {
    // Every demo frame seen before the load from the one loaded on was seen again and compared.
    int overlap = 0;
    for (const auto& [c, d] : s_first) overlap += c >= s_min_after;
    bool notice = false;
    for (const std::string& n : s_notices) notice |= n == "Rewind loaded";
    std::fprintf(stderr,
                 "rewind e2e: pushed=%d opened_and_accepted=%d loaded=%d notice=%d counter_at_f8=%u after_load=%u "
                 "compared=%d of %d thumb_hud=%d\n",
                 s_pushed, s_loop_acted, s_loaded, notice, s_counter_at_f8, s_min_after, s_compared, overlap, s_thumb_hud);
    for (const auto& [c, d] : s_first)
      if (c >= s_min_after && std::find(s_seen_again.begin(), s_seen_again.end(), c) == s_seen_again.end())
        std::fprintf(stderr, "rewind e2e: demo frame %u not seen again\n", c);
    for (const std::string& f : s_faults) std::fprintf(stderr, "rewind e2e: fault: %s\n", f.c_str());
    const bool ok = s_pushed && s_loop_acted && s_loaded && notice && s_min_after < s_counter_at_f8 &&
                    s_compared == overlap && s_compared >= kStepsBack && s_thumb_hud && s_faults.empty();
    std::fprintf(stderr, "rewind e2e: %s\n", ok ? "all held" : "FAILED");
    std::fflush(stderr);
    if (!ok) std::_Exit(3);
  }
}

// SDL2's scancodes of Left and Return.
constexpr int kScanLeft = 80, kScanReturn = 40;
uint8_t s_keys[kInputScancodeCount];
const InputSdlDeviceState kScriptedKeyboard = {[]() -> const uint8_t* { return s_keys; },
                                               []() -> uint32_t { return 0; }};
uint32_t s_now = 0, s_open_at = 0;
bool s_opened = false;

// The loops' clock, 10 ms a reading, and the player's hands on it: once the browser is open (which takes keys held
// then as already held), Left pressed in the second half of every 100 ms for ten presses (the browser repeats a
// held key only after 280 ms), then Return held until it closes.
uint32_t stepped_clock() {
  if (!s_now) s_now = SDL_GetTicks();
  s_now += 10;
  if (!psx_rewind_is_open()) {
    s_keys[kScanLeft] = s_keys[kScanReturn] = 0;
    return s_now;
  }
  if (!s_opened) {
    s_opened = true;
    s_open_at = s_now;
    s_count_before = psx_rewind_snap_count();
    psx_peek_word(s_counter_addr, &s_counter_at_f8);
  }
  const uint32_t t = s_now - s_open_at;
  if (t < 100u * kStepsBack) {
    s_keys[kScanLeft] = t % 100 >= 50;
  } else if (!s_keys[kScanReturn]) {
    s_keys[kScanLeft] = 0;
    s_loaded_tick = psx_rewind_tick_at(psx_rewind_selected());
    s_keys[kScanReturn] = 1;
    s_loop_acted = true;
  }
  return s_now;
}

int run_game(const fs::path& dir) {
#if defined(__SANITIZE_ADDRESS__)
  setenv("GALLIUM_DRIVER", "softpipe", 1);  // as the host's window tests run under the sanitizers
#endif
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("PSX_NO_LAUNCHER", "1", 1);
  setenv("PSX_REWIND", "1", 1);
  setenv("PSX_REWIND_INTERVAL", "1", 1);
  s_counter_addr = elf_symbol(fs::path(TOVRIK_DEMO_DIR) / "demo.elf", "g_demo_frame");
  if (!s_counter_addr) {
    std::fprintf(stderr, "rewind e2e: no g_demo_frame in demo.elf\n");
    return 4;
  }
  mod_register_frame_hook(frame_hook);
  input_sdl_set_device_state(&kScriptedKeyboard);
  host_loop_set_clock(stepped_clock);
  std::vector<std::string> args = {"tovrik-game", "--game", std::string(TOVRIK_SOURCE_DIR) + "/demo/game.toml",
                                   "--disc", std::string(TOVRIK_DEMO_DIR) + "/demo.cue", "--memcard-dir",
                                   (dir / "cards").string(), "--frames", std::to_string(kLastFrame)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tovrik_game_main(int(args.size()), argv.data());
}

}  // namespace

// LeakSanitizer's options (sanitizer builds only; LSAN_OPTIONS still overrides them): what the drivers SDL loads
// keep until exit is not the program's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS;
}


// F8 at host frame 400 opens the browser, 10 back and accepted: "Rewind loaded", the 10 newer entries gone, the
// demo's counter back, and from then on the RAM and VRAM digests at each demo frame those of the first time there.
TEST(RewindWindowEndToEnd, RewoundDemoRunsOnAsItDidTheFirstTime) {
  const fs::path dir = tovrik_test_dir();
  EXPECT_EXIT(std::exit(run_game(dir)), ::testing::ExitedWithCode(0), "rewind e2e: all held");
}
