// The native-ratio benchmark: runs every program's ratio runner (each links its own title module, so each is a
// program of its own) and prints, per program, the host-native time, the generated and interpreted times and their
// ratios to native, then the geometric mean of each ratio. Exit status 1 when any runner failed or disagreed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"

namespace {

struct Row {
  std::string name;
  double native_us = 0, generated_us = 0, interpreted_us = 0;
  unsigned long long insns = 0;
};

bool parse_row(std::string_view line, Row* row) {
  char name[64];
  if (std::sscanf(std::string(line).c_str(), "ratio %63s native_us=%lf generated_us=%lf interpreted_us=%lf insns=%llu",
                  name, &row->native_us, &row->generated_us, &row->interpreted_us, &row->insns) != 5)
    return false;
  row->name = name;
  return row->native_us > 0 && row->generated_us > 0 && row->interpreted_us > 0;
}

}  // namespace

int main() {
  std::vector<std::string> runners;
  std::stringstream list(RATIO_RUNNERS);
  for (std::string path; std::getline(list, path, ';');)
    if (!path.empty()) runners.push_back(path);

  std::vector<Row> rows;
  bool failed = false;
  for (const std::string& runner : runners) {
    Row row;
    bool got = false;
    PlatSpawnOptions opt;
    const PlatRunResult r = plat_run({runner}, opt, [&](std::string_view line) { got = got || parse_row(line, &row); },
                                     nullptr, 10 * 60 * 1000);
    if (r.exit_code != 0 || !got) {
      std::fprintf(stderr, "native ratio: %s failed (exit %u)%s%s\n", runner.c_str(), r.exit_code,
                   r.error.empty() ? "" : ": ", r.error.c_str());
      failed = true;
      continue;
    }
    rows.push_back(row);
  }

  std::printf("\n%-14s %12s %14s %9s %16s %9s %10s\n", "program", "native µs", "generated µs", "gen/nat",
              "interpreted µs", "int/nat", "interp M/s");
  double log_gen = 0, log_int = 0;
  for (const Row& r : rows) {
    const double g = r.generated_us / r.native_us, i = r.interpreted_us / r.native_us;
    log_gen += std::log(g);
    log_int += std::log(i);
    std::printf("%-14s %12.2f %14.2f %9.2f %16.2f %9.2f %10.1f\n", r.name.c_str(), r.native_us, r.generated_us, g,
                r.interpreted_us, i, double(r.insns) / r.interpreted_us);
  }
  if (!rows.empty())
    std::printf("%-14s %12s %14s %9.2f %16s %9.2f\n", "geomean", "", "", std::exp(log_gen / rows.size()), "",
                std::exp(log_int / rows.size()));
  return failed ? 1 : 0;
}
