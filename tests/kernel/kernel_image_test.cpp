// The built-in backend's record of our ROM and the image beside the program: the record matches the file (size,
// CRC-32, word sum, SHA-256) and is registry entry 0; a copy with one changed byte is refused, by the session and by
// tovrik-game, which finds bios/openbios.bin beside itself from any working folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/disc_checksum.h"
#include "kernel/kernel_fixture.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace kernel_test;

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t word_sum(const std::vector<uint8_t>& rom) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= rom.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, rom.data() + i, 4);
    sum += w;
  }
  return sum;
}

std::string hex(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A copy of the ROM whose first byte of the shell differs: another kernel, the same size.
std::vector<uint8_t> changed_rom() {
  std::vector<uint8_t> rom = read_file(TOVRIK_OPENBIOS_ROM);
  rom[(psx_bios_bundled()->image->shell_entry_phys - 0x1FC00000u)] ^= 0x01;
  return rom;
}

TEST(KernelImage, TheBuiltInRecordIsTheRomBesideTheProgram) {
  const PsxBiosBackend* b = psx_bios_bundled();
  ASSERT_EQ(b, &OpenBIOS_psx_bios_backend);
  ASSERT_GE(psx_bios_registry_seeded_count(), 1);
  EXPECT_EQ(psx_bios_registry[0], b);
  const PsxBiosImage& im = *b->image;
  const std::vector<uint8_t> rom = read_file(TOVRIK_OPENBIOS_ROM);
  ASSERT_EQ(rom.size(), 524288u);
  EXPECT_STREQ(im.name, "OPENBIOS");
  EXPECT_NE(im.builtin, 0u);
  EXPECT_EQ(im.rom_size, 0x80000u);
  EXPECT_EQ(im.crc32, crc32_compute(rom.data(), rom.size()));
  EXPECT_EQ(im.word_sum, word_sum(rom));
  uint8_t digest[32];
  psx_sha256_compute(rom.data(), rom.size(), digest);
  std::string sha;
  for (uint8_t d : digest) sha += hex(d).substr(6, 2);
  for (char& c : sha) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(im.sha256_hex, sha);
  // The window the dispatcher's key remap and the kernel bless use, and the two high-level emulation anchors.
  EXPECT_EQ(im.kernel_ram_start, 0x500u);
  EXPECT_GT(im.kernel_ram_end, im.kernel_ram_start);
  EXPECT_LE(im.kernel_ram_end, 0x10000u);
  EXPECT_EQ(im.shell_entry_phys & 0xFFF80000u, 0x1FC00000u);
  EXPECT_GE(im.deliver_event_ret, im.kernel_ram_start);
  EXPECT_LT(im.deliver_event_ret, im.kernel_ram_end);
  EXPECT_GT(b->kernel_body_count, 0u);
  EXPECT_LE(b->kernel_body_count, 4096u);

  // The word sum is the savestate identity; memory_init computes the same one from the loaded image.
  Tovrik::GuestBootOptions skip;
  skip.boot_skip = true;
  boot(skip);
  EXPECT_EQ(memory_get_bios_checksum(), im.word_sum);
  EXPECT_NE(word_sum(changed_rom()), im.word_sum) << "a rebuilt kernel has another identity";
}

TEST(KernelImage, AnotherImageIsRefusedNamingBothCrcs) {
  const std::filesystem::path dir = tovrik_test_dir();
  const PsxBiosImage& im = *psx_bios_bundled()->image;
  std::vector<uint8_t> longer = read_file(TOVRIK_OPENBIOS_ROM);
  longer.push_back(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"one changed byte", changed_rom()}, {"one byte longer", longer}};
  for (const Case& c : cases) {
    const std::filesystem::path p = dir / "rom.bin";
    write_file(p, c.bytes);
    std::string err;
    EXPECT_FALSE(Tovrik::guest_session_check_bios(p, &err)) << c.name;
    EXPECT_NE(err.find("CRC-32 " + hex(crc32_compute(c.bytes.data(), c.bytes.size()))), std::string::npos)
        << c.name << ": " << err;
    EXPECT_NE(err.find("want CRC-32 " + hex(im.crc32)), std::string::npos) << c.name << ": " << err;
    Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(p, {});
    EXPECT_EQ(r.exit, Tovrik::GuestExit::NotRun) << c.name;
    EXPECT_EQ(r.error, err) << c.name;
  }
  std::string err;
  EXPECT_FALSE(Tovrik::guest_session_check_bios(dir / "missing.bin", &err));
  EXPECT_NE(err.find("cannot read the BIOS image"), std::string::npos) << err;
}

struct GameRun {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::string out;
};

GameRun run_game(const std::filesystem::path& exe, const std::filesystem::path& cwd) {
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  opt.env_set = {"PSX_HEADLESS=1", "PSX_NO_LAUNCHER=1"};
  GameRun r;
  PlatRunResult res = plat_run({exe.string()}, opt, [&](std::string_view l) { r.out += std::string(l) + "\n"; },
                               nullptr, 60000);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

TEST(KernelImage, TheProgramBootsItsBiosFromAnyFolderAndRefusesAChangedCopy) {
  const std::filesystem::path dir = tovrik_test_dir();
  // The program runs from a folder of its own beside its BIOS image (a link to the executable, so that it looks
  // for the image there). The folder lies outside the build folder, which is itself a project whose game.toml the
  // program would find above it.
  char copy_tmpl[] = "/tmp/tovrik-kernel-image-XXXXXX";
  ASSERT_NE(::mkdtemp(copy_tmpl), nullptr);
  const std::filesystem::path copy = copy_tmpl;
  std::error_code ec;
  std::filesystem::create_hard_link(TOVRIK_GAME, copy / "tovrik-game", ec);
  if (ec) std::filesystem::copy_file(TOVRIK_GAME, copy / "tovrik-game");
  write_file(copy / "bios" / "openbios.bin", read_file(TOVRIK_OPENBIOS_ROM));
  GameRun ok = run_game(copy / "tovrik-game", dir);
  EXPECT_EQ(ok.status, 0u) << ok.out;
  EXPECT_NE(ok.out.find("tovrik runtime: execution completed, PC=0x00000000"), std::string::npos) << ok.out;

  // The same program beside a changed image.
  const std::vector<uint8_t> rom = changed_rom();
  write_file(copy / "bios" / "openbios.bin", rom);
  GameRun refused = run_game(copy / "tovrik-game", dir);
  EXPECT_EQ(refused.status, 1u) << refused.out;
  EXPECT_NE(refused.out.find("Bundled BIOS Missing"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("tovrik: no BIOS selected; exiting."), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("executing from PC"), std::string::npos) << refused.out;
  std::filesystem::remove_all(copy);
}

}  // namespace
