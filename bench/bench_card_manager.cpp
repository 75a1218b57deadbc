// The memory-card manager's costs on the UI thread: one frame of its window (ImGui's CPU side, nothing rendered)
// with two full cards of 15 one-block saves whose icons have three frames, and one Save Card of a full card with both
// backups verified (ms). Scratch files under the temporary folder.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_manager_ui.h"
#include "card_service.h"
#include "launcher_model.h"

namespace fs = std::filesystem;

namespace {

void seal(uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[i];
  f[127] = x;
}

// A card of 15 one-block saves, each with a three-frame icon.
void write_full_card(const fs::path& p) {
  std::vector<uint8_t> c(131072, 0);
  c[0] = 'M', c[1] = 'C';
  for (int f = 16; f <= 35; ++f) std::memset(&c[f * 128], 0xFF, 4), c[f * 128 + 8] = c[f * 128 + 9] = 0xFF;
  for (int b = 0; b < 15; ++b) {
    uint8_t* d = &c[(b + 1) * 128];
    d[0] = 0x51, d[5] = 0x20, d[8] = d[9] = 0xFF;
    std::snprintf(reinterpret_cast<char*>(d + 10), 21, "BESLES-%05dSAVE", b);
    uint8_t* blk = &c[(b + 1) * 8192];
    blk[0] = 'S', blk[1] = 'C', blk[2] = 0x13, blk[3] = 1;
    for (int i = 0; i < 8; ++i) blk[4 + 2 * i] = 0x82, blk[5 + 2 * i] = uint8_t(0x60 + i);
    for (int k = 0; k < 16; ++k) blk[0x60 + 2 * k] = uint8_t(k * 2 + 1), blk[0x61 + 2 * k] = 0x80;
    for (int i = 0x80; i < 0x200; ++i) blk[i] = uint8_t(i * 37);
  }
  for (int f = 0; f < 36; ++f) seal(&c[f * 128]);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
}

fs::path scratch() {
  const fs::path d = fs::temp_directory_path() / ("tovrik-bench-cards-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d / "b1");
  fs::create_directories(d / "b2");
  ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
  return d;
}

void BM_ManagerFrame(benchmark::State& state) {
  const fs::path d = scratch();
  write_full_card(d / "card1.mcd");
  write_full_card(d / "card2.mcd");
  static LauncherModel m;
  m.card_ops = launcher_card_service_ops();
  std::snprintf(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], "%s", (d / "card1.mcd").c_str());
  std::snprintf(m.settings.memcard_path[1], sizeof m.settings.memcard_path[1], "%s", (d / "card2.mcd").c_str());
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1100, 880);
  io.IniFilename = nullptr;
  unsigned char* px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  card_manager_ui::start_session(&m);
  if (!card_manager_ui::is_open()) state.SkipWithError(card_manager_ui::notice().c_str());
  for (auto _ : state) {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    card_manager_ui::draw(&m);
    ImGui::Render();
  }
  card_manager_ui::shutdown();
  ImGui::DestroyContext();
  fs::remove_all(d);
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMillisecond);

void BM_SaveCardWithBackups(benchmark::State& state) {
  const fs::path d = scratch();
  write_full_card(d / "card1.mcd");
  const RecompLauncherCCardOps* ops = launcher_card_service_ops();
  void* s = ops->open();
  char msg[1024];
  auto run = [&](int op, const std::string& path, uint64_t index = 0) {
    RecompLauncherCCardRequest r{op, 0, 0, 1, index, ops->card_state(s, 0) ? ops->card_state(s, 0)->revision : 0,
                                 path.c_str()};
    return ops->run(s, &r, msg, sizeof msg) != 0;
  };
  if (!run(RECOMP_CARD_OP_SET_BACKUP_PRIMARY, (d / "b1").string()) ||
      !run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, (d / "b2").string()) || !run(RECOMP_CARD_OP_OPEN, (d / "card1.mcd").string()))
    state.SkipWithError(msg);
  // Each save writes a card that differs from the one before (a save deleted or put back), so both backups are new.
  const fs::path mcs = d / "save.mcs";
  run(RECOMP_CARD_OP_EXPORT, mcs.string(), 14);
  bool present = true;
  for (auto _ : state) {
    state.PauseTiming();
    present ? run(RECOMP_CARD_OP_DELETE, "", 14) : run(RECOMP_CARD_OP_IMPORT, mcs.string());
    present = !present;
    state.ResumeTiming();
    if (!run(RECOMP_CARD_OP_SAVE, "")) state.SkipWithError(msg);
  }
  ops->close(s);
  fs::remove_all(d);
}
BENCHMARK(BM_SaveCardWithBackups)->Unit(benchmark::kMillisecond);

}  // namespace
