// Derived-disc decoding and the texture-pack install check: the raw image a whole-disc delta applies to, the
// trusted xdelta3 decoder run as a child process (bounded in output, time and by the commit's cancel), the cached
// output's size check, and the HD texture validator's verdicts kept per pack folder. Run by plan installation on the
// commit's thread (main, or the launcher's worker), and by feature enabling on the main thread.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {
// Milliseconds the decode loop lets the decoder run, read afresh on each pass. 0 ends a decoder
// still running at the first check; a negative value switches the limit off.
int s_decoder_timeout_ms = 10 * 60 * 1000;

std::map<std::string, TextureInstallStatus>& texture_install_table() {
  static std::map<std::string, TextureInstallStatus> s_table;
  return s_table;
}
}  // namespace

std::map<std::string, TextureInstallStatus>& texture_install_status() { return texture_install_table(); }

void mod_set_xdelta_timeout_ms(int timeout_ms) { s_decoder_timeout_ms = timeout_ms; }
int mod_xdelta_timeout_ms() { return s_decoder_timeout_ms; }

// The sheet is read line by line until the first usable FILE entry; malformed ones are skipped, so
// the "no source file" error means that none could be parsed. The named file isn't checked for
// existence.
fs::path raw_image_path(const fs::path& disc_image, std::string* error) {
  std::string ext = disc_image.extension().string();
  // The cast matters: std::tolower on a negative char is undefined, and an extension may hold
  // bytes above 127.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".cue") return disc_image;
  std::ifstream in(disc_image, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open disc CUE: " + plat_path_to_utf8(disc_image);
    return {};
  }
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    // A line needs more than the four letters of the keyword, which also keeps the substr below
    // within the line.
    if (i == std::string::npos || line.size() - i <= 4) continue;
    std::string word = line.substr(i, 4);
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word != "FILE") continue;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) continue;
    std::string name;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) continue;
      name = line.substr(i + 1, close - i - 1);
    } else {
      // The stream is binary, so a CRLF sheet leaves a '\r' at the end of each line; it ends an
      // unquoted name just as a blank does.
      const size_t end = line.find_first_of(" \t\r", i);
      name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    // An absolute name in the sheet replaces the folder, as path's operator/ does; a relative one
    // is joined to it.
    return (disc_image.parent_path() / plat_path_from_utf8(name)).lexically_normal();
  }
  if (error) *error = "disc CUE has no source file: " + plat_path_to_utf8(disc_image);
  return {};
}

bool valid_cached_disc(const fs::path& path, uint64_t output_size) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return false;
  const uintmax_t size = fs::file_size(path, ec);
  return !ec && uint64_t(size) == output_size;
}

// One loop both drains the child and polices it. While its output is open, the 100 ms read paces
// the loop; once that closes, the 100 ms wait does. Success means only that the child exited with
// code 0: the loop leaves before the size test once the child has ended, so the exact length is
// left to valid_cached_disc.
bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch,
                       const fs::path& output, std::string* error, const XdeltaDecodeLimits& limits) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (limits.output_size > kMaxDerivedDiscBytes) return fail(limits.oversize_message);
  PlatSpawnOptions options;
  options.stdin_null = true;
  options.search_path = false;
  // Argument vector, never a shell: paths with spaces, quotes or "$(" reach the decoder as they are.
  const std::vector<std::string> argv = {decoder.string(), "-f", "-n", "-d", "-s", source.string(), patch.string(),
                                         output.string()};
  std::string why;
  PlatProcess* p = plat_process_start(argv, options, &why);
  if (!p) return fail("cannot start trusted xdelta3 decoder (system error " + std::to_string(errno) + ")");
  // Frees the process on every way out from here, including an exception thrown by keep_going.
  struct Owner {
    PlatProcess* p;
    ~Owner() { plat_process_free(p); }  // kills the whole group when it still runs
  } owner{p};

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last_ask = start;
  bool output_closed = false;
  uint32_t code = 0;
  char buf[4096];
  for (;;) {
    // The decoder's output is drained and dropped: a full pipe would stall it.
    if (!output_closed && plat_process_read(p, buf, int(sizeof buf), 100) == 0) output_closed = true;
    if (output_closed) {
      bool timed_out = false;
      code = plat_process_wait(p, 100, &timed_out);
      if (!timed_out) break;
    }
    std::error_code ec;
    // Until the decoder has created its output this sets `ec`, and the size test is passed over
    // for that round. A file of exactly the limit is accepted; one byte more ends the run.
    const uintmax_t grown = fs::file_size(output, ec);
    const auto now = Clock::now();
    std::string stop;
    if (!ec && uint64_t(grown) > limits.output_size) {
      stop = limits.oversize_message;
    } else if (limits.keep_going && now - last_ask >= std::chrono::seconds(1)) {
      // `last_ask` begins at the start time, so the first question comes after a full second, not
      // at once.
      last_ask = now;
      if (!limits.keep_going()) stop = "Preparation canceled.";
    }
    if (stop.empty() && s_decoder_timeout_ms >= 0 && now - start >= std::chrono::milliseconds(s_decoder_timeout_ms))
      stop = "trusted xdelta3 decoder timed out";
    if (!stop.empty()) {
      // The wait after the kill has no time limit, so the decoder has ended before the caller gets
      // the failure and removes the output.
      plat_process_kill(p);
      plat_process_wait(p, -1);
      return fail(stop);
    }
  }
  if (code != 0) return fail("trusted xdelta3 decoder failed with exit code " + std::to_string(code));
  return true;
}

std::wstring quote_windows_argument(const std::wstring& argument) {
  if (argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  // Length of the current run of backslashes. They are held back because how many to write depends
  // on the character that follows.
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Before a quote, each backslash is doubled and one more escapes the quote itself: one
      // backslash and a quote become three backslashes and a quote.
      out.append(2 * backslashes + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

// Stops at the first bad pack, so later resources may have no verdict yet. Failures are stored
// like successes: a repaired pack is still refused until a call with `force`.
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string* error, bool force) {
  const ModPackageManager& manager = runtime_mods().manager;
  if (manager.feature_option_value(package.id, feature, "replacements") == "false") return true;
  for (const ModResource& r : package.resources) {
    if (r.feature != feature || r.texture_game_id.empty()) continue;
    const std::string path = plat_path_to_utf8(manager.feature_resource_path(package.id, feature, r.id));
    const std::string key = r.texture_game_id + "\n" + path;
    auto& table = texture_install_table();
    auto it = table.find(key);
    if (force || it == table.end()) {
      std::vector<char> result(4096), message(1024);
      const int ok = gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), result.data(),
                                                      result.size(), message.data(), message.size());
      // Ends the text within the buffer even if the validator filled all 1024 bytes.
      message.back() = 0;
      it = table.insert_or_assign(key, TextureInstallStatus{ok != 0, message.data()}).first;
    }
    if (!it->second.ok) {
      if (error) *error = it->second.message;
      return false;
    }
  }
  return true;
}

bool package_has_enabled_feature(const ModPackage& package) {
  for (const ModFeature& f : package.features)
    if (runtime_mods().manager.feature_enabled(package.id, f.id)) return true;
  return false;
}

}  // namespace TovrikV4
