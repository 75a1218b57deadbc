// The EXE mode of tovrik-game ("--exe FILE"): runs one PS-X EXE from its entry to its return, compiled where it
// is the title built into this program and interpreted elsewhere, then prints one summary line and the words
// asked for; with --kernel the built-in BIOS boots and runs it through its own Exec, the guest's TTY going to
// standard output first; "--disc FILE --kernel" boots a disc instead, its boot file compiled when it is the title
// compiled in (interpreted with --interpret); --vram-dump writes VRAM as a PNG at the end. Chosen by start-up
// beside the plugin audit; main (guest) thread.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "host/guest_session.h"
#include "host/host_startup.h"
#include "input/memcard.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "present/png_write.h"
#include "psx_mod_sites.h"

#ifndef TOVRIK_VERSION_STRING
#define TOVRIK_VERSION_STRING "0.0.0"
#endif

namespace {

// A guest stuck in a loop stops here unless the user asks for more: about 30 s of guest time.
constexpr uint64_t kDefaultMaxCycles = 1000000000u;
constexpr uint32_t kMaxPeekWords = 4096;

enum { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct Peek {
  uint32_t address, count;
};

struct Args {
  std::string exe;
  std::string disc;  // with --kernel and no exe: the disc the kernel boots
  uint64_t max_cycles = kDefaultMaxCycles;
  bool interpret = false;
  bool kernel = false, interpret_bios = false;
  std::string vram_dump;
  std::vector<Peek> peeks;
  int debug_port = 0;  // above 0: the debug server listens while the program runs
  std::string memcard_dir;  // --memcard-dir, empty when not given
};

// A whole unsigned number, decimal or 0x-prefixed hex (a leading 0 is not octal), at most `max`.
bool parse_number(const char* text, uint64_t max, uint64_t* out) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return false;  // no sign, space or empty number
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

bool parse_peek(const char* text, Peek* out) {
  std::string s = text;
  size_t colon = s.find(':');
  uint64_t address = 0, count = 1;
  if (!parse_number(s.substr(0, colon).c_str(), 0xFFFFFFFFu, &address)) return false;
  if (colon != std::string::npos && (!parse_number(s.c_str() + colon + 1, kMaxPeekWords, &count) || count == 0))
    return false;
  if (address % 4 || address + 4 * (count - 1) > 0xFFFFFFFCu) return false;
  *out = {uint32_t(address), uint32_t(count)};
  return true;
}

int usage_error(const char* fmt, const char* what) {
  std::fprintf(stderr, "tovrik: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, " (try --help)\n");
  return kExitUsage;
}

// kExitOk when the arguments are complete, or the status to leave with (help and version leave with 0, a bad
// command line with kExitUsage); `done` tells which.
int parse_args(int argc, char** argv, Args* a, bool* done) {
  *done = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      host_print_help(stdout);
      return kExitOk;
    } else if (!std::strcmp(arg, "--version")) {
      std::printf("tovrik-game %s\n", TOVRIK_VERSION_STRING);
      return kExitOk;
    } else if (!std::strcmp(arg, "--exe")) {
      if (!value(&v) || !*v) return usage_error("%s needs a file", arg);
      if (!a->exe.empty()) return usage_error("%s given twice", arg);
      a->exe = v;
    } else if (!std::strcmp(arg, "--disc")) {
      if (!value(&v) || !*v) return usage_error("%s needs a file", arg);
      if (!a->disc.empty()) return usage_error("%s given twice", arg);
      a->disc = v;
    } else if (!std::strcmp(arg, "--max-cycles")) {
      if (!value(&v)) return usage_error("%s needs a number", arg);
      if (!parse_number(v, UINT64_MAX, &a->max_cycles)) return usage_error("bad cycle count '%s'", v);
    } else if (!std::strcmp(arg, "--peek")) {
      if (!value(&v)) return usage_error("%s needs ADDR[:COUNT]", arg);
      Peek p{};
      if (!parse_peek(v, &p))
        return usage_error("bad peek '%s': a word-aligned 32-bit address, then optionally :COUNT (1..4096)", v);
      a->peeks.push_back(p);
    } else if (!std::strcmp(arg, "--interpret")) {
      a->interpret = true;
    } else if (!std::strcmp(arg, "--kernel")) {
      a->kernel = true;
    } else if (!std::strcmp(arg, "--interpret-bios")) {
      a->interpret_bios = true;
    } else if (!std::strcmp(arg, "--debug-port")) {
      uint64_t port = 0;
      if (!value(&v) || !parse_number(v, 65535, &port) || port == 0)
        return usage_error("%s needs a port (1..65535)", arg);
      a->debug_port = int(port);
    } else if (!std::strcmp(arg, "--debug-any-path")) {
      // Read by main before any mode.
    } else if (!std::strcmp(arg, "--memcard-dir")) {
      if (!value(&v) || !*v) return usage_error("%s needs a folder", arg);
      a->memcard_dir = v;
    } else if (!std::strcmp(arg, "--vram-dump")) {
      if (!value(&v) || !*v) return usage_error("%s needs a file", arg);
      a->vram_dump = v;
    } else {
      return usage_error("unknown option '%s'", arg);
    }
  }
  if (!a->exe.empty() && !a->disc.empty()) return usage_error("%s", "give --exe or --disc, not both");
  if (!a->disc.empty() && !a->kernel) return usage_error("%s", "--disc in this mode needs --kernel");
  if (a->exe.empty() && a->disc.empty())
    return usage_error("%s", "nothing to run: give a PS-X EXE with --exe FILE.exe (or --disc FILE --kernel)");
  if (a->interpret_bios && !a->kernel) return usage_error("%s", "--interpret-bios needs --kernel");
  *done = false;
  return kExitOk;
}

const char* exit_name(Tovrik::GuestExit e) {
  switch (e) {
  case Tovrik::GuestExit::Returned: return "returned";
  case Tovrik::GuestExit::CycleLimit: return "cycle-limit";
  case Tovrik::GuestExit::NotRun: break;
  }
  return "not-run";
}

// The whole 1024x512 VRAM as 15-bit pixels from (0, 0), converted as the display reads them, into a PNG. 1, or 0
// with the reason on standard error.
bool write_vram_png(const std::string& path) {
  const uint16_t* vram = gpu_get_vram();
  GpuDisplayInfo info{};
  std::vector<uint8_t> rgb(size_t(1024) * 512 * 3);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      uint8_t* p = &rgb[(size_t(y) * 1024 + size_t(x)) * 3];
      gpu_display_pixel_rgb_in(vram, &info, x, y, &p[0], &p[1], &p[2]);
    }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "tovrik: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = png_write_rgb(f, rgb.data(), 1024, 512) == 1;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "tovrik: writing %s failed\n", path.c_str());
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// Words the user asked for, after the summary; false when one of them is not RAM, scratchpad or ROM.
bool print_peeks(const std::vector<Peek>& peeks) {
  bool ok = true;
  for (const Peek& p : peeks) {
    std::printf("0x%08X:", p.address);
    for (uint32_t k = 0; k < p.count; ++k) {
      uint32_t address = p.address + 4 * k, word = 0;
      if (Tovrik::guest_session_peek(address, &word)) {
        std::printf(" 0x%08X", word);
      } else {
        std::printf(" -");
        std::fprintf(stderr, "tovrik: 0x%08X is not RAM, scratchpad or ROM\n", address);
        ok = false;
      }
    }
    std::printf("\n");
  }
  return ok;
}

// "--disc FILE --kernel": the summary of the whole boot (from reset to the end), the words asked for, the VRAM.
int finish_disc_boot(const Args& args, const Tovrik::GuestBootResult& r) {
  std::printf("exit=%s v0=0x%08X cycles=%" PRIu64 " vblanks=%" PRIu64 " interpreted=%" PRIu64 " code=%s\n",
              exit_name(r.exit), r.gpr[2], r.cycles, r.vblanks, r.interpreted,
              r.compiled ? "compiled" : "interpreted");
  int status = r.exit == Tovrik::GuestExit::Returned ? kExitOk : kExitFailed;
  if (!print_peeks(args.peeks)) status = kExitFailed;
  if (r.exit == Tovrik::GuestExit::CycleLimit) {
    std::fprintf(stderr, "tovrik: the boot of %s did not end within %" PRIu64 " guest cycles\n", args.disc.c_str(),
                 args.max_cycles);
  } else if (Tovrik::guest_session_kernel_boot_failed()) {
    std::fprintf(stderr, "tovrik: the kernel could not start the program of %s\n", args.disc.c_str());
    status = kExitFailed;
  }
  if (!args.vram_dump.empty() && !write_vram_png(args.vram_dump)) status = kExitFailed;
  std::fflush(stdout);
  return status;
}

// --exe FILE --kernel: the built-in BIOS boots from reset (its shell's call hands it the EXE), the guest's TTY goes
// to standard output as it comes, then the summary with the counts from the EXE's entry to its return.
int run_through_kernel(const Args& args) {
  Tovrik::GuestBootOptions options;
  options.exe = args.exe;
  options.disc = args.disc;
  options.disc_title = !args.interpret;
  options.title = args.interpret ? Tovrik::GuestTitleMode::Off : Tovrik::GuestTitleMode::Auto;
  options.kernel = args.interpret_bios ? Tovrik::GuestKernel::Interpreted : Tovrik::GuestKernel::Compiled;
  options.event_hle = plat_env_set_not_zero("PSX_BIOS_HLE") != 0;
  options.max_cycles = args.max_cycles;
  options.tty_out = stdout;
  const Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(Tovrik::guest_session_bundled_bios_path(), options);
  if (!r.note.empty()) std::fprintf(stderr, "tovrik: %s\n", r.note.c_str());
  if (r.exit == Tovrik::GuestExit::NotRun) {
    std::fprintf(stderr, "tovrik: %s\n", r.error.c_str());
    return kExitFailed;
  }
  if (args.exe.empty()) return finish_disc_boot(args, r);
  const char* exit = r.exit == Tovrik::GuestExit::CycleLimit ? "cycle-limit" : r.program_returned ? "returned" : "ended";
  std::printf("exit=%s v0=0x%08X cycles=%" PRIu64 " interpreted=%" PRIu64 " compiled_dispatches=%" PRIu64
              " code=%s\n",
              exit, r.gpr[2], r.program_cycles, r.program_interpreted, r.program_compiled_dispatches,
              r.compiled ? "compiled" : "interpreted");
  int status = r.program_returned && r.exit == Tovrik::GuestExit::Returned ? kExitOk : kExitFailed;
  if (!print_peeks(args.peeks)) status = kExitFailed;
  if (r.exit == Tovrik::GuestExit::CycleLimit)
    std::fprintf(stderr, "tovrik: %s did not return within %" PRIu64 " guest cycles\n", args.exe.c_str(),
                 args.max_cycles);
  else if (!r.program_returned)
    std::fprintf(stderr, "tovrik: the kernel ended the run before %s returned\n", args.exe.c_str());
  if (!args.vram_dump.empty() && !write_vram_png(args.vram_dump)) status = kExitFailed;
  std::fflush(stdout);
  return status;
}

}  // namespace

// With --debug-port: the memory cards of the card folder (a game session's, never the working folder), the guest
// CPU handed over and the server listening, all before the program's first instruction, so tools can watch a
// program that loops until they end it.
void start_debug_server(const Args& args, const char* argv0) {
  if (args.debug_port <= 0) return;
  const std::string cards = plat_path_to_utf8(host_exe_mode_card_folder(exe_dir_from_argv(argv0), args.memcard_dir));
  memcard_init(cards.c_str());
  debug_server_set_cpu(Tovrik::guest_session_context());
  debug_server_init(args.debug_port);
  std::fflush(stdout);
}

int host_exe_mode(int argc, char** argv) {
  bool exe_mode = false;
  for (int i = 1; i < argc && !exe_mode; ++i)
    exe_mode = !std::strcmp(argv[i], "--exe") || !std::strcmp(argv[i], "--kernel");
  if (!exe_mode) return kHostContinue;
  Args args;
  bool done = false;
  int status = parse_args(argc, argv, &args, &done);
  if (done) return status;
  start_debug_server(args, argc > 0 ? argv[0] : "");
  if (args.kernel) return run_through_kernel(args);

  Tovrik::GuestSessionOptions options;
  options.title = args.interpret ? Tovrik::GuestTitleMode::Off : Tovrik::GuestTitleMode::Auto;
  options.max_cycles = args.max_cycles;
  Tovrik::GuestSessionResult r = Tovrik::guest_session_run(args.exe, options);
  if (!r.note.empty()) std::fprintf(stderr, "tovrik: %s\n", r.note.c_str());
  if (r.exit == Tovrik::GuestExit::NotRun) {
    std::fprintf(stderr, "tovrik: %s: %s\n", args.exe.c_str(), r.error.c_str());
    return kExitFailed;
  }

  std::printf("exit=%s v0=0x%08X cycles=%" PRIu64 " interpreted=%" PRIu64 " compiled_dispatches=%" PRIu64
              " code=%s\n",
              exit_name(r.exit), r.gpr[2], r.cycles, r.interpreted, r.compiled_dispatches,
              r.compiled ? "compiled" : "interpreted");
  status = r.exit == Tovrik::GuestExit::Returned ? kExitOk : kExitFailed;
  if (!print_peeks(args.peeks)) status = kExitFailed;
  if (r.exit == Tovrik::GuestExit::CycleLimit)
    std::fprintf(stderr, "tovrik: %s did not return within %" PRIu64 " guest cycles\n", args.exe.c_str(),
                 args.max_cycles);
  if (!args.vram_dump.empty() && !write_vram_png(args.vram_dump)) status = kExitFailed;
  std::fflush(stdout);
  return status;
}
