// What the launcher wiring reads from the project: the title description's disc set and overlay-cache switch, the
// build folder and product path, the loop-breaker note after a generate that left sources missing, and the setup
// self-check report. Main thread, during start-up and launcher preparation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "overlay/codegen_host/codegen_host.h"

namespace codegen_host {

// Small line-based readers turn project files into host state, and two reporters tell the user or
// a calling tool what was found. The readers share read_line, which bounds the memory a line can
// take, and store their results in globals such as g_disc_paths, g_build_dir and g_exe_path.
// Relative names are resolved against g_project_root, so root discovery has to come first. The
// loop-breaker note and the self-check both judge a generate by the same two things: the game's
// dispatch file and the BIOS backends. JSON strings are escaped here for the self-check report and
// for the rebuild job.
void host_json_str(std::FILE* out, const char* text) {
  std::fputc('"', out);
  for (const char* p = text ? text : ""; *p; ++p) {
    // With a signed char, bytes from 0x80 up would be negative and would count as control
    // characters below. As unsigned values they pass through, so UTF-8 text stays as it is.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c < 0x20 || c == 0x7F) {
      // Raw control characters would make the report invalid JSON.
      std::fprintf(out, "\\u%04X", c);
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

// Returns false only at the end of the file, so an empty line still counts as a line. A carriage
// return left by a CRLF ending is dropped: "ab\r\n" gives "ab".
static bool read_line(std::FILE* f, std::string* line, size_t max_chars) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Characters over the limit are read and dropped, so the next call starts at the next real
    // line and not in the middle of this one.
    if (line->size() < max_chars) *line += static_cast<char>(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// The key is matched in whatever table it stands, and the last assignment wins. A missing or
// unreadable file counts as switched off.
int overlay_cache_configured(const char* root) {
  char path[kPathCap];
  if (!join_path(path, sizeof path, root, "game.toml")) return 0;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  int value = 0;
  std::string line;
  while (read_line(f, &line, 511)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, 13, "overlay_cache") != 0) continue;
    i += 13;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // This also rejects longer keys that begin the same way: in "overlay_cache_dir = 1" the
    // character after the 13 matched ones is '_', not '='.
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Here i may equal line.size(), which compare accepts as empty text, so "overlay_cache ="
    // gives 0.
    value = line.compare(i, 4, "true") == 0;
  }
  std::fclose(f);
  return value;
}

// Scans for the discs array of the [game] table and returns how many paths were kept. The array
// may span lines: discs = ["a.cue", followed by "b.cue"] on the next line gives 2.
int read_title_disc_set(const char* game_toml) {
  g_num_discs = 0;
  std::FILE* f = std::fopen(game_toml, "r");
  if (!f) return 0;
  bool in_game = false, in_array = false, done = false;
  std::string line;
  while (!done && read_line(f, &line, 1599)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) continue;
    if (!in_array) {
      if (line[i] == '#') continue;
      if (line[i] == '[') {
        // Any other header ends the table, including a sub-table: "[game.x]" differs from "[game]"
        // at its sixth character.
        in_game = line.compare(i, 6, "[game]") == 0;
        continue;
      }
      if (!in_game || line.compare(i, 5, "discs") != 0) continue;
      size_t j = i + 5;
      while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
      if (j >= line.size() || line[j] != '=') continue;
      in_array = true;
      // On the opening line the scan starts behind the '='; on later lines it starts at the first
      // non-blank character.
      i = j + 1;
    }
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '#') break;
      if (c == ']') {
        done = true;
        break;
      }
      if (c != '"') continue;
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) break;
      std::string s = line.substr(i + 1, end - i - 1);
      // A path that is too long, or one beyond kMaxDiscs, is skipped while the scan goes on, so
      // later entries may move up a place.
      if (s.size() < kRootCap && g_num_discs < kMaxDiscs) copy_fit(g_disc_paths[g_num_discs++], kRootCap, s.c_str());
      // Jumping to the closing quote keeps a '#' or ']' inside a path from ending the scan.
      i = end;
    }
  }
  std::fclose(f);
  for (int k = 0; k < g_num_discs; ++k) {
    const char* p = g_disc_paths[k];
    if (p[0] == '/' || p[0] == '\\') continue;
    // join_path empties its output before it reads its inputs, so the result cannot be built in
    // the slot that p points to.
    char joined[kRootCap];
    if (join_path(joined, sizeof joined, g_project_root, p)) copy_fit(g_disc_paths[k], kRootCap, joined);
  }
  return g_num_discs;
}

// The environment setting wins and is taken without checking that the folder exists. Otherwise the
// first existing candidate is used. Returns 0 when the build folder or the product path does not
// fit its buffer.
int resolve_build_dir_and_exe() {
  g_build_dir[0] = g_exe_path[0] = 0;
  std::string keep;
  const char* env = host_getenv(cfg_text(2), &keep);
  // Read directly and not through cfg_text, because the last fallback must tell a configured name
  // from an unset one: with no folder present, a configured name is used and an unset one gives
  // "build-release".
  const char* raw = g_cfg ? g_cfg->build_dir_name : nullptr;
  const char* name = raw && raw[0] ? raw : "build";
  if (env && env[0]) {
    if (!copy_fit(g_build_dir, sizeof g_build_dir, env)) return 0;
  } else {
    char cand[kPathCap];
    for (const char* n : {name, "build-release", "build", "build-ci"})
      if (join_path(cand, sizeof cand, g_project_root, n) && dir_exists(cand)) {
        copy_fit(g_build_dir, sizeof g_build_dir, cand);
        break;
      }
    if (!g_build_dir[0] &&
        !join_path(g_build_dir, sizeof g_build_dir, g_project_root, raw && raw[0] ? raw : "build-release"))
      return 0;
  }
  std::string product = g_exe_basename[0] ? g_exe_basename : cfg_text(10);
  char name_file[kPathCap];
  // The build folder can hold a name file for the target, and its first line overrides the
  // configured product name. A missing file, an empty line or a name over 255 bytes keeps the
  // configured one.
  std::string file = std::string("tovrik_exe_name-") + (g_cmake_target[0] ? g_cmake_target : cfg_text(9)) + ".txt";
  if (join_path(name_file, sizeof name_file, g_build_dir, file.c_str())) {
    if (std::FILE* f = std::fopen(name_file, "r")) {
      std::string line;
      read_line(f, &line, 4096);
      std::fclose(f);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (!line.empty() && line.size() <= 255) product = line;
    }
  }
  // The product has no suffix here.
  return join_path(g_exe_path, sizeof g_exe_path, g_build_dir, product.c_str());
}

void host_clear_generate_stamp() {
  char stamp[kPathCap];
  if (g_project_root[0] && join_path(stamp, sizeof stamp, g_project_root, ".tovrik_last_generate")) ::unlink(stamp);
}

// Returns a note only when a recent generate is on record and sources are still missing; otherwise
// null. The text lives in g_loop_breaker_note, so the pointer stays valid but the next note
// overwrites it.
const char* host_loop_breaker_note() {
  char stamp[kPathCap];
  if (!join_path(stamp, sizeof stamp, g_project_root, ".tovrik_last_generate")) return nullptr;
  std::FILE* f = std::fopen(stamp, "r");
  if (!f) return nullptr;
  std::string line;
  bool got = read_line(f, &line, 63);
  std::fclose(f);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (!got || line.empty()) return nullptr;
  long long t = std::strtoll(line.c_str(), nullptr, 10);
  long long now = static_cast<long long>(std::time(nullptr));
  // Text that is not a number parses as 0 and is rejected, as is a time in the future. 21600
  // seconds keeps a stamp valid for six hours.
  if (!(t > 0 && t <= now && now - t <= 21600)) return nullptr;
  char disp[1200];
  bool dispatch_missing = !join_path(disp, sizeof disp, g_project_root, cfg_text(7)) || !file_exists(disp);
  bool backends_missing = bios_backends_missing() != 0;
  if (!dispatch_missing && !backends_missing) return nullptr;
  std::string listing;
  std::error_code ec;
  // A missing generated folder sets ec, so the loop body does not run and the note says that no
  // dispatch file was found.
  for (std::filesystem::directory_iterator it(std::filesystem::path(g_project_root) / "generated", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // The length test comes first because n.size() - 11 would wrap around for a shorter name.
    if (n.size() < 11 || n.compare(n.size() - 11, 11, "_dispatch.c") != 0) continue;
    std::string next = listing.empty() ? n : listing + ", " + n;
    if (next.size() > 511) break;
    listing = next;
  }
  if (listing.empty()) listing = "no *_dispatch.c at all";
  char note[kRootCap];
  std::snprintf(note, sizeof note,
                "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: "
                "%s. Running Generate again will very likely loop — %s.",
                dispatch_missing ? cfg_text(7) : "", dispatch_missing && backends_missing ? " and " : "",
                backends_missing ? "the BIOS backends under tovrik/generated/" : "", listing.c_str(),
                dispatch_missing
                    ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                    : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                      "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                      "it must be exactly 512 KB) in the launcher, then run Generate again");
  copy_fit(g_loop_breaker_note, sizeof g_loop_breaker_note, note);
  std::fprintf(stderr, "tovrik-codegen: %s\n", g_loop_breaker_note);
  return g_loop_breaker_note;
}

// Returns 0 when the sources are present, 2 when some are missing and 1 when no report could be
// made. Toolchain readiness is reported but does not change the result.
int host_setup_selfcheck(const CodegenHostConfig* cfg, std::FILE* out) {
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) {
    std::fputs("{\"error\": \"no codegen host config linked\"}\n", out);
    return 1;
  }
  // This call also sets g_cfg and looks for the project root, so it must come before the root test
  // and before any cfg_text below.
  int missing = tovrik_codegen_host_sources_missing(cfg);
  if (!g_project_root[0]) {
    std::fputs("{\"error\": \"project root not found\"}\n", out);
    return 1;
  }
  char disp[kPathCap];
  bool dispatch_present = join_path(disp, sizeof disp, g_project_root, cfg_text(7)) && file_exists(disp);
  bool backends_present = bios_backends_missing() == 0;
  int overlay = overlay_cache_configured(g_project_root);
  // Emptied first, so that text from an earlier toolchain check does not appear in this report.
  g_tc_repair_note[0] = 0;
  activate_toolchain_path();
  bool ready = host_portable_cmake_ready() != 0;
  std::fputs("{\n  \"display_name\": ", out);
  host_json_str(out, cfg_text(0));
  std::fputs(",\n  \"project_root\": ", out);
  host_json_str(out, g_project_root);
  std::fputs(",\n  \"expected_bios_stem\": \"\",\n  \"expected_bios_id\": \"\",\n  \"expected_bios_crc32\": null,\n"
             "  \"game_dispatch\": ",
             out);
  host_json_str(out, cfg_text(7));
  std::fprintf(out,
               ",\n  \"game_dispatch_present\": %s,\n  \"bios_backends_present\": %s,\n  \"sources_missing\": %s,\n"
               "  \"overlay_cache_configured\": %s,\n  \"toolchain_ready\": %s,\n  \"toolchain_note\": ",
               dispatch_present ? "true" : "false", backends_present ? "true" : "false", missing ? "true" : "false",
               overlay ? "true" : "false", ready ? "true" : "false");
  host_json_str(out, g_tc_repair_note);
  std::fputs("\n}\n", out);
  std::fflush(out);
  return missing ? 2 : 0;
}

}  // namespace codegen_host
