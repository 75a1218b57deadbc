// The demo's in-process boot (demo_fixture.h). Test thread only.
#include "demo_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cdrom_spu/spu.h"
#include "demo_pose.h"
#include "disc/disc_checksum.h"
#include "gte_reference.h"
#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "psx_game_dispatch.h"
#include "gpu/gpu.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

// The generated title module's text image (psx_game_dispatch.c of the module compiled into this test).
extern "C" {
extern const uint8_t k_psx_game_text_image[];
extern const uint32_t k_psx_game_text_start;
extern const uint32_t k_psx_game_text_size;
}

namespace demo_test {

namespace {

// The title module compiled into this test, as its constructor installed it (the session puts it back after
// every run, and takes it out while one runs). Asked for before the first run: constructors of other files may not
// have run before this file's.
const PsxGameModule* title_module() {
  static const PsxGameModule* const m = psx_game_module_installed();
  return m;
}

// What the vertical-blank callback works from; set for the length of one run.
struct Live {
  const RunSpec* spec = nullptr;
  DemoRun* out = nullptr;
  int vblank = 0;
};
Live s_live;

void on_vblank() {
  Live& L = s_live;
  ++L.vblank;
  // The shell holds the screen for 60 vertical blanks before the kernel loads the boot file: the title module and
  // the reference image of its text go in meanwhile, as the program's start-up installs them before the boot.
  if (L.vblank == 1 && L.spec->compiled_title) {
    psx_game_module_install(title_module());
    g_text_image_lo = k_psx_game_text_start & 0x1FFFFFFFu;
    g_overlay_region_floor = (k_psx_game_text_start + k_psx_game_text_size) & 0x1FFFFFFFu;
    code_check_words_take();
    dirty_ram_register_text_image(k_psx_game_text_start & 0x1FFFFFFFu, k_psx_game_text_image, k_psx_game_text_size);
  }
  if (L.spec->press_vblank >= 0 && L.vblank == L.spec->press_vblank) sio_set_pad_state_slot(0, L.spec->press_buttons);
  for (const auto& p : L.spec->presses)
    if (L.vblank == p.first) sio_set_pad_state_slot(0, p.second);
  // The host's audio pump: mix up to now, take the frames out.
  spu_catch_up();
  uint32_t frames[2048];
  uint32_t n;
  while ((n = spu_output_pop(frames, 2048)) > 0)
    if (L.vblank >= 30)
      for (uint32_t i = 0; i < n; ++i) L.out->left.push_back(int16_t(frames[i] & 0xFFFF));
}

}  // namespace

bool DemoRun::has_line(const std::string& line) const {
  for (const std::string& l : demo_lines())
    if (l == line) return true;
  return false;
}

std::vector<std::string> DemoRun::demo_lines() const {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < tty.size()) {
    size_t end = tty.find('\n', at);
    if (end == std::string::npos) end = tty.size();
    std::string l = tty.substr(at, end - at);
    if (l.rfind("demo: ", 0) == 0) lines.push_back(l);
    at = end + 1;
  }
  return lines;
}

DemoRun run_demo(const RunSpec& spec) {
  DemoRun out;
  EXPECT_NE(title_module(), nullptr) << "no title module compiled in";
  if (!spec.keep_cards) fs::remove_all(spec.cards);
  fs::create_directories(spec.cards);
  sio_init();
  sio_connect_pad(0);
  sio_set_pad_state_slot(0, 0xFFFF);
  memcard_init_slots(spec.cards.string().c_str(), nullptr);
  spu_init();
  spu_output_flush();

  s_live = Live{&spec, &out, 0};
  gpu_set_vblank_callback(on_vblank);
  Tovrik::GuestBootOptions o;
  o.disc = spec.disc;
  o.kernel = spec.kernel;
  o.event_hle = spec.event_hle;
  o.boot_skip = spec.boot_skip;
  o.max_cycles = spec.max_cycles;
  out.boot = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
  gpu_set_vblank_callback(nullptr);
  s_live = Live{};
  memcard_release_all();  // the run is over: its cards are written and free for the next program to take

  static char buf[65536];
  out.tty.assign(buf, psx_guest_tty_snapshot(buf, sizeof buf, nullptr));
  const uint16_t* v = gpu_get_vram();
  out.vram.assign(v, v + 1024 * 512);
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the pixels' bytes
  for (uint16_t p : out.vram) {
    h = (h ^ (p & 0xFF)) * 1099511628211ull;
    h = (h ^ (p >> 8)) * 1099511628211ull;
  }
  out.vram_hash = h;
  return out;
}

fs::path demo_exe() { return fs::path(TOVRIK_DEMO_DIR) / "TVRK_000.01"; }
fs::path demo_stage() { return fs::path(TOVRIK_DEMO_DIR) / "disc"; }
fs::path demo_source() { return fs::path(TOVRIK_SOURCE_DIR) / "demo"; }

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string system_cnf_with(const std::string& args) {
  std::vector<uint8_t> b = read_file(demo_source() / "SYSTEM.CNF");
  std::string cnf(b.begin(), b.end());
  const std::string boot = "cdrom:\\TVRK_000.01;1";
  const size_t at = cnf.find(boot);
  EXPECT_NE(at, std::string::npos) << cnf;
  if (at != std::string::npos && !args.empty()) cnf.insert(at + boot.size(), " " + args);
  return cnf;
}

fs::path make_disc(const std::string& system_cnf, size_t pad_bytes, const std::string& boot_file) {
  std::string why;
  const fs::path dir = tovrik_test_dir(TestDirPlace::outside_program, &why);
  if (dir.empty()) {
    ADD_FAILURE() << "no folder for the test disc: " << why;
    return {};
  }
  return make_disc_in(dir, "test", system_cnf, pad_bytes, boot_file);
}

fs::path make_disc_in(const fs::path& dir, const std::string& name, const std::string& system_cnf, size_t pad_bytes,
                      const std::string& boot_file) {
  fs::path stage = dir / ("stage-" + name);
  fs::remove_all(stage);
  fs::copy(demo_stage(), stage, fs::copy_options::recursive);
  std::ofstream(stage / "SYSTEM.CNF", std::ios::binary) << system_cnf;
  if (!boot_file.empty()) std::ofstream(stage / "TVRK_000.01", std::ios::binary | std::ios::trunc) << boot_file;
  if (pad_bytes) {
    std::vector<char> pad(pad_bytes);
    for (size_t i = 0; i < pad_bytes; ++i) pad[i] = char(i * 31 + (i >> 10));
    std::ofstream(stage / "DATA" / "ZPAD.BIN", std::ios::binary).write(pad.data(), std::streamsize(pad.size()));
  }
  std::string log;
  PlatRunResult r = plat_run({PYTHON3, MKDISC, stage.string(), "--out", (dir / name).string(), "--volume",
                              "TOVRIK_DEMO", "--audio", TOVRIK_DEMO_MUSIC, "--mode2", "MOVIE.STR"},
                             PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << log;
  return dir / (name + ".cue");
}

std::string expected_gte_line() {
  gte_ref::Regs r;
  int16_t m[3][3];
  demo_pose_matrix(demo_pitch_of(0, 0), demo_yaw_of(0, 0), m);
  std::memcpy(r.rt, m, sizeof m);
  r.tr[0] = DEMO_GTE_TRX;
  r.tr[1] = DEMO_GTE_TRY;
  r.tr[2] = DEMO_GTE_TRZ;
  r.ofx = DEMO_GTE_OFX;
  r.ofy = DEMO_GTE_OFY;
  r.h = DEMO_GTE_H;
  r.zsf3 = DEMO_GTE_ZSF3;
  int16_t v[3][3];
  for (int c = 0; c < 3; ++c)
    for (int a = 0; a < 3; ++a) v[c][a] = demo_corner(demo_triangles[DEMO_PROBE_TRIANGLE].corner[c], a);
  gte_ref::rtpt(r, v);
  gte_ref::nclip(r);
  gte_ref::avsz3(r);
  char line[96];
  std::snprintf(line, sizeof line, "demo: gte sx=%d sy=%d sz=%d otz=%d", r.sx[2], r.sy[2], int(r.sz[3]), int(r.otz));
  return line;
}

std::string expected_crc_line() {
  std::vector<uint8_t> tex = read_file(demo_source() / "data" / "TEX.BIN");
  EXPECT_EQ(tex.size(), size_t(DEMO_TEX_BYTES));
  char line[64];
  std::snprintf(line, sizeof line, "demo: crc32 TEX.BIN 0x%08X", crc32_compute(tex.data(), tex.size()));
  return line;
}

std::vector<uint8_t> movie_source(int k, int* w, int* h) {
  char name[32];
  std::snprintf(name, sizeof name, "/media/movie/%03d.png", k);
  int channels = 0;
  stbi_uc* p = stbi_load((std::string(TOVRIK_DEMO_DIR) + name).c_str(), w, h, &channels, 3);
  if (!p) return {};
  std::vector<uint8_t> rgb(p, p + size_t(*w) * size_t(*h) * 3);
  stbi_image_free(p);
  return rgb;
}

double psnr(double squared_error, size_t n) { return 10.0 * std::log10(255.0 * 255.0 / (squared_error / double(n))); }

}  // namespace demo_test
