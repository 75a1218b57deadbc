// The launcher views' costs on the UI thread, on the machine's OpenGL: rebuilding the fonts and style at UI scale 1
// and 2 (a display change), and one idle pass of the frame loop (events waited for at most 16 ms, the backdrop
// drawn, presented), measured over 120 passes of a real run, and the built-in browser's listing and sort of a
// 10,000-entry folder, which it redoes every frame it shows (ms per frame); and one frame of the shell on the
// dashboard, on the home page over 200 quick features (fetched and sorted every frame), on the mods page's features
// tab over 1,000 features (each copied into a list item and sorted stably every frame, with and without a search)
// and on the settings page at 1100 x 880: the time draw_ui takes, by the wall clock and in the UI thread's own CPU
// time (the features tab aims under 2 ms a frame), and the time the driver takes to render what it drew; the
// artwork catalogue's scan of a 1,000-file folder and the cover gallery's first frame for a serial with 8 covers;
// and the settings rows' width rule for every cycle row of the display section in one frame (each enumeration
// copies the model once and walks the copy through the cycle): ms per frame, labels measured and model bytes copied
// per frame; one frame of the controller page (CPU ms); the netplay chat's 200 lines turned into display text, as
// every frame does (µs per frame); and a full lobby room (8 seats, 4 spectators) over the test lobby table: the
// snapshot the room takes of it every frame (a few times a frame: page, footer) and one frame of the room (µs). The window is SDL's (offscreen unless SDL_VIDEODRIVER says otherwise).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtin_picker.h"
#include "controller_cards.h"
#include "game_panel.h"
#include "launcher_artwork.h"
#include "launcher_backend.h"
#include "launcher_imgui.h"
#include "launcher_mods.h"
#include "recomp_emoji.h"
#include "launcher_platform.h"
#include "title_offers.h"
#include "launcher_settings.h"
#include "settings_rows.h"
#include "launcher_netplay.h"
#include "test_lobby.h"

namespace {

void BM_FontRebuild(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "bench", 640, 480)) {
    state.SkipWithError("no window");
    return;
  }
  ImGui::CreateContext();
  ImGui_ImplOpenGL3_Init("#version 330");
  const LauncherTheme th = launcher_theme_by_name("psx");
  const std::string dir = TOVRIK_VIEWS_ASSETS;
  const LauncherFontPaths fonts{dir + "/fonts/LatoLatin-Regular.ttf", "", dir + "/fonts/NotoSansSymbols2-Regular.ttf", ""};
  const float scale = float(state.range(0));
  for (auto _ : state) apply_scale(th, scale, fonts);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
  launcher_platform_close(&p);
}
BENCHMARK(BM_FontRebuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_IdlePass(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
  constexpr int kPasses = 120;
  setenv("VTQ_SMOKE_FRAMES", "120", 1);
  static LauncherModel m;
  RecompLauncherCGameInfo info{};
  info.title = "Bench";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  RecompLauncherCSettings settings{};
  launcher_model_init(&m, &settings, &info, nullptr);
  const LauncherTheme th = launcher_theme_by_name("psx");
  for (auto _ : state) {
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "bench", 1100, 880)) {
      state.SkipWithError("no window");
      return;
    }
    m.launch_action = 0;
    const auto t0 = std::chrono::steady_clock::now();
    launcher_backend_run(&p, &m, &th);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kPasses);
    launcher_platform_close(&p);
  }
  unsetenv("VTQ_SMOKE_FRAMES");
}
BENCHMARK(BM_IdlePass)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A feature provider of 200 quick features in 20 groups, listed in reverse order (the home page sorts them every
// frame), none with options.
int quick_count(void*) { return 200; }
int quick_get(void*, int i, RecompLauncherCModFeature* out) {
  if (i < 0 || i >= 200) return 0;
  std::snprintf(out->id, sizeof out->id, "f%03d", 199 - i);
  std::snprintf(out->package_id, sizeof out->package_id, "%s", "bench");
  std::snprintf(out->name, sizeof out->name, "Feature %03d", 199 - i);
  std::snprintf(out->group, sizeof out->group, "Group %02d", (199 - i) % 20);
  std::snprintf(out->description, sizeof out->description, "%s", "What it changes, in one line.");
  out->quick = 1;
  out->enabled = uint32_t(i % 2);
  return 1;
}
int quick_enable(void*, const char*, const char*, int) { return 1; }

// A feature provider of 1,000 features of 10 packages in 50 groups, listed in reverse order so that the mods page's
// stable sort has work every frame; some on the experimental and developer channels, none with options or files.
int many_count(void*) { return 1000; }
int many_get(void*, int i, RecompLauncherCModFeature* out) {
  if (i < 0 || i >= 1000) return 0;
  const int k = 999 - i;
  std::snprintf(out->id, sizeof out->id, "f%04d", k);
  std::snprintf(out->package_id, sizeof out->package_id, "bench.pkg%d", k % 10);
  std::snprintf(out->package_name, sizeof out->package_name, "Bench Package %d", k % 10);
  std::snprintf(out->version, sizeof out->version, "%s", "1.0.0");
  std::snprintf(out->name, sizeof out->name, "Feature %04d", k / 3);  // names shared by three, ordered by package
  std::snprintf(out->group, sizeof out->group, "Group %02d", k % 50);
  std::snprintf(out->author, sizeof out->author, "%s", "Ann and Bob");
  std::snprintf(out->description, sizeof out->description, "%s", "What it changes, in one line.");
  out->channel = uint32_t(k % 7 == 0 ? 1 : k % 11 == 0 ? 2 : 0);
  out->enabled = uint32_t(k % 2);
  return 1;
}
int many_option_get(void*, const char*, const char*, int, RecompLauncherCModOption*) { return 0; }
int many_set_option(void*, const char*, const char*, const char*, const char*) { return 1; }

// The calling thread's own CPU time: on a machine busy with other work this is what the frame costs the UI thread,
// where the wall clock also counts the time the thread waited for a core.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A launcher window at 1100 x 880 with the frame loop's ImGui set-up: a context on the window's GL context, the
// psx theme and the shipped fonts at scale 1. `ok` false: no window (the benchmark is skipped).
struct BenchWindow {
  LauncherPlatform p{};
  LauncherTheme th = launcher_theme_by_name("psx");
  bool ok = false;
  BenchWindow() {
    setenv("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    ok = launcher_platform_open(&p, "bench", 1100, 880);
    if (!ok) return;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 330");
    g_th = &th;
    const std::string dir = TOVRIK_VIEWS_ASSETS;
    apply_scale(th, 1.0f, {dir + "/fonts/LatoLatin-Regular.ttf", "", dir + "/fonts/NotoSansSymbols2-Regular.ttf", ""});
  }
  ~BenchWindow() {
    if (!ok) return;
    g_th = nullptr;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
  }
  // A frame begun as the frame loop begins one, at 60 Hz.
  static void new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
  }
};

// One shell frame on `view` over the PlayStation record; the settings page gets this title's display offers; with
// `home`, the home page with a verified disc over the 200 quick features; the mods page (view 4) its features tab
// over the 1,000 features, with `search` typed into it.
void shell_frame(benchmark::State& state, uint32_t view, bool home = false, const char* search = "") {
  BenchWindow w;
  if (!w.ok) {
    state.SkipWithError("no window");
    return;
  }
  const LauncherTheme& th = w.th;
  static LauncherModel m;
  RecompLauncherCGameInfo info{};
  info.title = "Bench";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  if (view == 1) {
    info.window_size_offered = 1;
    info.renderer_choice_offered = 1;
    info.vsync_offered = 1;
    info.vrr_offered = 1;
    info.bios_selectable = 1;
  }
  static RecompLauncherCModProvider quick{};
  if (home) {
    quick.feature_count = quick_count;
    quick.feature_get = quick_get;
    quick.feature_enable = quick_enable;
    info.mods = &quick;
  }
  static RecompLauncherCModProvider many{};
  if (view == 4) {
    many.feature_count = many_count;
    many.feature_get = many_get;
    many.feature_enable = quick_enable;
    many.feature_option_get = many_option_get;
    many.feature_set_option = many_set_option;
    info.mods = &many;
  }
  RecompLauncherCSettings settings{};
  launcher_model_init(&m, &settings, &info, nullptr);
  if (home) {
    m.wizard_open = 0;
    m.home_layout = 1;
    m.rom_loaded = 1;
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", "/tmp/bench.cue");
    std::snprintf(m.rom_size_text, sizeof m.rom_size_text, "%s", "1.2 MB");
    m.disc_verdict = 1;
  }
  if (view == 1 || view == 4) {
    m.wizard_open = 0;
    launcher_model_set_view(&m, view);
  }
  std::snprintf(m.mod_search, sizeof m.mod_search, "%s", search);
  double cpu_ms = 0, thread_ms = 0, render_ms = 0;
  int frames = 0;
  for (auto _ : state) {
    BenchWindow::new_frame();
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    draw_ui(&m, th, 1100);
    const auto t1 = std::chrono::steady_clock::now();
    thread_ms += thread_cpu_ms() - c0;
    ImGui::Render();
    glViewport(0, 0, 1100, 880);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    const auto t2 = std::chrono::steady_clock::now();
    cpu_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    render_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    ++frames;
  }
  state.counters["draw_ui_cpu_ms"] = frames ? cpu_ms / frames : 0;
  state.counters["draw_ui_thread_cpu_ms"] = frames ? thread_ms / frames : 0;
  state.counters["render_ms"] = frames ? render_ms / frames : 0;
}
void BM_ShellFrameView0(benchmark::State& state) { shell_frame(state, 0); }
BENCHMARK(BM_ShellFrameView0)->Unit(benchmark::kMillisecond);
void BM_HomePageFrame200Quick(benchmark::State& state) { shell_frame(state, 0, true); }
BENCHMARK(BM_HomePageFrame200Quick)->Unit(benchmark::kMillisecond);
void BM_SettingsPageFrame(benchmark::State& state) { shell_frame(state, 1); }
BENCHMARK(BM_SettingsPageFrame)->Unit(benchmark::kMillisecond);
// Every frame fetches the 1,000 features, copies each into a 4,424-byte list item and sorts the items stably; the
// search folds and scans every feature's texts as well.
void BM_ModsFeaturesFrame1000(benchmark::State& state) {
  shell_frame(state, 4);
  state.counters["item_bytes_per_frame"] = 1000.0 * double(sizeof(ModFeatureListItem));
}
BENCHMARK(BM_ModsFeaturesFrame1000)->Unit(benchmark::kMillisecond);
void BM_ModsFeaturesFrame1000Search(benchmark::State& state) { shell_frame(state, 4, false, "EXPERIMENTAL"); }
BENCHMARK(BM_ModsFeaturesFrame1000Search)->Unit(benchmark::kMillisecond);

// One frame of the controller page for a keyboard player at 1100 x 880: the source card, the 24-button key table
// with its duplicate counts and the host shortcuts card with its fast-forward block (CPU ms per frame).
void BM_ControllerViewFrame(benchmark::State& state) {
  BenchWindow w;
  if (!w.ok) {
    state.SkipWithError("no window");
    return;
  }
  const LauncherTheme& th = w.th;
  static LauncherModel m;
  RecompLauncherCGameInfo info{};
  info.title = "Bench";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  views_test::offer_this_titles_shortcuts(info);
  RecompLauncherCSettings settings{};
  settings.input_source[0] = 1;
  launcher_model_init(&m, &settings, &info, nullptr);
  // The labels the key store fills: a few keys twice, as the defaults have them.
  static const char* const kKeys[] = {"Up", "Down", "Left", "Right", "A", "S", "X", "Z", "Q", "E", "W", "R",
                                      "T", "Y", "Return", "Right Shift", "Up", "Down", "Left", "Right"};
  for (int b = 0; b < 20; ++b) std::snprintf(m.key_label[0][b], sizeof m.key_label[0][b], "%s", kKeys[b]);
  double cpu_ms = 0;
  int frames = 0;
  for (auto _ : state) {
    BenchWindow::new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("##bench_controller", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto t0 = std::chrono::steady_clock::now();
    draw_controller_config_view(&m, th);
    const auto t1 = std::chrono::steady_clock::now();
    ImGui::End();
    ImGui::Render();
    cpu_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++frames;
  }
  state.counters["view_cpu_ms"] = frames ? cpu_ms / frames : 0;
}
BENCHMARK(BM_ControllerViewFrame)->Unit(benchmark::kMillisecond);

// A folder of 10,000 entries (a tenth of them folders) in the system's temporary folder, removed afterwards; the
// pattern list of a disc request, so every file is tested against it.
void BM_BrowserListing10k(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tovrik-bench-listing-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (int i = 0; i < 10000; ++i) {
    const std::string name = (i % 3 ? "Track " : "track ") + std::to_string((i * 7919) % 10000);
    if (i % 10 == 0)
      fs::create_directories(dir / (name + " folder"));
    else
      std::ofstream(dir / (name + (i % 2 ? ".cue" : ".BIN")));
  }
  g_picker = BuiltinPickerState{};
  g_picker.patterns = {"*.cue", "*.bin", "*.iso"};
  std::vector<PickerEntry> entries;
  for (auto _ : state) {
    builtin_picker_list(dir.c_str(), 0, &entries);
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["entries"] = double(entries.size());
  g_picker = BuiltinPickerState{};
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_BrowserListing10k)->Unit(benchmark::kMillisecond);
// Every cycle row the display section can show, over a record that offers them all.
void BM_WidthRuleCycleRows(benchmark::State& state) {
  static const char* const kLayouts[] = {"Single", "Side by side", "Stacked"};
  static const char* const kAspects[] = {"Original", "Stretched", "Ultra"};
  RecompLauncherCGameInfo info{};
  info.platform_label = "PLAYSTATION";
  info.window_size_offered = 1;
  info.internal_resolution_offered = 1;
  info.antialiasing_offered = 1;
  info.texture_filter_offered = 1;
  info.screen_kind_offered = 1;
  info.interp_fps_offered = 1;
  info.rewind_offered = 1;
  info.scaling_filter_offered = 1;
  info.fmv_filter_offered = 1;
  info.display_layout_labels = kLayouts;
  info.display_layout_count = 3;
  info.aspect_labels = kAspects;
  info.aspect_count = 3;
  static LauncherModel m;
  launcher_model_init(&m, nullptr, &info, nullptr);
  struct Row {
    LauncherCycleFn cycle;
    LauncherLabelFn label;
  };
  const Row rows[] = {{launcher_model_cycle_window_size, launcher_model_window_size_label},
                      {launcher_model_cycle_supersampling, launcher_model_supersampling_label},
                      {launcher_model_cycle_display_layout, launcher_model_display_layout_label},
                      {launcher_model_cycle_aspect, launcher_model_aspect_label},
                      {launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label},
                      {launcher_model_toggle_texture_filter, launcher_model_texture_filter_label},
                      {launcher_model_cycle_aa, launcher_model_aa_label},
                      {launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label},
                      {launcher_model_cycle_screen_kind, launcher_model_screen_kind_label},
                      {launcher_model_cycle_interp_fps, launcher_model_interp_fps_label},
                      {launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label},
                      {launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label}};
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 880);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  float sink = 0.0f;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Begin("bench");
    for (const Row& r : rows) sink += settings_cycle_width(&m, r.cycle, r.label, "Row");
    ImGui::End();
    ImGui::EndFrame();
    benchmark::DoNotOptimize(sink);
  }
  int labels = 0;
  for (const Row& r : rows)
    labels += launcher_model_each_cycle_label(&m, r.cycle, r.label, [](const char*, void*) {}, nullptr);
  ImGui::DestroyContext();
  // The enumeration copies the model once into its scratch record and steps that copy through the cycle.
  state.counters["labels_per_frame"] = labels;
  state.counters["model_bytes_copied_per_frame"] = double(sizeof rows / sizeof rows[0]) * double(sizeof(LauncherModel));
}
BENCHMARK(BM_WidthRuleCycleRows)->Unit(benchmark::kMillisecond);


// One serial's artwork folder of 1,000 files (two thirds of them images of the four kinds in both cases, the rest text),
// scanned and ranked as the gallery does when the serial changes.
void BM_ArtworkScan1000(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-artwork-" + std::to_string(getpid()));
  const char* const kinds[] = {".png", ".JPG", ".jpeg", ".tga", ".txt", ".nfo"};
  const char* const words[] = {"front", "Back", "disc", "scan"};
  fs::create_directories(root / "SLUS-00001");
  for (int i = 0; i < 1000; ++i)
    std::ofstream(root / "SLUS-00001" / (std::string(words[i % 4]) + std::to_string((i * 7919) % 1000) +
                                         kinds[i % 6]));
  size_t listed = 0;
  for (auto _ : state) {
    const launcher_artwork::Catalog c = launcher_artwork::scan(root, "SLUS-00001");
    listed = c.images.size();
    benchmark::DoNotOptimize(c.images.data());
  }
  state.counters["images"] = double(listed);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_ArtworkScan1000)->Unit(benchmark::kMillisecond);

// The cover gallery's first frame for a serial with 8 covers (512 x 512 TGA files): the scan, the decodes and
// texture uploads, and the draw; each iteration switches the serial so every frame is a first one.
void BM_GalleryFirstFrame8(benchmark::State& state) {
  namespace fs = std::filesystem;
  BenchWindow w;
  if (!w.ok) {
    state.SkipWithError("no window");
    return;
  }
  const fs::path root = fs::temp_directory_path() / ("tovrik-bench-gallery-" + std::to_string(getpid()));
  for (const char* serial : {"SLUS-00001", "SLUS-00002"}) {
    fs::create_directories(root / serial);
    for (int i = 0; i < 8; ++i) {
      std::ofstream f(root / serial / ("cover" + std::to_string(i) + ".tga"), std::ios::binary);
      const unsigned char head[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 32, 8};  // 512 x 512, RLE
      f.write(reinterpret_cast<const char*>(head), 18);
      const unsigned char packet[5] = {0xFF, (unsigned char)(i * 30), 80, 160, 255};
      for (int k = 0; k < 512 * 512 / 128; ++k) f.write(reinterpret_cast<const char*>(packet), 5);
    }
  }
  static LauncherModel m;
  RecompLauncherCGameInfo info{};
  info.title = "Bench";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  RecompLauncherCSettings settings{};
  launcher_model_init(&m, &settings, &info, nullptr);
  const std::string art = root.string();
  m.artwork_dir = art.c_str();
  int flip = 0;
  for (auto _ : state) {
    std::snprintf(m.disc_serial, sizeof m.disc_serial, "SLUS-0000%d", 1 + (flip++ & 1));
    BenchWindow::new_frame();
    ImGui::Begin("bench");
    draw_artwork_gallery(&m, 400.0f, 300.0f);
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
  }
  state.counters["covers"] = double(g_artwork.textures.size());
  g_artwork.clear();
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_GalleryFirstFrame8)->Unit(benchmark::kMillisecond);

// 200 chat lines as a busy lobby shows them: plain text, flags of the sheet, and emoji the renderer lacks (kept as
// their bytes), each sequence looked up in the sprite map after the first frame.
void BM_EmojiDisplay200Lines(benchmark::State& state) {
  recomp_emoji_flags_load((std::string(TOVRIK_VIEWS_ASSETS) + "/img/flags.png").c_str());
  g_emoji_px = 18;
  const char* kLines[] = {"gg, that was close",
                          "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ready when you are",
                          "rematch? \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                          "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 vs \xF0\x9F\x87\xAE\xF0\x9F\x87\xB9 \xE2\x9A\xA1",
                          "brb \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB one sec"};
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back(std::string(kLines[i % 5]) + " #" + std::to_string(i));
  char out[640];
  for (auto _ : state)
    for (const std::string& l : lines) {
      emoji_display(l.c_str(), out, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  state.counters["sprites"] = double(g_emoji_sprites.size());
  g_emoji_px = 0;
}
BENCHMARK(BM_EmojiDisplay200Lines)->Unit(benchmark::kMicrosecond);


// A full room over the test lobby table: 8 seated players (this launcher hosting from P1) and 4 spectators, every
// one with a name, a country and a latency, with a verified disc so that no dialog asks for one.
struct FullRoom {
  views_test::TestLobby lobby;
  LauncherModel m;
  FullRoom() {
    lobby.room_slots();
    lobby.room = 8;
    lobby.spectators_on = 1;
    lobby.spectator_cap = 4;
    lobby.spectator_first = 8;
    for (int i = 0; i < 12; ++i) {
      RecompLauncherCNetplayMember r{};
      r.slot = i;
      std::snprintf(r.name, sizeof r.name, "Player %02d", i + 1);
      std::snprintf(r.account_id, sizeof r.account_id, "acct-%02d", i);
      std::snprintf(r.country, sizeof r.country, "%s", i % 2 ? "DE" : "US");
      r.is_host = i == 0;
      r.is_self = i == 0;
      r.ready = 1;
      r.latency_ms = 20 + 7 * i;
      r.is_spectator = i >= 8;
      lobby.members.push_back(r);
    }
    RecompLauncherCGameInfo info{};
    info.title = "Bench";
    info.platform_label = "PLAYSTATION";
    info.platform_id = "psx";
    info.media_noun = "Disc";
    info.player_count = 8;
    info.netplay = &lobby.t;
    info.netplay_enabled = 1;
    static RecompLauncherCSettings settings{};
    launcher_model_init(&m, &settings, &info, nullptr);
    m.wizard_open = 0;
    m.rom_loaded = 1;
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", "/tmp/bench.cue");
    m.disc_verdict = 1;
    m.disc_content_ok = 1;
    m.view = 7;
  }
};
// One room for both (the test table is one instance at a time).
FullRoom& full_room() {
  static FullRoom room;
  return room;
}

void BM_LobbySnapshotFullRoom(benchmark::State& state) {
  FullRoom& room = full_room();
  LobbySnapshot s;
  for (auto _ : state) {
    np_lobby_snapshot(&room.m, &room.lobby.t, &s);
    benchmark::DoNotOptimize(s);
  }
  state.counters["seated"] = double(s.seated);
}
BENCHMARK(BM_LobbySnapshotFullRoom)->Unit(benchmark::kMicrosecond);

// One frame of the room page (seat tables, spectator table, the BIOS line, the dialogs' checks) at 1100 x 880: the
// time draw_lobby takes on the UI thread (µs; the driver's render is not counted).
void BM_LobbyFrameFullRoom(benchmark::State& state) {
  BenchWindow w;
  if (!w.ok) {
    state.SkipWithError("no window");
    return;
  }
  const LauncherTheme& th = w.th;
  FullRoom& room = full_room();
  double cpu_us = 0;
  int frames = 0;
  for (auto _ : state) {
    BenchWindow::new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("##bench_lobby", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto t0 = std::chrono::steady_clock::now();
    draw_lobby(&room.m, th);
    const auto t1 = std::chrono::steady_clock::now();
    ImGui::End();
    ImGui::Render();
    cpu_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
    ++frames;
  }
  state.counters["view_cpu_us"] = frames ? cpu_us / frames : 0;
}
BENCHMARK(BM_LobbyFrameFullRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
