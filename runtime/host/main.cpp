// Program entry of tovrik-game: reads the command line and runs a PS-X EXE from its entry to its return, compiled
// where it is the title built into this program and interpreted elsewhere. Main (guest) thread.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/guest_session.h"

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
  uint64_t max_cycles = kDefaultMaxCycles;
  bool interpret = false;
  std::vector<Peek> peeks;
};

void print_help(FILE* out) {
  std::fprintf(out,
               "usage: tovrik-game --exe FILE.exe [--max-cycles N] [--peek ADDR[:COUNT]]... [--interpret]\n"
               "       tovrik-game [--max-cycles N]   (boots bios/openbios.bin beside the program until it ends)\n"
               "Runs a PS-X EXE from its entry until it returns to its caller, then prints one summary line\n"
               "and the words asked for. Code of the title compiled into this program runs natively;\n"
               "everything else runs in the interpreter. The program is entered with ra = 0x%08X and\n"
               "sp = 0x%08X and ends when it jumps back to ra with that stack pointer.\n"
               "\n"
               "options:\n"
               "  --exe FILE        the PS-X EXE to run\n"
               "  --max-cycles N    stop after N guest cycles (default %" PRIu64 "; 0 = no limit)\n"
               "  --peek ADDR[:N]   print N words (default 1) of RAM, scratchpad or ROM from ADDR after the run\n"
               "  --interpret       interpret everything, even the title compiled into this program\n"
               "  --help            show this text and exit\n"
               "  --version         show the version and exit\n"
               "\n"
               "summary line: exit=returned|cycle-limit, v0, guest cycles, instructions interpreted,\n"
               "calls into compiled title code, and whether the title ran compiled or interpreted\n"
               "\n"
               "exit status: 0 the program returned, 1 it could not be loaded or did not return,\n"
               "2 the command line is wrong\n",
               Tovrik::kGuestSessionReturn, Tovrik::kGuestSessionStackTop, kDefaultMaxCycles);
  uint32_t start = 0, size = 0;
  if (Tovrik::guest_session_title(&start, &size))
    std::fprintf(out, "\ncompiled title: 0x%08X, %u bytes of text\n", start, size);
  else
    std::fprintf(out, "\nno title is compiled into this program\n");
}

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
      print_help(stdout);
      return kExitOk;
    } else if (!std::strcmp(arg, "--version")) {
      std::printf("tovrik-game %s\n", TOVRIK_VERSION_STRING);
      return kExitOk;
    } else if (!std::strcmp(arg, "--exe")) {
      if (!value(&v) || !*v) return usage_error("%s needs a file", arg);
      if (!a->exe.empty()) return usage_error("%s given twice", arg);
      a->exe = v;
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
    } else {
      return usage_error("unknown option '%s'", arg);
    }
  }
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

// Without --exe: the built-in BIOS beside the program, booted from reset until guest control ends.
int boot_bundled_bios(uint64_t max_cycles) {
  Tovrik::GuestBootOptions options;
  options.max_cycles = max_cycles;
  Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(Tovrik::guest_session_bundled_bios_path(), options);
  if (r.exit == Tovrik::GuestExit::NotRun) {
    std::fprintf(stderr, "tovrik: %s\n", r.error.c_str());
    return kExitFailed;
  }
  std::printf("boot=%s cycles=%" PRIu64 " vblanks=%" PRIu64 " interpreted=%" PRIu64 "\n",
              r.exit == Tovrik::GuestExit::Returned ? "ended" : "cycle-limit", r.cycles, r.vblanks, r.interpreted);
  std::fflush(stdout);
  return r.exit == Tovrik::GuestExit::Returned ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  bool done = false;
  int status = parse_args(argc, argv, &args, &done);
  if (done) return status;

  if (args.exe.empty()) return boot_bundled_bios(args.max_cycles);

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
  for (const Peek& p : args.peeks) {
    std::printf("0x%08X:", p.address);
    for (uint32_t k = 0; k < p.count; ++k) {
      uint32_t address = p.address + 4 * k, word = 0;
      if (Tovrik::guest_session_peek(address, &word)) {
        std::printf(" 0x%08X", word);
      } else {
        std::printf(" -");
        std::fprintf(stderr, "tovrik: 0x%08X is not RAM, scratchpad or ROM\n", address);
        status = kExitFailed;
      }
    }
    std::printf("\n");
  }
  if (r.exit == Tovrik::GuestExit::CycleLimit)
    std::fprintf(stderr, "tovrik: %s did not return within %" PRIu64 " guest cycles\n", args.exe.c_str(),
                 args.max_cycles);
  std::fflush(stdout);
  return status;
}
