// Derived-disc decoding and the texture-pack install check, used by plan installation (mod_commit.cpp) and by
// feature enabling. The decoder is the trusted xdelta3 program, started by argument vector. Commit's thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "modpkg/mod_package.h"

namespace TovrikV4 {

// The largest derived disc accepted: 449850 raw sectors of 2352 bytes, a full 99-minute disc.
constexpr uint64_t kMaxDerivedDiscBytes = 449850ull * 2352ull;

struct XdeltaDecodeLimits {
  // The output may not grow past this; above kMaxDerivedDiscBytes no decoder starts. Either gives
  // `oversize_message`.
  uint64_t output_size = kMaxDerivedDiscBytes;
  std::string oversize_message = "derived disc has the wrong output size";
  // Asked about once a second while the decoder runs; false ends it with "Preparation canceled.". May be empty.
  std::function<bool()> keep_going;
};

// The image file a whole-disc delta applies to: for a ".cue" (any case) the first FILE line's file in the cue's
// folder, lexically normalised; any other path as it is. Empty with "cannot open disc CUE: <path>" or "disc CUE has
// no source file: <path>" in `*error`.
std::filesystem::path raw_image_path(const std::filesystem::path& disc_image, std::string* error);

// A regular file of exactly `output_size` bytes (no digest is computed).
bool valid_cached_disc(const std::filesystem::path& path, uint64_t output_size);

// Runs `decoder -f -n -d -s <source> <patch> <output>` (no shell, no PATH search, standard input /dev/null),
// draining its output and waiting in 100 ms slices. The whole process group is killed when the output grows past
// the limit, the commit cancels, or the decoder runs longer than the time-out ("trusted xdelta3 decoder timed
// out"). Other failures: "cannot start trusted xdelta3 decoder (system error N)", "trusted xdelta3 decoder failed
// with exit code N". The output file is left for the caller to remove.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output, std::string* error,
                       const XdeltaDecodeLimits& limits);

// The decoder's time-out, 10 minutes unless a test lowers it; below 0 none.
void mod_set_xdelta_timeout_ms(int timeout_ms);
int mod_xdelta_timeout_ms();

// The command-line form of one argument under the Windows quoting rules (kept as the pure function it is; the
// decoder here is started by argument vector, so nothing calls it).
std::wstring quote_windows_argument(const std::wstring& argument);

struct TextureInstallStatus {
  bool ok = false;
  std::string message;
};
// Verdicts by "<texture_game_id>\n<pack path>", kept until the process ends.
std::map<std::string, TextureInstallStatus>& texture_install_status();

// Whether every texture resource of the feature is a valid pack for its game id (skipped when the feature's
// "replacements" option is "false"). Without `force` a stored verdict is reused. False with the validator's text.
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string* error, bool force);

// Whether any feature of the package is enabled in the session's selection.
bool package_has_enabled_feature(const ModPackage& package);

}  // namespace TovrikV4
