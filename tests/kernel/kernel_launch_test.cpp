// How our kernel starts a program: handed over at the shell's call (the stack of a header without one, SR, a0 and
// a1, an empty argument string, v0 42 at the end) in every mode; booted from a disc of the disc test helper
// (SYSTEM.CNF's BOOT line with its argument, TCB, EVENT and STACK; PSX.EXE without SYSTEM.CNF; a TTY line and the
// end of the run without a disc, a volume or a boot file); and tovrik-game --exe --kernel with its output and its
// VRAM dump, read back through libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/disc_fixture.h"
#include "kernel/kernel_program.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace kernel_program;

namespace {

const std::string kLaunched =
    "launch sp 801ffff0 fp = sp sr 00000401 a0 1 a1 0\n"
    "launch args ''\n"
    "launch tcb table 768 bytes, event table 448 bytes\n";

TEST(KernelLaunch, AHandedOverProgramStartsAsExecStartsIt) {
  const Boot r = expect_in_every_mode(kLaunched, 42);
  EXPECT_TRUE(r.result.program_loaded);
  EXPECT_TRUE(r.result.program_entered);
  EXPECT_GT(r.result.program_cycles, 0u);
  EXPECT_LT(r.result.program_cycles, r.result.cycles) << "counted from the entry, not from reset";
}

// The launch program loaded at `load` (0: where it was linked).
std::vector<uint8_t> launch_exe(uint32_t load = 0) {
  std::vector<uint8_t> exe = disc_fixture::read_file(KERNEL_PROGRAM_EXE);
  if (load) {
    std::memcpy(&exe[0x18], &load, 4);
    std::memcpy(&exe[0x10], &load, 4);
  }
  return exe;
}

// A disc holding the launch program (or `boot`) under `boot_name` and, when `cnf` is not empty, a SYSTEM.CNF with
// that text.
std::string make_disc(const std::string& name, const std::string& cnf, const std::string& boot_name,
                      const std::vector<uint8_t>& boot = launch_exe()) {
  std::vector<disc_fixture::IsoFile> files;
  if (!cnf.empty()) files.push_back({"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
  if (!boot_name.empty()) files.push_back({boot_name, boot});
  files.push_back({"DATA/OTHER.BIN", std::vector<uint8_t>(3000, 0x5A)});
  const std::filesystem::path p = tovrik_test_dir() / name;
  disc_fixture::write_file(p, disc_fixture::iso_image(files));
  return p.string();
}

Boot boot_disc(const std::string& disc) {
  Options o;
  o.no_exe = true;
  o.disc = disc;
  return run(Mode::Compiled, o);
}

TEST(KernelLaunch, TheDiscBootsWhatSystemCnfNames) {
  const std::string cnf = "BOOT = cdrom:\\BIN\\KLAUNCH.EXE;1 arg1\r\nTCB = 6\r\nEVENT = 20\r\nSTACK = 801F0000\r\n";
  const Boot r = boot_disc(make_disc("cnf.iso", cnf, "BIN/KLAUNCH.EXE"));
  EXPECT_TRUE(r.result.program_returned || r.result.gpr[2] == 42);
  EXPECT_EQ(r.result.gpr[2], 42u);
  EXPECT_EQ(r.tty,
            "launch sp 801f0000 fp = sp sr 00000401 a0 1 a1 0\n"
            "launch args 'arg1'\n"
            "launch tcb table 1152 bytes, event table 560 bytes\n")
      << "6 x 192 and 20 x 28";
}

TEST(KernelLaunch, WithoutSystemCnfPsxExeBoots) {
  const Boot r = boot_disc(make_disc("psxexe.iso", "", "PSX.EXE"));
  EXPECT_EQ(r.result.gpr[2], 42u);
  EXPECT_EQ(r.tty, kLaunched);
}

TEST(KernelLaunch, SystemCnfValuesThatCannotBeTakenAndBootFilesThatCannotRun) {
  const std::string args(200, 'a');
  const std::vector<uint8_t> on_kernel = launch_exe(0x80208000u);
  const std::string size = std::to_string(on_kernel.size() - 2048);
  struct Case {
    const char* name;
    std::string cnf, boot, tty_part;
    bool runs;
    std::vector<uint8_t> bytes = launch_exe();
  } cases[] = {
      {"counts that do not fit keep their defaults", "BOOT = cdrom:PSX.EXE;1\nTCB = 999\nEVENT = 0\nSTACK = 1234\n",
       "PSX.EXE",
       "kernel: SYSTEM.CNF: TCB = 999 does not fit; keeping 4\n"
       "kernel: SYSTEM.CNF: EVENT = 0 does not fit; keeping 16\n"
       "kernel: SYSTEM.CNF: STACK = 00001234 is outside program RAM; keeping 801FFFF0\n" + kLaunched,
       true},
      {"a count that is no number", "BOOT = cdrom:PSX.EXE;1\nTCB = many\n", "PSX.EXE",
       "kernel: SYSTEM.CNF: TCB = many is not a number; keeping the default\n" + kLaunched, true},
      {"keys in lower case, no spaces, tabs around the values", "boot=cdrom:PSX.EXE;1\ttwo  words \r\ntcb\t=\t5\n",
       "PSX.EXE",
       "launch sp 801ffff0 fp = sp sr 00000401 a0 1 a1 0\nlaunch args 'two  words'\n"
       "launch tcb table 960 bytes, event table 448 bytes\n",
       true},
      {"arguments past 127 bytes are cut", "BOOT = cdrom:PSX.EXE;1 " + args + "\n", "PSX.EXE",
       "launch sp 801ffff0 fp = sp sr 00000401 a0 1 a1 0\nlaunch args '" + args.substr(0, 127) +
           "'\nlaunch tcb table 768 bytes, event table 448 bytes\n",
       true},
      {"a boot file the disc lacks", "BOOT = cdrom:\\MISSING.EXE;1\n", "PSX.EXE",
       "kernel: cannot open cdrom:\\MISSING.EXE;1\n", false},
      {"a boot file that is no PS-X EXE", "BOOT = cdrom:\\SYSTEM.CNF;1\n", "",
       "kernel: cdrom:\\SYSTEM.CNF;1 is not a PS-X EXE\n", false},
      {"a boot file on the kernel's RAM mirror", "", "PSX.EXE",
       "kernel: cdrom:PSX.EXE;1: its image at 80208000 (" + size + " bytes) does not fit program RAM\n", false,
       on_kernel},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Boot r = boot_disc(make_disc("case" + std::to_string(n++) + ".iso", c.cnf, c.boot, c.bytes));
    EXPECT_EQ(r.tty, c.tty_part) << c.name;
    EXPECT_EQ(r.result.gpr[2] == 42u, c.runs) << c.name;
    EXPECT_EQ(Tovrik::guest_session_kernel_boot_failed(), !c.runs) << c.name << ": what the host reads at the end";
  }

  // No volume descriptor: sectors of zeros.
  const std::filesystem::path blank = tovrik_test_dir() / "blank.iso";
  disc_fixture::write_file(blank, std::vector<uint8_t>(40 * 2048, 0));
  EXPECT_EQ(boot_disc(blank.string()).tty, "kernel: the disc has no ISO9660 volume to boot\n");
  EXPECT_TRUE(Tovrik::guest_session_kernel_boot_failed());
}

TEST(KernelLaunch, NoDiscSaysSoAndEndsTheRun) {
  Options o;
  o.no_exe = true;
  const Boot r = run(Mode::Compiled, o);
  EXPECT_EQ(r.result.exit, Tovrik::GuestExit::Returned);
  EXPECT_EQ(r.tty, "kernel: no disc to boot\n");
  EXPECT_FALSE(r.result.program_loaded);
  EXPECT_FALSE(Tovrik::guest_session_kernel_boot_failed()) << "an empty drive is nothing that failed";
}

TEST(KernelLaunch, AnExeOnTheKernelIsRefused) {
  // Copies of the program loaded at 0x80008000, inside the kernel, and at 0x80208000, its mirror in 2 MiB of RAM.
  for (const uint32_t low : {0x80008000u, 0x80208000u}) {
    std::vector<uint8_t> exe = disc_fixture::read_file(KERNEL_PROGRAM_EXE);
    ASSERT_GT(exe.size(), 2048u);
    std::memcpy(&exe[0x18], &low, 4);
    std::memcpy(&exe[0x10], &low, 4);
    const std::filesystem::path p = tovrik_test_dir() / "low.exe";
    disc_fixture::write_file(p, exe);
    Tovrik::GuestBootOptions o;
    o.exe = p;
    const Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, o);
    EXPECT_EQ(r.exit, Tovrik::GuestExit::NotRun) << std::hex << low;
    EXPECT_NE(r.error.find("would overwrite the kernel"), std::string::npos) << r.error;
  }
}

// ---- tovrik-game --exe FILE --kernel -----------------------------------------------------------------------------
struct Game {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::string out;  // standard output: the lines of both streams without the program's notes and "tty: " echoes
  std::string err;  // those notes
};

Game run_game(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TOVRIK_GAME};
  argv.insert(argv.end(), args.begin(), args.end());
  Game g;
  const PlatRunResult res = plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) {
    const std::string line(l);
    (line.rfind("tovrik: ", 0) == 0 || line.rfind("tty: ", 0) == 0 ? g.err : g.out) += line + "\n";
  }, nullptr, 120000);
  g.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return g;
}

// The RGB of pixel (x, y) of a PNG file, read with libpng; false when it is not an 8-bit RGB image of w x h.
bool png_pixel(const std::filesystem::path& path, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t rgb[3]) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = image.width == w && image.height == h &&
                  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&image);
  if (!ok) return false;
  std::memcpy(rgb, &pixels[(size_t(y) * w + x) * 3], 3);
  return true;
}

TEST(KernelLaunch, TheGameRunsAnExeThroughTheKernel) {
  const std::filesystem::path png = tovrik_test_dir() / "vram.png";
  const Game g = run_game({"--exe", KERNEL_PROGRAM_EXE, "--kernel", "--vram-dump", png.string()});
  EXPECT_EQ(g.status, 0u) << g.err;
  ASSERT_EQ(g.out.rfind(kLaunched, 0), 0u) << "the TTY verbatim first:\n" << g.out;
  const std::string summary = g.out.substr(kLaunched.size());
  EXPECT_EQ(summary.rfind("exit=returned v0=0x0000002A cycles=", 0), 0u) << summary;
  uint8_t rgb[3] = {};
  ASSERT_TRUE(png_pixel(png, 1024, 512, 0, 0, rgb));
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  ASSERT_TRUE(png_pixel(png, 1024, 512, 16, 0, rgb)) << "beside the square";
  EXPECT_NE(rgb[0], 255);

  const Game bios = run_game({"--exe", KERNEL_PROGRAM_EXE, "--kernel", "--interpret-bios", "--interpret"});
  EXPECT_EQ(bios.status, 0u) << bios.err;
  EXPECT_EQ(bios.out.rfind(kLaunched + "exit=returned v0=0x0000002A", 0), 0u) << bios.out;
  EXPECT_NE(bios.out.find("code=interpreted"), std::string::npos);

  const Game bad = run_game({"--exe", KERNEL_PROGRAM_EXE, "--interpret-bios"});
  EXPECT_EQ(bad.status, 2u);
  EXPECT_NE(bad.err.find("--interpret-bios needs --kernel"), std::string::npos) << bad.err;
}

TEST(KernelLaunch, ThePlainExeModeDumpsVramToo) {
  const std::filesystem::path png = tovrik_test_dir() / "plain.png";
  const Game g = run_game({"--exe", TOVRIK_GUEST_DIR "/checksum.exe", "--vram-dump", png.string()});
  EXPECT_EQ(g.status, 0u) << g.err;
  uint8_t rgb[3] = {1, 1, 1};
  ASSERT_TRUE(png_pixel(png, 1024, 512, 1023, 511, rgb));
  const Game unwritable = run_game({"--exe", TOVRIK_GUEST_DIR "/checksum.exe", "--vram-dump", "/nonexistent/x.png"});
  EXPECT_EQ(unwritable.status, 1u);
  EXPECT_NE(unwritable.err.find("cannot write /nonexistent/x.png"), std::string::npos) << unwritable.err;
}

// A program of a few GP0 stores (a draw area, then a Gouraud triangle red, green and blue at its corners) returns
// through the plain EXE mode, and its triangle is in the dumped VRAM.
TEST(KernelLaunch, ThePlainExeModeDrawsIntoVram) {
  std::vector<uint32_t> code = {0x3C081F80u};  // lui t0, 0x1F80
  for (uint32_t word : {0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0x300000FFu, 0x00100010u, 0x0000FF00u,
                        0x00100080u, 0x00FF0000u, 0x00800040u}) {
    code.push_back(0x3C090000u | (word >> 16));    // lui t1, hi
    code.push_back(0x35290000u | (word & 0xFFFF));  // ori t1, t1, lo
    code.push_back(0xAD091810u);                    // sw t1, 0x1810(t0)
  }
  code.insert(code.end(), {0x03E00008u, 0});  // jr ra; nop
  std::vector<uint8_t> exe(2048 + 2048, 0);
  std::memcpy(exe.data(), "PS-X EXE", 8);
  const uint32_t header[] = {0x80010000u, 0, 0x80010000u, 2048};
  std::memcpy(&exe[0x10], header, sizeof header);
  const uint32_t stack = 0x801FFF00u;
  std::memcpy(&exe[0x30], &stack, 4);
  std::memcpy(&exe[2048], code.data(), code.size() * 4);
  const std::filesystem::path dir = tovrik_test_dir(), file = dir / "draw.exe", png = dir / "draw.png";
  disc_fixture::write_file(file, exe);
  const Game g = run_game({"--exe", file.string(), "--vram-dump", png.string()});
  EXPECT_EQ(g.status, 0u) << g.err;
  uint8_t inside[3] = {}, outside[3] = {1, 1, 1};
  ASSERT_TRUE(png_pixel(png, 1024, 512, 60, 40, inside));
  ASSERT_TRUE(png_pixel(png, 1024, 512, 200, 200, outside));
  EXPECT_GT(int(inside[0]) + inside[1] + inside[2], 0) << "the triangle is drawn";
  EXPECT_EQ(int(outside[0]) + outside[1] + outside[2], 0) << "nothing outside it";
}

}  // namespace
