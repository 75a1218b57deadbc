// The moderation list (see recomp_moderation.h): the entries, moderation.ini read leniently and written in one
// canonical form through an atomic replace, and the queries of the lobby pages. Ids and labels come from the lobby
// server; an id that would not read back as itself is refused and line breaks in a label become spaces, so a
// server's text can neither add entries nor open sections; a line of the file is read whole, so a long comment's
// tail cannot either. UI thread.
#include "recomp_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "launcher_util.h"
#include "platform/plat_file.h"

namespace {

using launcher_core::copy_text;

RecompModerationEntry g_entries[RECOMP_MODERATION_MAX];
int g_count = 0;
char g_path[1024];
int g_loaded = 0;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof kHeader - 1 == 561, "the header is part of the file's format");

bool blank(char c) { return c == ' ' || c == '\t'; }

// Trims leading blanks and trailing blanks and line ends in place; the trimmed text.
char* trim(char* s) {
  while (blank(*s)) ++s;
  size_t n = std::strlen(s);
  while (n && (blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
  return s;
}

int find(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_count; ++i)
    if (std::strcmp(g_entries[i].id, id) == 0) return i;
  return -1;
}

// What the reader gives back as the same key: no "=" (the separator), no line break, not a comment or section
// line, nothing the trim would take away.
bool reads_back(const char* id) {
  const size_t n = std::strlen(id);
  if (n == 0 || blank(id[0]) || blank(id[n - 1]) || id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
  return std::strpbrk(id, "=\r\n") == nullptr;
}

void add(const char* id, const char* label, int level) {
  RecompModerationEntry& e = g_entries[g_count++];
  e = RecompModerationEntry{};
  copy_text(e.id, id);
  copy_text(e.label, label);
  e.level = level;
}

// Characters of a line that count; the rest of a longer one is dropped with a warning, never read as a line of
// its own (the tail of a long comment must not add an entry), as the launcher's other ini readers do.
constexpr size_t kLineMax = 511;

void read_text(const std::string& text) {
  int section = 0, number = 0;
  for (const std::string& whole : launcher_core::ini_split_lines(text, std::string::npos)) {
    if (g_count >= RECOMP_MODERATION_MAX) break;
    ++number;
    char line[kLineMax + 1];
    const size_t n = whole.size() < kLineMax ? whole.size() : kLineMax;
    std::memcpy(line, whole.data(), n);
    line[n] = '\0';
    char* s = trim(line);
    if (!*s || *s == '#' || *s == ';') continue;
    if (whole.size() > kLineMax)
      std::fprintf(stderr, "[launcher] %s line %d: longer than %zu characters; the rest is ignored\n", g_path, number,
                   kLineMax);
    if (*s == '[') {
      section = std::strcmp(s, "[ignored]") == 0 ? RECOMP_MODERATION_IGNORED
                : std::strcmp(s, "[blocked]") == 0 ? RECOMP_MODERATION_BLOCKED
                                                   : 0;
      continue;
    }
    if (!section) continue;
    char* eq = std::strchr(s, '=');
    const char* value = "";
    if (eq) {
      *eq = '\0';
      value = trim(eq + 1);
    }
    const char* key = trim(s);
    if (!*key || std::strlen(key) >= sizeof(RecompModerationEntry::id)) continue;
    // The label as it is kept: cut to its 63 bytes, then trimmed again, since a cut may end in blanks that the
    // next load would trim away (the saved file would then not read back as what was loaded).
    char label[sizeof(RecompModerationEntry::label)];
    copy_text(label, value);
    value = trim(label);
    // An id listed twice is one player: the stricter level wins (blocked anywhere stays blocked), and the first
    // label given is kept. One entry per id is what the next save can write back without changing its meaning.
    const int known = find(key);
    if (known < 0) {
      add(key, value, section);
      continue;
    }
    RecompModerationEntry& e = g_entries[known];
    if (section > e.level) e.level = section;
    if (!e.label[0]) copy_text(e.label, value);
  }
}

void write_section(std::string& out, const char* name, int level) {
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    if (g_entries[i].level != level) continue;
    if (!any) out += std::string("\n[") + name + "]\n";
    any = true;
    out += std::string(g_entries[i].id) + " = " + g_entries[i].label + "\n";
  }
}

}  // namespace

extern "C" {

void recomp_moderation_load(const char* folder) {
  g_count = 0;
  g_loaded = 1;
  const int n = std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && *folder ? folder : ".");
  if (n < 0 || size_t(n) >= sizeof g_path) g_path[0] = '\0';  // a cut path would name another file: none at all
  std::string text;
  if (g_path[0] && launcher_core::ini_read_text(g_path, &text)) read_text(text);
}

int recomp_moderation_save(void) {
  if (!g_loaded || !g_path[0]) return -1;
  std::string out = kHeader;
  write_section(out, "ignored", RECOMP_MODERATION_IGNORED);
  write_section(out, "blocked", RECOMP_MODERATION_BLOCKED);
  return plat_atomic_replace(g_path, out, nullptr) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
  const int i = find(id);
  return i < 0 ? 0 : g_entries[i].level;
}

int recomp_moderation_is_ignored(const char* id) { return find(id) >= 0 ? 1 : 0; }

int recomp_moderation_is_blocked(const char* id) {
  return recomp_moderation_level(id) == RECOMP_MODERATION_BLOCKED ? 1 : 0;
}

void recomp_moderation_set(const char* id, const char* label, int level) {
  if (!id || !*id) return;
  char key[sizeof(RecompModerationEntry::id)];
  copy_text(key, id);
  if (!reads_back(key)) return;
  int i = find(key);
  if (level == 0) {
    if (i < 0) return;
    g_entries[i] = g_entries[--g_count];
    recomp_moderation_save();
    return;
  }
  if (i < 0) {
    if (g_count >= RECOMP_MODERATION_MAX) return;
    i = g_count;
    add(key, "", 0);
  }
  RecompModerationEntry& e = g_entries[i];
  if (label && *label) {
    copy_text(e.label, label);
    for (char* c = e.label; *c; ++c)
      if (*c == '\r' || *c == '\n') *c = ' ';
  }
  e.level = level;
  recomp_moderation_save();
}

int recomp_moderation_count(void) { return g_count; }

int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level) {
  if (index < 0 || index >= g_count) return 0;
  const RecompModerationEntry& e = g_entries[index];
  if (id && id_size) copy_text(id, id_size, e.id);
  if (label && label_size) copy_text(label, label_size, e.label);
  if (level) *level = e.level;
  return 1;
}

size_t recomp_moderation_blocked_list(char* buffer, size_t size) {
  if (buffer && size) buffer[0] = '\0';
  size_t needed = 0, written = 0;
  bool full = false;
  for (int i = 0; i < g_count; ++i) {
    if (g_entries[i].level != RECOMP_MODERATION_BLOCKED) continue;
    const size_t sep = needed ? 1 : 0, n = std::strlen(g_entries[i].id);
    needed += sep + n;
    if (full || !buffer || needed + 1 > size) {
      full = true;  // once one id does not fit, none after it is written
      continue;
    }
    if (sep) buffer[written++] = ';';
    std::memcpy(buffer + written, g_entries[i].id, n);
    written += n;
    buffer[written] = '\0';
  }
  return needed;
}

}  // extern "C"
