// The program as a mod author and a player meet it, on the demo disc: packages built as .psxmod archives and
// installed by the real installer into the mods folder of a copy of the program (in a scratch folder outside the
// build tree), their features switched on in the player's selection, and the program run as a child with its debug
// server on a free port. An HD texture pack of a package replaces the demo's texture in the presented picture; one
// whose pack targets another game stops the launch with the install check's message, as does a JPEG that would
// decode with a Huffman table it never defined, on every run; a pack of JPEGs shows stb_image's own decode of
// them pixel for pixel; a built-in enhancement
// plugin's activation reaches the drive; and a plugin linked into the program (tovrik-game-plugins) reads a disc
// file back from a resident pack through the resident CD read, plays a sample bank heard in the disk audio
// driver's output, counts its hooks, and switches a pack on in the running session, which the next launch uses; a
// pack switched on and off in the running session shows and goes at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "debug/game_child.h"
#include "hdtex/image_fixture.h"
#include "host/screenshot_fixture.h"
#include "modpkg/archive_fixture.h"
#include "modpkg/mod_package_manager.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

#include "hdtex/stb_reference.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

const char kGame[] = "TVRK-00001";

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// The demo's texture as the disc holds it, and the replacement name of its 64 x 64 upload (XXH3 of the words).
std::vector<uint8_t> demo_texture() { return read_file(fs::path(TOVRIK_SOURCE_DIR) / "demo" / "data" / "TEX.BIN"); }
std::string texture_upload_name() {
  const std::vector<uint8_t> tex = demo_texture();
  char name[96];
  std::snprintf(name, sizeof name, "texupload-C16-%016llX-64x64-0-0-64x64.png",
                static_cast<unsigned long long>(XXH3_64bits(tex.data(), tex.size())));
  return name;
}

// A program in a folder of its own, as a player has it: the program, its BIOS, the bundled packages, a mods folder.
struct Install {
  OutsideDir outside{"tovrik-mods-program"};
  fs::path dir = outside.path;
  fs::path mods = dir / "mods";
  explicit Install(const std::string& program) {
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(program, dir / "tovrik-game");
    fs::create_directories(mods);
    fs::copy(build / "mods" / "bundled", mods / "bundled", fs::copy_options::recursive);
  }
  // The archive of `files` (name, bytes), installed by the package manager's installer; its id.
  std::string install(const std::string& archive_name, const std::vector<modpkg_test::ZipItem>& files) {
    const fs::path archive = dir / archive_name;
    const modpkg_test::Bytes zip = modpkg_test::make_zip(files);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), zip.size());
    TovrikV4::ModPackageManager m(mods);
    std::string error, id, version;
    EXPECT_TRUE(m.install_archive(archive, &id, &version, &error)) << archive_name << ": " << error;
    return id;
  }
  // Switches features on (and options) in the selection, as the launcher's mods page saves it.
  void select(const std::vector<std::pair<std::string, std::string>>& features,
              const std::vector<std::vector<std::string>>& options = {}) {
    TovrikV4::ModPackageManager m(mods);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    for (const auto& [package, feature] : features)
      ASSERT_TRUE(m.set_feature_enabled(package, feature, true, &error)) << package << "/" << feature << ": " << error;
    for (const auto& o : options) ASSERT_TRUE(m.set_feature_option(o[0], o[1], o[2], o[3], &error)) << error;
    ASSERT_TRUE(m.save_state(&error)) << error;
  }
  bool feature_enabled(const std::string& package, const std::string& feature) {
    TovrikV4::ModPackageManager m(mods);
    std::string error;
    EXPECT_TRUE(m.scan(&error) && m.load_state(&error)) << error;
    return m.feature_enabled(package, feature);
  }
  GameChild run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    std::vector<std::string> a{"--game", TOVRIK_DEMO_TOML, "--disc",
                               TOVRIK_DEMO_CUE, "--no-launcher"};
    a.insert(a.end(), args.begin(), args.end());
    return GameChild((dir / "tovrik-game").string(), a, env, dir);
  }
};

modpkg_test::ZipItem text_item(const std::string& name, const std::string& text) {
  return modpkg_test::ZipItem(name, modpkg_test::bytes_of(text));
}

// A package whose feature "hd" shows its pack folder "pack" through the built-in HD texture plugin: one
// replacement of the demo's texture, `image` (its file's bytes) under the replacement name with `extension`, the
// pack declaring `pack_game` in texture-pack.toml.
std::vector<modpkg_test::ZipItem> hd_package_of(const std::string& id, const std::string& pack_game,
                                                const std::vector<uint8_t>& image, const std::string& extension) {
  std::string name = texture_upload_name();
  name.replace(name.rfind('.'), std::string::npos, extension);
  const std::string manifest = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"HD\"\n\n"
                               "[[target]]\ngame_id = \"" + std::string(kGame) + "\"\n\n"
                               "[[feature]]\nid = \"hd\"\nname = \"HD texture\"\ndefault_enabled = false\n\n"
                               "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                               "default = \"pack\"\ntexture_game_id = \"" + std::string(kGame) + "\"\n\n"
                               "[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n";
  return {text_item("manifest.toml", manifest), text_item("pack/texture-pack.toml", "game_ids = [\"" + pack_game + "\"]\n"),
          modpkg_test::ZipItem("pack/replacements/" + name, image)};
}

// The same with one replacement in one colour, a PNG.
std::vector<modpkg_test::ZipItem> hd_package(const std::string& id, const std::string& pack_game, uint8_t r,
                                             uint8_t g, uint8_t b, const fs::path& scratch) {
  const fs::path png = scratch / (id + ".png");
  imgfix::Bytes rgba;
  for (int i = 0; i < 128 * 128; ++i) rgba.insert(rgba.end(), {r, g, b, 0xFF});
  EXPECT_TRUE(imgfix::write_png_file(png, 128, 128, &rgba));
  return hd_package_of(id, pack_game, read_file(png), ".png");
}

// The package of the demo's test plugin.
std::vector<modpkg_test::ZipItem> plugin_package() {
  return {text_item("manifest.toml",
                    "format_version = 11\nid = \"test.program\"\nversion = \"1.0.0\"\nname = \"Test plugin\"\n\n"
                    "[[target]]\ngame_id = \"" + std::string(kGame) + "\"\n\n"
                    "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = false\n\n"
                    "[[plugin]]\nfeature = \"main\"\nid = \"test.program\"\n")};
}

// A present shot of the window, decoded: its RGB pixels and size.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
};
Shot present_shot(GameChild& g, const fs::path& dir) {
  Shot s;
  const ojson staged = g.ask("{\"cmd\":\"present_shot\",\"path\":\"shot.png\"}");
  EXPECT_EQ(staged.value("staged", false), true) << staged.dump();
  const int seq = staged.value("seq", 0);
  const ojson done =
      g.ask_until("{\"cmd\":\"present_shot_seq\"}", [&](const ojson& j) { return j.value("seq", 0) > seq; }, 600);
  EXPECT_EQ(done.value("wrote", 0), 1) << done.dump();
  std::string why;
  EXPECT_TRUE(host_test::decode_host_png(dir / "shot.png", &s.w, &s.h, &s.rgb, &why)) << why;
  return s;
}

// One counter of a "mod_counters" reply: its count and the vblank of its last change; -1 when absent.
std::pair<int64_t, int64_t> counter(const ojson& reply, const std::string& name) {
  for (const auto& c : reply["counters"])
    if (c["name"] == name) return {c["count"].get<int64_t>(), c["last_frame"].get<int64_t>()};
  return {-1, -1};
}

// The magnitude of the DFT of `n` samples from `at` at `hz` (44100 Hz samples), and the strongest bin in [lo, hi].
double magnitude(const std::vector<double>& s, size_t at, size_t n, double hz) {
  std::complex<double> acc = 0;
  const double w = -2.0 * M_PI * hz / 44100.0;
  for (size_t i = 0; i < n; ++i) acc += s[at + i] * std::polar(1.0, w * double(i));
  return std::abs(acc);
}
double peak_hz(const std::vector<double>& s, size_t at, size_t n, double lo, double hi) {
  const double bin = 44100.0 / double(n);
  double best = -1, best_hz = 0;
  for (double hz = std::ceil(lo / bin) * bin; hz <= hi; hz += bin) {
    const double m = magnitude(s, at, n, hz);
    if (m > best) best = m, best_hz = hz;
  }
  return best_hz;
}

}  // namespace

// The pack ships in the package and is switched on in the selection: the launch checks it with the HD texture
// subsystem's validator, and the cube, drawn from the demo's one texture, is the replacement's colour.
TEST(ModsProgram, AnInstalledHdTexturePackReplacesTheDemosTextureOnScreen) {
  Install in(TOVRIK_GAME);
  ASSERT_FALSE(in.dir.empty());
  ASSERT_EQ(in.install("red.psxmod", hd_package("demo.red-texture", kGame, 0xFF, 0, 0, in.dir)), "demo.red-texture");
  in.select({{"demo.red-texture", "hd"}});
  GameChild g = in.run({"--renderer", "opengl"}, {"SDL_VIDEODRIVER=offscreen"});
  ASSERT_TRUE(g.wait_for("tty: demo: card", 60000)) << g.output;
  EXPECT_NE(g.output.find("(replacements on, dumping off)"), std::string::npos) << g.output;
  const Shot s = present_shot(g, in.dir);
  ASSERT_GT(s.w, 0);
  // The cube's faces fill a good part of the middle; the texture's own colours are gone.
  // The replacement's red as the 15-bit path shows it.
  size_t red = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) red += (s.at(x, y) & 0xF0F0F0u) == 0xF00000u;
  EXPECT_GT(red, size_t(s.w) * size_t(s.h) / 20) << "replacement pixels";
  EXPECT_EQ(s.at(s.w / 2, s.h / 2) & 0xF0F0F0u, 0xF00000u) << "the cube covers the centre";
}

// Red pixels of a shot: the replacement's red as the 15-bit path shows it.
size_t red_pixels(const Shot& s) {
  size_t red = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) red += (s.at(x, y) & 0xF0F0F0u) == 0xF00000u;
  return red;
}

// A shot of a picture the guest drew after now: the picture on screen and the one in the back buffer were drawn
// before, so the shot waits three frames.
Shot shot_after_drawn(GameChild& g, const fs::path& dir) {
  const int64_t now = g.ask("{\"cmd\":\"frame\"}").value("frame", int64_t(0));
  g.ask_until("{\"cmd\":\"frame\"}", [&](const ojson& j) { return j.value("frame", int64_t(0)) >= now + 3; }, 600);
  return present_shot(g, dir);
}

// A player switches a pack's feature on in the running session, as the in-game menu does (here through a plugin's
// command, over the debug server): the next picture the guest draws shows the replacement, the demo's texture
// uploaded long before the pack opened included; switched off, the next one shows the demo's own texture again.
TEST(ModsProgram, AnHdPackSwitchedInTheRunningSessionShowsAndGoesAtOnce) {
  Install in(TOVRIK_GAME_PLUGINS);
  ASSERT_FALSE(in.dir.empty());
  ASSERT_EQ(in.install("plugin.psxmod", plugin_package()), "test.program");
  ASSERT_EQ(in.install("red.psxmod", hd_package("demo.red-texture", kGame, 0xFF, 0, 0, in.dir)), "demo.red-texture");
  in.select({{"test.program", "main"}});
  GameChild g = in.run({"--renderer", "opengl"}, {"SDL_VIDEODRIVER=offscreen"});
  ASSERT_TRUE(g.wait_for("tty: demo: card", 60000)) << g.output;
  const Shot before = present_shot(g, in.dir);
  ASSERT_GT(before.w, 0);
  EXPECT_LT(red_pixels(before), size_t(before.w) * size_t(before.h) / 200) << "the demo's own texture";

  EXPECT_EQ(g.ask("{\"cmd\":\"mod_cmd\",\"name\":\"test.program.enable\",\"args\":\"demo.red-texture hd\"}")
                .value("reply", ""),
            "enabled");
  const Shot on = shot_after_drawn(g, in.dir);
  EXPECT_GT(red_pixels(on), size_t(on.w) * size_t(on.h) / 20) << "replacement pixels\n" << g.output;
  EXPECT_EQ(on.at(on.w / 2, on.h / 2) & 0xF0F0F0u, 0xF00000u) << "the cube covers the centre";

  EXPECT_EQ(g.ask("{\"cmd\":\"mod_cmd\",\"name\":\"test.program.disable\",\"args\":\"demo.red-texture hd\"}")
                .value("reply", ""),
            "disabled");
  const Shot off = shot_after_drawn(g, in.dir);
  EXPECT_LT(red_pixels(off), size_t(off.w) * size_t(off.h) / 200) << "the demo's own texture again";
  EXPECT_FALSE(in.feature_enabled("demo.red-texture", "hd")) << "the switch is saved";
}

TEST(ModsProgram, APackTargetingAnotherGameStopsTheLaunchWithTheChecksMessage) {
  Install in(TOVRIK_GAME);
  ASSERT_FALSE(in.dir.empty());
  in.install("other.psxmod", hd_package("demo.other-game", "SLUS-99999", 0, 0xFF, 0, in.dir));
  in.select({{"demo.other-game", "hd"}});
  std::string out;
  PlatSpawnOptions opt;
  opt.cwd = in.dir;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  const PlatRunResult r = plat_run({(in.dir / "tovrik-game").string(), "--game",
                                    TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE,
                                    "--headless", "--no-launcher"},
                                   opt, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 1u) << out;
  EXPECT_NE(out.find("tovrik: cannot launch with selected mods: Not installed - Incompatible or unidentified pack: no "
                     "target for TVRK-00001. Select a matching game-ID folder or a pack declaring game_ids in "
                     "texture-pack.toml."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("tty: demo:"), std::string::npos) << "the title never started";
}

// One headless run of an installed copy to the launch check and beyond: its exit status and output.
struct HeadlessRun {
  uint32_t status = 0;
  std::string out;
};
HeadlessRun run_headless(const Install& in, std::vector<std::string> args, std::vector<std::string> env) {
  HeadlessRun r;
  PlatSpawnOptions opt;
  opt.cwd = in.dir;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
  std::vector<std::string> argv = {(in.dir / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc",
                                   TOVRIK_DEMO_CUE, "--no-launcher"};
  argv.insert(argv.end(), args.begin(), args.end());
  const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) { r.out += std::string(l) + "\n"; }, nullptr,
                                     120000);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

// A JPEG replacement whose scan decodes with a Huffman table no DHT defined (the chroma's AC table 2) used to
// decode from whatever the heap held: the launch check now refuses it on every run, however the heap is filled.
TEST(ModsProgram, AJpegReplacementWithAnUndefinedTableIsRefusedOnEveryRun) {
  Install in(TOVRIK_GAME);
  ASSERT_FALSE(in.dir.empty());
  imgfix::Bytes grey(128 * 128 * 4, 0x80);
  imgfix::Bytes jpg = imgfix::jpeg_encode(128, 128, grey, {});
  const size_t sos = imgfix::jpeg_segment_at(jpg, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  jpg[sos + 8] = jpg[sos + 10] = 0x12;  // components 2 and 3: DC table 1, AC table 2
  ASSERT_EQ(in.install("bad.psxmod", hd_package_of("demo.bad-jpeg", kGame, jpg, ".jpg")), "demo.bad-jpeg");
  in.select({{"demo.bad-jpeg", "hd"}});
  std::string name = texture_upload_name();
  name.replace(name.rfind('.'), std::string::npos, ".jpg");
  for (const char* perturb : {"MALLOC_PERTURB_=17", "MALLOC_PERTURB_=90", "MALLOC_PERTURB_=203"}) {
    SCOPED_TRACE(perturb);
    const HeadlessRun r = run_headless(in, {"--headless", "--frames", "60"}, {perturb});
    EXPECT_EQ(r.status, 1u) << r.out;
    EXPECT_NE(r.out.find("tovrik: cannot launch with selected mods: Not installed - Invalid image " + name +
                         ": malformed PNG/JPEG texture image payload"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("tty: demo:"), std::string::npos) << "the title never started";
  }
}

// A pack of JPEGs as encoders write them (here progressive, whose scans' headers name tables defined only later):
// the picture at frame 240 is the one a pack of PNGs holding stb_image's own decode of those JPEGs gives, pixel
// for pixel, and not the demo's own texture.
TEST(ModsProgram, AJpegPacksPictureIsTheOneItsDecodeByStbAloneGives) {
  imgfix::JpegOptions o;
  o.progressive = true;
  const imgfix::Bytes jpg = imgfix::jpeg_encode(128, 128, imgfix::noise_rgba(128, 128, 7), o);
  int w = 0, h = 0, comp = 0;
  stbi_uc* ref = stbi_load_from_memory(jpg.data(), int(jpg.size()), &w, &h, &comp, 4);
  ASSERT_NE(ref, nullptr) << stbi_failure_reason();
  const imgfix::Bytes ref_rgba(ref, ref + size_t(w) * size_t(h) * 4);
  stbi_image_free(ref);
  auto shot_with = [&](const char* what, const std::vector<uint8_t>* image, const char* extension) {
    Install in(TOVRIK_GAME);
    EXPECT_FALSE(in.dir.empty());
    if (image) {
      EXPECT_EQ(in.install("pack.psxmod", hd_package_of("demo.pack", kGame, *image, extension)), "demo.pack");
      in.select({{"demo.pack", "hd"}});
    }
    const HeadlessRun r =
        run_headless(in, {"--renderer", "opengl", "--frames", "240", "--screenshot", "shot.png"}, {});
    EXPECT_EQ(r.status, 0u) << what << "\n" << r.out;
    Shot s;
    std::string why;
    EXPECT_TRUE(host_test::decode_host_png(in.dir / "shot.png", &s.w, &s.h, &s.rgb, &why)) << what << ": " << why;
    return s;
  };
  const fs::path scratch = tovrik_test_dir();
  ASSERT_TRUE(imgfix::write_png_file(scratch / "ref.png", 128, 128, &ref_rgba));
  const std::vector<uint8_t> png = read_file(scratch / "ref.png");
  const Shot of_jpeg = shot_with("the JPEG pack", &jpg, ".jpg");
  const Shot of_png = shot_with("the PNG pack of stb's decode", &png, ".png");
  const Shot own = shot_with("no pack", nullptr, nullptr);
  ASSERT_GT(of_jpeg.w, 0);
  ASSERT_EQ(of_jpeg.w, of_png.w);
  ASSERT_EQ(of_jpeg.h, of_png.h);
  size_t differ = 0;
  for (size_t i = 0; i < of_jpeg.rgb.size(); ++i) differ += of_jpeg.rgb[i] != of_png.rgb[i];
  EXPECT_EQ(differ, 0u) << "bytes of the picture differ";
  EXPECT_FALSE(own.rgb == of_jpeg.rgb) << "the pack's texture is on screen, not the demo's own";
}

// The CD speed package's activation asks the drive for instant reads of 7 sectors a frame; without it the drive
// keeps its own rate.
TEST(ModsProgram, ABuiltInPluginsActivationReachesTheDrive) {
  int rates[2] = {-1, -1};
  for (int on = 0; on < 2; ++on) {
    Install in(TOVRIK_GAME);
    ASSERT_FALSE(in.dir.empty());
    if (on)
      in.select({{"psx.enhancement.cd-speed", "cd-speed"}},
                {{"psx.enhancement.cd-speed", "cd-speed", "instant", "true"},
                 {"psx.enhancement.cd-speed", "cd-speed", "instant_budget", "7"}});
    GameChild g = in.run({"--headless"});
    ASSERT_TRUE(g.wait_for("tty: demo: crc32", 60000)) << g.output;
    rates[on] = g.ask("{\"cmd\":\"cdrom_instant_rate\"}").value("instant_max_per_frame", -1);
  }
  EXPECT_EQ(rates[1], 7);
  EXPECT_NE(rates[0], 7);
}

TEST(ModsProgram, APluginLinkedIntoTheProgramReadsAResidentPackPlaysABankAndSwitchesAPackOn) {
  Install in(TOVRIK_GAME_PLUGINS);
  ASSERT_FALSE(in.dir.empty());
  ASSERT_EQ(in.install("plugin.psxmod", plugin_package()), "test.program");
  in.install("red.psxmod", hd_package("demo.red-texture", kGame, 0xFF, 0, 0, in.dir));
  in.install("other.psxmod", hd_package("demo.other-game", "SLUS-99999", 0, 0xFF, 0, in.dir));
  in.select({{"test.program", "main"}});
  const fs::path raw = in.dir / "audio.raw";
  std::map<std::string, std::pair<int64_t, int64_t>> counts;
  int64_t frame = 0, demo_frame = 0;
  {
    GameChild g = in.run({}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
    ASSERT_TRUE(g.wait_for("test-plugin: resident=", 90000)) << g.output;
    ASSERT_TRUE(g.wait_for("\n", 5000));
    EXPECT_NE(g.output.find("test-plugin: activated, pack prepared, memory hook registered"), std::string::npos)
        << g.output;
    EXPECT_NE(g.output.find("test-plugin: resident=1 match=1"), std::string::npos) << g.output;
    EXPECT_NE(g.output.find("bank=1 voice=1"), std::string::npos) << g.output;

    // The bytes the read left in guest RAM are the disc's.
    const ojson status = g.ask("{\"cmd\":\"mod_cmd\",\"name\":\"test.program\"}");
    const std::string reply = status.value("reply", "");
    const size_t at = reply.find("dest=0x");
    ASSERT_NE(at, std::string::npos) << status.dump();
    const std::string dest = reply.substr(at + 5, 10);
    const std::vector<uint8_t> tex = demo_texture();
    const ojson ram = g.ask("{\"cmd\":\"read_ram\",\"addr\":\"" + dest + "\",\"len\":" + std::to_string(tex.size()) + "}");
    std::string want;
    for (uint8_t b : tex) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      want += h;
    }
    EXPECT_EQ(ram.value("hex", ""), want) << "guest RAM at " << dest;
    EXPECT_NE(reply.find("active=1"), std::string::npos) << "private voice 0 plays: " << reply;

    // A pack for this game switches on in the running session; one for another game is refused by the check.
    EXPECT_EQ(g.ask("{\"cmd\":\"mod_cmd\",\"name\":\"test.program.enable\",\"args\":\"demo.red-texture hd\"}")
                  .value("reply", ""),
              "enabled");
    EXPECT_EQ(g.ask("{\"cmd\":\"mod_cmd\",\"name\":\"test.program.enable\",\"args\":\"demo.other-game hd\"}")
                  .value("reply", ""),
              "refused");

    // The hooks, asked at one host frame: the draw's entry hook once per demo frame, the vblank callback once
    // per vblank, the routine's load while it polled.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto symbols = demo_symbols();
    const ojson c = g.ask("{\"cmd\":\"mod_counters\"}");
    const ojson f = g.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x" +
                          [&] { char h[16]; std::snprintf(h, sizeof h, "%08X", symbols.at("g_demo_frame").addr); return std::string(h); }() +
                          "\",\"len\":4}");
    frame = c.value("frame", 0);
    const std::string hex = f.value("hex", "00000000");
    demo_frame = int64_t(std::stoul(hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
    for (const char* name : {"test.program.activation", "test.program.entry", "test.program.vblank",
                             "test.program.memory", "test.program.resident_read", "test.program.voice"})
      counts[name] = counter(c, name);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(counts["test.program.activation"].first, 1);
  EXPECT_EQ(counts["test.program.resident_read"].first, 1);
  EXPECT_EQ(counts["test.program.voice"].first, 1);
  EXPECT_GT(counts["test.program.memory"].first, 0) << "the polling routine's load";
  EXPECT_NEAR(double(counts["test.program.entry"].first), double(demo_frame + 1), 2.0) << "one draw per demo frame";
  EXPECT_NEAR(double(counts["test.program.vblank"].first), double(frame), 3.0) << "one call per host frame";
  EXPECT_NEAR(double(counts["test.program.vblank"].second), double(counts["test.program.vblank"].first), 1.0);

  // The private voice: a 28-sample period at half the demo's pitch is 787.5 Hz, beside the demo's 1575 Hz.
  std::ifstream f(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  std::vector<double> left;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
    left.push_back(double(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)));
  // The last window of the run (the voice started more than two seconds before its end) in which the device did
  // not run dry: on a loaded machine it can, and then writes silence (64 zero samples in a row, at least).
  const size_t n = 8192;
  ASSERT_GE(left.size(), 8 * n) << "too little sound in " << raw;
  size_t last = left.size() - n, zeros = 0;
  for (size_t i = left.size(); i-- > left.size() - 6 * n && last > 0;) {
    zeros = left[i] == 0 ? zeros + 1 : 0;
    if (zeros >= 64) last = i > n ? i - n : 0, zeros = 0;
    if (i == last) break;
  }
  ASSERT_GE(last, left.size() - 6 * n) << "no window without a gap in the last " << 6 * n << " samples";
  double mean = 0;
  for (size_t i = last; i < last + n; ++i) mean += left[i] / double(n);
  for (size_t i = last; i < last + n; ++i) left[i] -= mean;
  const double bin = 44100.0 / double(n);
  const double hz = peak_hz(left, last, n, 400, 1200);
  EXPECT_LE(std::fabs(hz - 787.5), bin + 0.005 * 787.5) << "peak below 1200 Hz at " << hz << " Hz";
  EXPECT_GT(magnitude(left, last, n, hz), 0.25 * magnitude(left, last, n, 1575.0)) << "as loud as a voice";

  // The switch was saved: the next launch of the program uses the pack.
  EXPECT_TRUE(in.feature_enabled("demo.red-texture", "hd"));
  EXPECT_FALSE(in.feature_enabled("demo.other-game", "hd"));
  GameChild again = in.run({"--headless"});
  EXPECT_TRUE(again.wait_for("(replacements on, dumping off)", 60000)) << again.output;
}
