// The cartridge profiles' launcher features through game records that offer them: the ROM patch prepared into
// its cache (and refused in the user's words), the MSU-1 variant of a ROM, path helpers, solar settings, transfer
// paks, and save RAM cleared or imported only after a complete backup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher_features.h"
#include "launcher_fixture.h"
#include "recompui_digest.h"

using namespace launcher_test;

namespace {

// The text is 4103 bytes: 4096 times 'r' and the seven characters of "the end". The patch changes
// offsets 16 to 22, well inside the run of 'r', so a patched copy keeps its length and its tail.
const std::string kRom = std::string(4096, 'r') + "the end";
// An IPS patch that writes "PATCHED" at offset 16.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x10\x00\x07", 5) + "PATCHED" + "EOF";

// The expected output is built by hand from kRom, not by patch code, so the comparisons below do
// not depend on what they check.
std::string patched_rom() { return std::string(kRom).replace(16, 7, "PATCHED"); }

// A SNES model with `rom` loaded from game.sfc; the ROM verifies when `verified`.
struct CartModel {
  // Members are initialised in the order they are declared: `scratch` has to precede `rom` and
  // `cache`, which are built from its root, and `rom_sha1` has to precede `dump`, which keeps a
  // pointer into its text.
  Scratch scratch;
  std::string rom_sha1 = sha1_text(kRom);
  // The record borrows `rom_sha1`'s characters, and `g` may in turn hold the address of this
  // member. A copied CartModel would still point into the original, so build each one in place.
  RecompLauncherCKnownDump dump{"Cart Game (USA)", nullptr, rom_sha1.c_str(), nullptr, 1, nullptr};
  LauncherModel m{};
  RecompLauncherCGameInfo g = snes_info();
  fs::path rom = scratch.root() / "game.sfc";
  fs::path cache = scratch.root() / "cache";

  // The ROM file and the cache folder exist, and `g` is complete, before launcher_model_init gets
  // them. `more` runs after the defaults and can therefore override any of them.
  explicit CartModel(bool verified, const std::function<void(RecompLauncherCGameInfo&)>& more = {}) {
    write_bytes(rom, kRom);
    fs::create_directories(cache);
    g.rom_patch_offered = 1;
    g.rom_patch_cache_dir = cache.c_str();
    if (verified) {
      g.known_dumps = &dump;
      g.known_dump_count = 1;
    }
    // A default-constructed std::function is empty, and calling it would throw
    // std::bad_function_call, hence the test.
    if (more) more(g);
    launcher_model_init(&m, nullptr, &g, rom.c_str());
  }
};

TEST(CartFeatures, RomPatchPreparation) {
  {
    SCOPED_TRACE("a verified ROM is patched into the cache");
    CartModel c(true);
    write_bytes(c.scratch.root() / "fix.ips", kIps);
    launcher_model_set_rom_patch(&c.m, (c.scratch.root() / "fix.ips").c_str());
    ASSERT_EQ(launcher_model_rom_verified(&c.m), 1);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&c.m), 1);
    EXPECT_STREQ(c.m.rom_patch_message, "Patch prepared and checksum-verified.");
    // The cached name joins the SHA-1 of the source, a dash and the SHA-1 of the patch, and keeps
    // the ROM's .sfc. Changing either input therefore leads to another file.
    const fs::path cached = c.cache / (sha1_text(kRom) + "-" + sha1_text(kIps) + ".sfc");
    EXPECT_EQ(read_bytes(cached), patched_rom());
    EXPECT_STREQ(launcher_model_effective_rom_path(&c.m), cached.c_str());
    EXPECT_STREQ(c.m.settings.patched_sha1, sha1_text(patched_rom()).c_str());
    EXPECT_STREQ(c.m.settings.patched_source_path, c.rom.c_str());
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(fs::exists(cached.string() + ".tmp"));
  }
  struct Case {
    const char* name;
    bool verified;
    const char* expected_sha1;
    std::string patch;
    const char* message;
  } const cases[] = {
      {"an unverified ROM", false, nullptr, kIps, "The source ROM must verify before applying a patch."},
      {"another patch release", true, "0000000000000000000000000000000000000000", kIps,
       "This executable was built for a different patch release."},
      {"a damaged patch", true, nullptr, "PATCH\x00\x00\x10\x00\x07PA", "Patch rejected: wrong source, invalid data, "
                                                                        "or checksum failure."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The lambda captures `k` by reference, which holds because the constructor calls it before
    // returning. The expected SHA-1 must be in the record before the model is initialised.
    CartModel c(k.verified, [&](RecompLauncherCGameInfo& g) { g.rom_patch_expected_sha1 = k.expected_sha1; });
    write_bytes(c.scratch.root() / "fix.ips", k.patch);
    launcher_model_set_rom_patch(&c.m, (c.scratch.root() / "fix.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(&c.m), 0);
    EXPECT_STREQ(c.m.rom_patch_message, k.message);
    // After a refusal the effective path is the untouched ROM, and the cache stays empty, without
    // even a partial file.
    EXPECT_STREQ(launcher_model_effective_rom_path(&c.m), c.rom.c_str());
    EXPECT_TRUE(fs::is_empty(c.cache));
  }
  {
    SCOPED_TRACE("the patch switched off plays the ROM itself");
    CartModel c(false);
    launcher_model_toggle_rom_patch(&c.m);
    EXPECT_STREQ(c.m.rom_patch_message, "Select a patch file first.");
    // With no patch selected, preparation succeeds although this ROM is unverified. The same
    // unverified ROM is refused in the table above, where a patch is selected.
    EXPECT_EQ(launcher_model_prepare_rom_patch(&c.m), 1);
    EXPECT_STREQ(c.m.settings.patched_source_path, c.rom.c_str());
  }
}

TEST(CartFeatures, Msu1VariantIsWrittenBesideTheRomAndLoaded) {
  CartModel c(false, [](RecompLauncherCGameInfo& g) {
    g.msu1_offered = 1;
    g.has_built_from_crc32 = 1;
    // The CRC-32 is computed from kRom itself, so the ROM on disk is the very one the record says
    // the game was built from.
    g.built_from_crc32 = recompui_crc32_compute(kRom.data(), kRom.size());
  });
  write_bytes(c.scratch.root() / "msu1.ips", kIps);
  const std::string patch = (c.scratch.root() / "msu1.ips").string();
  // The model takes a bare pointer here, so `patch` is a named string that lives through the calls
  // below; c_str() of a temporary would dangle.
  c.m.msu1_patch_path = patch.c_str();
  // The ROM is set again once the patch path is in place, and the pending flag is checked straight
  // after. Applying the patch depends on that flag, so the test stops here if it is not 1.
  launcher_model_set_rom(&c.m, c.rom.c_str());
  ASSERT_EQ(c.m.msu1_patch_pending, 1);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&c.m);
  const std::string log = testing::internal::GetCapturedStderr();
  const fs::path target = c.scratch.root() / "game.msu1.sfc";
  EXPECT_NE(log.find("launcher: wrote MSU-1 patched ROM: " + target.string()), std::string::npos) << log;
  EXPECT_EQ(read_bytes(target), patched_rom());
  // The model moves on to the new file and drops the pending flag, so the patched ROM is not
  // queued for patching again.
  EXPECT_STREQ(c.m.rom_path, target.c_str());
  EXPECT_EQ(c.m.msu1_patch_pending, 0);
}

TEST(CartFeatures, PathHelpers) {
  // An extension counts up to 12 characters with its dot: ".abcdefghijk" is exactly 12 and is
  // kept, one letter more gives ".rom". A dot before the last slash or backslash belongs to a
  // folder, so "/x/my.dir/game" has no extension.
  const struct {
    const char* path;
    const char* ext;
  } exts[] = {{"/x/game.sfc", ".sfc"},          {"/x/my.dir/game", ".rom"},    {"game.abcdefghijk", ".abcdefghijk"},
              {"game.abcdefghijkl", ".rom"},   {"c:\\roms.d\\game", ".rom"},  {"", ".rom"}};
  for (const auto& e : exts) EXPECT_STREQ(lm_path_extension(e.path), e.ext) << e.path;
  // ".msu1" goes before the last extension only, so "a.b.sfc" becomes "a.b.msu1.sfc". Without an
  // extension it is appended, and a dot in a folder name is again ignored.
  const struct {
    const char* rom;
    const char* target;
  } targets[] = {{"x/game", "x/game.msu1"}, {"x/game.sfc", "x/game.msu1.sfc"}, {"my.dir/game", "my.dir/game.msu1"},
                 {"a.b.sfc", "a.b.msu1.sfc"}};
  for (const auto& t : targets) {
    char out[600];
    lm_msu1_target_path(t.rom, out);
    EXPECT_STREQ(out, t.target) << t.rom;
  }
}

TEST(CartFeatures, SolarAndOffers) {
  CartModel on(false, [](RecompLauncherCGameInfo& g) { g.solar_offered = 1; });
  launcher_model_set_solar_zip(&on.m, "  12345  ");
  EXPECT_STREQ(on.m.settings.solar_zip, "12345");
  launcher_model_set_solar_zip(&on.m, "12345678901234567890");
  // Twenty digits are cut to the first 15.
  EXPECT_STREQ(on.m.settings.solar_zip, "123456789012345");
  launcher_model_set_solar_country(&on.m, "\tUSA-CALIFORNIA ");
  // Trimming comes before the cut to seven characters. Cutting first would keep the tab and leave
  // "USA-CA" after trimming, one letter short.
  EXPECT_STREQ(on.m.settings.solar_country, "USA-CAL");
  launcher_model_set_solar_full_sun(&on.m, 100);
  // Values outside 300 to 1200 are pulled to the nearer end, not refused: 100 becomes 300 and 5000
  // becomes 1200.
  EXPECT_EQ(on.m.settings.solar_full_sun, 300);
  launcher_model_set_solar_full_sun(&on.m, 5000);
  EXPECT_EQ(on.m.settings.solar_full_sun, 1200);

  CartModel off(false);
  // A copy of the whole settings record, so the byte comparison at the end catches a change in any
  // field, not just in those the calls are named after.
  const RecompLauncherCSettings before = off.m.settings;
  launcher_model_set_solar_zip(&off.m, "12345");
  // 900 lies inside the accepted range, so only the missing offer can be what stops it.
  launcher_model_set_solar_full_sun(&off.m, 900);
  launcher_model_toggle_integer_scale(&off.m);
  launcher_model_toggle_hdpack(&off.m);
  launcher_model_toggle_msu1(&off.m);
  launcher_model_toggle_virtual_stylus(&off.m);
  launcher_model_toggle_zapper_mouse(&off.m);
  EXPECT_EQ(std::memcmp(&before, &off.m.settings, sizeof before), 0) << "nothing changes with an offer off";
}

TEST(CartFeatures, TransferPakPorts) {
  Scratch scratch;
  RecompLauncherCGameInfo g{};
  g.title = "Pak Game";
  g.platform_label = "NINTENDO 64";
  g.player_count = 2;
  // The inspector has to be a plain function pointer, so its lambda cannot capture. A static local
  // can be used without capturing, and it is reset by hand because it outlives one run of the
  // test.
  static int s_inspected;
  s_inspected = 0;
  g.pak_inspect = [](const char* rom, const char* save, void* summary) {
    ++s_inspected;
    // The summary becomes "rom|save", with "-" for a null save, so the test can read back which
    // paths the inspector was given.
    std::snprintf(reinterpret_cast<char*>(summary), 152, "%s|%s", rom, save ? save : "-");
    return 1;
  };
  LauncherModel m{};
  launcher_model_init(&m, nullptr, &g, nullptr);
  ASSERT_EQ(launcher_model_pak_ports(&m), 2);
  EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 0);
  launcher_model_set_tpak_save(&m, 0, "poke.sav");
  EXPECT_EQ(m.pak_summary_valid[0], 0) << "no cartridge, nothing to inspect";
  m.settings.tpak_enabled[0] = 0;
  launcher_model_set_tpak_rom(&m, 0, "poke.gb");
  // The save chosen earlier was remembered: setting the cartridge runs the inspector with both
  // paths.
  EXPECT_STREQ(reinterpret_cast<const char*>(m.pak_summary[0]), "poke.gb|poke.sav");
  // The stored value has more than two meanings: 0 is the untouched default and counts as on once
  // a cartridge is set, while -1 is the user's explicit off. Testing the raw field for non-zero
  // would get both wrong.
  m.settings.tpak_enabled[0] = 0;
  EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 1) << "0 is on while a cartridge is set";
  launcher_model_toggle_tpak(&m, 0);
  EXPECT_EQ(m.settings.tpak_enabled[0], -1);
  launcher_model_clear_tpak(&m, 0);
  EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 0);
  EXPECT_EQ(m.pak_summary_valid[0], 0);
  const int inspected = s_inspected;
  // With two players the valid ports are 0 and 1. Port 2 must neither reach the inspector nor
  // store a path, even though the settings array has a slot for it.
  launcher_model_set_tpak_rom(&m, 2, "x.gb");
  EXPECT_EQ(s_inspected, inspected) << "a port out of range";
  EXPECT_STREQ(m.settings.tpak_rom_path[2], "");
}

TEST(CartFeatures, SaveRamIsDeletedOrReplacedOnlyAfterACompleteBackup) {
  Scratch scratch;
  const std::string save = (scratch.root() / "game.srm").string();
  // The distinct ending makes a backup cut short differ from the original in content as well as in
  // length.
  const std::string bytes = std::string(20000, 's') + "tail";
  auto model = [&](LauncherModel& m) {
    RecompLauncherCGameInfo g = snes_info();
    g.sram_path = save.c_str();
    launcher_model_init(&m, nullptr, &g, nullptr);
  };
  {
    SCOPED_TRACE("the backup's name is taken by a folder");
    LauncherModel m{};
    model(m);
    write_bytes(save, bytes);
    // A folder holding the backup's name makes the backup impossible. Clearing and importing must
    // then both leave the save as it was.
    fs::create_directories(save + ".bak");
    write_bytes(scratch.root() / "new.srm", "new");
    testing::internal::CaptureStderr();
    launcher_model_clear_sram(&m);
    launcher_model_import_sram(&m, (scratch.root() / "new.srm").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_bytes(save), bytes);
    // The three blocks share one scratch folder. The obstacle has to go before the next block,
    // which also relies on the save and new.srm left by this one.
    fs::remove_all(save + ".bak");
  }
  {
    SCOPED_TRACE("import backs up, then replaces");
    LauncherModel m{};
    model(m);
    launcher_model_import_sram(&m, (scratch.root() / "new.srm").c_str());
    EXPECT_EQ(read_bytes(save), "new");
    EXPECT_EQ(read_bytes(save + ".bak"), bytes);
    launcher_model_import_sram(&m, (scratch.root() / "missing.srm").c_str());
    EXPECT_EQ(read_bytes(save), "new") << "a source that cannot be read replaces nothing";
  }
  {
    SCOPED_TRACE("clearing backs up, then deletes");
    LauncherModel m{};
    model(m);
    // The import left "new" in the save, so the original bytes are written back before clearing is
    // tried.
    write_bytes(save, bytes);
    launcher_model_clear_sram(&m);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_bytes(save + ".bak"), bytes);
    EXPECT_FALSE(fs::exists(save + ".bak.tmp"));
  }
}

}  // namespace
