// Disc choice and verdicts: disc keys and the roster, the search beside the executable, per-disc expectations,
// the launcher's verdict, the launch check with its notices, and the disc tray's host hook. Main thread.
#include "disc/launch/disc_choice.h"

#include "cdrom_spu/cdrom.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/launch_hook_calls.h"
#include "disc/required_disc.h"
#include "host/osd.h"
#include "platform/plat_file.h"
#include "psx_contract.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

// Keys must be in the form disc_key_for_path gives, as lookups are exact. An empty table means the
// title's default serial applies, while a filled table without the key means no serial is
// expected.
std::map<std::string, std::string> g_disc_serials;
// Unlike g_disc_serials, a missing key here falls back to the title's default expectation.
std::map<std::string, std::string> g_disc_netplay_fps;
TovrikV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
// Kept apart from the value because 0 is itself a possible CRC-32.
bool g_lnch_has_crc = false;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

// Changes only a to z whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Cuts a long text to fit and always terminates it: ten characters into an 8-byte field keep seven
// and the NUL. `cap` must be at least 1, or cap - 1 wraps.
void copy_text(char* dst, size_t cap, const std::string& text) {
  const size_t n = std::min(text.size(), cap - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// Top-level folders of the executable's folder that hold no disc of the title (saves, caches, mods, tools).
constexpr const char* kSkippedFolders[] = {"mods",      "bios",      "cache",         "saves",            "assets",
                                           "licenses", "generated", "texture-packs", "overlay_toolchain"};

// The search's preference: a cue sheet mounts every track, a CHD holds them all, a single image may be one track.
int image_score(const fs::path& p) {
  const std::string ext = ascii_lower(plat_path_to_utf8(p.extension()));
  if (ext == ".cue") return 0;
  if (ext == ".chd") return 1;
  if (ext == ".bin" || ext == ".iso" || ext == ".img") return 2;
  return -1;
}

}  // namespace

// Folder and extension play no part, so a cue sheet and its image in another folder share a key,
// as do two different discs with the same stem. Only the last extension goes: "game.v1.cue" gives
// "GAME.V1".
std::string disc_key_for_path(const fs::path& path) { return ascii_upper(plat_path_to_utf8(path.stem())); }

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int n, const fs::path& requested) {
  // The n < 1 test also keeps the index n - 1 below from wrapping for n = 0.
  if (roster.size() < 2 || n < 1 || size_t(n) > roster.size()) return requested;
  const fs::path& entry = roster[size_t(n) - 1];
  if (requested.empty()) return entry;
  // For n = 2 and entry "Disc 2.cue", a request for "/x/disc 2.bin" is kept, while one for "Disc
  // 1.cue" gives way to the entry.
  return disc_key_for_path(requested) == disc_key_for_path(entry) ? requested : entry;
}

// The result counts from 0 but resolve_selected_disc counts from 1, so add one before passing it
// there.
int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path) {
  if (path.empty()) return -1;
  const std::string key = disc_key_for_path(path);
  for (size_t i = 0; i < roster.size(); ++i)
    if (disc_key_for_path(roster[i]) == key) return int(i);
  return -1;
}

// Works in three passes: collect candidates by file name alone, order them by preference, then
// probe the images one by one until a boot serial matches. The costly probing thus starts with the
// likeliest kind.
fs::path discover_disc_near(const char* argv0, const std::string& expected_serial) {
  const fs::path root = exe_dir_from_argv(argv0 ? argv0 : "");
  std::vector<std::pair<int, fs::path>> candidates;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  // Folders and files of other kinds count towards the limit too. An error while advancing ends
  // the walk, but the candidates gathered so far are still probed.
  for (int seen = 0; !ec && it != end && seen < kDiscSearchMaxEntries; it.increment(ec), ++seen) {
    // Separate from ec, which the loop condition tests: one entry whose type cannot be read is
    // passed over instead of ending the search.
    std::error_code type_ec;
    const bool is_dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    if (type_ec) continue;
    if (is_dir) {
      // kSkippedFolders is written in lower case, so "Mods" is skipped as well.
      const std::string name = ascii_lower(plat_path_to_utf8(it->path().filename()));
      const bool skipped = it.depth() == 0 && std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders),
                                                        name) != std::end(kSkippedFolders);
      // Has to be set before the next increment, which is what enters the folder. Entries of the
      // root have depth 0, so a folder at depth 5 is still entered and one at depth 6 is not.
      if (skipped || it.depth() >= kDiscSearchMaxDepth) it.disable_recursion_pending();
      continue;
    }
    const int score = image_score(it->path());
    if (score < 0) continue;
    const bool regular = it->is_regular_file(type_ec);  // follows links
    if (type_ec || !regular) continue;
    candidates.emplace_back(score, it->path());
  }
  // Stable, so images of equal score keep the order in which the walk met them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The boot serial itself, not the serial's text anywhere in the image: an image that carries the title's
  // program (or its save names) but boots another is not the title's disc.
  const std::string want = ascii_upper(expected_serial);
  for (const auto& [score, path] : candidates) {
    const TovrikV4::DiscIdentity id = TovrikV4::identify_disc(path, expected_serial, 0, false, false, nullptr);
    // A disc without a boot serial is never taken, so an empty expected serial finds nothing
    // rather than the first image.
    if (!id.boot_serial.empty() && ascii_upper(id.boot_serial) == want) return normalize_disc_path_for_launch(path);
  }
  return {};
}

std::string expected_serial_for_disc(const fs::path& path, const std::string& default_serial) {
  if (g_disc_serials.empty()) return default_serial;
  const auto it = g_disc_serials.find(disc_key_for_path(path));
  return it == g_disc_serials.end() ? std::string() : it->second;
}

TovrikV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
  // Works on a copy: only the fingerprint is replaced, and the title's default stays intact for
  // the other discs.
  TovrikV4::NetplayDiscExpect e = g_netplay_disc_expect;
  if (!g_disc_netplay_fps.empty())
    if (const auto it = g_disc_netplay_fps.find(disc_key_for_path(path)); it != g_disc_netplay_fps.end())
      e.required_disc_fp = it->second;
  return e;
}

extern "C" int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
  if (!path || !out || !*path) return 0;
  std::memset(out, 0, sizeof *out);
  const fs::path p = plat_path_from_utf8(path);
  // Asked only before the game starts. A negative answer rejects the image with verdict 3 and a
  // positive one accepts it as a regional hand-off; both return without probing the disc. Zero
  // goes on to the normal checks.
  if (!fntrace_is_game_started()) {
    const int regional = TovrikV4::regional::picked(path);
    if (regional < 0) {
      out->verdict = 3;
      return 1;
    }
    if (regional > 0) {
      out->verdict = 1;
      out->regional_handoff = 1;
      return 1;
    }
  }
  const std::string expected = expected_serial_for_disc(p, g_lnch_expected_serial);
  const TovrikV4::DiscIdentity id =
      TovrikV4::identify_disc(p, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
  // Without a boot serial on the disc this shows the expected one, so the field alone does not
  // prove what was read.
  copy_text(out->serial, sizeof out->serial, id.boot_serial.empty() ? expected : id.boot_serial);
  copy_text(out->region, sizeof out->region, id.region);
  out->identified = id.is_ps1_disc ? 1 : 0;
  out->image_valid = 1;
  g_session_disc_fp.clear();
  g_session_netplay_disc_ok = false;
  // The order ranks the failures: an unreadable image, no PS1 disc or a wrong serial gives 3 even
  // if the CRC differs too. A CRC difference alone gives 2, and only if the CRC was both requested
  // and computed.
  if (!id.readable || !id.is_ps1_disc || (id.serial_expected && !id.serial_matches))
    out->verdict = 3;
  else if (id.crc_check_requested && id.crc_computed && !id.crc_matches)
    out->verdict = 2;
  else
    out->verdict = 1;
  std::string message;
  // Runs last because it overrides: an image that earned verdict 1 above still ends with 3 and the
  // check's own message when its content does not match.
  if (!TovrikV4::required_disc_content_matches(p, TovrikV4::required_disc_sha256(), &message,
                                               TovrikV4::required_disc_fps())) {
    out->verdict = 3;
    out->image_valid = 0;
    g_session_netplay_disc_ok = false;
    copy_text(out->message, sizeof out->message, message);
  }
  return 1;
}

DiscImageCheck validate_disc_image(const fs::path& path, const std::string& default_serial) {
  const std::string expected = expected_serial_for_disc(path, default_serial);
  const TovrikV4::DiscIdentity id = TovrikV4::identify_disc(path, expected, 0, false, false, nullptr);
  DiscImageCheck c;
  c.readable = id.readable;
  c.ps1_data = id.is_ps1_disc;
  // With no expected serial there is nothing to compare, so the disc passes this point.
  c.serial_ok = expected.empty() || id.serial_matches;
  c.message = id.error;
  // Supplies a text only when the serial is the sole failure and the probe gave no reason of its
  // own.
  if (c.readable && c.ps1_data && !c.serial_ok && c.message.empty())
    c.message = "The disc header is readable, but it does not contain the expected game ID " + ascii_upper(expected) +
                " in the early disc metadata.";
  return c;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& default_serial) {
  std::string message;
  // Comes before the probe and its notices, so a disc refused here is reported on standard error
  // alone.
  if (!TovrikV4::required_original_disc_matches(path, &message)) {
    std::fprintf(stderr, "tovrik: %s\n", message.c_str());
    std::fflush(stderr);
    return false;
  }
  const DiscImageCheck c = validate_disc_image(path, default_serial);
  if (!c.readable) {
    host_notice(HostNoticeIcon::warning, "Disc Image Not Found",
                c.message + "\n\nSelected path:\n" + plat_path_to_utf8(path));
    return false;
  }
  // Warns without refusing: wrong data or a wrong serial still lets the run start, and only the
  // two returns above stop it.
  if (!c.ps1_data || !c.serial_ok)
    host_notice(HostNoticeIcon::warning, "Disc Image Warning",
                c.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
  return true;
}

fs::path choose_launch_disc(const char* argv0, const fs::path& requested, const std::string& default_serial) {
  std::error_code ec;
  // The existence test comes first so that a stale path falls through to the next source without a
  // notice.
  if (!requested.empty() && fs::exists(requested, ec) && validate_disc_for_launch(requested, default_serial))
    return requested;
  const fs::path cached = read_cached_path(argv0, "disc.cfg");
  if (!cached.empty() && fs::exists(cached, ec) && validate_disc_for_launch(cached, default_serial)) return cached;
  const std::string title =
      "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  // Ends only with an accepted pick or a false from the picker. A run without a window gets that
  // false at once, so it cannot loop here.
  for (;;) {
    fs::path picked;
    if (!pick_runtime_file(title, kDiscPickerFilter, picked, "--disc")) return {};
    if (!validate_disc_for_launch(picked, default_serial)) continue;  // its notice said why; ask again
    // Written only after the pick passed, so a refused image never replaces the remembered one.
    write_cached_path(argv0, "disc.cfg", picked);
    return picked;
  }
}

const char* host_mounted_disc_path() { return cdrom_disc_roster_path(cdrom_disc_selected()); }

int32_t host_mounted_disc_number() { return cdrom_disc_selected(); }

// Every target is optional: a null context still shows the message, and null pointers inside it
// are passed over one by one.
void host_disc_inserted(void* context, int32_t n, const char* path) {
  auto* ctx = static_cast<HostDiscTrayContext*>(context);
  const std::string text = path ? path : "";
  if (ctx) {
    if (ctx->selected_disc) *ctx->selected_disc = n;
    if (ctx->disc_path_text) *ctx->disc_path_text = text;
    if (ctx->disc_path) *ctx->disc_path = plat_path_from_utf8(text);
    // Loads the current file first and changes only the disc fields, so the other settings are
    // carried over into the save.
    TovrikV4::UserSettings s = TovrikV4::load_user_settings(ctx->settings_path);
    if (!ctx->settings_path.empty() && !s.parse_failed) {
      s.has_disc_selected = true;
      s.disc_selected = n;
      s.has_disc_path = true;
      s.disc_path = plat_path_from_utf8(text);
      TovrikV4::save_user_settings(ctx->settings_path, s);
    }
  }
  // Large enough for any 32-bit number: 14 characters of fixed text, at most 11 for the number and
  // the NUL make 26.
  char osd[32];
  std::snprintf(osd, sizeof osd, "Disc %d inserted", int(n));
  host_osd_push(osd, 2500);
}
