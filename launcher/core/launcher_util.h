// Small helpers the launcher core's files share: bounded text copies, the "opens for reading" test of media and
// side files, and full paths. Internal to launcher/core.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "launcher_model.h"

namespace launcher_core {

// Copies `src` (null as "") into `dst` of `cap` bytes, cut to cap - 1 bytes; nothing when cap is 0.
inline void copy_text(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  const size_t n = src ? std::min(std::strlen(src), cap - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}
template <size_t N>
inline void copy_text(char (&dst)[N], const char* src) {
  copy_text(dst, N, src);
}

inline const char* or_empty(const char* s) { return s ? s : ""; }
inline bool empty(const char* s) { return !s || !*s; }

// True when `path` names something that opens for reading and is not a folder (a folder opens on this platform,
// but it is never a medium or a side file).
bool file_opens(const char* path);

// The absolute, lexically normal form of `path` (paths are bytes here); empty when it cannot be formed.
std::string full_path(const char* path);

// True, with the reason in `detail` (`detail_size` bytes) and on standard error, when `path` is longer than the
// `keep` characters of the field it would be kept in: such a path is refused whole, never cut, since its first
// characters could name another file. `what` names it in the message ("medium", "BIOS", "memory card 1").
bool refuse_long_path(const char* path, size_t keep, const char* what, char* detail, size_t detail_size);

// The part of `path` after its last '/' or '\'.
const char* file_name_part(const char* path);

// The PlayStation profile, whose multitap extends a game beyond two players.
inline bool is_psx(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->profile_id, "psx"); }

}  // namespace launcher_core
