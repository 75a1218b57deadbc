// The demo title booted from its disc in this process by the guest session, with what the program's start-up
// would otherwise put around it: pad 1 plugged (its buttons set at a chosen vertical blank), memory cards in a
// folder of the test's own, the SPU's output pumped out at every vertical blank, and the title module compiled
// into this test installed with its text image guard while the shell runs (the session leaves a disc boot's title
// interpreted). Also the test discs: the demo's disc folder mastered again with another SYSTEM.CNF. Test thread
// only.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/guest_session.h"

namespace demo_test {

namespace fs = std::filesystem;

struct RunSpec {
  fs::path disc;                // the cue in the drive, booted by the kernel
  bool compiled_title = true;   // the title module runs the demo; false: everything of it interpreted
  Tovrik::GuestKernel kernel = Tovrik::GuestKernel::Compiled;
  bool event_hle = false;
  bool boot_skip = false;             // BIOS high-level emulation leaves the shell's intro out
  uint64_t max_cycles = 2000000000u;  // far beyond any run here: a demo that never ends fails instead of hanging
  int press_vblank = -1;              // from this vertical blank on, pad 1 holds `press_buttons`
  uint16_t press_buttons = 0xFFFF;
  std::vector<std::pair<int, uint16_t>> presses;  // more of the same: from vertical blank .first on, .second
  fs::path cards;                     // the memory-card folder (made fresh by run_demo)
  bool keep_cards = false;            // run on the cards an earlier run left there
};

struct DemoRun {
  Tovrik::GuestBootResult boot;
  std::string tty;
  std::vector<uint16_t> vram;     // 1024 x 512 after the run
  std::vector<int16_t> left;      // the SPU's left output from the 30th vertical blank on
  uint64_t vram_hash = 0;
  bool has_line(const std::string& line) const;
  // The lines of the TTY that begin "demo: ".
  std::vector<std::string> demo_lines() const;
  uint16_t pixel(int x, int y) const { return vram[size_t(y) * 1024 + size_t(x)]; }
};

DemoRun run_demo(const RunSpec& spec);

// The built demo's executable, its disc folder (as mastered for the build's demo.cue) and the sources.
fs::path demo_exe();
fs::path demo_stage();
fs::path demo_source();

// Masters demo_stage() with `system_cnf` in place of its SYSTEM.CNF, with the CD-DA track as the build masters it,
// into test.cue of a folder of the running case outside the build folder, where the program's disc search would find
// a disc with the demo's serial; the cue's path. `pad_bytes` adds DATA/ZPAD.BIN of that size (after every other file
// on the disc); a `boot_file` replaces the executable's bytes. Other images of the disc go beside it.
fs::path make_disc(const std::string& system_cnf, size_t pad_bytes = 0, const std::string& boot_file = {});
// The same into `dir`/`name`.cue, beside what is there already (a case's second disc beside make_disc's).
fs::path make_disc_in(const fs::path& dir, const std::string& name, const std::string& system_cnf,
                      size_t pad_bytes = 0, const std::string& boot_file = {});
// The movie's source picture `k` (make_media.py's PNG beside the build's MOVIE.STR), 8-bit RGB row by row; empty
// when it cannot be read.
std::vector<uint8_t> movie_source(int k, int* w, int* h);
// The peak signal-to-noise ratio (dB, 8-bit range) of `squared_error` summed over `n` values.
double psnr(double squared_error, size_t n);
// The demo's SYSTEM.CNF with `args` after its boot path.
std::string system_cnf_with(const std::string& args);

std::vector<uint8_t> read_file(const fs::path& p);

// The lines the demo must print: the gte values of its frame-0 pose and probe triangle by the host reference of
// the GTE, the CRC-32 of data/TEX.BIN, the save read back.
std::string expected_gte_line();
std::string expected_crc_line();
inline const char kDemoCardLine[] = "demo: card 8192 bytes back 53 43 11 01";

}  // namespace demo_test
