// The native-ratio benchmark: runs every program's ratio runner (each links its own title module, so each is a
// program of its own) and prints, per program, the host-native time, the generated and interpreted times and their
// ratios to native, then the geometric mean of each ratio; beside each generated ratio the one recorded before
// generated code ran polling loops ahead (native_ratio/recorded.txt), and at the end the generated geometric mean
// against its bound and the programs slower than recorded. Exit status 1 when any runner failed or disagreed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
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

// Generated code's bound in the geometric mean of its ratios to native.
constexpr double kGeomeanBound = 5.0;

// The recorded generated/native ratio of each program: "name ratio host-instructions" lines, '#' comments.
std::map<std::string, double> recorded_ratios() {
  std::map<std::string, double> out;
  std::ifstream in(RATIO_RECORDED);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    double ratio = 0;
    if (fields >> name >> ratio && ratio > 0) out[name] = ratio;
  }
  return out;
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

  const std::map<std::string, double> recorded = recorded_ratios();
  if (recorded.empty()) std::fprintf(stderr, "native ratio: no recorded figures in %s\n", RATIO_RECORDED);
  std::printf("\n%-14s %12s %14s %9s %9s %16s %9s %10s\n", "program", "native µs", "generated µs", "gen/nat",
              "recorded", "interpreted µs", "int/nat", "interp M/s");
  double log_gen = 0, log_int = 0;
  std::string slower;
  for (const Row& r : rows) {
    const double g = r.generated_us / r.native_us, i = r.interpreted_us / r.native_us;
    log_gen += std::log(g);
    log_int += std::log(i);
    const auto rec = recorded.find(r.name);
    char rec_text[16] = "-";
    if (rec != recorded.end()) {
      std::snprintf(rec_text, sizeof rec_text, "%.2f", rec->second);
      if (g > rec->second) slower += " " + r.name;
    }
    std::printf("%-14s %12.2f %14.2f %9.2f %9s %16.2f %9.2f %10.1f\n", r.name.c_str(), r.native_us, r.generated_us, g,
                rec_text, r.interpreted_us, i, double(r.insns) / r.interpreted_us);
  }
  if (!rows.empty()) {
    const double geomean = std::exp(log_gen / rows.size());
    std::printf("%-14s %12s %14s %9.2f %9s %16s %9.2f\n", "geomean", "", "", geomean, "", "",
                std::exp(log_int / rows.size()));
    std::printf("generated geomean %.2fx native: %s the %.0fx bound; slower than recorded:%s\n", geomean,
                geomean <= kGeomeanBound ? "within" : "OVER", kGeomeanBound, slower.empty() ? " none" : slower.c_str());
  }
  return failed ? 1 : 0;
}
