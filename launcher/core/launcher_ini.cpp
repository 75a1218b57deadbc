// The launcher's ini files: whole reads, the one-key writer, the shared line helpers and the window size file.
// Files are replaced in one step through the platform layer, so the runtime's sections of a shared file survive
// any failed write. UI thread.
#include "launcher_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_entry.h"  // the window size range
#include "platform/plat_file.h"

namespace launcher_core {

namespace {

// Files beyond this are not ini files the launcher wrote or a player edited; reading them whole would only cost.
constexpr size_t kIniFileMax = 64u << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A size value: at least one digit, in range, followed by nothing but blanks and line ends.
bool parse_dimension(const char* text, int* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < LAUNCHER_WINDOW_MIN || v > LAUNCHER_WINDOW_MAX) return false;
  for (; *end; ++end)
    if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return false;
  *out = int(v);
  return true;
}

}  // namespace

std::vector<std::string> ini_split_lines(std::string_view text, size_t max) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!(last && line.empty())) lines.emplace_back(line.substr(0, max));
    at = end + 1;
  }
  return lines;
}

bool ini_read_text(const char* path, std::string* text) {
  text->clear();
  size_t size = 0;
  char* bytes = read_whole(path, &size);
  if (!bytes) return false;
  text->assign(bytes, size);
  std::free(bytes);
  return true;
}

bool ini_read_lines(const char* path, std::vector<std::string>* lines) {
  std::string text;
  const bool ok = ini_read_text(path, &text);
  *lines = ini_split_lines(text);
  return ok;
}

bool ini_write_file(const char* path, const std::string& text) {
  if (!path || !*path) return false;
  // A file that exists but cannot be read is the player's: every writer builds on what it read, so replacing it
  // would lose what the launcher could not see.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return false;
  if (fd >= 0) ::close(fd);
  std::string err;
  return plat_atomic_replace(plat_path_from_utf8(path), text, &err);
}

bool ini_write_lines(const char* path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out.append(l).append("\n");
  return ini_write_file(path, out);
}

std::string_view ini_trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view ini_skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string ini_lower(std::string_view s, size_t max) {
  std::string out(s.substr(0, std::min(max, s.size())));
  for (char& c : out) c = char(std::tolower((unsigned char)c));
  return out;
}

bool ini_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

bool ini_istarts(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ini_ieq(s.substr(0, prefix.size()), prefix);
}

bool ini_starts_section(std::string_view line) {
  line = ini_skip_blanks(line);
  return !line.empty() && line[0] == '[';
}

bool ini_assigns(std::string_view line, std::string_view key, bool any_case) {
  line = ini_skip_blanks(line);
  if (any_case ? !ini_istarts(line, key) : line.compare(0, key.size(), key) != 0) return false;
  line = ini_skip_blanks(line.substr(key.size()));
  return !line.empty() && line[0] == '=';
}

bool ini_find_value(const char* path, std::string_view section, std::string_view key, std::string* value) {
  std::vector<std::string> lines;
  if (!ini_read_lines(path, &lines)) return false;
  // Sections and assignments are recognised as the one-key writer recognises them (after spaces and tabs only),
  // so that the value found is the one it wrote.
  bool in_section = false, seen = false;
  for (const std::string& raw : lines) {
    const std::string_view line = ini_skip_blanks(raw);
    if (ini_starts_section(line)) {
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      // Only the first section of that name counts, as the writer only ever touches that one.
      in_section = !seen && ini_ieq(name, section);
      seen |= in_section;
      continue;
    }
    if (!in_section || line.empty() || line[0] == '#' || line[0] == ';' || !ini_assigns(line, key, true)) continue;
    *value = std::string(ini_trim(line.substr(line.find('=') + 1)));
    return true;
  }
  return false;
}

}  // namespace launcher_core

using namespace launcher_core;

extern "C" {

char* read_whole(const char* path, size_t* out_len) {
  if (out_len) *out_len = 0;
  if (!path || !*path) return nullptr;
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(plat_path_from_utf8(path), kIniFileMax, &bytes, &err)) return nullptr;
  char* out = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!out) return nullptr;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  if (out_len) *out_len = bytes.size();
  return out;
}

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path || !section || !key || !*key) return;
  std::string text;
  ini_read_text(path, &text);
  // The writer keeps whole lines: only the stores' readers cut long ones.
  std::vector<std::string> lines = ini_split_lines(text, std::string::npos);
  char buf[768];
  std::snprintf(buf, sizeof buf, "%s = %s", key, value ? value : "");
  const std::string assignment = buf;
  const std::string_view sect(section), k(key);

  size_t head = lines.size();
  for (size_t i = 0; i < lines.size() && head == lines.size(); ++i) {
    if (!ini_starts_section(lines[i])) continue;
    std::string_view name = ini_skip_blanks(lines[i]).substr(1);
    name = name.substr(0, name.find(']'));
    if (ini_ieq(name, sect)) head = i;
  }
  if (head == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    std::string head_line = "[";
    head_line.append(sect).append("]");
    lines.push_back(std::move(head_line));
    lines.push_back(assignment);
  } else {
    size_t end = head + 1;
    while (end < lines.size() && !ini_starts_section(lines[end])) ++end;
    size_t found = end;
    for (size_t i = head + 1; i < end && found == end; ++i) {
      const std::string_view l = ini_skip_blanks(lines[i]);
      if ((l.empty() || l[0] != '#') && ini_assigns(l, k, true)) found = i;
    }
    for (size_t i = head + 1; i < end && found == end; ++i) {
      const std::string_view l = ini_skip_blanks(lines[i]);
      if (!l.empty() && l[0] == '#' && ini_assigns(l.substr(1), k, true)) found = i;
    }
    if (found != end) {
      lines[found] = assignment;
    } else {
      size_t after = head;
      for (size_t i = head + 1; i < end; ++i)
        if (!ini_skip_blanks(lines[i]).empty()) after = i;
      lines.insert(lines.begin() + std::ptrdiff_t(after + 1), assignment);
    }
  }
  ini_write_lines(path, lines);
}

int launcher_window_size_read(const char* path, int* width, int* height) {
  // Whole lines, each cut to its first 255 characters: read in pieces, the tail of a long comment would be taken
  // for a line of its own and could set the size.
  std::vector<std::string> lines;
  if (!path || !launcher_core::ini_read_lines(path, &lines)) return 0;
  int w = 0, h = 0;
  bool have_w = false, have_h = false;
  for (const std::string& line : lines) {
    if (line.compare(0, 14, "logical_width=") == 0) have_w = parse_dimension(line.c_str() + 14, &w);
    if (line.compare(0, 15, "logical_height=") == 0) have_h = parse_dimension(line.c_str() + 15, &h);
  }
  if (!have_w || !have_h) return 0;
  *width = w, *height = h;
  return 1;
}

}  // extern "C"
