// One program of the native-ratio benchmark: the same C built for the host, run natively, as generated code and
// interpreted, each timed on its own; prints one line the driver (bench_native_ratio) reads:
//   ratio <program> native_us=<t> generated_us=<t> interpreted_us=<t> insns=<n>
// A guest run starts at guest_main, past crt0: zeroing BSS and setting the stack is the loader's work on the host
// (the native run never times it), and the guest's word-by-word clear would be up to a twentieth of a short run.
// The least time of many runs stands for each way (a loaded machine only ever makes a run slower). A generated or
// interpreted run that disagrees with the host value is an error (exit 1), never a figure.
// RATIO_RUNS=<n> makes exactly n runs of each way (the host instruction counts of bench/native_ratio/callgrind_ratio
// divide by it); RATIO_ONLY=native|generated|interpreted runs that way alone (an interpreted run prints insns=<n>).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_mix_kernel.h"
#include "diff_program.h"
#include "guest_results.h"
#include "host/guest_session.h"

namespace {

uint32_t host_bench_mix() {
  static volatile uint32_t seed = 0x0BADC0DEu;
  return bench_mix_kernel(&seed, 20000u);
}

struct Program {
  const char* name;
  uint32_t (*host)();
  uint32_t value_address;
};

const Program kPrograms[] = {
    {"bench_mix", host_bench_mix, GUEST_BENCH_VALUE}, {"diff_crc32", diff_crc32, GUEST_DIFF_VALUE},
    {"diff_sort", diff_sort, GUEST_DIFF_VALUE},       {"diff_switch", diff_switch, GUEST_DIFF_VALUE},
    {"diff_mul64", diff_mul64, GUEST_DIFF_VALUE},     {"diff_sdiv", diff_sdiv, GUEST_DIFF_VALUE},
    {"diff_strings", diff_strings, GUEST_DIFF_VALUE},
};

using Clock = std::chrono::steady_clock;

// Address of a symbol in the guest's (little-endian, 32-bit) ELF, or 0 when the file or the symbol is missing.
uint32_t elf_symbol(const char* path, const char* name) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto fits = [&](uint64_t off, uint64_t n) { return off <= b.size() && n <= b.size() - off; };
  Elf32_Ehdr eh;
  if (!fits(0, sizeof eh)) return 0;
  std::memcpy(&eh, b.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
      eh.e_shentsize != sizeof(Elf32_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr)))
    return 0;
  auto section = [&](uint32_t i) {
    Elf32_Shdr sh;
    std::memcpy(&sh, b.data() + eh.e_shoff + uint64_t(i) * sizeof sh, sizeof sh);
    return sh;
  };
  for (uint32_t i = 0; i < eh.e_shnum; i++) {
    const Elf32_Shdr sh = section(i);
    if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= eh.e_shnum || !fits(sh.sh_offset, sh.sh_size)) continue;
    const Elf32_Shdr str = section(sh.sh_link);
    if (!fits(str.sh_offset, str.sh_size)) continue;
    for (uint32_t off = 0; off + sizeof(Elf32_Sym) <= sh.sh_size; off += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      std::memcpy(&sym, b.data() + sh.sh_offset + off, sizeof sym);
      const size_t len = std::strlen(name);
      if (sym.st_name < str.sh_size && str.sh_size - sym.st_name > len &&
          std::memcmp(b.data() + str.sh_offset + sym.st_name, name, len + 1) == 0)
        return sym.st_value;
    }
  }
  return 0;
}

// A fixed number of runs (RATIO_RUNS), or 0 for as many as the time budget fills.
int fixed_runs() {
  const char* v = std::getenv("RATIO_RUNS");
  return v ? std::max(1, std::atoi(v)) : 0;
}

// One host run, out of line so that a profiler can count it alone.
__attribute__((noinline)) uint32_t native_run(const Program& p) { return p.host(); }

// Least time of one native run, over runs filling about `budget_s` seconds.
double native_least(const Program& p, uint32_t* value, double budget_s) {
  double least = 1e9;
  const auto start = Clock::now();
  const int runs = fixed_runs();
  for (int n = 0; n < (runs ? runs : 100000); n++) {
    const auto t0 = Clock::now();
    *value = native_run(p);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    least = std::min(least, s);
    if (!runs && n >= 20 && std::chrono::duration<double>(Clock::now() - start).count() > budget_s) break;
  }
  return least;
}

// Least time of one guest run (the dispatch alone; set-up is outside it), or a negative value on a failed run.
double guest_least(const Program& p, Tovrik::GuestTitleMode mode, uint32_t entry, uint32_t expected, uint64_t* insns,
                   double budget_s, std::string* err) {
  double least = 1e9;
  const auto start = Clock::now();
  const int runs = fixed_runs();
  for (int n = 0; n < (runs ? runs : 10000); n++) {
    Tovrik::GuestSessionOptions options;
    options.title = mode;
    options.start = entry;
    const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(GUEST_EXE, options);
    uint32_t got = 0;
    if (r.exit == Tovrik::GuestExit::NotRun) {
      *err = r.error;
      return -1;
    }
    if (!Tovrik::guest_session_peek(p.value_address, &got) || got != expected) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "the guest computed 0x%08X, the host 0x%08X", got, expected);
      *err = buf;
      return -1;
    }
    if (mode == Tovrik::GuestTitleMode::Off) *insns = r.interpreted;
    least = std::min(least, r.run_seconds);
    if (!runs && n >= 5 && std::chrono::duration<double>(Clock::now() - start).count() > budget_s) break;
  }
  return least;
}

}  // namespace

int main() {
  const Program* p = nullptr;
  for (const Program& c : kPrograms)
    if (std::strcmp(c.name, GUEST_PROGRAM) == 0) p = &c;
  if (!p) {
    std::fprintf(stderr, "ratio: no host build of %s\n", GUEST_PROGRAM);
    return 1;
  }
  uint32_t value = 0;
  uint64_t insns = 0;
  std::string err;
  const char* only_env = std::getenv("RATIO_ONLY");
  const std::string only = only_env ? only_env : "";
  if (!only.empty() && only != "native" && only != "generated" && only != "interpreted") {
    std::fprintf(stderr, "ratio: RATIO_ONLY is native, generated or interpreted, not \"%s\"\n", only.c_str());
    return 2;
  }
  if (only == "native") {
    native_least(*p, &value, 0.5);
    return 0;
  }
  value = p->host();
  const uint32_t start = elf_symbol(GUEST_ELF, "guest_main");
  if (start == 0) {
    std::fprintf(stderr, "ratio: no guest_main in %s\n", GUEST_ELF);
    return 1;
  }
  if (!only.empty()) {
    const auto mode = only == "generated" ? Tovrik::GuestTitleMode::Require : Tovrik::GuestTitleMode::Off;
    if (guest_least(*p, mode, start, value, &insns, 1.0, &err) < 0) {
      std::fprintf(stderr, "ratio: %s: %s\n", p->name, err.c_str());
      return 1;
    }
    if (only == "interpreted") std::printf("insns=%llu\n", (unsigned long long)insns);
    return 0;
  }
  const double native = native_least(*p, &value, 0.5);
  const double generated = guest_least(*p, Tovrik::GuestTitleMode::Require, start, value, &insns, 1.0, &err);
  const double interpreted =
      generated < 0 ? -1 : guest_least(*p, Tovrik::GuestTitleMode::Off, start, value, &insns, 1.0, &err);
  if (generated < 0 || interpreted < 0) {
    std::fprintf(stderr, "ratio: %s: %s\n", p->name, err.c_str());
    return 1;
  }
  std::printf("ratio %s native_us=%.3f generated_us=%.3f interpreted_us=%.3f insns=%llu\n", p->name, native * 1e6,
              generated * 1e6, interpreted * 1e6, (unsigned long long)insns);
  return 0;
}
