// The cartridge profiles' launcher features: transfer paks and their inspection, save RAM, MSU-1, the solar
// sensor, display toggles, the light gun, the stylus and the ROM patch with its cache of patched ROMs. Called by the
// launcher's views and the model's initialisation (pak inspection). UI thread.
//
// Sections: files - transfer paks - save RAM - MSU-1 - small settings - ROM patch.
#include "launcher_features.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_binds.h"
#include "launcher_util.h"
#include "platform/plat_file.h"
#include "recompui_digest.h"
#include "rom_patch.h"

using namespace launcher_core;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Files

enum class WriteResult { Ok, CannotOpen, ShortWrite, CannotMove };

// One write may take only part of the data, so the loop goes on from where the last one stopped; a
// signal just repeats the call. A return of 0 counts as failure, since it would otherwise loop for
// ever. Size 0 succeeds without a call.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Writes `data` to "<path>.tmp" and moves it over `path` in one step, so a reader sees the old file or the new one.
WriteResult write_via_tmp(const std::string& path, const uint8_t* data, size_t size) {
  // The temporary file lies in the target's own folder, so the move does not have to cross file
  // systems.
  const std::string tmp = path + ".tmp";
  // O_TRUNC drops what an interrupted earlier run may have left under the same name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return WriteResult::CannotOpen;
  if (!write_all(fd, data, size)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return WriteResult::ShortWrite;
  }
  std::string err;
  // The descriptor goes along with the call; unlike on the short-write path, nothing here closes
  // it afterwards.
  return plat_commit_move(fd, tmp, path, true, &err) ? WriteResult::Ok : WriteResult::CannotMove;
}

// True for whatever stat reaches, folders included. A dangling link or a failing stat counts as
// absent.
bool exists(const char* path) {
  struct stat st;
  return !empty(path) && ::stat(path, &st) == 0;
}

// The port gate of the transfer-pak setters and queries. It tests the model first, so callers may
// read m once it returns true.
bool port_ok(const LauncherModel* m, int32_t port) {
  return m && port >= 0 && port < launcher_model_pak_ports(m);
}

// `text` without leading and trailing blanks and tabs, cut to `max` characters.
std::string trimmed(const char* text, size_t max) {
  std::string_view s = or_empty(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // The cut comes after the trim, so blanks in front use up none of `max`. Blanks inside stay: "
  // ab cd " gives "ab cd".
  return std::string(s.substr(0, max));
}

// Empties path and hash together, so neither is left describing a copy the other no longer names.
// The patched_* fields in the settings are not touched.
void forget_prepared(LauncherModel* m) {
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
}

// 20 digest bytes give 40 hex digits, and the 41st place holds the terminator.
std::string sha1_hex(const uint8_t* data, size_t size) {
  uint8_t digest[20];
  char hex[41];
  recompui_sha1_compute(data, size, digest);
  recompui_sha1_hex(digest, hex);
  return hex;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------------------------
// Transfer paks

void lm_inspect_pak(LauncherModel* m, int32_t port) {
  // Checks against a fixed 4 instead of port_ok, so the inspection does not depend on how many
  // ports the model offers.
  if (!m || port < 0 || port >= 4) return;
  // Cleared before the early returns below, so a port without a cartridge, or one whose inspection
  // fails, never keeps the summary of the cartridge before it.
  std::memset(m->pak_summary[port], 0, sizeof m->pak_summary[port]);
  m->pak_summary_valid[port] = 0;
  const RecompLauncherCSettings& s = m->settings;
  if (!m->pak_inspect || !s.tpak_rom_path[port][0]) return;
  // The inspection fills a local buffer; what a failing one has written so far never reaches the
  // model.
  uint8_t summary[152] = {};
  // An unset save is handed over as null, not as an empty string.
  const char* save = s.tpak_save_path[port][0] ? s.tpak_save_path[port] : nullptr;
  if (m->pak_inspect(s.tpak_rom_path[port], save, summary)) {
    std::memcpy(m->pak_summary[port], summary, sizeof summary);
    m->pak_summary_valid[port] = 1;
  }
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
  if (!port_ok(m, port)) return;
  copy_text(m->settings.tpak_rom_path[port], path);
  // An empty path leaves the switch as it was, so an explicit 1 or -1 outlives the removal of the
  // cartridge path here; launcher_model_clear_tpak is what resets it.
  if (!empty(path)) m->settings.tpak_enabled[port] = 1;
  lm_inspect_pak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
  if (!port_ok(m, port)) return;
  copy_text(m->settings.tpak_save_path[port], path);
  // The summary is made from cartridge and save together, so a new save alone also calls for a new
  // inspection.
  lm_inspect_pak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
  if (!port_ok(m, port)) return;
  m->settings.tpak_rom_path[port][0] = '\0';
  m->settings.tpak_save_path[port][0] = '\0';
  m->settings.tpak_enabled[port] = 0;
  lm_inspect_pak(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
  if (!port_ok(m, port)) return 0;
  // Three states: above 0 is on, below 0 is off, and 0 follows the cartridge, on exactly when a
  // path is set.
  const int32_t on = m->settings.tpak_enabled[port];
  return on > 0 || (on == 0 && m->settings.tpak_rom_path[port][0]) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
  if (!port_ok(m, port)) return;
  // Writes an explicit choice and never 0. A port at 0 with a cartridge counts as on, so the first
  // toggle gives -1 and the next 1; from then on the path no longer decides.
  m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Save RAM

int lm_copy_file(const char* source, const char* target) {
  if (empty(source) || empty(target)) return 0;
  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st;
  // Only a regular file has a size the copied bytes can be checked against at the end; folders,
  // pipes and devices are turned away.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  const std::string tmp = std::string(target) + ".tmp";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return 0;
  }
  uint8_t chunk[8192];
  uint64_t copied = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // An error and the end of the file both leave the loop, but only the error spoils the result.
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out, chunk, size_t(n))) {
      ok = false;
      break;
    }
    // Counts what was really copied, so a source that shrinks or grows during the copy is noticed
    // by the comparison with the size taken at the start.
    copied += uint64_t(n);
  }
  ::close(in);
  // Only a copy as long as the source is a copy: anything less must not stand in for the file.
  if (!ok || copied != uint64_t(st.st_size)) {
    ::close(out);
    ::unlink(tmp.c_str());
    return 0;
  }
  std::string err;
  return plat_commit_move(out, tmp, target, true, &err) ? 1 : 0;
}

// "<save>.bak" into `out`; false when the name does not fit the 600 bytes it is built in.
static bool backup_path(const char* save, std::string* out) {
  *out = std::string(save) + ".bak";
  // 599 characters and the terminator fill 600 bytes. ".bak" takes four, so a save path of up to
  // 595 characters passes.
  return out->size() <= 599;
}

void launcher_model_import_sram(LauncherModel* m, const char* source) {
  if (!m || !m->sram_offered || empty(m->sram_path) || empty(source)) return;
  std::string bak;
  // Without an existing save there is nothing to back up and the import simply creates it.
  // Otherwise the name check runs first, then the copy, which replaces an older .bak.
  if (exists(m->sram_path) && (!backup_path(m->sram_path, &bak) || !lm_copy_file(m->sram_path, bak.c_str()))) {
    std::fprintf(stderr, "[launcher] save RAM %s not imported: its backup could not be written\n", m->sram_path);
    return;
  }
  // This copy also goes through a temporary file, so if it fails the present save stays in place.
  lm_copy_file(source, m->sram_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m || !m->sram_offered || empty(m->sram_path) || !exists(m->sram_path)) return;
  std::string bak;
  // The save goes only once its backup is whole: clearing must never lose the only copy.
  if (!backup_path(m->sram_path, &bak) || !lm_copy_file(m->sram_path, bak.c_str())) {
    std::fprintf(stderr, "[launcher] save RAM %s kept: its backup could not be written\n", m->sram_path);
    return;
  }
  ::unlink(m->sram_path);
}

// ---------------------------------------------------------------------------------------------------------------
// MSU-1

void launcher_model_toggle_msu1(LauncherModel* m) {
  // Any non-zero value counts as on and turns to 0, so after a toggle the field holds exactly 0 or
  // 1.
  if (m && m->msu1_offered) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder) {
  if (m) copy_text(m->settings.msu1_dir, folder);
}

void lm_msu1_target_path(const char* rom_path, char* out) {
  if (!out) return;
  const std::string path = or_empty(rom_path);
  const size_t name_at = size_t(file_name_part(path.c_str()) - path.c_str());
  const size_t dot = path.rfind('.');
  // A dot counts only inside the file name. For "/my.roms/game" the name starts at 9 and the last
  // dot is at 3, so the extension starts at the end, 13, and the result is "/my.roms/game.msu1".
  const size_t ext_at = dot != std::string::npos && dot >= name_at ? dot : path.size();
  std::snprintf(out, 600, "%.*s%.*s.msu1%s", int(name_at), path.c_str(), int(ext_at - name_at),
                path.c_str() + name_at, path.c_str() + ext_at);
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_pending || !m->rom_loaded || empty(m->msu1_patch_path)) return;
  uint8_t *rom = nullptr, *patch = nullptr, *out = nullptr;
  size_t rom_len = 0, patch_len = 0;
  uint64_t out_len = 0;
  // The second read runs only if the first worked. On failure at most `rom` is held, and freeing
  // it while still null does nothing.
  if (!lm_read_whole_file(m->rom_path, &rom, &rom_len) || !lm_read_whole_file(m->msu1_patch_path, &patch, &patch_len)) {
    std::free(rom);
    return;
  }
  const bool patched = ips_apply(rom, rom_len, patch, patch_len, &out, &out_len);
  std::free(rom);
  std::free(patch);
  // The failure returns leave msu1_patch_pending set, so the offer stands and can be tried again.
  if (!patched) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  char target[600];
  lm_msu1_target_path(m->rom_path, target);
  const WriteResult r = write_via_tmp(target, out, size_t(out_len));
  // Released before the result is looked at, so none of the returns below has to free it.
  std::free(out);
  if (r == WriteResult::ShortWrite) {
    std::fprintf(stderr, "launcher: short write to %s\n", target);
    return;
  }
  if (r != WriteResult::Ok) {
    std::fprintf(stderr, "launcher: cannot write %s\n", target);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // The offer is settled before the patched ROM is loaded, so launcher_model_set_rom runs with
  // nothing pending.
  m->msu1_offer_handled = 1;
  m->msu1_patch_pending = 0;
  launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  // Without a pending offer nothing is marked as handled, so a stray call cannot use up an offer
  // still to come.
  if (!m || !m->msu1_patch_pending) return;
  m->msu1_patch_pending = 0;
  m->msu1_offer_handled = 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Small settings

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) copy_text(m->settings.solar_zip, trimmed(text, 15).c_str());
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) copy_text(m->settings.solar_country, trimmed(text, 7).c_str());
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t value) {
  if (m && m->solar_offered) m->settings.solar_source = value ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t value) {
  // Out-of-range values are pulled to the nearest end, not refused: -3 becomes 0 and 12 becomes 8.
  if (m && m->solar_offered) m->settings.solar_manual_step = std::clamp(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t value) {
  if (m && m->solar_offered) m->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->integer_scale_offered) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->hdpack_offered) m->settings.hdpack = m->settings.hdpack ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder) {
  if (m) copy_text(m->settings.hdpack_dir, folder);
}

// Shared by both switches. The *_shown marks hold the current state and are flipped first; the new
// value is then stored. Assist mode stores 1 or -1 for the one switch, so off is told apart from
// an unset 0, while the binding file takes both marks at once.
static void toggle_zapper(LauncherModel* m, bool mouse) {
  if (!m || !m->zapper_offered) return;
  uint8_t& mark = mouse ? m->zapper_mouse_shown : m->zapper_crosshair_shown;
  mark = mark ? 0 : 1;
  if (m->assist_offered) (mouse ? m->settings.zapper_mouse : m->settings.zapper_crosshair) = mark ? 1 : -1;
  else launcher_binds_set_zapper(m->zapper_mouse_shown, m->zapper_crosshair_shown);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) { toggle_zapper(m, true); }
void launcher_model_toggle_zapper_crosshair(LauncherModel* m) { toggle_zapper(m, false); }

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered ? 1 : 0; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  // An unset 0 counts as on; only a negative value switches the stylus off. The toggle therefore
  // turns 0 into -1 first.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------------------------
// ROM patch

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  copy_text(m->settings.rom_patch_path, path);
  // Decided by the stored text, not the argument, so null and "" both switch the patch off.
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  forget_prepared(m);
  m->rom_patch_message[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  // Does not ask for the offer, so patch settings can be emptied even where no patch is offered.
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.patched_source_path[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
  forget_prepared(m);
  m->rom_patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  if (!m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = 0;
    copy_text(m->rom_patch_message, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
  // A copy prepared under the earlier switch position must not be taken for the current one; the
  // next prepare builds it again.
  forget_prepared(m);
}

int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 1;
  RecompLauncherCSettings& s = m->settings;
  // Play goes on with the plain ROM: it is recorded as the source, and the emptied hashes and
  // prepared path leave nothing of an earlier patch behind.
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    forget_prepared(m);
    copy_text(s.patched_source_path, m->rom_path);
    s.patched_sha1[0] = s.patched_crc32[0] = '\0';
    return 1;
  }
  // Every refusal goes through here, setting the message and giving 0 without touching
  // patched_rom_path or patched_rom_sha1.
  auto refuse = [&](const char* why) {
    copy_text(m->rom_patch_message, why);
    return 0;
  };
  // The hash is needed as well as the status, because the cache name below is built from it.
  if (!m->rom_loaded || m->rom_status != LAUNCHER_ROM_VERIFIED || !m->rom_sha1[0])
    return refuse("The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || empty(m->rom_patch_cache_dir))
    return refuse("Patch file or cache directory is unavailable.");
  uint8_t *rom = nullptr, *patch = nullptr;
  size_t rom_len = 0, patch_len = 0;
  if (!lm_read_whole_file(m->rom_path, &rom, &rom_len) || !lm_read_whole_file(s.rom_patch_path, &patch, &patch_len)) {
    std::free(rom);
    return refuse("Could not read the source ROM or patch file.");
  }
  uint8_t* out = nullptr;
  uint64_t out_len = 0;
  const bool patched = rom_patch_apply(rom, rom_len, patch, patch_len, &out, &out_len);
  std::free(rom);
  // Hashed before the buffer is freed, since the digest becomes part of the cache name.
  const std::string patch_sha1 = sha1_hex(patch, patch_len);
  std::free(patch);
  if (!patched) return refuse("Patch rejected: wrong source, invalid data, or checksum failure.");
  // Frees the patched bytes on each return from here on, the refusals included.
  struct Owned {
    uint8_t* p;
    ~Owned() { std::free(p); }
  } owned{out};
  const std::string sha1 = sha1_hex(out, size_t(out_len));
  // An empty expected hash accepts any result. The comparison is exact, so the expected one must
  // use the same letter case as recompui_sha1_hex writes.
  if (!empty(m->rom_patch_expected_sha1) && sha1 != m->rom_patch_expected_sha1)
    return refuse("This executable was built for a different patch release.");
  // Padded with zeros to eight digits: 0x1a2b becomes "00001a2b".
  std::snprintf(s.patched_crc32, sizeof s.patched_crc32, "%08x", recompui_crc32_compute(out, out_len));

  const std::string dir = m->rom_patch_cache_dir;
  // back() needs a non-empty string, which the cache folder check above ensures.
  const char* sep = dir.back() == '/' || dir.back() == '\\' ? "" : "/";
  // Both input hashes are in the name, so another ROM or another patch gets a file of its own,
  // while the same pair writes to the same one again. With ".sfc" the name takes 40 + 1 + 40 + 4 =
  // 85 characters.
  const std::string cache = dir + sep + m->rom_sha1 + "-" + patch_sha1 + lm_path_extension(m->rom_path);
  // The first test is the tighter one: at most 511 characters pass, and with the four of ".tmp"
  // that makes 515, below 520.
  if (cache.size() >= 512 || cache.size() + 4 >= 520) return refuse("The patched-ROM cache path is too long.");
  const WriteResult r = write_via_tmp(cache, out, size_t(out_len));
  if (r == WriteResult::CannotOpen || r == WriteResult::ShortWrite)
    return refuse("Could not write the patched-ROM cache.");
  if (r != WriteResult::Ok) return refuse("Could not publish the patched-ROM cache.");

  // Set only once the file is in its place, so the model never names a copy that was not
  // published.
  copy_text(m->patched_rom_path, cache.c_str());
  copy_text(m->patched_rom_sha1, sha1.c_str());
  copy_text(s.patched_source_path, m->rom_path);
  copy_text(s.patched_sha1, sha1.c_str());
  copy_text(m->rom_patch_message, "Patch prepared and checksum-verified.");
  return 1;
}

int lm_read_whole_file(const char* path, uint8_t** out, size_t* out_len) {
  // On failure neither output is written; callers rely on their own null start values when they
  // free.
  if (!out || !out_len || empty(path)) return 0;
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, SIZE_MAX, &bytes, &err)) return 0;
  // malloc(0) may return null, which would make an empty file look like a failed allocation. The
  // buffer comes from malloc because callers release it with std::free.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!buf) return 0;
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  *out = buf;
  *out_len = bytes.size();
  return 1;
}

const char* lm_path_extension(const char* path) {
  // Searching only the file name keeps a dot in a folder name from being taken for an extension.
  const char* name = file_name_part(path);
  const char* dot = std::strrchr(name, '.');
  // The length includes the dot, so at most 12 characters pass: ".sfc" is kept, a name without a
  // dot gives ".rom".
  return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

}  // extern "C"
