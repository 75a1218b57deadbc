// moderation.ini: the input is the file, loaded with recomp_moderation_load. The list must be the one a reading of
// whole lines gives (each line split at its line feed, a carriage return before it dropped, cut to 511 characters):
// a line is never read as two, so the tail of a long comment adds no entry. Each id stands once, at the stricter of
// its levels. Then a save and a load give back every id with its level and label: the saved file means what the
// loaded one meant.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recomp_moderation.h"

namespace {

using List = std::map<std::string, std::pair<int, std::string>>;  // id -> level, label

std::string trimmed(std::string s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  s.erase(0, b);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// The ids a whole-line reading finds, with their levels; labels are checked by the round trip alone.
std::map<std::string, int> whole_line_reading(const std::string& text) {
  std::map<std::string, int> out;
  int section = 0;
  for (size_t at = 0; at < text.size() && out.size() < RECOMP_MODERATION_MAX;) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    // The store's line buffer ends at a NUL byte, as a C string does.
    line = line.substr(0, 511).c_str();
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line == "[ignored]" ? RECOMP_MODERATION_IGNORED : line == "[blocked]" ? RECOMP_MODERATION_BLOCKED : 0;
      continue;
    }
    if (!section) continue;
    const std::string key = trimmed(line.substr(0, line.find('=')));
    if (key.empty() || key.size() > 39) continue;
    int& level = out[key];
    if (section > level) level = section;
  }
  return out;
}

List loaded() {
  List out;
  for (int i = 0; i < recomp_moderation_count(); ++i) {
    char id[64], label[96];
    int level = 0;
    recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level);
    if (!out.emplace(id, std::make_pair(level, label)).second) fuzz::fail("an id stands twice", id);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = fuzz::scratch() / "moderation";
  static const bool made = std::filesystem::create_directories(dir) || true;
  (void)made;
  fuzz::write_file(dir / "moderation.ini", data, size);
  {
    fuzz::QuietStderr quiet;  // the warnings for long lines
    recomp_moderation_load(dir.c_str());
  }
  const List first = loaded();
  const std::map<std::string, int> want = whole_line_reading(std::string(reinterpret_cast<const char*>(data), size));
  std::map<std::string, int> got;
  for (const auto& [id, v] : first) got[id] = v.first;
  if (got != want) {
    std::string detail;
    for (const auto& [id, level] : got)
      if (!want.count(id) || want.at(id) != level) detail += "loaded " + id + "=" + std::to_string(level) + "; ";
    for (const auto& [id, level] : want)
      if (!got.count(id)) detail += "missing " + id + "; ";
    fuzz::fail("the list is not the whole-line reading", detail);
  }
  for (const auto& [id, v] : first)
    if (recomp_moderation_level(id.c_str()) != v.first) fuzz::fail("a query answers another level", id);

  if (recomp_moderation_save() != 0) fuzz::fail("a loaded list cannot be saved", "");
  recomp_moderation_load(dir.c_str());
  const List second = loaded();
  if (second != first) {
    std::string detail;
    for (const auto& [id, v] : first) {
      const auto it = second.find(id);
      if (it == second.end())
        detail += "lost " + id + "; ";
      else if (it->second != v)
        detail += id + ": " + std::to_string(v.first) + " \"" + v.second + "\" became " + std::to_string(it->second.first) +
                  " \"" + it->second.second + "\"; ";
    }
    fuzz::fail("a save and a load changed the list", detail + std::to_string(second.size()) + " entries");
  }
  return 0;
}
