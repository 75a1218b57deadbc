// The side files the next start reads: rom.cfg (the last usable cartridge medium), disc.cfg (the disc or the disc
// set) and bios.cfg (the chosen BIOS), each one line and a newline, written atomically into the working folder,
// the program's folder and a fresh build's folder; and the lookup of a remembered medium at start. UI thread.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_util.h"
#include "platform/plat_file.h"
#include "platform/plat_side_file.h"

using namespace launcher_core;

namespace {

// The program's folder when a test moved it; empty: the running executable's.
std::string s_program_dir;

// The disc text of a set grows to at most this many characters before the media path replaces it.
constexpr size_t kDiscTextMax = 4159;
// The longest medium path the model keeps (its rom_path).
constexpr size_t kRomPathMax = sizeof(LauncherModel::rom_path) - 1;

const char* effective_disc_path(const LauncherModel* m, int i) {
  if (m->disc_user_path[i][0]) return m->disc_user_path[i];
  return or_empty(m->discs[i].path);
}

// The last path component of `name` equals `base` ignoring case.
bool last_component_is(const char* name, const char* base) { return lps_streq_ci(file_name_part(name), base); }

void write_three(const char* folder, const char* rom, const char* disc, const char* bios) {
  lm_write_sidecar_in_dir(folder, "rom.cfg", rom);
  lm_write_sidecar_in_dir(folder, "disc.cfg", disc);
  lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
}

}  // namespace

extern "C" void launcher_set_program_dir(const char* dir) { s_program_dir = or_empty(dir); }

extern "C" int launcher_program_dir(char* out, size_t size) {
  if (!out || size == 0) return 0;
  const std::string dir = !s_program_dir.empty() ? s_program_dir : plat_path_to_utf8(plat_exe_dir());
  if (dir.empty() || dir.size() >= size) return 0;
  copy_text(out, size, dir.c_str());
  return 1;
}

extern "C" int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
  if (!out || size == 0 || empty(name)) return 0;
  const bool drive = std::strlen(name) >= 3 && name[1] == ':';
  const bool alone = empty(folder) || std::strchr(name, '/') || std::strchr(name, '\\') || drive;
  const int n = alone ? std::snprintf(out, size, "%s", name) : std::snprintf(out, size, "%s/%s", folder, name);
  return n >= 0 && size_t(n) < size ? 1 : 0;
}

extern "C" void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
  if (empty(name)) return;
  std::string path;
  if (!empty(folder)) {
    path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  if (path.size() > 1099) return;
  if (empty(value)) {
    std::remove(path.c_str());
    return;
  }
  std::string err;
  plat_atomic_replace(path, std::string(value) + "\n", &err);  // a side file that cannot be written is skipped
}

extern "C" int lm_try_cached_rom_name(const char* name, char* out) {
  if (!out || empty(name)) return 0;
  char folder[1024];
  const char* folders[2] = {nullptr, launcher_program_dir(folder, sizeof folder) ? folder : nullptr};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !folders[1]) break;
    char path[1100];
    if (!lm_cache_candidate_path(folders[k], name, path, sizeof path)) continue;
    // The whole first line: a longer path cut to what fits could name another file, so it is refused instead.
    std::string line, why;
    const PlatSideFile got = plat_side_file_first_line(path, kPlatSideFileLineMax, &line, &why);
    if (got == PlatSideFile::Refused) plat_side_file_tell("[launcher] ", path, why, "read as if it were missing");
    if (got != PlatSideFile::Line) continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > kRomPathMax) {
      std::fprintf(stderr, "[launcher] %s: the path it remembers is longer than the %zu characters the launcher keeps; "
                           "not used\n", path, kRomPathMax);
      continue;
    }
    if (!line.empty() && file_opens(line.c_str())) {
      copy_text(out, 1024, line.c_str());
      return 1;
    }
  }
  return 0;
}

extern "C" int lm_load_cached_rom_path(const RecompLauncherCGameInfo* info, const char* cli_path, char* out) {
  const char* name = info && !empty(info->rom_sidecar_name) ? info->rom_sidecar_name : "rom.cfg";
  if (!empty(cli_path) && file_opens(cli_path)) return 0;
  if (lm_try_cached_rom_name(name, out)) return 1;
  if (!last_component_is(name, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", out)) return 1;
  if (!last_component_is(name, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", out)) return 1;
  return 0;
}

extern "C" void lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return;
  const char* media = m->rom_loaded ? m->rom_path : "";
  // bios.cfg holds a full path: the next start reads it against the program's folder, not this working folder.
  std::string bios;
  if (m->bios_selectable && m->settings.bios_path[0]) {
    bios = full_path(m->settings.bios_path);
    if (bios.empty()) bios = m->settings.bios_path;
  }

  std::string disc_text = media;
  const int set = m->discs ? m->disc_count : 0;
  if (set >= 2) {
    std::string joined;
    int present = 0;
    for (int i = 0; i < set; ++i) {
      if (i) joined += '\n';
      joined += effective_disc_path(m, i);
      if (file_opens(effective_disc_path(m, i))) ++present;
    }
    if (joined.size() <= kDiscTextMax && present > 0) disc_text = joined;
  }

  if (!m->persist_by_callback_only) {
    write_three(nullptr, media, disc_text.c_str(), bios.c_str());
    char dir[1024];
    if (launcher_program_dir(dir, sizeof dir)) write_three(dir, media, disc_text.c_str(), bios.c_str());
    if (m->build_output[0]) {
      const char* name = file_name_part(m->build_output);
      const size_t folder_len = size_t(name - m->build_output);
      if (folder_len >= 1 && folder_len <= 1023) {
        const std::string folder(m->build_output, folder_len);
        write_three(folder.c_str(), media, disc_text.c_str(), bios.c_str());
      }
    }
  }

  if (set >= 2 && m->persist_setup_discs) {
    const char* paths[LAUNCHER_MAX_DISCS];
    const int n = set < LAUNCHER_MAX_DISCS ? set : LAUNCHER_MAX_DISCS;
    for (int i = 0; i < n; ++i) paths[i] = effective_disc_path(m, i);
    m->persist_setup_discs(m->persist_user, paths, uint32_t(n), bios.c_str());
  } else if (m->persist_setup) {
    m->persist_setup(m->persist_user, media, bios.c_str());
  }
}
